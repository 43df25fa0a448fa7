// Command templates of the external programs (archivers and transfer
// protocols) and the one way the door runs them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zeb {

struct Door;

// The packet a command works on: the mail packet or the reply packet.
enum class PacketKind { kQwk, kRep };

// An expanded command with its terminating zero must fit this many bytes.
// Host paths are long, so this is sized for Linux command lines; a longer
// command is never run (and never cut short).
inline constexpr size_t kCommandBufferSize = 8192;

// The extension a packet file gets: `extension` itself, except that "QWK" in
// the text format becomes the name of the caller's archiver ("ZIP", ...).
std::string PacketExtension(const Door& door, std::string_view extension);

// The work directory's name of a packet file, as the door holds it:
// WORKDIR (with the node), a backslash, BBSID, a full stop and
// PacketExtension(extension), upper case.
std::string PacketPath(const Door& door, std::string_view extension);

// The absolute host path of a DOS name, as programs the door starts are
// given it; nothing when its drive is not mapped.
std::optional<std::string> CommandHostPath(Door& door, std::string_view dos_name);

// Replaces the tokens of a template, in place. The tokens, upper case with
// their brackets: [FILE] (the mail packet for kQwk, the reply packet for
// kRep), [SFILE] (the mail packet), [RFILE] (the reply packet), [BAUD] (port
// speed), [CBAUD] (connect speed), [PARITY] ("N"), [PORT] ("COM" and the
// port number), [PORT#] (the port number), [NODE] (the node character),
// [PROTO] (`protocol_letter`), [WDIR] (the work directory) and [NOTZEB]
// (removed). Paths are absolute host paths. Every other text, a token in
// lower case among it, is kept as written. The text is scanned once from
// left to right and inserted values are never scanned again, so a host path
// that happens to hold a bracket is never taken for a token. A value holding
// a character the shell would interpret (a blank, "&", a quote, ...) is
// inserted in single quotes, so that it stays one word meaning itself.
// False when the command must not be run: a path has no host path, or the
// result would not fit kCommandBufferSize. The door then shows why on the
// local screen and logs it, and `command` is emptied, so that nothing
// half-made can run.
bool ExpandCommand(Door& door, std::string& command, char protocol_letter, PacketKind kind);

// Runs an expanded archiver command through the command processor (COMSPEC
// with "-c", else sh) in the door's current directory and waits for its end.
// Shows "\n\xFE Executing: %s\n" on the local screen first and redraws the
// status line after. Its standard streams are the local console; with no
// local screen (the caller on standard input and output) input is
// /dev/null and output and errors go to the log (or /dev/null). The exit
// status is not looked at: the caller judges by the file the command leaves.
// False, with a local message, when the command was not run: empty or too
// long.
bool RunExternalCommand(Door& door, const std::string& command);

// --- Pieces the transfer run puts together in its own order. ---

// The local "Executing" line.
void ShowExecuting(Door& door, const std::string& command);
// True when the command may be run; otherwise shows and logs why.
bool CommandRunnable(Door& door, const std::string& command);
// The command processor COMSPEC names; empty when it is unset (sh then).
std::string CommandProcessor();
// Where programs the door starts write their errors: standard error, or
// with no local screen the log (or /dev/null, platform::kNullDevice).
int ProgramErrorDescriptor(Door& door);

}  // namespace zeb

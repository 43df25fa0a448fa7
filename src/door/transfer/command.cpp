/*
 * Turns a command template into a shell command line and runs it. ExpandCommand replaces the
 * bracketed tokens with values from the door, each written as one shell word; RunExternalCommand
 * checks the result, hands the console over, runs the command processor and redraws the status
 * line. A refusal goes to both the local screen and the log through RefuseCommand. A command that
 * fails to expand is left empty, and CommandRunnable refuses an empty command, so a half-filled
 * line is not run even if the first result is ignored.
 */
#include "door/transfer/command.h"

#include <array>

#include "door/qwk/qwk_format.h"
#include "door/run/door.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/run/status_line.h"
#include "door/run/work_dir.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "shared/text.h"

namespace zeb {

namespace {

// Characters a POSIX shell takes literally anywhere in a word.
bool ShellLiteral(char c) {
  // Explicit ranges keep the answer independent of the locale, and a byte above 127 is not
  // literal.
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '/':
    case '.':
    case '_':
    case '-':
    case '+':
    case ',':
    case ':':
    case '@':
    case '%':
    case '=':
      return true;
    default:
      return false;
  }
}

// The value as one shell word: as it is when the shell takes it literally,
// else in single quotes (a quote inside as '\'').
std::string ShellWord(std::string_view value) {
  // An empty value counts as literal and stays empty, without quotes, so [NOTZEB] leaves nothing
  // behind.
  bool literal = true;
  for (char c : value) literal = literal && ShellLiteral(c);
  if (literal) return std::string(value);
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: IT'S becomes 'IT'\''S'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

enum class Token {
  kFile,
  kSFile,
  kRFile,
  kBaud,
  kCBaud,
  kParity,
  kPort,
  kPortNumber,
  kNode,
  kProto,
  kWDir,
  kNotZeb,
};

struct TokenName {
  std::string_view text;
  Token token;
};

// Matching is by exact case. Each name ends with its bracket, so none is the start of another:
// [PORT] does not match [PORT#].
constexpr std::array<TokenName, 12> kTokens = {{
    {"[FILE]", Token::kFile},
    {"[SFILE]", Token::kSFile},
    {"[RFILE]", Token::kRFile},
    {"[BAUD]", Token::kBaud},
    {"[CBAUD]", Token::kCBaud},
    {"[PARITY]", Token::kParity},
    {"[PORT]", Token::kPort},
    {"[PORT#]", Token::kPortNumber},
    {"[NODE]", Token::kNode},
    {"[PROTO]", Token::kProto},
    {"[WDIR]", Token::kWDir},
    {"[NOTZEB]", Token::kNotZeb},
}};

void RefuseCommand(Door& door, const std::string& why) {
  door.screen.Write(Format("\n\xFE Command Not Run: %s.\n", why.c_str()));
  LogLine(door, 1, "! Command Not Run: %s.", why.c_str());
}

// The limit shown is one less than the buffer, because the closing zero byte takes a place.
std::string TooLongText(size_t length) {
  return Format("%zu Characters Are More Than %zu", length, kCommandBufferSize - 1);
}

}  // namespace

std::string PacketExtension(const Door& door, std::string_view extension) {
  // In a text format the extension is the archiver's name; an archiver number past the table gives
  // none. REP is left as it is.
  if (extension == "QWK" && IsTextFormat(door.prefs)) {
    return door.prefs.archiver < kArchiverNames.size() ? kArchiverNames[door.prefs.archiver] : "";
  }
  return std::string(extension);
}

std::string PacketPath(const Door& door, std::string_view extension) {
  return WorkPath(door, PacketFileName(door.config.bbs_id, PacketExtension(door, extension)));
}

std::optional<std::string> CommandHostPath(Door& door, std::string_view dos_name) {
  std::optional<std::string> host = door.files.HostPath(dos_name);
  if (!host) return std::nullopt;
  return platform::AbsoluteHostPath(*host);
}

bool ExpandCommand(Door& door, std::string& command, char protocol_letter, PacketKind kind) {
  std::string missing;  // a DOS name without a host path
  auto host_path = [&](const std::string& dos_name) {
    std::optional<std::string> host = CommandHostPath(door, dos_name);
    if (!host) {
      // Only the first failure is kept for the message; the scan goes on and the command is
      // cleared at the end.
      if (missing.empty()) missing = dos_name;
      return std::string();
    }
    return *host;
  };
  auto value_of = [&](Token token) -> std::string {
    // Ports count from 0 here: port 0 is COM1.
    const int port_number = door.caller.port + 1;
    switch (token) {
      case Token::kFile:
        return host_path(PacketPath(door, kind == PacketKind::kQwk ? "QWK" : "REP"));
      case Token::kSFile:
        return host_path(PacketPath(door, "QWK"));
      case Token::kRFile:
        return host_path(PacketPath(door, "REP"));
      case Token::kBaud:
        return Format("%lu", static_cast<unsigned long>(door.caller.link_speed));
      case Token::kCBaud:
        return Format("%lu", static_cast<unsigned long>(door.caller.connect_speed));
      case Token::kParity:
        return "N";
      case Token::kPort:
        return Format("COM%i", port_number);
      case Token::kPortNumber:
        return Format("%i", port_number);
      case Token::kNode:
        return std::string(1, door.node_character);
      case Token::kProto:
        // A zero byte would end the command line there.
        return protocol_letter == '\0' ? std::string() : std::string(1, protocol_letter);
      case Token::kWDir:
        return host_path(door.config.work_dir);
      case Token::kNotZeb:
        return std::string();
    }
    return std::string();
  };

  std::string expanded;
  expanded.reserve(command.size());
  size_t pos = 0;
  while (pos < command.size()) {
    const size_t open = command.find('[', pos);
    if (open == std::string::npos) {
      expanded.append(command, pos, std::string::npos);
      break;
    }
    expanded.append(command, pos, open - pos);
    const std::string_view rest = std::string_view(command).substr(open);
    const TokenName* found = nullptr;
    for (const TokenName& name : kTokens) {
      if (rest.starts_with(name.text)) found = &name;
    }
    if (found == nullptr) {
      // No token starts here. Only the bracket is copied, so "[[NODE]" still finds the token at
      // the second one.
      expanded += '[';
      pos = open + 1;
      continue;
    }
    // The search goes on behind the token in the template, so brackets inside a value are not
    // expanded again.
    expanded += ShellWord(value_of(found->token));
    pos = open + found->text.size();
  }

  if (!missing.empty()) {
    command.clear();
    RefuseCommand(door, "No Host Path for " + missing);
    return false;
  }
  if (expanded.size() + 1 > kCommandBufferSize) {
    command.clear();
    RefuseCommand(door, TooLongText(expanded.size()));
    return false;
  }
  command = std::move(expanded);
  return true;
}

void ShowExecuting(Door& door, const std::string& command) {
  door.screen.Write(Format("\n\xFE Executing: %s\n", command.c_str()));
}

// Repeats the length check of ExpandCommand, so it holds for a command built without it too.
bool CommandRunnable(Door& door, const std::string& command) {
  if (command.empty()) {
    RefuseCommand(door, "It Is Empty");
    return false;
  }
  if (command.size() + 1 > kCommandBufferSize) {
    RefuseCommand(door, TooLongText(command.size()));
    return false;
  }
  return true;
}

std::string CommandProcessor() { return platform::GetEnvironment("COMSPEC").value_or(""); }

// With a local screen the program's errors go to descriptor 2; without one they go to the log, or
// nowhere when the log is closed.
int ProgramErrorDescriptor(Door& door) {
  if (door.screen.kind() != LocalScreen::Kind::kNone) return 2;
  return door.log.IsOpen() ? door.log.descriptor() : platform::kNullDevice;
}

// True means that the command was handed to the command processor; what the run returned is not
// looked at.
bool RunExternalCommand(Door& door, const std::string& command) {
  if (!CommandRunnable(door, command)) return false;
  ShowExecuting(door, command);
  // The console is the program's: the keyboard goes back to its settings
  // (it turns raw again at its next use).
  door.keyboard.Restore();
  platform::ProgramSetup setup;
  setup.end_fd = door.end_descriptor;
  setup.error_fd = ProgramErrorDescriptor(door);
  if (door.screen.kind() == LocalScreen::Kind::kNone) {
    // Standard input and output are the caller's: nothing of the program's
    // may reach him.
    setup.input_fd = platform::kNullDevice;
    // Follows error_fd, so both streams end up in the same place.
    setup.output_fd = setup.error_fd;
  }
  // What was shown so far goes out before the program writes anything.
  FlushOutput(door);
  platform::RunCommandProcessor(CommandProcessor(), command, setup);
  // The program may have written over the bottom row.
  DrawStatusLine(door);
  return true;
}

}  // namespace zeb

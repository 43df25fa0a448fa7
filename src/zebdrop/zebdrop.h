// ZEBDROP: writes the two drop files the door reads for a node, DORINFOn.DEF
// and DRSTn.DEF, from what today's BBS packages write: a DOOR32.SYS (11
// lines) or a DORINFO file (12 or 13 lines). What the source lacks comes from
// the command line.
//
// The door reads DORINFOn.DEF lines 2-5, 7, 8 and 10-12 and needs all 13
// lines; of DRSTn.DEF it needs 5 lines and reads only line 2, the connect
// speed before a "BPS," keyword. It finds the caller in the BBS's main
// users file by name, so no users-file record number is needed.
//
// Both files are written under temporary names in the output directory,
// flushed, and renamed into place only when both are whole: on any error
// nothing is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/output_channel.h"

namespace zeb {

// Exit codes.
inline constexpr int kZebDropDone = 0;
inline constexpr int kZebDropUsage = 1;        // bad option or value
inline constexpr int kZebDropBadSource = 2;    // source missing, unreadable or malformed
inline constexpr int kZebDropWriteFailed = 3;  // output directory missing or not writable

// The door reads at most this many characters of a DORINFO line; the rest
// would count as the next line.
inline constexpr size_t kDorinfoLineLimit = 79;
// Minutes and security levels are 16-bit numbers in the door.
inline constexpr int64_t kInt16Max = 32767;

enum class SourceFormat { kAuto, kDoor32, kDorinfo };

// What goes into the two files, one field per line used.
struct DropInfo {
  std::string bbs_name;          // DORINFO line 1
  std::string sysop_first;       // line 2
  std::string sysop_last;        // line 3
  std::string port = "COM1";     // line 4: COM0 local, COM1.. remote
  uint32_t speed = 0;            // line 5, the number
  bool reliable = false;         // line 5, "-R"
  std::string network = "0";     // line 6
  std::string first_name;        // line 7
  std::string last_name;         // line 8
  std::string city;              // line 9
  int graphics = 0;              // line 10: 0 plain, 1 graphics characters, 2 ANSI colour
  int security = 0;              // line 11
  int minutes = 0;               // line 12
  std::string last_line = "-1";  // line 13
  uint32_t connect_speed = 0;    // DRST line 2
};

// The command line, parsed. Unset optionals keep what the source says.
struct ZebDropOptions {
  std::string source;
  std::string out_dir = ".";
  SourceFormat format = SourceFormat::kAuto;
  std::optional<char> node;
  bool use_alias = false;  // DOOR32.SYS: the handle (line 7) instead of the real name
  bool help = false;
  bool version = false;
  std::optional<std::string> bbs_name;
  std::optional<std::string> sysop;
  std::optional<std::string> caller;
  std::optional<std::string> city;
  std::optional<std::string> port;
  std::optional<uint32_t> speed;
  std::optional<bool> reliable;
  std::optional<uint32_t> connect_speed;
  std::optional<int> graphics;
  std::optional<int> security;
  std::optional<int> minutes;
};

extern const char kZebDropUsageText[];

// Parses the arguments (without the program name). Nothing, with a message
// in `*error`, when an option is unknown, lacks its value or has a bad one.
std::optional<ZebDropOptions> ParseZebDropArguments(const std::vector<std::string>& args,
                                                    std::string* error);

// The node character of a node given as 1-9, A-Z (either case) or a number
// 10-35 (A-Z); nothing for anything else.
std::optional<char> NodeCharacter(std::string_view text);

// The lines of a text file: LF or CR LF ends, a last line without an end
// counted, nothing after the last end.
std::vector<std::string> SplitLines(std::string_view text);

// Tells a DOOR32.SYS from a DORINFO file by its lines; kAuto when it is
// neither.
SourceFormat DetectFormat(const std::vector<std::string>& lines);

// The fields of a DOOR32.SYS, with `node` set from its line 11. Nothing, with
// a message in `*error`, when a line is missing or a number is not one.
std::optional<DropInfo> ReadDoor32(const std::vector<std::string>& lines, bool use_alias,
                                   std::optional<char>* node, std::string* error);
// The fields of a DORINFO file of 12 or 13 lines.
std::optional<DropInfo> ReadDorinfoSource(const std::vector<std::string>& lines,
                                          std::string* error);

// Puts the options over what the source gave. False, with `*error`, when
// the result cannot be written (an empty caller name).
bool ApplyOptions(const ZebDropOptions& options, DropInfo& info, std::string* error);

// The two files' texts, with LF line ends (written in text mode: CR LF).
std::string DorinfoText(const DropInfo& info);
std::string DrstText(const DropInfo& info);

// The whole program: reads the source through `fs`, writes the files, and
// reports errors on `err`. Returns the exit code.
int RunZebDrop(platform::FileSystem& fs, const std::vector<std::string>& args,
               const platform::OutputChannel& out, const platform::OutputChannel& err);

}  // namespace zeb

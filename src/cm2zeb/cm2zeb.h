// CM2ZEB: turns another door's conference list, CONFMAIL.DEF, into CONF lines
// appended to the door's configuration file.
//
// CONFMAIL.DEF holds one conference a line, "users file,message file"; line n
// (from 1) becomes conference n - 1. Every conference gets the same read,
// write and join levels, asked for at the start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_input.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"

namespace zeb {

// What --help shows.
inline constexpr const char* kCm2ZebUsageText =
    "Usage: cm2zeb\n"
    "Converts another door's conference list, CONFMAIL.DEF, into CONF lines\n"
    "appended to the door's ZEB.CFG. It asks for the CONFMAIL.DEF file, the\n"
    "ZEB.CFG file and the read, write and join security levels; an empty\n"
    "answer to either name ends it without a change. Names may be DOS names\n"
    "(C:\\RBBS\\CONFMAIL.DEF with ZEB_DRIVE_C set). See cm2zeb(1).\n";

// Exit codes: the program ran to its end or the sysop left it at a prompt;
// or something stopped it.
inline constexpr int kCm2ZebDone = 0;
inline constexpr int kCm2ZebFailed = 1;

// The longest line the door reads from its configuration (the rest of a
// longer line would be read as a line of its own, and refused).
inline constexpr size_t kCm2ZebConfLineLimit = 119;

// The longest answer kept from a prompt.
inline constexpr size_t kCm2ZebAnswerLimit = 79;

struct ConferenceLevels {
  int16_t read = 0;
  int16_t write = 0;
  int16_t join = 0;
};

// The CONF line (with its line end) for one conference: the short name, the
// message file and the users file each followed by a comma and padded into
// columns, so the door's trimming of every field gives them back.
std::string ConfLine(int number, std::string_view short_name, std::string_view message_file,
                     std::string_view users_file, const ConferenceLevels& levels);

// One line of CONFMAIL.DEF, upper case and trimmed, with the short name the
// door gives the conference of the message file.
struct ConfmailEntry {
  std::string users_file;
  std::string message_file;
  std::string short_name;
};

// CONFMAIL.DEF read: the lines up to the first one without a comma, and that
// line's number (from 1) when there is one.
struct ConfmailList {
  std::vector<ConfmailEntry> entries;
  std::optional<int> invalid_line;
};

// Reads CONFMAIL.DEF from its bytes (a DOS text file).
ConfmailList ReadConfmail(std::string_view bytes);

// The whole program: prompts and messages to `out`, answers from `input`,
// files through `fs`. Returns the exit code.
int RunCm2Zeb(platform::FileSystem& fs, platform::ConsoleInput& input,
              const platform::OutputChannel& out);

}  // namespace zeb

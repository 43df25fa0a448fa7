#include "door/host/drop_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "shared/text.h"

namespace zeb {

namespace {

constexpr int kDorinfoLines = 13;
constexpr size_t kDorinfoLineLimit = 79;
constexpr int kDrstLines = 5;
constexpr size_t kDrstLineLimit = 129;
// The most minutes a call may have left, either way: far beyond any call,
// well within the calendar seconds of the logoff moment.
constexpr int64_t kMinutesLimit = std::numeric_limits<int32_t>::max();

// Opens a drop file (the door ends when it cannot) and names it on the
// progress line, taking back the "... " the previous step left.
platform::File OpenDropFile(Door& door, std::string& name) {
  platform::File file = OpenShared(door, name, platform::OpenMode::kReadBinary, true);
  door.screen.Write(Format("\b\b\b\b, %s... ", name.c_str()));
  return file;
}

// The first `count` lines of a drop file, or nothing when it has fewer.
std::optional<std::vector<std::string>> ReadLines(std::string_view bytes, int count, size_t limit) {
  const std::string text = DosText(bytes);
  TextLines reader(text);
  std::vector<std::string> lines(count);
  for (std::string& line : lines) {
    if (!reader.Next(line, limit)) return std::nullopt;
  }
  return lines;
}

// Everything the opened drop file holds; it is closed.
std::string ReadDropFile(platform::File& file) {
  std::string bytes = file.ReadRest();
  file.Close();
  return bytes;
}

[[noreturn]] void ReadError(Door& door, const std::string& name) {
  door.screen.Write(Format("\n\xFE Error Reading %s - ZEB Aborted.\n", name.c_str()));
  EndBeforeCall(kExitError);
}

// First name, a blank and last name, trimmed and upper-cased; at most 39
// characters, as the BBS's own name buffers hold.
std::string JoinName(const std::string& first, const std::string& last) {
  std::string name = first + " " + last;
  TrimBlanks(name);
  if (name.size() > kCallerNameLimit) {
    name.resize(kCallerNameLimit);
    TrimBlanks(name);
  }
  return UpperCase(name);
}

// A speed as the BBS writes it: the number at the start of the text, kept
// whole (Linux ports run above 65535 bits per second).
uint32_t ReadSpeed(const std::string& text) {
  const int64_t value = ReadDecimal(text);
  if (value < 0) return 0;
  if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<DorinfoFile> ReadDorinfoText(std::string_view bytes) {
  std::optional<std::vector<std::string>> read = ReadLines(bytes, kDorinfoLines, kDorinfoLineLimit);
  if (!read) return std::nullopt;
  std::vector<std::string>& lines = *read;
  for (std::string& line : lines) TrimBlanks(line);

  DorinfoFile file;
  CallerInfo& caller = file.caller;
  caller.sysop_name = JoinName(lines[1], lines[2]);

  const char port_char = lines[3].size() > 3 ? lines[3][3] : '\0';
  caller.port = port_char - '1';
  caller.local_mode = port_char == '0';

  caller.link_speed = ReadSpeed(lines[4]);
  caller.reliable = lines[4].find("-R") != std::string::npos;
  caller.connect_speed = caller.link_speed;

  caller.name = JoinName(lines[6], lines[7]);
  caller.graphics_mode = ReadInt16(lines[9]);
  caller.security_level = ReadInt16(lines[10]);
  // A runaway minutes count must not overflow the moment of the logoff.
  file.minutes_left = std::clamp<int64_t>(ReadDecimal(lines[11]), -kMinutesLimit, kMinutesLimit);
  return file;
}

std::variant<uint32_t, DrstError> ReadDrstText(std::string_view bytes) {
  const std::optional<std::vector<std::string>> lines =
      ReadLines(bytes, kDrstLines, kDrstLineLimit);
  if (!lines) return DrstError::kShort;

  const std::string& line = (*lines)[1];
  size_t keyword = std::string::npos;
  for (const char* word : {"BPS,", "BAUD,", "BPS-R,", "BAUD-R,"}) {
    keyword = line.find(word);
    if (keyword != std::string::npos) break;
  }
  if (keyword == std::string::npos) return DrstError::kInvalidFormat;
  // Back over the blanks and the digits before the keyword; the number is
  // read from the character before the digits, so only a blank there (or
  // nothing, at the start of the line) gives it.
  size_t start = keyword;
  while (start > 0 && line[start - 1] == ' ') --start;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(line[start - 1]))) --start;
  if (start > 0) --start;
  return ReadSpeed(line.substr(start));
}

void ReadDorinfo(Door& door) {
  std::string name = Format("%s\\DORINFO%c.DEF", door.config.rbbs_dir.c_str(), door.node_character);
  platform::File file = OpenDropFile(door, name);
  const std::optional<DorinfoFile> read = ReadDorinfoText(ReadDropFile(file));
  if (!read) ReadError(door, name);

  door.caller = read->caller;
  if (door.caller.graphics_mode != 2) {
    // No colour code may ever reach a caller without ANSI colour.
    for (std::string& colour : door.config.smart_colours) colour.clear();
    for (std::string& colour : door.colour_strings) colour.clear();
  } else {
    for (size_t i = 1; i < door.colour_strings.size(); ++i) {
      door.colour_strings[i] = door.config.smart_colours[i];
    }
  }
  door.caller.forced_logoff = door.clock.Now() + 60 * read->minutes_left;
}

void ReadDrst(Door& door) {
  std::string name = Format("%s\\DRST%c.DEF", door.config.rbbs_dir.c_str(), door.node_character);
  platform::File file = OpenDropFile(door, name);
  const std::variant<uint32_t, DrstError> read = ReadDrstText(ReadDropFile(file));
  if (const DrstError* error = std::get_if<DrstError>(&read)) {
    if (*error == DrstError::kShort) ReadError(door, name);
    door.screen.Write(Format("\n\xFE Invalid Format for %s - ZEB Aborted.\n", name.c_str()));
    EndBeforeCall(kExitError);
  }
  door.caller.connect_speed = std::get<uint32_t>(read);
  door.screen.Write("Done.\n");
}

}  // namespace zeb

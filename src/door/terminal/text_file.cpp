/*
 * Finds the variant of a text file that suits the caller's graphics mode and lists it with paging.
 * DisplayTextFile lets FindTextVariant rewrite its path, opens that file, and after each line asks
 * MoreCheck whether to go on. The variables non_stop and line_count carry the paging state from
 * line to line and are also changed by directives in the text.
 */
#include "door/terminal/text_file.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/output.h"
#include "door/run/status_line.h"
#include "door/terminal/prompts.h"

namespace zeb {

namespace {

// Lines come in pieces of at most this many characters, so that a piece and
// its line end stay within what one Print takes.
constexpr size_t kLinePiece = 510;
constexpr size_t kVariantNameLimit = 8;

// A DOS path's parts as _splitpath gives them: "C:", "\DIR\", "NAME", ".EXT".
struct PathParts {
  std::string drive;
  std::string directory;
  std::string name;
  std::string extension;
};

// "C:\TEXT\A.HLP" gives "C:", "\TEXT\", "A" and ".HLP". The directory comes off before the dot is
// looked for, so a dot in a directory name starts no extension.
PathParts SplitPath(std::string_view path) {
  PathParts parts;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  const size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) {
    parts.directory = std::string(path.substr(0, separator + 1));
    path.remove_prefix(separator + 1);
  }
  const size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    parts.extension = std::string(path.substr(dot));
    path = path.substr(0, dot);
  }
  parts.name = std::string(path);
  return parts;
}

// FileExists, with the date of a file found.
std::optional<platform::FileStamp> FoundWithDate(Door& door, const std::string& name) {
  if (!FileExists(door, name)) return std::nullopt;
  // A file whose time cannot be read still counts as found, with a default stamp.
  return door.files.ModificationTime(name).value_or(platform::FileStamp{});
}

}  // namespace

std::optional<platform::FileStamp> FindTextVariant(Door& door, std::string& path) {
  const PathParts parts = SplitPath(path);
  // The added letter may bring the base name to 8 characters at most.
  if (parts.name.size() < kVariantNameLimit) {
    for (int level = std::min(door.caller.graphics_mode, 2); level >= 1; --level) {
      const std::string variant =
          parts.drive + parts.directory + parts.name + (level == 2 ? "C" : "G") + parts.extension;
      if (auto stamp = FoundWithDate(door, variant)) {
        path = variant;
        return stamp;
      }
    }
  }
  return FoundWithDate(door, path);
}

void DisplayTextFile(Door& door, std::string_view name) {
  std::string path(name);
  if (!FindTextVariant(door, path)) return;
  platform::File file = OpenShared(door, path, platform::OpenMode::kReadText, true);
  Print(door, "\r\n* Ctrl-K(^K) or ^X Aborts, ^S Pauses (^Q Resumes) *\r\n");

  bool non_stop = false;
  uint16_t line_count = 0;
  std::string line;
  while (file.ReadLine(line, kLinePiece)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.find("{NS") != std::string::npos) non_stop = true;
    if (line.find("{CS") != std::string::npos) line_count = 0;
    // A full count makes MoreCheck ask right after this line, unless non_stop is set.
    if (line.find("{PB") != std::string::npos) line_count = door.page_length;
    Print(door, "%s\r\n", line.c_str());
    const char answer = MoreCheck(door, non_stop, true, line_count);
    // Enter, left by a wrong typed answer, goes on like Y.
    if (answer == 'N' || answer == 'A') break;
    if (answer == 'C') non_stop = true;
    // Catches a key typed ahead behind the prompt's answer.
    if (CheckAbortKey(door)) break;
  }
  // Both the end of the file and a stopped listing come here, so a fixed-width mode the text left
  // on ends with it.
  Print(door, "{VN{C0");
  DrawStatusLine(door);
}

}  // namespace zeb

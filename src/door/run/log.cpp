#include "door/run/log.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/output.h"
#include "shared/text.h"

namespace zeb {

namespace {

constexpr size_t kHeldLogBytes = 4096;

void WriteHeldLog(Door& door) {
  if (door.held_log.empty()) return;
  if (door.log) door.log.Write(door.held_log);
  door.held_log.clear();
}

}  // namespace

void LogLine(Door& door, int level, const char* format, ...) {
  const DoorConfig& config = door.config;
  if (config.log_file.empty() || config.log_level == 0) return;
  if (!door.log) {
    // Not fatal: a log that cannot be opened costs the call nothing, and the
    // next line tries again.
    std::string name = config.log_file;
    door.log = OpenShared(door, name, platform::OpenMode::kAppendText, false);
    if (!door.log) return;
  }
  if (level > config.log_level) return;

  std::string line = std::strncmp(format, kProductWord, std::strlen(kProductWord)) == 0
                         ? FormatNow(door, 2) + " "
                         : std::string(9, ' ');
  line += FormatNow(door, 4) + " ";

  va_list args;
  va_start(args, format);
  line += FormatExpanded(door, format, args);
  va_end(args);
  const bool ends_call = std::strchr(format, '\n') != nullptr;
  line += ends_call ? "[ Next User ]\n" : "\n";
  if (!door.log_held) {
    door.log.Write(line);
    return;
  }
  door.held_log += line;
  if (ends_call || door.held_log.size() >= kHeldLogBytes) WriteHeldLog(door);
}

void HoldLog(Door& door) { door.log_held = true; }

void ReleaseLog(Door& door) {
  WriteHeldLog(door);
  door.log_held = false;
}

}  // namespace zeb

#include "door/run/log.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/output.h"
#include "shared/dates.h"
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

  // A held line goes straight onto the lines held.
  std::string unheld;
  std::string& line = door.log_held ? door.held_log : unheld;
  if (std::strncmp(format, kProductWord, std::strlen(kProductWord)) == 0) {
    line += FormatNow(door, 2);
    line += ' ';
  } else {
    line.append(9, ' ');
  }
  // The time of day is worked out once a second: a walk that logs a line
  // for every few writes would otherwise spend a good part of its time here.
  const int64_t now = door.clock.Now();
  if (door.log_time.empty() || now != door.log_second) {
    door.log_second = now;
    door.log_time = FormatDateTime(door.clock.LocalTime(now), 4);
  }
  line += door.log_time;
  line += ' ';

  va_list args;
  va_start(args, format);
  PrintText text;
  FormatExpanded(door, text, format, args);
  va_end(args);
  line += text.view();
  const bool ends_call = std::strchr(format, '\n') != nullptr;
  line += ends_call ? "[ Next User ]\n" : "\n";
  if (!door.log_held) {
    door.log.Write(line);
    return;
  }
  if (ends_call || door.held_log.size() >= kHeldLogBytes) WriteHeldLog(door);
}

void HoldLog(Door& door) { door.log_held = true; }

void ReleaseLog(Door& door) {
  WriteHeldLog(door);
  door.log_held = false;
}

}  // namespace zeb

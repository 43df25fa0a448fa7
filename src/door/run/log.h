// The activity log: time-stamped lines the sysop reads after the call.
#pragma once

namespace zeb {

struct Door;

// Appends one line when logging is on and `level` is not above LOGLEVEL.
// A format that begins with the product word gets the date before the time;
// a format that holds a line feed ends the call's lines and is followed by
// the "[ Next User ]" separator. Each line reaches the file whole, in one
// write, so nodes sharing a log never mix their lines.
void LogLine(Door& door, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Holds the lines logged from now on back in memory and writes them in one
// go when they reach 4 KiB, when a line ends the call, and at ReleaseLog:
// for work that logs a line for every few writes of its own. A door killed
// meanwhile loses the lines held.
void HoldLog(Door& door);
// Writes the lines held and ends the hold.
void ReleaseLog(Door& door);

// HoldLog for a scope.
class ScopedLogHold {
 public:
  explicit ScopedLogHold(Door& door) : door_(door) { HoldLog(door_); }
  ~ScopedLogHold() { ReleaseLog(door_); }
  ScopedLogHold(const ScopedLogHold&) = delete;
  ScopedLogHold& operator=(const ScopedLogHold&) = delete;

 private:
  Door& door_;
};

}  // namespace zeb

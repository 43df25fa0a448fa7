// The activity log: time-stamped lines the sysop reads after the call.
#pragma once

namespace zeb {

struct Door;

// Appends one line when logging is on and `level` is not above LOGLEVEL.
// A format that begins with the product word gets the date before the time;
// a format that holds a line feed ends the call's lines and is followed by
// the "[ Next User ]" separator. Each line reaches the file in one write, so
// nodes sharing a log never mix their lines.
void LogLine(Door& door, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace zeb

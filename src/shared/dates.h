// Date and time texts of the door and its companions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace zeb {

// The date and time forms of the door:
//   1 "12-20-2026"  month, day, four-digit year
//   2 "12-20-26"    month, day, year within its century
//   3 "23:05"       hour, minute
//   4 "23:05:09"    hour, minute, second
//   5 "11:05 PM"    12-hour clock, " 0:05 AM" after midnight
// Any other mode gives an empty text.
std::string FormatDateTime(const platform::CalendarTime& time, int mode);

// Mode 6: month, day, year less 1900, hour, minute, second as six bytes.
std::array<uint8_t, 6> DateTimeBytes(const platform::CalendarTime& time);

// A two-digit year read back: 80 to 99 are 1980 to 1999, 00 to 79 are 2000
// to 2079.
int FullYearOfTwoDigits(int two_digit_year);

}  // namespace zeb

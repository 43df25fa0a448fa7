// The last-on date of a preferences record as ZEBUEDIT judges and counts it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "shared/user_prefs_record.h"

namespace zeb {

// Month, day and year less 1900, the bytes of the record.
struct ShortDate {
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t year = 0;
  bool operator==(const ShortDate&) const = default;
};

ShortDate LastOnDate(const UserPrefsRecord& record);
void SetLastOnDate(UserPrefsRecord& record, const ShortDate& date);

// Today's local date.
ShortDate Today(platform::Clock& clock);

// A last-on date is valid when the month is 1 to 12, the day 1 to 31 and the
// year from 1980 up to today's year: a later or earlier year cannot be the
// date of a call.
bool IsValidLastOn(const ShortDate& date, const ShortDate& today);

// Days since the start of 1980 without leap days: (year - 80) * 365 plus the
// days of the months before the date's plus the day. Years before 1980 count
// as 1980.
int32_t DayNumber(const ShortDate& date);

// "MM-DD-YY", the year within its century.
std::string FormatShortDate(const ShortDate& date);

// A date typed as MM-DD-YY: the numbers whose digits start at positions 0,
// 3 and 6, with no check of their ranges. A two-digit year is 1980 to 2079
// (80 to 99 the 1900s), a four-digit year from 1900 on is taken as it is.
ShortDate ParseTypedDate(std::string_view text);

}  // namespace zeb

// The date of a caller's last call as ZEBU.DEF keeps it: month, day and
// year less 1900 (2026 is 126). The door and ZEBUEDIT judge, repair and show
// it alike, by these functions.
#pragma once

#include <cstdint>
#include <string>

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

// The earliest year of a call, less 1900.
inline constexpr int kFirstCallYear = 90;

ShortDate LastCallDate(const UserPrefsRecord& record);
void SetLastCallDate(UserPrefsRecord& record, const ShortDate& date);

// The day of `time`.
ShortDate DayOf(const platform::CalendarTime& time);

// True when the date can be the date of a call: month 1 to 12 and day 1 to
// 31 (compared as signed bytes, as the record's producers wrote them), year
// from 1990 up to the year of `today`. A year byte of 0, as a
// date typed without its year leaves, is not one.
bool IsValidLastCall(const ShortDate& date, const ShortDate& today);

// "MM-DD-YY", the year within its century.
std::string FormatShortDate(const ShortDate& date);

}  // namespace zeb

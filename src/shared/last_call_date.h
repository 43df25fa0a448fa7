// The date of a caller's last call as ZEBU.DEF keeps it: month, day and
// year less 1900 (2026 is 126). The door and ZEBUEDIT judge and show it
// alike.
#pragma once

#include <string>

#include "platform/clock.h"
#include "shared/user_prefs_record.h"

namespace zeb {

// The earliest year of a call, less 1900.
inline constexpr int kFirstCallYear = 80;

// Sets the record's date to the day of `today`.
void StampLastCall(UserPrefsRecord& record, const platform::CalendarTime& today);

// True when the record's date can be the date of a call: month 1 to 12 and
// day 1 to 31 (compared as signed bytes, as the record's producers wrote
// them), year from 1980 up to the year of `today`.
bool IsValidLastCall(const UserPrefsRecord& record, const platform::CalendarTime& today);

// The record's date as "MM-DD-YY", the year within its century.
std::string LastCallText(const UserPrefsRecord& record);

}  // namespace zeb

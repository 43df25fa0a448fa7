// The last-on date of a preferences record as ZEBUEDIT counts and takes it
// from the sysop; the record's date itself and its rule are in
// shared/last_call_date.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "shared/last_call_date.h"

namespace zeb {

// Today's local date.
ShortDate Today(platform::Clock& clock);

// Days since the start of 1980 without leap days: (year - 80) * 365 plus the
// days of the months before the date's plus the day. Years before 1980 count
// as 1980.
int32_t DayNumber(const ShortDate& date);

// A date typed as MM-DD-YY: the numbers whose digits start at positions 0,
// 3 and 6, with no check of their ranges. A two-digit year is 1980 to 2079
// (80 to 99 the 1900s), a four-digit year from 1900 on is taken as it is. A
// number without digits is 0; a year of 0 is no date of a call, so the
// record's date is repaired when it is next looked at.
ShortDate ParseTypedDate(std::string_view text);

}  // namespace zeb

/*
 * Converts the three date bytes of a record to and from text, judges them and turns them into a
 * day count. Two dates are compared by subtracting their DayNumber results, and the year is held
 * less 1900 throughout, so 2026 is 126.
 */
#include "zebuedit/last_on_date.h"

#include <array>

#include "shared/dates.h"
#include "shared/text.h"

namespace zeb {

namespace {

constexpr int kFirstYear = 80;  // 1980, less 1900

constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The decimal digits from `position` on, up to the first non-digit; 0
// without any.
int64_t DigitsAt(std::string_view text, size_t position) {
  int64_t value = 0;
  for (size_t i = position; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Growth stops once the value has seven digits; further digits are passed over, so a long run
    // cannot overflow.
    if (value < 1'000'000) value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

ShortDate LastOnDate(const UserPrefsRecord& record) {
  return ShortDate{record.month, record.day, record.year};
}

void SetLastOnDate(UserPrefsRecord& record, const ShortDate& date) {
  record.month = date.month;
  record.day = date.day;
  record.year = date.year;
}

ShortDate Today(platform::Clock& clock) {
  const std::array<uint8_t, 6> now = DateTimeBytes(clock.LocalTime(clock.Now()));
  return ShortDate{now[0], now[1], now[2]};
}

// The day is not matched to the month, and today's month and day play no part: 12-31 of the
// current year passes on 12-20.
bool IsValidLastOn(const ShortDate& date, const ShortDate& today) {
  return date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31 &&
         date.year >= kFirstYear && date.year <= today.year;
}

int32_t DayNumber(const ShortDate& date) {
  // Example: 3-1-91 gives 11 * 365 = 4015, plus 31 + 28 for January and February, plus 1, so 4075.
  const int year = date.year < kFirstYear ? kFirstYear : date.year;
  int32_t days = (year - kFirstYear) * 365;
  // Months outside 1 to 12 never reach here from a repaired record; they
  // count as far as the calendar goes.
  const int months_before = date.month < 1 ? 0 : (date.month > 12 ? 12 : date.month - 1);
  for (int m = 0; m < months_before; ++m) days += kMonthDays[m];
  return days + date.day;
}

std::string FormatShortDate(const ShortDate& date) {
  return Format("%02i-%02i-%02i", date.month, date.day, date.year % 100);
}

ShortDate ParseTypedDate(std::string_view text) {
  // A position past the end of the text gives 0, so a missing year becomes 2000, stored as 100.
  // Both 26 and 2026 are stored as 126.
  const int64_t year = DigitsAt(text, 6);
  int64_t stored = year;
  if (year < 100) {
    stored = FullYearOfTwoDigits(static_cast<int>(year)) - 1900;
  } else if (year >= 1900) {
    stored = year - 1900;
  }
  return ShortDate{static_cast<uint8_t>(DigitsAt(text, 0)), static_cast<uint8_t>(DigitsAt(text, 3)),
                   static_cast<uint8_t>(stored)};
}

}  // namespace zeb

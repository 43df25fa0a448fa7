#include "zebuedit/last_on_date.h"

#include <array>
#include <optional>

#include "shared/dates.h"

namespace zeb {

namespace {

// Day numbers count from 1980, less 1900.
constexpr int kDayNumberYear = 80;

constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The decimal digits from `position` on, up to the first non-digit; nothing
// without any.
std::optional<int64_t> DigitsAt(std::string_view text, size_t position) {
  std::optional<int64_t> value;
  for (size_t i = position; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int64_t so_far = value.value_or(0);
    value = so_far < 1'000'000 ? so_far * 10 + (text[i] - '0') : so_far;
  }
  return value;
}

}  // namespace

ShortDate Today(platform::Clock& clock) { return DayOf(clock.LocalTime(clock.Now())); }

int32_t DayNumber(const ShortDate& date) {
  const int year = date.year < kDayNumberYear ? kDayNumberYear : date.year;
  int32_t days = (year - kDayNumberYear) * 365;
  // Months outside 1 to 12 never reach here from a repaired record; they
  // count as far as the calendar goes.
  const int months_before = date.month < 1 ? 0 : (date.month > 12 ? 12 : date.month - 1);
  for (int m = 0; m < months_before; ++m) days += kMonthDays[m];
  return days + date.day;
}

ShortDate ParseTypedDate(std::string_view text) {
  int64_t stored = 0;
  if (const std::optional<int64_t> year = DigitsAt(text, 6)) {
    stored = *year;
    if (*year < 100) {
      stored = FullYearOfTwoDigits(static_cast<int>(*year)) - 1900;
    } else if (*year >= 1900) {
      stored = *year - 1900;
    }
  }
  return ShortDate{static_cast<uint8_t>(DigitsAt(text, 0).value_or(0)),
                   static_cast<uint8_t>(DigitsAt(text, 3).value_or(0)),
                   static_cast<uint8_t>(stored)};
}

}  // namespace zeb

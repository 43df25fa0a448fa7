/*
 * Turns a broken-down calendar time into display texts and a six-byte form, and widens two-digit
 * years. The functions share no state and check no ranges.
 */
#include "shared/dates.h"

#include "shared/text.h"

namespace zeb {

std::string FormatDateTime(const platform::CalendarTime& time, int mode) {
  switch (mode) {
    case 1:
      return Format("%02i-%02i-%04i", time.month, time.day, time.year);
    case 2:
      // Adding 100 before the second remainder brings a negative year into 0 to 99: -1 gives 99.
      return Format("%02i-%02i-%02i", time.month, time.day, ((time.year % 100) + 100) % 100);
    case 3:
      return Format("%02i:%02i", time.hour, time.minute);
    case 4:
      return Format("%02i:%02i:%02i", time.hour, time.minute, time.second);
    case 5:
      // Only hours above 12 lose 12, so 12 stays 12 PM while 23 becomes 11.
      return Format("%2i:%02i %s", time.hour > 12 ? time.hour - 12 : time.hour, time.minute,
                    time.hour >= 12 ? "PM" : "AM");
    default:
      return std::string();
  }
}

std::array<uint8_t, 6> DateTimeBytes(const platform::CalendarTime& time) {
  // 2026 is stored as 126; the cast keeps the low eight bits.
  return {static_cast<uint8_t>(time.month),       static_cast<uint8_t>(time.day),
          static_cast<uint8_t>(time.year - 1900), static_cast<uint8_t>(time.hour),
          static_cast<uint8_t>(time.minute),      static_cast<uint8_t>(time.second)};
}

int FullYearOfTwoDigits(int two_digit_year) {
  const int year = ((two_digit_year % 100) + 100) % 100;
  return year >= 80 ? 1900 + year : 2000 + year;
}

}  // namespace zeb

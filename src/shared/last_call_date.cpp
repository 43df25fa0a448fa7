/*
 * Stamps, checks and prints the date of a last call held in a preferences record.
 */
#include "shared/last_call_date.h"

#include <cstdint>

#include "shared/text.h"

namespace zeb {

void StampLastCall(UserPrefsRecord& record, const platform::CalendarTime& today) {
  record.month = static_cast<uint8_t>(today.month);
  record.day = static_cast<uint8_t>(today.day);
  record.year = static_cast<uint8_t>(today.year - 1900);
}

bool IsValidLastCall(const UserPrefsRecord& record, const platform::CalendarTime& today) {
  // A month byte of 200 reads as -56 and fails the lower bound. The year stays unsigned, since as
  // a signed byte 128 (2028) would turn negative.
  const int month = static_cast<int8_t>(record.month);
  const int day = static_cast<int8_t>(record.day);
  const int year = record.year;
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= kFirstCallYear &&
         year <= today.year - 1900;
}

std::string LastCallText(const UserPrefsRecord& record) {
  // A stored 126 prints as 26.
  return Format("%02i-%02i-%02i", record.month, record.day, record.year % 100);
}

}  // namespace zeb

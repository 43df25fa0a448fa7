/*
 * Carries a caller's last-call date between the record's three bytes and a ShortDate, and brings
 * today's date into the same form so that year bytes compare directly. Only the year is held
 * against today: December 31 passes on December 20.
 */
#include "shared/last_call_date.h"

#include "shared/text.h"

namespace zeb {

ShortDate LastCallDate(const UserPrefsRecord& record) {
  return ShortDate{record.month, record.day, record.year};
}

void SetLastCallDate(UserPrefsRecord& record, const ShortDate& date) {
  record.month = date.month;
  record.day = date.day;
  record.year = date.year;
}

ShortDate DayOf(const platform::CalendarTime& time) {
  return ShortDate{static_cast<uint8_t>(time.month), static_cast<uint8_t>(time.day),
                   static_cast<uint8_t>(time.year - 1900)};
}

bool IsValidLastCall(const ShortDate& date, const ShortDate& today) {
  // As a signed byte 200 is -56, so it fails the lower bound.
  const int month = static_cast<int8_t>(date.month);
  const int day = static_cast<int8_t>(date.day);
  // The year unsigned: from 2028 on it stands above 127.
  const int year = date.year;
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= kFirstCallYear &&
         year <= today.year;
}

std::string FormatShortDate(const ShortDate& date) {
  return Format("%02i-%02i-%02i", date.month, date.day, date.year % 100);
}

}  // namespace zeb

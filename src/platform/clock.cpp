/*
 * Reads and sleeps on the system's clocks, and converts between epoch seconds and calendar fields.
 * Both clocks' LocalTime share one conversion from struct tm and differ in the zone applied.
 * UtcSeconds goes the other way by pure arithmetic, without the C library or TZ. Waiting on
 * descriptors is left to the platform's WaitReadable, which the manual clock only polls before
 * moving its own time.
 */
#include "platform/clock.h"

#include <errno.h>
#include <time.h>

#include "platform/wait.h"

namespace zeb::platform {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// struct tm counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12.
CalendarTime FromBrokenDown(const struct tm& tm) {
  CalendarTime time;
  time.year = tm.tm_year + 1900;
  time.month = tm.tm_mon + 1;
  time.day = tm.tm_mday;
  time.hour = tm.tm_hour;
  time.minute = tm.tm_min;
  time.second = tm.tm_sec;
  return time;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, month
// 1-12 (after H. Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted to round down: -1 gives era -1,
  // not 0.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1970-01-01 the era is 4 and day_of_era 135080; 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

int64_t SystemClock::MonotonicNanos() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

int64_t SystemClock::CoarseMonotonicNanos() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

int64_t SystemClock::Now() { return static_cast<int64_t>(time(nullptr)); }

CalendarTime SystemClock::LocalTime(int64_t calendar_seconds) {
  const time_t t = static_cast<time_t>(calendar_seconds);
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return CalendarTime{};
  return FromBrokenDown(tm);
}

void SystemClock::SleepUntil(int64_t nanos) {
  // A negative time would give a negative tv_nsec, which clock_nanosleep rejects.
  if (nanos <= 0) return;
  struct timespec deadline;
  deadline.tv_sec = static_cast<time_t>(nanos / kNanosPerSecond);
  deadline.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
  // An absolute deadline makes a retry after a signal sleep only the rest.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

int SystemClock::WaitReadable(std::span<const int> fds, int64_t deadline_monotonic_ns) {
  // Without the qualifier this would call the member itself and recurse without end.
  return platform::WaitReadable(fds, deadline_monotonic_ns);
}

int ManualClock::WaitReadable(std::span<const int> fds, int64_t deadline_monotonic_ns) {
  const int ready = platform::WaitReadable(fds, 0);
  if (ready >= 0) return ready;
  if (deadline_monotonic_ns != kNoDeadline) SleepUntil(deadline_monotonic_ns);
  return -1;
}

CalendarTime ManualClock::LocalTime(int64_t calendar_seconds) {
  const time_t t = static_cast<time_t>(calendar_seconds);
  struct tm tm;
  if (gmtime_r(&t, &tm) == nullptr) return CalendarTime{};
  return FromBrokenDown(tm);
}

int64_t UtcSeconds(const CalendarTime& time) {
  // Months outside 1-12 carry into the year, as timegm does; days, hours,
  // minutes and seconds outside their ranges carry by plain arithmetic.
  int64_t month0 = time.month - 1;
  // Month 13 gives month0 12, so one year is added and January remains; month 0 gives -1, so (-1 -
  // 11) / 12 takes a year off and December remains.
  int64_t year = time.year + (month0 >= 0 ? month0 / 12 : (month0 - 11) / 12);
  month0 -= (year - time.year) * 12;
  const int64_t days = DaysFromCivil(year, month0 + 1, 1) + time.day - 1;
  return ((days * 24 + time.hour) * 60 + time.minute) * 60 + time.second;
}

}  // namespace zeb::platform

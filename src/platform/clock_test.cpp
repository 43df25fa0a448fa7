/*
 * Checks the manual clock's arithmetic, the calendar conversions in both directions, and the
 * system clock against real time. The manual clock makes exact comparisons possible, while tests
 * on the system clock can only assert bounds. The time zone test changes TZ for the whole process
 * and therefore puts it back at the end.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace zeb::platform {
namespace {

TEST(ManualClockTest, SleepingAdvancesTime) {
  ManualClock clock(1'000'000);
  EXPECT_EQ(clock.MonotonicNanos(), 0);
  clock.SleepUntil(2'500'000'000);
  EXPECT_EQ(clock.MonotonicNanos(), 2'500'000'000);
  // 2.5 s have passed and Now counts whole seconds, hence 2; the 0.6 s added below makes 3.1 s,
  // hence 3.
  EXPECT_EQ(clock.Now(), 1'000'002);
  clock.SleepUntil(1'000'000'000);  // already past: time never goes back
  EXPECT_EQ(clock.MonotonicNanos(), 2'500'000'000);
  clock.Advance(600'000'000);
  EXPECT_EQ(clock.Now(), 1'000'003);
  // SetCalendar subtracts the 3 whole seconds already elapsed, so Now reads exactly the value
  // given while the monotonic time stays as it was.
  clock.SetCalendar(2'000'000);
  EXPECT_EQ(clock.Now(), 2'000'000);
  EXPECT_EQ(clock.MonotonicNanos(), 3'100'000'000);
}

TEST(CalendarTest, UtcSecondsAndUtcBreakdownAgree) {
  const struct {
    CalendarTime time;
    int64_t seconds;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{1980, 1, 1, 0, 0, 0}, 315532800},
      {{1999, 12, 31, 23, 59, 59}, 946684799},
      {{2000, 2, 29, 12, 34, 56}, 951827696},
      {{2026, 12, 20, 8, 5, 3}, 1797753903},
      {{2079, 12, 31, 23, 59, 59}, 3471292799},
      {{1969, 12, 31, 23, 59, 59}, -1},
  };
  // Its LocalTime is UTC, so each row can be checked in both directions whatever TZ is.
  ManualClock clock;
  for (const auto& c : cases) {
    EXPECT_EQ(UtcSeconds(c.time), c.seconds) << c.time.year;
    EXPECT_EQ(clock.LocalTime(c.seconds), c.time) << c.seconds;
  }
  // Fields past their range carry over, as timegm does.
  EXPECT_EQ(UtcSeconds({1999, 13, 1, 0, 0, 0}), UtcSeconds({2000, 1, 1, 0, 0, 0}));
  EXPECT_EQ(UtcSeconds({2000, 0, 1, 0, 0, 0}), UtcSeconds({1999, 12, 1, 0, 0, 0}));
  EXPECT_EQ(UtcSeconds({2000, 2, 30, 0, 0, 0}), UtcSeconds({2000, 3, 1, 0, 0, 0}));
}

TEST(SystemClockTest, LocalTimeFollowsTz) {
  const char* old = getenv("TZ");
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  SystemClock clock;
  setenv("TZ", "UTC0", 1);
  // localtime_r need not look at TZ again by itself, so tzset follows each change.
  tzset();
  EXPECT_TRUE(clock.LocalTime(951827696) == (CalendarTime{2000, 2, 29, 12, 34, 56}));
  setenv("TZ", "EST5", 1);
  tzset();
  // EST5 is five hours behind UTC with no daylight saving: 12:34:56 becomes 7:34:56.
  EXPECT_TRUE(clock.LocalTime(951827696) == (CalendarTime{2000, 2, 29, 7, 34, 56}));
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(SystemClockTest, SleepUntilReachesItsDeadline) {
  SystemClock clock;
  const int64_t start = clock.MonotonicNanos();
  clock.SleepUntil(start - 1'000'000'000);  // past: returns at once
  const int64_t deadline = clock.MonotonicNanos() + 2'000'000;
  clock.SleepUntil(deadline);
  EXPECT_GE(clock.MonotonicNanos(), deadline);
  // The first second of the year 2000, a plain sign that the calendar clock returns epoch seconds.
  EXPECT_GT(clock.Now(), 946684800);
}

// The coarse reading is the monotonic clock as of the kernel's last tick:
// never ahead of it, not far behind, and moving.
TEST(SystemClockTest, CoarseReadingsAreTheMonotonicClockALittleBehind) {
  SystemClock clock;
  for (int i = 0; i < 1000; ++i) {
    // Precise readings on both sides bracket the coarse one. The lower bound leaves a whole
    // second, far more than a tick, so a busy machine does not fail it.
    const int64_t before = clock.MonotonicNanos();
    const int64_t coarse = clock.CoarseMonotonicNanos();
    const int64_t after = clock.MonotonicNanos();
    ASSERT_LE(coarse, after);
    ASSERT_GE(coarse, before - 1'000'000'000);
  }
  const int64_t first = clock.CoarseMonotonicNanos();
  // 20 ms spans more than one tick, so the coarse reading must have moved.
  clock.SleepUntil(clock.MonotonicNanos() + 20'000'000);
  EXPECT_GT(clock.CoarseMonotonicNanos(), first);
  ManualClock manual;
  // ManualClock does not override the coarse reading, so the base class returns its exact time.
  manual.Advance(123);
  EXPECT_EQ(manual.CoarseMonotonicNanos(), 123);
}

}  // namespace
}  // namespace zeb::platform

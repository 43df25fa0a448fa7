/*
 * Tests the last-call check from a table of dates against one fixed day, and the conversions to
 * text and from a calendar time.
 */
#include "shared/last_call_date.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

TEST(LastCallDateTest, ValidFrom1990UpToTodaysYear) {
  // December 31 of year 126 lies after this day and is still valid, since only years are compared.
  const ShortDate today{12, 20, 126};
  const struct {
    ShortDate date;
    bool valid;
  } cases[] = {
      {{1, 15, 91}, true},   {{6, 1, 125}, true},   {{12, 31, 126}, true}, {{1, 1, 90}, true},
      {{12, 31, 89}, false}, {{1, 1, 80}, false},   {{6, 1, 5}, false},    {{12, 20, 0}, false},
      {{1, 1, 127}, false},  {{13, 1, 91}, false},  {{0, 1, 91}, false},   {{1, 0, 91}, false},
      {{1, 32, 91}, false},  {{200, 1, 91}, false}, {{1, 200, 91}, false},
  };
  for (const auto& c : cases) {
    // The bytes are printed as int, because a uint8_t would come out as a character.
    EXPECT_EQ(IsValidLastCall(c.date, today), c.valid)
        << int(c.date.month) << "/" << int(c.date.day) << "/" << int(c.date.year);
  }
  // Years from 2028 on stand above 127 in their byte.
  EXPECT_TRUE(IsValidLastCall({1, 1, 130}, {12, 20, 130}));
}

TEST(LastCallDateTest, ShownWithTheYearWithinItsCentury) {
  EXPECT_EQ(FormatShortDate({12, 20, 126}), "12-20-26");
  // 100 % 100 is 0, padded to "00".
  EXPECT_EQ(FormatShortDate({3, 4, 100}), "03-04-00");
  EXPECT_EQ(FormatShortDate({1, 15, 91}), "01-15-91");
  EXPECT_EQ(DayOf(platform::CalendarTime{2026, 12, 20, 15, 30, 0}), (ShortDate{12, 20, 126}));
}

}  // namespace
}  // namespace zeb

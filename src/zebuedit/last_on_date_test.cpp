#include "zebuedit/last_on_date.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

TEST(DayNumberTest, CountsDaysWithoutLeapDays) {
  const struct {
    ShortDate later;
    ShortDate earlier;
    int32_t days;
  } cases[] = {
      {{3, 1, 91}, {1, 15, 91}, 45},
      {{3, 1, 92}, {2, 29, 92}, 0},    // a leap day counts as the 1st of March
      {{3, 1, 93}, {3, 1, 92}, 365},   // so does the year over it
      {{1, 1, 100}, {12, 31, 99}, 1},  // 2000 follows 1999
      {{12, 20, 126}, {12, 20, 125}, 365},
      {{12, 20, 126}, {6, 15, 95}, 31 * 365 + (354 - 166)},
      {{1, 1, 70}, {1, 1, 80}, 0},  // years before 1980 count as 1980
  };
  // Differences are checked because an age is one day number less another. For 12-20-126 and
  // 6-15-95 the days within the year are 334 + 20 = 354 and 151 + 15 = 166, with 31 years between
  // them.
  for (const auto& c : cases) {
    EXPECT_EQ(DayNumber(c.later) - DayNumber(c.earlier), c.days)
        << FormatShortDate(c.later) << " - " << FormatShortDate(c.earlier);
  }
  EXPECT_EQ(DayNumber({1, 1, 80}), 1);
  EXPECT_EQ(DayNumber({12, 31, 80}), 365);
}

TEST(LastOnDateTest, TypedDatesAreStoredAsTyped) {
  const struct {
    const char* typed;
    ShortDate date;
  } cases[] = {
      {"01-15-91", {1, 15, 91}},
      {"12-20-26", {12, 20, 126}},
      {"03-04-00", {3, 4, 100}},
      {"12-20-2026", {12, 20, 126}},
      {"13-45-91", {13, 45, 91}},  // stored without a check
      {"1-5-91", {1, 0, 0}},       // the numbers stand at fixed places
      {"12-20", {12, 20, 0}},      // no year: none stored, not the year 2000
      {"12-20-0", {12, 20, 100}},  // a year of one digit is one
      {"", {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTypedDate(c.typed), c.date) << c.typed;
}

}  // namespace
}  // namespace zeb

/*
 * Checks the date texts, the six-byte form and the two-digit year pivot. Every input is a fixed
 * calendar time, so no result depends on the clock.
 */
#include "shared/dates.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

using platform::CalendarTime;

TEST(FormatDateTimeTest, FormsInBothCenturies) {
  const CalendarTime y1991{1991, 12, 31, 23, 5, 9};
  const CalendarTime y2026{2026, 12, 20, 0, 30, 0};
  const CalendarTime noon{2026, 1, 2, 12, 30, 7};
  // Hour 0, hour 12 and an hour past 12 cover the branches of the 12-hour form. Modes 0, 6 and 7
  // reach the default branch.
  const struct {
    CalendarTime time;
    int mode;
    const char* text;
  } cases[] = {
      {y1991, 1, "12-31-1991"}, {y2026, 1, "12-20-2026"}, {y1991, 2, "12-31-91"},
      {y2026, 2, "12-20-26"},   {noon, 2, "01-02-26"},    {y1991, 3, "23:05"},
      {y1991, 4, "23:05:09"},   {noon, 4, "12:30:07"},    {y1991, 5, "11:05 PM"},
      {y2026, 5, " 0:30 AM"},   {noon, 5, "12:30 PM"},    {y1991, 0, ""},
      {y1991, 6, ""},           {y1991, 7, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.time, c.mode), c.text)
        << "mode " << c.mode << " year " << c.time.year << " hour " << c.time.hour;
  }
  // A year with remainder 0 must still print as two digits.
  EXPECT_EQ(FormatDateTime(CalendarTime{2000, 3, 4, 11, 59, 0}, 2), "03-04-00");
  // One minute before noon is still AM.
  EXPECT_EQ(FormatDateTime(CalendarTime{2000, 3, 4, 11, 59, 0}, 5), "11:59 AM");
}

TEST(DateTimeBytesTest, YearLessNineteenHundred) {
  EXPECT_EQ(DateTimeBytes(CalendarTime{2026, 12, 20, 23, 5, 9}),
            (std::array<uint8_t, 6>{12, 20, 126, 23, 5, 9}));
  // Index 2 is the year byte: 1991 less 1900.
  EXPECT_EQ(DateTimeBytes(CalendarTime{1991, 1, 2, 0, 0, 59})[2], 91);
}

TEST(FullYearOfTwoDigitsTest, PivotsAtEighty) {
  // 80 and 79 sit on either side of the pivot.
  EXPECT_EQ(FullYearOfTwoDigits(80), 1980);
  EXPECT_EQ(FullYearOfTwoDigits(99), 1999);
  EXPECT_EQ(FullYearOfTwoDigits(0), 2000);
  EXPECT_EQ(FullYearOfTwoDigits(26), 2026);
  EXPECT_EQ(FullYearOfTwoDigits(79), 2079);
}

}  // namespace
}  // namespace zeb

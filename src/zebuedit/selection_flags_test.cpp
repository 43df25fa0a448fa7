/*
 * Checks both directions of the selection byte, from typed letters to a value and from a value to
 * words, including answers whose later letters override earlier ones.
 */
#include "zebuedit/selection_flags.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

TEST(SelectionFlagsTest, AnswersGiveBytes) {
  const struct {
    const char* answer;
    uint8_t selection;
  } cases[] = {
      {"SF", 6}, {"M", 14}, {"A", 1},   {"OT", 10}, {"AS", 2}, {"XYZ", 2}, {"", 2},
      {"O", 0},  {"TO", 0}, {"AM", 13}, {"MT", 10}, {"TF", 6}, {"OF", 6},  {"AF", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseSelectionFlags(c.answer), c.selection) << c.answer;
  }
}

TEST(SelectionFlagsTest, BytesInWords) {
  // The bytes 3, 4 and 16 cannot come from ParseSelectionFlags but may stand in a file, so their
  // wording is fixed here too.
  const struct {
    uint8_t selection;
    const char* words;
  } cases[] = {
      {0, "Off"},        {1, "All"},          {2, "Since"},      {3, "All"},    {6, "Since, From"},
      {10, "Since, To"}, {14, "Since, Mine"}, {13, "All, Mine"}, {4, ", From"}, {16, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeSelectionFlags(c.selection), c.words) << int(c.selection);
  }
}

}  // namespace
}  // namespace zeb

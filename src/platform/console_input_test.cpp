#include "platform/console_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace zeb::platform {
namespace {

TEST(ConsoleInputTest, PipeGivesItsBytesThenTheEndForEver) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ConsoleInput input{ends[0], ConsoleInput::Mode::kRawKeys};
  EXPECT_FALSE(input.IsTerminal());
  // Nothing written yet: a deadline already passed times out, it is no end.
  EXPECT_EQ(input.ReadByte(MonotonicNow()), ConsoleInput::kTimedOut);
  ASSERT_EQ(write(ends[1], "a\xFF", 2), 2);
  close(ends[1]);
  EXPECT_EQ(input.ReadByte(), 'a');
  EXPECT_EQ(input.ReadByte(), 0xFF);
  EXPECT_EQ(input.ReadByte(), ConsoleInput::kEnd);
  EXPECT_EQ(input.ReadByte(), ConsoleInput::kEnd);
  close(ends[0]);
}

}  // namespace
}  // namespace zeb::platform

// Answers a line at a time.

namespace zeb::platform {
namespace {

// The bytes arrive through a real pipe that is closed after them.
class ConsoleInputLineTest : public ::testing::Test {
 protected:
  void Feed(const std::string& bytes) {
    ASSERT_EQ(pipe(fds_), 0);
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds_[1]);
  }
  ~ConsoleInputLineTest() override { close(fds_[0]); }

  int fds_[2] = {-1, -1};
};

TEST_F(ConsoleInputLineTest, SplitsLinesCutsLongOnesAndEndsAtEndOfInput) {
  const std::string long_line(1500, 'x');  // longer than one read
  Feed("first\r\n\nkeeps\rcr\n" + long_line + "\nafter long\nno line end");
  ConsoleInput input{fds_[0]};
  EXPECT_EQ(input.ReadLine(79), "first");
  EXPECT_EQ(input.ReadLine(79), "");
  EXPECT_EQ(input.ReadLine(79), "keeps\rcr");
  // The rest of the long line is not the next answer.
  EXPECT_EQ(input.ReadLine(79), std::string(79, 'x'));
  EXPECT_EQ(input.ReadLine(79), "after long");
  EXPECT_EQ(input.ReadLine(79), "no line end");
  EXPECT_EQ(input.ReadLine(79), std::nullopt);
  EXPECT_EQ(input.ReadLine(79), std::nullopt);
}

TEST_F(ConsoleInputLineTest, EmptyInputHasNoLine) {
  Feed("");
  ConsoleInput input{fds_[0]};
  EXPECT_EQ(input.ReadLine(79), std::nullopt);
}

}  // namespace
}  // namespace zeb::platform

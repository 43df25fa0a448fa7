#include "platform/console_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace zeb::platform {
namespace {

TEST(ConsoleInputTest, PipeGivesItsBytesThenTheEndForEver) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ConsoleInput input{InputChannel(ends[0])};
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

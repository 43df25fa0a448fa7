/*
 * Checks the status line in two steps: first the text alone, built from a table of door states,
 * then the drawing, through a pseudo-terminal that takes the place of the local screen. The second
 * test changes a lock count between draws and reads the output back at the end, so it sees the
 * draws in the order they were made.
 */
#include "door/run/status_line.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "door/run/door.h"
#include "tests/support/door_fixture.h"
#include "tests/support/test_caller.h"

namespace zeb {
namespace {

using ::zeb::testing::DoorFixture;
using ::zeb::testing::TestCaller;

// Cuts as well as pads: the result has 79 characters whatever goes in.
std::string Padded(std::string text) {
  text.resize(79, ' ');
  return text;
}

TEST(StatusLineText, LaysOutNodeLevelNameAndLocks) {
  const std::string blanks30(30, ' ');
  // The name starts at column 39 (6 for the node, 30 blanks, 3 for the level and its blank), so 40
  // of these 60 letters fit.
  const std::string long_name(60, 'N');
  struct Case {
    const char* name;
    char node;
    int16_t level;
    std::string caller;
    LockMode mode;
    const char* holds;  // hold counts of MESSAGE, MISC, USER
    std::string expected;
  };
  // Lock letters overwrite columns 71-72, 74-75 and 77-78 only. Over the long name, columns 73 and
  // 76 therefore keep their N, which gives UMNUUNUD.
  const Case cases[] = {
      {"no locking method", '1', 10, "JOHN SMITH", LockMode::kNone, "111",
       Padded("Node 1" + blanks30 + "10 JOHN SMITH")},
      {"all free", 'B', 100, "JOHN SMITH", LockMode::kShare, "000",
       Padded("Node B" + blanks30 + "100 JOHN SMITH").substr(0, 71) + "UM UU UD"},
      {"message base and users files held", '1', 5, "X", LockMode::kDesqview, "102",
       Padded("Node 1" + blanks30 + "5 X").substr(0, 71) + "LM LU UD"},
      {"preferences file held", '1', 5, "X", LockMode::kShare, "010",
       Padded("Node 1" + blanks30 + "5 X").substr(0, 71) + "UM UU LD"},
      {"a long name is cut", '1', 10, long_name, LockMode::kNone, "000",
       ("Node 1" + blanks30 + "10 " + long_name).substr(0, 79)},
      {"lock letters over a long name", '1', 10, long_name, LockMode::kShare, "000",
       std::string("Node 1" + blanks30 + "10 " + long_name).substr(0, 71) + "UMNUUNUD"},
  };
  for (const Case& c : cases) {
    DoorFixture f(c.node);
    Door& door = f.door();
    door.caller.security_level = c.level;
    door.caller.name = c.caller;
    door.config.lock_mode = c.mode;
    // The digits go in by array index, not in display order: "102" holds locks 0 and 2, the first
    // and second pairs shown.
    for (int i = 0; i < 3; ++i) door.lock_holds[i] = c.holds[i] - '0';
    const std::string line = StatusLineText(door);
    EXPECT_EQ(line.size(), 79u) << c.name;
    EXPECT_EQ(line, c.expected) << c.name;
  }
}

TEST(DrawStatusLine, ShowsLockChangesOnTheTerminalOnly) {
  DoorFixture f;
  Door& door = f.door();
  door.caller.name = "JOHN SMITH";
  door.caller.security_level = 10;
  door.config.lock_mode = LockMode::kShare;
  DrawStatusLine(door);
  EXPECT_EQ(f.screen().Text(), "") << "a transcript has no status line";

  TestCaller pty(TestCaller::Kind::kPty);
  const int slave = pty.door_descriptor();
  // Raw mode turns off the terminal's output processing and echo, so the bytes read back are those
  // the screen wrote.
  termios settings{};
  tcgetattr(slave, &settings);
  cfmakeraw(&settings);
  tcsetattr(slave, TCSANOW, &settings);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(slave, TIOCSWINSZ, &size);
  door.screen = LocalScreen(platform::OutputChannel(slave), false);

  DrawStatusLine(door);
  door.lock_holds[0] = 1;
  DrawStatusLine(door);
  door.lock_holds[0] = 0;
  DrawStatusLine(door);
  door.screen.Restore();
  const std::string shown = pty.ReadUntil("\x1b[2K", 10'000);
  const std::string start = "Node 1" + std::string(30, ' ') + "10 JOHN SMITH";
  const size_t first = shown.find(start);
  const size_t second = shown.find(start, first + 1);
  const size_t third = shown.find(start, second + 1);
  ASSERT_NE(third, std::string::npos) << shown;
  // The lock letters are the last 8 of the 79 characters.
  EXPECT_EQ(shown.substr(first + 71, 8), "UM UU UD");
  EXPECT_EQ(shown.substr(second + 71, 8), "LM UU UD");
  EXPECT_EQ(shown.substr(third + 71, 8), "UM UU UD");
}

}  // namespace
}  // namespace zeb

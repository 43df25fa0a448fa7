/*
 * Compares the bytes LogLine appends with exact text, which works because the fixture's clock
 * stands still at 15:30:00 until a test moves it. Log() reads the file while the door may still
 * hold lines in memory, so it shows what has been written and not what is waiting. The cases go
 * from stamps and levels through failed opens and ordered exits to holds, and end with forked
 * nodes that append to one file.
 */
#include "door/run/log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "door/run/exit.h"
#include "shared/text.h"
#include "tests/support/door_fixture.h"

namespace zeb {
namespace {

using testing::DoorFixture;

class LogTest : public ::testing::Test {
 protected:
  LogTest() {
    f_.dir().MakeDirectory("logs");
    f_.door().config.log_file = "C:\\LOGS\\ZEB1.LOG";
    f_.door().caller.name = "JOHN SMITH";
    // 45 minutes ahead of the clock, so the time left that a line prints is known.
    f_.door().caller.forced_logoff = testing::kTestNow + 45 * 60;
  }
  std::string Log() { return f_.dir().ReadFile("logs/ZEB1.LOG"); }

  DoorFixture f_;  // 12-20-2026 15:30:00
};

TEST_F(LogTest, StampsMacrosAndTheSeparator) {
  Door& door = f_.door();
  // The date and its blank take nine characters, as many as the blanks that stand in for them on
  // other lines, so the times line up.
  LogLine(door, 1, "ZEB v1.11 Up and Running w/o Too Many Bugs.");
  // Five seconds in nanoseconds. The stamp kept for 15:30:00 has to be worked out anew, and the 45
  // minutes left become 44:55, printed as 44.
  f_.clock().Advance(5'000'000'000);
  LogLine(door, 1, "Online with {FN {LN ({TR Mins Left).");
  door.prefs.bulletins = 1;
  LogLine(door, 2, "  Turned New Bulletins {BI.");
  LogLine(door, 1, "Logged Off.\n");
  EXPECT_EQ(Log(),
            "12-20-26 15:30:00 ZEB v1.11 Up and Running w/o Too Many Bugs.\r\n"
            "         15:30:05 Online with John Smith (44 Mins Left).\r\n"
            "         15:30:05   Turned New Bulletins On .\r\n"
            "         15:30:05 Logged Off.\r\n"
            "[ Next User ]\r\n");
}

TEST_F(LogTest, LevelsAndLoggingOff) {
  Door& door = f_.door();
  door.config.log_level = 1;
  // Level 2 is above the limit of 1, so the line is dropped, though LogLine has opened the file by
  // then.
  LogLine(door, 2, "  Creating Packet:");
  LogLine(door, 1, "! %s.", "Trouble");
  EXPECT_EQ(Log(), "         15:30:00 ! Trouble.\r\n");

  DoorFixture quiet;
  quiet.door().config.log_file = "C:\\QUIET.LOG";
  quiet.door().config.log_level = 0;
  LogLine(quiet.door(), 1, "ZEB starts");
  // The level is back on, so the empty file name alone has to stop the second line.
  quiet.door().config.log_level = 2;
  quiet.door().config.log_file.clear();
  LogLine(quiet.door(), 1, "ZEB starts");
  EXPECT_FALSE(quiet.dir().Exists("QUIET.LOG"));
}

TEST_F(LogTest, AnOpenThatFailsIsTriedAgainAtTheNextLine) {
  Door& door = f_.door();
  door.config.log_file = "C:\\LATER\\ZEB.LOG";
  // The directory is not there yet. The line is dropped and not kept for later, so only "kept" is
  // expected below.
  LogLine(door, 1, "lost");
  f_.dir().MakeDirectory("later");
  LogLine(door, 1, "kept");
  EXPECT_EQ(f_.dir().ReadFile("later/ZEB.LOG"), "         15:30:00 kept\r\n");
}

TEST_F(LogTest, ErrorAndCallEndLinesOfTheOrderedExit) {
  // An error exit logs two lines, the reason marked with "!" and the one that ends the call; a
  // call-ended exit logs one.
  EXPECT_EQ(f_.ExitCodeOf([&] { ExitDoor(f_.door(), kExitError, "Error Writing to Disk"); }), 1);
  EXPECT_EQ(f_.ExitCodeOf([&] { ExitDoor(f_.door(), kExitCallEnded, "Lost Carrier"); }), 2);
  EXPECT_EQ(Log(),
            "         15:30:00 ! Error Writing to Disk.\r\n"
            "         15:30:00 Abnormal Termination.\r\n"
            "[ Next User ]\r\n"
            "         15:30:00 Lost Carrier - Returning to the BBS.\r\n"
            "[ Next User ]\r\n");
}

TEST_F(LogTest, HeldLinesComeWholeAndInOrderAtTheEndOfTheHoldAndBeforeTheCallEnds) {
  Door& door = f_.door();
  LogLine(door, 1, "before");
  HoldLog(door);
  LogLine(door, 2, "  held 1");
  LogLine(door, 2, "  held 2");
  EXPECT_EQ(Log(), "         15:30:00 before\r\n");
  // The hold is still on. The line that ends the call carries a line feed, which writes out
  // everything held before it.
  EXPECT_EQ(f_.ExitCodeOf([&] { ExitDoor(door, kExitError, "Error Writing to Disk"); }), 1);
  EXPECT_EQ(Log(),
            "         15:30:00 before\r\n"
            "         15:30:00   held 1\r\n"
            "         15:30:00   held 2\r\n"
            "         15:30:00 ! Error Writing to Disk.\r\n"
            "         15:30:00 Abnormal Termination.\r\n"
            "[ Next User ]\r\n");

  // More than the hold keeps: the first lines are written while it lasts,
  // the rest when it ends, every one once and in order.
  f_.dir().WriteFile("logs/ZEB1.LOG", "");
  // Closed so that the next line opens the emptied file afresh.
  door.log.Close();
  {
    const ScopedLogHold hold(door);
    for (int i = 0; i < 100; ++i)
      LogLine(door, 2, "  line %02d %s", i, std::string(60, 'x').c_str());
    EXPECT_GT(Log().size(), 0u);
    // A held line is 89 bytes, so the 47th brings the total to 4183, past 4096, and the 94th does
    // so again. By then 94 lines of 90 bytes, 8460 in all, are in the file; the last six wait for
    // the end of the scope.
    EXPECT_LT(Log().size(), 100 * 88u);
  }
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    expected += Format("         15:30:00   line %02d %s\r\n", i, std::string(60, 'x').c_str());
  }
  EXPECT_EQ(Log(), expected);
}

TEST_F(LogTest, NodesSharingOneLogNeverMixTheirLines) {
  constexpr int kNodes = 4;
  constexpr int kLines = 300;
  for (int node = 0; node < kNodes; ++node) {
    // Nothing has been logged before the fork, so each child opens the log for itself.
    if (fork() == 0) {
      DoorFixture& f = f_;
      // Half the nodes hold their lines back and write them a few kilobytes
      // at a time.
      if (node % 2 == 1) HoldLog(f.door());
      for (int i = 0; i < kLines; ++i) {
        LogLine(f.door(), 2, "  node %d line %d %s", node, i, std::string(100, 'x').c_str());
      }
      ReleaseLog(f.door());
      // Ends the child without running destructors, so the fixture's clean-up and the remaining
      // tests are left to the parent.
      _exit(0);
    }
  }
  for (int node = 0; node < kNodes; ++node) wait(nullptr);
  std::istringstream lines(Log());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // getline takes off the line feed and leaves the carriage return. A line cut into by another
    // node would fail here or at the 18-character stamp.
    EXPECT_TRUE(line.ends_with(std::string(100, 'x') + "\r")) << line;
    EXPECT_EQ(line.substr(0, 18), "         15:30:00 ");
  }
  // 4 * 300 = 1200 lines; one lost or overwritten would show in the count.
  EXPECT_EQ(count, kNodes * kLines);
}

}  // namespace
}  // namespace zeb

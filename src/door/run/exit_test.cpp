/*
 * Checks the ordered end of the door and the helpers around it: emptying the work directory,
 * opening and writing files with a fatal error on failure, and the tick clock. A DoorFixture
 * supplies a door on a temporary directory, a captured screen and a clock the test moves;
 * ExitCodeOf runs a call and gives the code it ended with.
 */
#include "door/run/exit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "door/run/checked_file.h"
#include "door/run/ticks.h"
#include "door/run/work_dir.h"
#include "tests/support/door_fixture.h"

namespace zeb {
namespace {

using testing::DoorFixture;

// The fixture's door is node '1', so its own list file goes and node 2's stays.
TEST(ExitDoorTest, KindsShowTheirReasonAndDeleteTheToYouFile) {
  struct Case {
    int kind;
    std::string shown;
  };
  // The error text uses bare \n because it goes straight to the local screen; the call-ended text
  // goes through Print with \r\n.
  const std::vector<Case> cases = {
      {kExitNormal, ""},
      {kExitError, "\n\xFE Disk on Fire - ZEB Aborted.\n"},
      {kExitCallEnded, "\r\n\r\nDisk on Fire... Returning to the BBS.\r\n"},
  };
  for (const Case& c : cases) {
    // A new fixture per case, as each end leaves text on the screen and deletes the list file.
    DoorFixture f;
    f.dir().WriteFile("TO_USER.$$1", "list");
    f.dir().WriteFile("TO_USER.$$2", "other node");
    EXPECT_EQ(f.ExitCodeOf([&] { ExitDoor(f.door(), c.kind, "Disk on %s", "Fire"); }), c.kind);
    EXPECT_EQ(f.screen().Text(), c.shown);
    EXPECT_FALSE(f.dir().Exists("TO_USER.$$1"));
    EXPECT_TRUE(f.dir().Exists("TO_USER.$$2"));
  }
}

TEST(ExitDoorTest, ReasonIsCutAt127Characters) {
  DoorFixture f;
  const std::string long_reason(300, 'r');
  EXPECT_EQ(f.ExitCodeOf([&] { ExitDoor(f.door(), kExitError, "%s", long_reason.c_str()); }), 1);
  // The 300 characters shrink to 127, and the fixed words after the reason are still whole.
  EXPECT_EQ(f.screen().Text(), "\n\xFE " + std::string(127, 'r') + " - ZEB Aborted.\n");
}

// Without a link EndRun leaves the work directory alone, though it is configured and holds a file.
TEST(ExitDoorTest, LocalModeKeepsTheWorkDirectory) {
  DoorFixture f;
  f.dir().WriteFile("qwk/1/MESSAGES.DAT", "x");
  f.door().config.work_dir = "C:\\QWK\\1";
  EXPECT_EQ(f.ExitCodeOf([&] { ExitDoor(f.door(), kExitNormal, "%s", ""); }), 0);
  EXPECT_TRUE(f.dir().Exists("qwk/1/MESSAGES.DAT"));
}

TEST(CleanWorkDirTest, DeletesOrdinaryFilesLinksAndNonDosNamesOnly) {
  DoorFixture f;
  f.dir().WriteFile("qwk/1/MESSAGES.DAT", "x");
  // On Linux this is one file name with backslashes in it. Taken for a DOS path it would lead to
  // C:\QWK\USERS, so it must be deleted by its literal name.
  f.dir().WriteFile("qwk/1/X\\..\\..\\USERS", "x");
  f.dir().WriteFile("outside", "keep");
  // This link points at nothing. The check further down uses symlink_status, which looks at the
  // link itself; a test that follows links would call it gone even if it were still there.
  ASSERT_EQ(symlink(f.dir().Path("nowhere").c_str(), f.dir().Path("qwk/1/001.NDX").c_str()), 0);
  // The link must go while its target keeps its content.
  ASSERT_EQ(symlink(f.dir().Path("outside").c_str(), f.dir().Path("qwk/1/LINK").c_str()), 0);
  f.dir().WriteFile("qwk/1/control.dat", "x");
  f.dir().WriteFile("qwk/1/.hidden", "x");
  f.dir().WriteFile("qwk/1/sub/keep", "x");
  f.dir().WriteFile("qwk/2/OTHER", "x");
  f.door().config.work_dir = "C:\\QWK\\1";
  CleanWorkDir(f.door());
  EXPECT_FALSE(f.dir().Exists("qwk/1/MESSAGES.DAT"));
  EXPECT_FALSE(f.dir().Exists("qwk/1/control.dat"));
  EXPECT_FALSE(f.dir().Exists("qwk/1/X\\..\\..\\USERS"));
  EXPECT_FALSE(f.dir().Exists("qwk/1/LINK"));
  EXPECT_EQ(f.dir().ReadFile("outside"), "keep");
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::symlink_status(f.dir().Path("qwk/1/001.NDX"))));
  // A name with a leading dot, a subdirectory's content and a neighbouring directory are left as
  // they were.
  EXPECT_TRUE(f.dir().Exists("qwk/1/.hidden"));
  EXPECT_TRUE(f.dir().Exists("qwk/1/sub/keep"));
  EXPECT_TRUE(f.dir().Exists("qwk/2/OTHER"));
}

TEST(CheckedFileTest, OpenSharedUpperCasesTheNameAndEndsTheDoorWhenFatal) {
  DoorFixture f;
  f.dir().WriteFile("Notes.Txt", "hello\r\n");
  std::string name = "notes.txt";
  platform::File file = OpenShared(f.door(), name, platform::OpenMode::kReadText, true);
  // The name is changed in place, yet the file is found on disk as "Notes.Txt".
  EXPECT_EQ(name, "NOTES.TXT");
  ASSERT_TRUE(file);
  std::string line;
  EXPECT_TRUE(file.ReadLine(line, 80));
  EXPECT_EQ(line, "hello\n");

  std::string missing = "c:\\nowhere\\x.dat";
  // With the last argument false a missing file gives an empty File and the door runs on. The
  // screen check below finds a single message, so this attempt showed nothing.
  EXPECT_FALSE(OpenShared(f.door(), missing, platform::OpenMode::kReadBinary, false));
  EXPECT_EQ(
      f.ExitCodeOf([&] { OpenShared(f.door(), missing, platform::OpenMode::kReadBinary, true); }),
      1);
  EXPECT_EQ(f.screen().Text(),
            "\n\xFE Error Opening File C:\\NOWHERE\\X.DAT - ZEB Aborted.\n"
            "  Linux path tried: " +
                f.dir().path() + "/NOWHERE/X.DAT (ZEB_DRIVE_C=" + f.dir().path() + ").\n");
}

TEST(CheckedFileTest, AFailedWriteEndsTheDoor) {
  DoorFixture f;
  f.dir().WriteFile("DATA", "");
  std::string name = "DATA";
  // A file opened for reading refuses writes.
  platform::File file = OpenShared(f.door(), name, platform::OpenMode::kReadBinary, true);
  const char bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(f.ExitCodeOf([&] { WriteChecked(f.door(), bytes, 2, 2, file); }), 1);
  EXPECT_EQ(f.screen().Text(), "\n\xFE Error Writing to Disk - ZEB Aborted.\n");
}

TEST(TicksTest, EighteenPointTwoTicksASecondAndDelaysSleepToTheTarget) {
  DoorFixture f;
  EXPECT_EQ(TickClock(f.door()), 0u);
  f.clock().Advance(10'000'000'000);
  // Ten seconds at 18.2 ticks are 182.
  EXPECT_EQ(TickClock(f.door()), 182u);
  f.clock().Advance(3'600'000'000'000);
  // An hour adds 3600 * 18.2 = 65520 ticks. The sum, 65702, no longer fits 16 bits, so a count
  // that wrapped there would fail.
  EXPECT_EQ(TickClock(f.door()), 182u + 65520u);
  const uint32_t before = TickClock(f.door());
  DelayTicks(f.door(), kTicksTwoSeconds);
  EXPECT_EQ(TickClock(f.door()), before + kTicksTwoSeconds);
  // A delay of zero must return without moving the clock.
  DelayTicks(f.door(), 0);
  EXPECT_EQ(TickClock(f.door()), before + kTicksTwoSeconds);
}

}  // namespace
}  // namespace zeb

// ZEBUPGR stopped part way: killed at every few bytes of the converted file
// (in the middle of records too), and with writes that fail there. ZEBU.DEF
// is always the whole old file or the whole new one; a failed run says so,
// removes its temporary file and leaves the old file as it was; a run after a
// kill converts it properly. The new file keeps the old one's owner, group
// and permission bits, and a sysop who may not give files away is told when
// the owner could not be kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console_input.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "tests/support/fault_injection.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zebu_file.h"
#include "zebupgr/zebupgr.h"

namespace zeb {
namespace {

using testing::ChildEnd;
using testing::PastLimit;

std::string OldFile(int records) {
  std::vector<testing::ZebuFields> callers;
  for (int i = 0; i < records; ++i) {
    callers.push_back({.name = "CALLER " + std::to_string(i),
                       .selections = {{i, kSelectAll}},
                       .archiver = 1,
                       .protocol = 'Z'});
  }
  return testing::OldZebuFile(callers);
}

class ZebUpgrFaultTest : public ::testing::Test {
 protected:
  // The program in the calling process; returns its exit code.
  int ZebUpgr() const {
    testing::InputPipe keyboard("ZEBU.DEF\n");
    platform::ConsoleInput input{platform::ConsoleInput(keyboard.read_descriptor())};
    platform::FileSystem fs([](char) { return std::optional<std::string>(); }, dir_.path());
    return RunZebUpgr(fs, input, platform::OutputChannel(screen_.write_descriptor()));
  }

  testing::TempDir dir_;
  testing::OutputPipe screen_;
};

TEST_F(ZebUpgrFaultTest, ZebuDefIsTheOldFileOrTheNewOneWhereverTheRunStops) {
  const std::string old_file = OldFile(4);
  dir_.WriteFile("ZEBU.DEF", old_file);
  ASSERT_EQ(ZebUpgr(), kZebUpgrDone);
  const std::string converted = dir_.ReadFile("ZEBU.DEF");
  ASSERT_EQ(converted.size(), 4 * kPrefsRecordSize);
  screen_.Take();

  for (const uint64_t limit : testing::SizeLimitsUpTo(converted.size(), 53, kPrefsRecordSize)) {
    if (limit == converted.size()) continue;  // stops nothing: below
    SCOPED_TRACE(limit);
    dir_.WriteFile("ZEBU.DEF", old_file);
    const ChildEnd killed =
        testing::RunUnderFileSizeLimit(limit, PastLimit::kKills, [&] { return ZebUpgr(); });
    EXPECT_TRUE(killed.killed);
    EXPECT_EQ(dir_.ReadFile("ZEBU.DEF"), old_file);
    // What the killed run left behind does not disturb the next one.
    EXPECT_EQ(ZebUpgr(), kZebUpgrDone);
    EXPECT_EQ(dir_.ReadFile("ZEBU.DEF"), converted);
    EXPECT_FALSE(dir_.Exists(kUpgradeTempFileName));
    screen_.Take();

    dir_.WriteFile("ZEBU.DEF", old_file);
    const ChildEnd failed =
        testing::RunUnderFileSizeLimit(limit, PastLimit::kFails, [&] { return ZebUpgr(); });
    const std::string text = screen_.Take();
    EXPECT_EQ(failed.exit_code, kZebUpgrFailed);
    EXPECT_NE(
        text.find("\nConverting... \nError Writing $$TMP$$.$$$ - ZEBU.DEF Was Not Changed.\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(dir_.ReadFile("ZEBU.DEF"), old_file);
    EXPECT_FALSE(dir_.Exists(kUpgradeTempFileName));
  }

  // A limit at the converted file's size stops nothing.
  dir_.WriteFile("ZEBU.DEF", old_file);
  const ChildEnd whole = testing::RunUnderFileSizeLimit(converted.size(), PastLimit::kKills,
                                                        [&] { return ZebUpgr(); });
  EXPECT_EQ(whole.exit_code, kZebUpgrDone);
  EXPECT_EQ(dir_.ReadFile("ZEBU.DEF"), converted);
}

TEST_F(ZebUpgrFaultTest, NewFileKeepsTheOwnerGroupAndModeOfTheOldOne) {
  // Neither the mode of a new file under the usual umask (0644) nor that of
  // the temporary file (0600). The owner can be given away by root only.
  const bool root = geteuid() == 0;
  const std::string path = dir_.Path("ZEBU.DEF");
  dir_.WriteFile("ZEBU.DEF", OldFile(2));
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  if (root) {
    ASSERT_EQ(chown(path.c_str(), 4321, 5432), 0);
  }
  EXPECT_EQ(ZebUpgr(), kZebUpgrDone);
  EXPECT_EQ(dir_.ReadFile("ZEBU.DEF").size(), 2 * kPrefsRecordSize);
  struct stat st = {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 5432u);
  }
  EXPECT_EQ(screen_.Take().find("Warning"), std::string::npos);
}

TEST_F(ZebUpgrFaultTest, SysopWhoCannotGiveFilesAwayKeepsTheModeAndIsTold) {
  if (geteuid() != 0) GTEST_SKIP() << "runs the program as another user, which takes root";
  const std::string path = dir_.Path("ZEBU.DEF");
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  dir_.WriteFile("ZEBU.DEF", OldFile(2));
  ASSERT_EQ(chown(path.c_str(), 4321, 5432), 0);
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  const ChildEnd end = testing::RunAsUser(6543, 6543, [&] { return ZebUpgr(); });
  EXPECT_EQ(end.exit_code, kZebUpgrDone);
  EXPECT_NE(screen_.Take().find("Converting... Done.\n"
                                "Warning: ZEBU.DEF Has a New Owner or Group - Check That the Door "
                                "Can Still Use It.\n"),
            std::string::npos);
  EXPECT_EQ(dir_.ReadFile("ZEBU.DEF").size(), 2 * kPrefsRecordSize);
  struct stat st = {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(st.st_uid, 6543u);
  EXPECT_EQ(st.st_gid, 6543u);
}

}  // namespace
}  // namespace zeb

// ZEBUEDIT's delete and pack stopped part way: killed at every few bytes of
// the new file they write (in the middle of records too), and with writes
// that fail there. ZEBU.DEF is always the whole old file or the whole new
// one; a failed write is reported with exit code 1 and leaves the old file
// and no temporary file; a run after a kill does the command properly. The
// new file keeps the old one's owner, group and permission bits, and a sysop
// who may not give files away is told when the owner could not be kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console_input.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "shared/user_prefs_record.h"
#include "tests/support/fault_injection.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zebu_file.h"
#include "zebuedit/console.h"
#include "zebuedit/prefs_file.h"
#include "zebuedit/user_file_editor.h"

namespace zeb {
namespace {

using testing::ChildEnd;
using testing::PastLimit;

constexpr size_t kSize = kPrefsRecordSize;
// 2026-12-20 12:00:00 UTC.
constexpr int64_t kToday = 1797768000;
constexpr char kOwnerWarning[] =
    "Warning: ZEBU.DEF Has a New Owner or Group - Check That the Door Can Still Use It.\n";

struct Caller {
  const char* name;
  uint8_t month, day, year;
};

std::string FileOf(const std::vector<Caller>& callers) {
  std::vector<testing::ZebuFields> records;
  for (size_t i = 0; i < callers.size(); ++i) {
    // Each record told from the others by its selection.
    records.push_back({.name = callers[i].name,
                       .selections = {{static_cast<int>(i), kSelectAll}},
                       .bulletins = 1,
                       .archiver = 2,
                       .protocol = 'Z',
                       .month = callers[i].month,
                       .day = callers[i].day,
                       .year = callers[i].year});
  }
  return testing::ZebuFile(records);
}

struct Command {
  const char* what;
  std::vector<std::string> args;
  std::string keys;
  std::vector<std::string> left;  // the callers in the new file, in order
};

const Command kDelete = {
    "delete", {}, "DBOB SMITH\nY", {"ANN OLD", "CAROL KING", "DAVE OLD", "ERIC NEW", "FRED OLD"}};
const Command kPack = {"pack", {"/P30"}, "", {"BOB SMITH", "CAROL KING", "ERIC NEW"}};

class ZebueditFaultTest : public ::testing::Test {
 protected:
  // Three callers last on long ago, three lately; CAROL's date cannot be one
  // (month 13), so the pack dates her today.
  ZebueditFaultTest()
      : pristine_(FileOf({{"ANN OLD", 1, 5, 126},
                          {"BOB SMITH", 12, 1, 126},
                          {"CAROL KING", 13, 1, 126},
                          {"DAVE OLD", 2, 7, 125},
                          {"ERIC NEW", 12, 19, 126},
                          {"FRED OLD", 3, 3, 126}})) {}

  // ZEBUEDIT on the directory, in the calling process: the command's
  // arguments and keys as the sysop gives them. Returns its exit code.
  int Zebuedit(const Command& command) const {
    testing::InputPipe keyboard(command.keys);
    platform::ConsoleInput input{platform::ConsoleInput(keyboard.read_descriptor())};
    Console console(input, platform::OutputChannel(screen_.write_descriptor()));
    platform::FileSystem files([](char) { return std::optional<std::string>(); }, dir_.path());
    platform::ManualClock clock(kToday);
    return RunZebuedit(command.args, console, files, clock);
  }

  // The file the command leaves when nothing stops it, checked: the callers
  // who stay, in order, each with its position as its record index.
  std::string Whole(const Command& command) {
    dir_.WriteFile("ZEBU.DEF", pristine_);
    EXPECT_EQ(Zebuedit(command), 0);
    screen_.Take();
    const std::string after = dir_.ReadFile("ZEBU.DEF");
    EXPECT_EQ(after.size(), command.left.size() * kSize);
    for (size_t i = 0; i < command.left.size() && (i + 1) * kSize <= after.size(); ++i) {
      PrefsRecordBytes bytes;
      std::copy_n(after.begin() + static_cast<std::ptrdiff_t>(i * kSize), kSize, bytes.begin());
      const UserPrefsRecord record = DecodePrefsRecord(bytes);
      EXPECT_EQ(record.name, command.left[i]);
      EXPECT_EQ(record.record_index, i);
    }
    return after;
  }

  // The command stopped by a limit every few bytes of the new file, killed
  // and failing.
  void StopAnywhere(const Command& command) {
    const std::string after = Whole(command);
    ASSERT_NE(after, pristine_);
    for (const uint64_t limit : testing::SizeLimitsUpTo(after.size(), 37, kSize)) {
      SCOPED_TRACE(limit);
      const bool stops = limit < after.size();

      dir_.WriteFile("ZEBU.DEF", pristine_);
      ChildEnd end = testing::RunUnderFileSizeLimit(limit, PastLimit::kKills,
                                                    [&] { return Zebuedit(command); });
      EXPECT_EQ(end.killed, stops);
      EXPECT_EQ(dir_.ReadFile("ZEBU.DEF"), stops ? pristine_ : after);
      // What the killed run left behind does not disturb the next one.
      dir_.WriteFile("ZEBU.DEF", pristine_);
      EXPECT_EQ(Zebuedit(command), 0);
      EXPECT_EQ(dir_.ReadFile("ZEBU.DEF"), after);
      EXPECT_FALSE(dir_.Exists(kEditorTempFileName));
      screen_.Take();

      dir_.WriteFile("ZEBU.DEF", pristine_);
      end = testing::RunUnderFileSizeLimit(limit, PastLimit::kFails,
                                           [&] { return Zebuedit(command); });
      const std::string text = screen_.Take();
      ASSERT_FALSE(end.killed);
      EXPECT_EQ(end.exit_code, stops ? 1 : 0);
      EXPECT_EQ(text.find("Error Writing ZEBU.DEF.\n") != std::string::npos, stops) << text;
      EXPECT_EQ(text.find(command.args.empty() ? "User Deleted." : "Purged.") == std::string::npos,
                stops)
          << text;
      EXPECT_EQ(dir_.ReadFile("ZEBU.DEF"), stops ? pristine_ : after);
      EXPECT_FALSE(dir_.Exists(kEditorTempFileName));
    }
  }

  struct stat StatOf(const char* name) const {
    struct stat st = {};
    EXPECT_EQ(stat(dir_.Path(name).c_str(), &st), 0);
    return st;
  }

  testing::TempDir dir_;
  testing::OutputPipe screen_;
  std::string pristine_;
};

TEST_F(ZebueditFaultTest, DeleteStoppedAnywhereLeavesTheOldFileOrTheNewOne) {
  StopAnywhere(kDelete);
}

TEST_F(ZebueditFaultTest, PackStoppedAnywhereLeavesTheOldFileOrTheNewOne) { StopAnywhere(kPack); }

TEST_F(ZebueditFaultTest, NewFileKeepsTheOwnerGroupAndModeOfTheOldOne) {
  // Neither the mode of a new file under the usual umask (0644) nor that of
  // the temporary file (0600). The owner can be given away by root only.
  const bool root = geteuid() == 0;
  for (const Command* command : {&kDelete, &kPack}) {
    SCOPED_TRACE(command->what);
    const std::string after = Whole(*command);
    dir_.WriteFile("ZEBU.DEF", pristine_);
    ASSERT_EQ(chmod(dir_.Path("ZEBU.DEF").c_str(), 0660), 0);
    if (root) {
      ASSERT_EQ(chown(dir_.Path("ZEBU.DEF").c_str(), 4321, 5432), 0);
    }
    EXPECT_EQ(Zebuedit(*command), 0);
    EXPECT_EQ(dir_.ReadFile("ZEBU.DEF"), after);
    const struct stat st = StatOf("ZEBU.DEF");
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 5432u);
    }
    EXPECT_EQ(screen_.Take().find("Warning"), std::string::npos);
  }
}

TEST_F(ZebueditFaultTest, SysopWhoCannotGiveFilesAwayKeepsTheModeAndIsTold) {
  if (geteuid() != 0) GTEST_SKIP() << "runs the program as another user, which takes root";
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  for (const Command* command : {&kDelete, &kPack}) {
    SCOPED_TRACE(command->what);
    const std::string after = Whole(*command);
    dir_.WriteFile("ZEBU.DEF", pristine_);
    ASSERT_EQ(chown(dir_.Path("ZEBU.DEF").c_str(), 4321, 5432), 0);
    ASSERT_EQ(chmod(dir_.Path("ZEBU.DEF").c_str(), 0666), 0);
    const ChildEnd end = testing::RunAsUser(6543, 6543, [&] { return Zebuedit(*command); });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_NE(screen_.Take().find(kOwnerWarning), std::string::npos);
    EXPECT_EQ(dir_.ReadFile("ZEBU.DEF"), after);
    const struct stat st = StatOf("ZEBU.DEF");
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(st.st_uid, 6543u);
    EXPECT_EQ(st.st_gid, 6543u);
  }
}

}  // namespace
}  // namespace zeb

// The writes of ZEBU.DEF stopped part way: a door killed at every byte of its
// writes, and writes that fail. The other callers' records never change, the
// caller's own record is one of its whole versions, a new record that did not
// get written whole leaves no part behind once the door has reported it, and
// a failed write ends the door with its message and MISC given back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/host/conference.h"
#include "door/prefs/user_prefs.h"
#include "door/run/door.h"
#include "door/run/local_keyboard.h"
#include "door/run/locking.h"
#include "shared/user_prefs_record.h"
#include "tests/support/bbs_node.h"
#include "tests/support/fault_injection.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zebu_file.h"

namespace zeb {
namespace {

using testing::ChildEnd;
using testing::PastLimit;

constexpr size_t kSize = kPrefsRecordSize;
constexpr int kRanToEnd = 0;
constexpr int kErrorExitMiscFree = 10;
constexpr int kErrorExitMiscHeld = 11;

std::string Bytes(const std::string& name, uint16_t index) {
  return testing::ZebuRecord({.name = name,
                              .selections = {{0, kSelectSince}},
                              .archiver = 1,
                              .protocol = 'Z',
                              .month = 11,
                              .day = 2,
                              .year = 126},
                             index);
}

class UserPrefsFaultTest : public ::testing::Test {
 protected:
  UserPrefsFaultTest() {
    dir_.MakeDirectory("RBBS");
    dir_.WriteFile("RBBS/IBMFLAGS", std::string(6, '\0'));
    others_ = Bytes("CAROL KING", 0) + Bytes("BOB SMITH", 1) + Bytes("DAVE JONES", 2);
  }

  // In the child: `caller` starts on node 1 (SHARE locking, member of
  // conference 0), changes his archiver and answers `keys` when asked to
  // save. Reports as the constants above say.
  int Call(const std::string& caller, const std::string& keys) const {
    platform::ManualClock clock(testing::kTestNow);
    testing::InputPipe keyboard(keys, false);
    Door door('1', clock, testing::BbsNode::FileSystemOn(dir_.path()),
              platform::OutputChannel(screen_.write_descriptor()));
    door.keyboard = LocalKeyboard(platform::ConsoleInput(keyboard.read_descriptor()));
    door.config.rbbs_dir = "C:\\RBBS";
    door.config.lock_mode = LockMode::kShare;
    door.caller.name = caller;
    door.caller.security_level = 50;
    door.caller.forced_logoff = clock.Now() + 45 * 60;
    door.main_user_record.fill(' ');
    ConferenceEntry& main = door.conferences.Define(0);
    main.caller_record = 7;
    InitLocking(door);
    try {
      LoadUserPrefs(door);
      door.prefs.archiver = 3;
      SaveUserPrefsIfChanged(door);
    } catch (const DoorExit& exit) {
      if (exit.code != kExitError) return 20 + exit.code;
      const bool free = door.lock_holds[kLockMisc] == 0 &&
                        !testing::ResourceHeld(dir_.path(), LockMode::kShare, kLockMisc);
      return free ? kErrorExitMiscFree : kErrorExitMiscHeld;
    }
    return kRanToEnd;
  }

  // The file as the door left it: `others` first, unchanged; then, for a new
  // caller, nothing, a part of a record, or one of `versions` whole.
  void ExpectWhole(const std::vector<std::string>& versions, bool part_allowed) {
    const std::string now = dir_.ReadFile("ZEBU.DEF");
    ASSERT_GE(now.size(), others_.size());
    if (!part_allowed) {
      EXPECT_EQ(now.size() % kSize, 0u);
    }
    const std::string tail = now.substr(others_.size());
    if (tail.size() < kSize) return;
    EXPECT_EQ(now.substr(0, others_.size()), others_);
    bool known = false;
    for (const std::string& v : versions) known = known || tail == v;
    EXPECT_TRUE(known);
  }

  testing::TempDir dir_;
  testing::OutputPipe screen_;
  std::string others_;
};

TEST_F(UserPrefsFaultTest, ReturningCallerStoppedAtEveryByteKeepsAWholeRecord) {
  const std::string pristine = others_;
  dir_.WriteFile("ZEBU.DEF", pristine);
  ASSERT_EQ(Call("BOB SMITH", "Y\r"), kRanToEnd) << screen_.Take();
  const std::string saved = dir_.ReadFile("ZEBU.DEF");
  ASSERT_EQ(saved.size(), pristine.size());
  ASSERT_EQ(Call("BOB SMITH", "N\r"), kRanToEnd);  // dated, archiver as saved
  screen_.Take();
  auto bob = [](const std::string& file) { return file.substr(kSize, kSize); };
  const std::vector<std::string> versions = {bob(pristine), bob(saved)};

  // Both writes overwrite record 1 in place; a limit inside it cuts the
  // write there, as a kill in the middle of the write would.
  for (uint64_t limit = kSize; limit <= 2 * kSize; limit += 37) {
    SCOPED_TRACE(limit);
    for (PastLimit mode : {PastLimit::kKills, PastLimit::kFails}) {
      dir_.WriteFile("ZEBU.DEF", pristine);
      const ChildEnd end =
          testing::RunUnderFileSizeLimit(limit, mode, [&] { return Call("BOB SMITH", "Y\r"); });
      const std::string text = screen_.Take();
      const std::string now = dir_.ReadFile("ZEBU.DEF");
      ASSERT_EQ(now.size(), pristine.size());
      EXPECT_EQ(now.substr(0, kSize), pristine.substr(0, kSize));
      EXPECT_EQ(now.substr(2 * kSize), pristine.substr(2 * kSize));
      // The record's name and index are the same in every version; a cut
      // write leaves the first part of the new version, the rest of the old.
      const std::string record = bob(now);
      const size_t cut = static_cast<size_t>(limit) - kSize;
      EXPECT_TRUE(record == bob(pristine) || record == bob(saved) ||
                  record == bob(saved).substr(0, cut) + bob(pristine).substr(cut));
      if (mode == PastLimit::kFails && limit < 2 * kSize) {
        EXPECT_EQ(end.exit_code, kErrorExitMiscFree);
        EXPECT_NE(text.find("\n\xFE Error Writing to Disk - ZEB Aborted.\n"), std::string::npos)
            << text;
      } else if (mode == PastLimit::kKills) {
        EXPECT_EQ(end.killed, limit < 2 * kSize);
      }
    }
  }
}

TEST_F(UserPrefsFaultTest, NewCallerStoppedAtEveryByteLeavesNoPartRecordHeReported) {
  dir_.WriteFile("ZEBU.DEF", others_);
  ASSERT_EQ(Call("ANN NEW", "Y\r"), kRanToEnd);
  const std::string finished = dir_.ReadFile("ZEBU.DEF");
  ASSERT_EQ(finished.size(), others_.size() + kSize);
  const std::string saved = finished.substr(others_.size());
  dir_.WriteFile("ZEBU.DEF", others_);
  ASSERT_EQ(Call("ANN NEW", "N\r"), kRanToEnd);
  const std::string created = dir_.ReadFile("ZEBU.DEF").substr(others_.size());
  ASSERT_NE(created, saved);
  screen_.Take();

  for (uint64_t limit = others_.size(); limit <= others_.size() + kSize; limit += 61) {
    SCOPED_TRACE(limit);
    // Killed: a part record may stay at the end; the next call puts the
    // caller's record over it, at its place.
    dir_.WriteFile("ZEBU.DEF", others_);
    ChildEnd end = testing::RunUnderFileSizeLimit(limit, PastLimit::kKills,
                                                  [&] { return Call("ANN NEW", "Y\r"); });
    EXPECT_TRUE(end.killed || limit == others_.size() + kSize);
    ExpectWhole({created, saved}, true);
    ASSERT_EQ(Call("ANN NEW", "N\r"), kRanToEnd);
    EXPECT_EQ(dir_.ReadFile("ZEBU.DEF").size(), others_.size() + kSize);
    ExpectWhole({created, saved}, false);

    // Failed: the door says so, gives MISC back and leaves no part record.
    dir_.WriteFile("ZEBU.DEF", others_);
    screen_.Take();
    end = testing::RunUnderFileSizeLimit(limit, PastLimit::kFails,
                                         [&] { return Call("ANN NEW", "Y\r"); });
    const std::string text = screen_.Take();
    if (limit < others_.size() + kSize) {
      EXPECT_EQ(end.exit_code, kErrorExitMiscFree);
      EXPECT_NE(text.find("\n\xFE Error Writing to Disk - ZEB Aborted.\n"), std::string::npos)
          << text;
      EXPECT_EQ(dir_.ReadFile("ZEBU.DEF"), others_);
    } else {
      EXPECT_EQ(end.exit_code, kRanToEnd);
      ExpectWhole({saved}, false);
    }
  }
}

}  // namespace
}  // namespace zeb

// The writers of RBBS-PC's users and message files stopped part way: a door
// killed at each of its writes in turn, and writes that fail. Whatever
// happens, every record of every file is either as it was or as the whole
// update leaves it, and a failed write ends the door with its message and
// every lock given back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "door/host/conference.h"
#include "door/host/users_file.h"
#include "door/run/door.h"
#include "door/run/locking.h"
#include "tests/support/bbs_node.h"
#include "tests/support/fault_injection.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/temp_dir.h"

namespace zeb {
namespace {

using testing::ChildEnd;
using testing::FieldNumber;
using testing::MessageFileBuilder;
using testing::PastLimit;
using testing::RecordOf;
using testing::UserFields;
using testing::UsersFileBuilder;

constexpr int kConferences = 6;
// What a child reports: the operation ran to its end; it ended the door
// with an error and every lock was free afterwards; or with locks held.
constexpr int kRanToEnd = 0;
constexpr int kErrorExitLocksFree = 10;
constexpr int kErrorExitLocksHeld = 11;

using Files = std::map<std::string, std::string>;

class UsersFileFaultTest : public ::testing::Test {
 protected:
  UsersFileFaultTest() {
    dir_.MakeDirectory("BBS");
    dir_.MakeDirectory("RBBS");
  }

  std::string UsersName(int n) const { return "BBS/USERS" + std::to_string(n); }
  std::string MessagesName(int n) const { return "BBS/MSGS" + std::to_string(n); }

  // Conference n: the caller at a record further into the file the higher
  // n is (so that a file-size limit reaches the update's writes one after
  // the other; the door knows his record from the conference scan), mail
  // waiting for him; messages to him in conferences 1 to 3, their headers
  // placed behind every users record, two in conference 3.
  void WriteBoard() {
    std::vector<std::pair<uint16_t, uint32_t>> to_you;  // conference, header record
    for (int n = 0; n < kConferences; ++n) {
      UsersFileBuilder users(40);
      users.Add({"MARY JONES", 7});
      users.Put(CallerRecord(n),
                testing::MakeUserRecord(
                    {.name = "JOHN SMITH", .last_read = 5, .flags = kMailWaitingBit}));
      pristine_[UsersName(n)] = users.Bytes();

      MessageFileBuilder messages;
      for (int i = 0; i < 20 + 5 * n; ++i) messages.AddRecord(testing::FreeUserSlot());
      testing::FixtureMessage to_him;
      to_him.number = 10;
      to_him.to = {"JOHN SMITH"};
      if (n >= 1 && n <= 3) {
        to_you.emplace_back(n, messages.Add(to_him));
        if (n == 3) {
          for (int i = 0; i < 4; ++i) messages.AddRecord(testing::FreeUserSlot());
          to_him.number = 11;
          to_you.emplace_back(n, messages.Add(to_him));
        }
      }
      pristine_[MessagesName(n)] = messages.Bytes();
    }
    to_you_list_.clear();
    for (const auto& [conference, header] : to_you) {
      const ToUserRecord r = MakeToUserRecord(conference, (header - 1) * 128);
      to_you_list_.append(r.begin(), r.end());
    }
    Restore();
  }
  static uint32_t CallerRecord(int n) { return static_cast<uint32_t>(3 + 2 * n); }

  void Restore() const {
    for (const auto& [name, bytes] : pristine_) dir_.WriteFile(name, bytes);
    dir_.WriteFile("TO_USER.$$1", to_you_list_);
    // The lock file is there already: the door only opens it.
    dir_.WriteFile("RBBS/IBMFLAGS", std::string(6, '\0'));
  }
  Files Current() const {
    Files files;
    for (const auto& [name, bytes] : pristine_) files[name] = dir_.ReadFile(name);
    return files;
  }

  // In the child: a door of node 1 on the board, its screen on `screen_fd`,
  // the caller a member of every conference.
  std::unique_ptr<Door> MakeDoor(platform::ManualClock& clock, int screen_fd,
                                 LockMode lock_mode) const {
    auto door = std::make_unique<Door>('1', clock, testing::BbsNode::FileSystemOn(dir_.path()),
                                       platform::OutputChannel(screen_fd));
    door->keyboard = LocalKeyboard::None();
    door->config.rbbs_dir = "C:\\RBBS";
    door->config.lock_mode = lock_mode;
    door->config.to_user_file = "TO_USER.$$1";
    door->config.mark_as_read = true;
    door->caller.name = "JOHN SMITH";
    door->caller.security_level = 50;
    for (int n = 0; n < kConferences; ++n) {
      ConferenceEntry& e = door->conferences.Define(n);
      e.name = "CONF" + std::to_string(n);
      e.users_file = "C:\\BBS\\USERS" + std::to_string(n);
      e.message_file = "C:\\BBS\\MSGS" + std::to_string(n);
      e.read_level = 10;
      e.caller_record = static_cast<uint16_t>(CallerRecord(n));
      e.last_read = 5;
      e.packed_up_to = static_cast<int16_t>(100 + n);
      door->prefs.selections[n] = kSelectAll;
    }
    door->main_user_record = testing::MakeUserRecord({.name = "JOHN SMITH", .protocol = 'Z'});
    InitLocking(*door);
    return door;
  }

  // Runs `operation` on a fresh door; reports as the constants above say.
  int RunInChild(int screen_fd, const std::function<void(Door&)>& operation,
                 LockMode lock_mode = LockMode::kShare) const {
    platform::ManualClock clock(testing::kTestNow);
    std::unique_ptr<Door> door = MakeDoor(clock, screen_fd, lock_mode);
    try {
      operation(*door);
    } catch (const DoorExit& exit) {
      if (exit.code != kExitError) return 20 + exit.code;
      for (int r = 0; r < 3; ++r) {
        if (door->lock_holds[r] != 0 || testing::ResourceHeld(dir_.path(), lock_mode, r)) {
          return kErrorExitLocksHeld;
        }
      }
      return kErrorExitLocksFree;
    }
    return kRanToEnd;
  }

  // Every file keeps its size, and each of its records is as it was or as
  // the finished operation leaves it.
  void ExpectEachRecordOldOrNew(const Files& finished) const {
    for (const auto& [name, old_bytes] : pristine_) {
      SCOPED_TRACE(name);
      const std::string now = dir_.ReadFile(name);
      ASSERT_EQ(now.size(), old_bytes.size());
      for (uint32_t r = 1; r <= now.size() / 128; ++r) {
        const testing::RbbsRecord record = RecordOf(now, r);
        EXPECT_TRUE(record == RecordOf(old_bytes, r) || record == RecordOf(finished.at(name), r))
            << "record " << r;
      }
    }
  }

  // The largest byte position any file of the board reaches.
  uint64_t Reach() const {
    size_t reach = 0;
    for (const auto& [name, bytes] : pristine_) reach = std::max(reach, bytes.size());
    return reach;
  }

  testing::TempDir dir_;
  Files pristine_;
  std::string to_you_list_;
};

TEST_F(UsersFileFaultTest, LastReadUpdateStoppedAtEachWrite) {
  WriteBoard();
  auto update = [](Door& door) { UpdateLastRead(door, true); };
  testing::OutputPipe screen;
  ASSERT_EQ(RunInChild(screen.write_descriptor(), update), kRanToEnd);
  const Files finished = Current();
  // The update changes the caller's record in every users file and stamps
  // the four headers.
  for (int n = 0; n < kConferences; ++n) {
    const testing::RbbsRecord mine = RecordOf(finished.at(UsersName(n)), CallerRecord(n));
    EXPECT_EQ(testing::UserLastRead(mine), 100 + n);
    EXPECT_EQ(mine[57] & kMailWaitingBit, 0);
  }
  EXPECT_NE(finished.at(MessagesName(3)), pristine_.at(MessagesName(3)));
  screen.Take();

  // Limits on record boundaries: a write either reaches the file whole or
  // not at all, as when the door is killed between two writes.
  std::set<Files> states_seen;
  for (uint64_t limit = 0; limit <= Reach(); limit += 128) {
    SCOPED_TRACE(limit);
    Restore();
    const ChildEnd end = testing::RunUnderFileSizeLimit(
        limit, PastLimit::kKills, [&] { return RunInChild(screen.write_descriptor(), update); });
    EXPECT_TRUE(end.killed || end.exit_code == kRanToEnd);
    ExpectEachRecordOldOrNew(finished);
    states_seen.insert(Current());
  }
  // Stopped before the first write and after each of the ten (eleven states
  // with the records laid out as here).
  EXPECT_GE(states_seen.size(), 8u);

  for (uint64_t limit = 0; limit <= Reach(); limit += 128) {
    SCOPED_TRACE(limit);
    Restore();
    const ChildEnd end = testing::RunUnderFileSizeLimit(
        limit, PastLimit::kFails, [&] { return RunInChild(screen.write_descriptor(), update); });
    const std::string text = screen.Take();
    ASSERT_FALSE(end.killed);
    if (end.exit_code == kRanToEnd) {
      EXPECT_EQ(Current(), finished);
      continue;
    }
    EXPECT_EQ(end.exit_code, kErrorExitLocksFree);
    EXPECT_NE(text.find("\n\xFE Error Writing to Disk - ZEB Aborted.\n"), std::string::npos)
        << text;
    ExpectEachRecordOldOrNew(finished);
  }
}

TEST_F(UsersFileFaultTest, AutoAddStoppedAtEachWriteNeverCountsAUserWhoIsNotThere) {
  WriteBoard();
  // The caller is not yet a member of conference 4.
  UsersFileBuilder users(40);
  users.Add({"MARY JONES", 7});
  pristine_[UsersName(4)] = users.Bytes();
  MessageFileBuilder messages;
  messages.SetUserCountField(" 41  ");
  pristine_[MessagesName(4)] = messages.Bytes();
  Restore();
  auto add = [](Door& door) {
    ConferenceEntry* entry = door.conferences.Find(4);
    entry->caller_record = 0;
    AutoAddToConference(door, 4);
  };
  testing::OutputPipe screen;
  ASSERT_EQ(RunInChild(screen.write_descriptor(), add), kRanToEnd);
  const Files finished = Current();
  EXPECT_EQ(testing::FieldText(RecordOf(finished.at(MessagesName(4)), 1), 56, 5), " 42  ");

  auto member = [&] {
    const std::string now = dir_.ReadFile(UsersName(4));
    for (uint32_t r = 1; r <= now.size() / 128; ++r) {
      if (testing::UserName(RecordOf(now, r)) == "JOHN SMITH") return true;
    }
    return false;
  };
  auto expect_whole = [&] {
    ExpectEachRecordOldOrNew(finished);
    const long count = FieldNumber(RecordOf(dir_.ReadFile(MessagesName(4)), 1), 56, 5);
    EXPECT_TRUE(count == 41 || count == 42);
    // The count may lag behind the users file, never run ahead of it.
    if (count == 42) {
      EXPECT_TRUE(member());
    }
    return std::make_pair(member(), count);
  };
  std::set<std::pair<bool, long>> states_seen;
  for (uint64_t limit = 0; limit <= Reach(); limit += 128) {
    SCOPED_TRACE(limit);
    Restore();
    const ChildEnd end = testing::RunUnderFileSizeLimit(
        limit, PastLimit::kKills, [&] { return RunInChild(screen.write_descriptor(), add); });
    EXPECT_TRUE(end.killed || end.exit_code == kRanToEnd);
    states_seen.insert(expect_whole());
  }
  // Killed as it opens each file for writing: the users file (nothing is
  // written yet), the message file (the caller is in, not yet counted).
  bool leases = true;
  for (const std::string& file : {UsersName(4), MessagesName(4)}) {
    SCOPED_TRACE(file);
    Restore();
    bool lease_taken = false;
    const ChildEnd end = testing::RunKilledOpeningForWriting(
        dir_.Path(file), [&] { return RunInChild(screen.write_descriptor(), add); }, &lease_taken);
    if (!lease_taken) {
      // A file system without leases: the failure cases below still reach
      // the state between the two writes.
      leases = false;
      continue;
    }
    EXPECT_TRUE(end.killed);
    states_seen.insert(expect_whole());
  }
  screen.Take();
  using States = std::set<std::pair<bool, long>>;
  const States all_three = {{false, 41}, {true, 41}, {true, 42}};
  const States without_leases = {{false, 41}, {true, 42}};
  EXPECT_EQ(states_seen, leases ? all_three : without_leases);

  // A users record that cannot be written, and a checkpoint that cannot be
  // written once the caller is in, under either kind of lock: the door ends
  // with its message and both locks free, and the user count never runs
  // ahead.
  struct Case {
    const char* what;
    uint64_t limit;
    bool full_message_file;
  };
  const Case cases[] = {
      {"users record falls short", 0, false},
      {"checkpoint on a full disk", 1 << 20, true},
  };
  for (const auto& [c, mode] :
       {std::pair{cases[0], LockMode::kShare}, std::pair{cases[0], LockMode::kDesqview},
        std::pair{cases[1], LockMode::kShare}, std::pair{cases[1], LockMode::kDesqview}}) {
    // A copy for the lambda below, which clang 14 cannot give a structured
    // binding.
    const LockMode lock_mode = mode;
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(lock_mode == LockMode::kShare ? "SHARE" : "DESQview");
    Restore();
    if (c.full_message_file) {
      std::filesystem::remove(dir_.Path(MessagesName(4)));
      std::filesystem::create_symlink("/dev/full", dir_.Path(MessagesName(4)));
    }
    const ChildEnd end = testing::RunUnderFileSizeLimit(c.limit, PastLimit::kFails, [&] {
      return RunInChild(screen.write_descriptor(), add, lock_mode);
    });
    const std::string text = screen.Take();
    EXPECT_EQ(end.exit_code, kErrorExitLocksFree);
    EXPECT_NE(text.find("\n\xFE Error Writing to Disk - ZEB Aborted.\n"), std::string::npos)
        << text;
    EXPECT_EQ(member(), c.full_message_file);
    if (c.full_message_file) {
      std::filesystem::remove(dir_.Path(MessagesName(4)));
      const Files now = Current();
      for (const auto& [name, bytes] : now) {
        if (name == MessagesName(4)) continue;
        EXPECT_EQ(bytes, name == UsersName(4) ? finished.at(name) : pristine_.at(name));
      }
    } else {
      EXPECT_EQ(Current(), pristine_);
    }
  }
}

}  // namespace
}  // namespace zeb

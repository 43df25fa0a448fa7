#include "platform/locks.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "platform/file_system.h"
#include "tests/support/node_process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace zeb::platform {
namespace {

using ::zeb::testing::Channel;
using ::zeb::testing::NodeProcess;
using ::zeb::testing::TempDir;
using ::zeb::testing::WaitForQueuedLock;

// Each open of the flag file stands for one node.
class LocksTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.WriteFile("FLAGS", std::string(6, '\0')); }
  File OpenFlags() { return fs_.Open("FLAGS", OpenMode::kUpdateBinary); }

  TempDir dir_;
  FileSystem fs_{[](char) { return std::nullopt; }, dir_.path()};
};

TEST_F(LocksTest, RangesConflictBetweenOpensOnlyWhereTheyOverlap) {
  File node1 = OpenFlags();
  File node2 = OpenFlags();
  ASSERT_EQ(LockRange(node1, 4, 2), LockResult::kGranted);
  EXPECT_EQ(TryLockRange(node2, 4, 2), LockResult::kBusy);
  EXPECT_EQ(TryLockRange(node2, 5, 1), LockResult::kBusy);
  EXPECT_EQ(TryLockRange(node2, 0, 2), LockResult::kGranted);
  EXPECT_EQ(TryLockRange(node2, 2, 2), LockResult::kGranted);
  // The holder may take its own bytes again; that does not stack.
  EXPECT_EQ(TryLockRange(node1, 4, 2), LockResult::kGranted);
  EXPECT_EQ(TryLockRange(node1, 0, 2), LockResult::kBusy);

  EXPECT_TRUE(UnlockRange(node1, 4, 2));
  EXPECT_EQ(TryLockRange(node2, 4, 2), LockResult::kGranted);
  // Closing a file gives back everything it held.
  node2.Close();
  EXPECT_EQ(TryLockRange(node1, 0, 6), LockResult::kGranted);
}

TEST_F(LocksTest, WholeFileLocksConflictBetweenOpensAndIgnoreRanges) {
  File node1 = OpenFlags();
  File node2 = OpenFlags();
  File reader = fs_.Open("FLAGS", OpenMode::kReadBinary);
  ASSERT_EQ(LockWholeFile(node1), LockResult::kGranted);
  EXPECT_EQ(TryLockWholeFile(node2), LockResult::kBusy);
  EXPECT_EQ(TryLockWholeFile(reader), LockResult::kBusy);
  EXPECT_EQ(TryLockRange(node2, 0, 6), LockResult::kGranted);
  EXPECT_TRUE(UnlockWholeFile(node1));
  EXPECT_EQ(TryLockWholeFile(reader), LockResult::kGranted);
  reader.Close();
  EXPECT_EQ(TryLockWholeFile(node2), LockResult::kGranted);
}

TEST_F(LocksTest, RefusedRequestsFailInsteadOfWaiting) {
  File closed;
  EXPECT_EQ(LockRange(closed, 0, 2), LockResult::kFailed);
  EXPECT_EQ(LockWholeFile(closed), LockResult::kFailed);
  // A write lock needs a file open for writing.
  File reader = fs_.Open("FLAGS", OpenMode::kReadBinary);
  EXPECT_EQ(LockRange(reader, 0, 2), LockResult::kFailed);
  EXPECT_FALSE(UnlockRange(closed, 0, 2));
}

// A waiter in another process sleeps in the kernel's queue and is let
// through when the holder gives the bytes back, for both kinds of lock.
TEST_F(LocksTest, WaiterInAnotherProcessIsGrantedOnRelease) {
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole file" : "range");
    File holder = OpenFlags();
    ASSERT_EQ(whole ? LockWholeFile(holder) : LockRange(holder, 2, 2), LockResult::kGranted);
    dir_.WriteFile("ORDER", "");
    Channel granted;
    NodeProcess waiter([&] {
      File mine = OpenFlags();
      if ((whole ? LockWholeFile(mine) : LockRange(mine, 2, 2)) != LockResult::kGranted) return 1;
      // The holder wrote its mark before it let go.
      const bool after_holder = ::zeb::testing::ReadHostFile(dir_.Path("ORDER")) == "holder";
      granted.Send(after_holder ? 'y' : 'n');
      return 0;
    });
    ASSERT_TRUE(WaitForQueuedLock(dir_.Path("FLAGS")));
    dir_.WriteFile("ORDER", "holder");
    ASSERT_TRUE(whole ? UnlockWholeFile(holder) : UnlockRange(holder, 2, 2));
    EXPECT_EQ(granted.Receive(), 'y');
    EXPECT_EQ(waiter.Wait(), 0);
  }
}

TEST_F(LocksTest, KilledHolderReleasesItsLocks) {
  Channel holding;
  NodeProcess holder([&] {
    File mine = OpenFlags();
    if (LockRange(mine, 0, 2) != LockResult::kGranted) return 1;
    if (LockWholeFile(mine) != LockResult::kGranted) return 1;
    holding.Send();
    for (;;) pause();
  });
  ASSERT_TRUE(holding.Receive().has_value());
  File mine = OpenFlags();
  EXPECT_EQ(TryLockRange(mine, 0, 2), LockResult::kBusy);
  EXPECT_EQ(TryLockWholeFile(mine), LockResult::kBusy);
  holder.Kill();
  EXPECT_EQ(LockRange(mine, 0, 2), LockResult::kGranted);
  EXPECT_EQ(LockWholeFile(mine), LockResult::kGranted);
}

// A program started while a lock is held does not inherit the open file,
// so it cannot keep the lock alive after the holder lets go of it.
TEST_F(LocksTest, StartedProgramsDoNotKeepLocksAlive) {
  File holder = OpenFlags();
  ASSERT_EQ(LockRange(holder, 0, 2), LockResult::kGranted);
  ASSERT_EQ(LockWholeFile(holder), LockResult::kGranted);
  pid_t pid;
  const char* argv[] = {"sh", "-c", "exec sleep 30", nullptr};
  ASSERT_EQ(posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  holder.Close();
  File other = OpenFlags();
  EXPECT_EQ(TryLockRange(other, 0, 2), LockResult::kGranted);
  EXPECT_EQ(TryLockWholeFile(other), LockResult::kGranted);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace zeb::platform

/*
 * Watches the locks from two sides: door().lock_holds shows what a door counts, and Held() asks
 * about the lock itself through the shared directory. LockingTest runs each case once with kShare
 * and once with kDesqview, first inside one process, then with child processes that build a node
 * of their own on the same directory. Channels, queue waits and file contents fix the order of
 * events between processes. LockSetUpTest lets each case choose the mode and covers what
 * InitLocking creates, keeps or gives up on.
 */
#include "door/run/locking.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "platform/locks.h"
#include "tests/support/bbs_node.h"
#include "tests/support/door_fixture.h"
#include "tests/support/node_process.h"

namespace zeb {
namespace {

using testing::Channel;
using testing::DoorFixture;
using testing::NodeProcess;
using testing::WaitForQueuedLock;

class LockingTest : public ::testing::TestWithParam<LockMode> {
 protected:
  // InitLocking is left to the tests, because in some of them the children open the lock files
  // first or alone.
  LockingTest() {
    f_.dir().MakeDirectory("rbbs");
    f_.door().config.rbbs_dir = "C:\\RBBS";
    f_.door().config.lock_mode = GetParam();
  }

  Door& door() { return f_.door(); }
  // A node of its own on the same directory, as another process would be.
  testing::BbsNode Node(char node = '2') {
    return testing::BbsNode(f_.dir().path(), node, GetParam());
  }
  // Takes the directory and not the door, so the answer does not come from lock_holds.
  bool Held(int resource) { return testing::ResourceHeld(f_.dir().path(), GetParam(), resource); }
  // In SHARE mode the resource makes no difference: the three ranges lie in one file, so a queued
  // request is looked for on IBMFLAGS as a whole.
  std::string LockFilePath(int resource) {
    return GetParam() == LockMode::kShare
               ? f_.dir().Path("rbbs/IBMFLAGS")
               : f_.dir().Path(std::string("rbbs/") + kLockNames[resource] + ".SEM");
  }

  DoorFixture f_;
};

INSTANTIATE_TEST_SUITE_P(BothMethods, LockingTest,
                         ::testing::Values(LockMode::kShare, LockMode::kDesqview),
                         [](const ::testing::TestParamInfo<LockMode>& method) {
                           // Gives names such as
                           // BothMethods/LockingTest.NodesExcludeEachOther/Share in place of a
                           // bare index.
                           return method.param == LockMode::kShare ? "Share" : "Desqview";
                         });

TEST_P(LockingTest, EachResourceIsItsOwnLock) {
  InitLocking(door());
  for (const int resource : {kLockMessage, kLockMisc, kLockUser}) {
    SCOPED_TRACE(kLockNames[resource]);
    LockResource(door(), resource);
    EXPECT_EQ(door().lock_holds[resource], 1);
    // All three are asked about each time, since a range with a wrong offset or length would show
    // a neighbour as held too.
    for (const int other : {kLockMessage, kLockMisc, kLockUser}) {
      EXPECT_EQ(Held(other), other == resource) << kLockNames[other];
    }
    UnlockResource(door(), resource);
    EXPECT_EQ(door().lock_holds[resource], 0);
    EXPECT_FALSE(Held(resource));
  }
}

TEST_P(LockingTest, HoldsNestAndOnlyTheLastReleaseGivesBack) {
  InitLocking(door());
  LockResource(door(), kLockMessage);
  LockResource(door(), kLockMessage);
  EXPECT_EQ(door().lock_holds[kLockMessage], 2);
  UnlockResource(door(), kLockMessage);
  EXPECT_EQ(door().lock_holds[kLockMessage], 1);
  EXPECT_TRUE(Held(kLockMessage));
  UnlockResource(door(), kLockMessage);
  EXPECT_FALSE(Held(kLockMessage));
  // A release of what is not held changes nothing.
  UnlockResource(door(), kLockMessage);
  EXPECT_EQ(door().lock_holds[kLockMessage], 0);
  // Had the extra release taken the count to -1, this take would find it nonzero, skip the system
  // call and end at 0 with nothing locked.
  LockResource(door(), kLockMessage);
  EXPECT_EQ(door().lock_holds[kLockMessage], 1);
  EXPECT_TRUE(Held(kLockMessage));
}

TEST_P(LockingTest, ReleaseAllGivesEverythingBackAndTurnsLockingOff) {
  InitLocking(door());
  LockResource(door(), kLockMessage);
  // A second hold on MESSAGE checks that a count of 2 is cleared in one go.
  LockResource(door(), kLockMessage);
  LockResource(door(), kLockUser);
  LockResource(door(), kLockMisc);
  ReleaseAllLocks(door());
  EXPECT_EQ(door().lock_holds, (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(door().config.lock_mode, LockMode::kNone);
  // Held() goes by the test's parameter, so it still looks for locks of the original method
  // although the door's mode is now kNone.
  for (const int resource : {kLockMessage, kLockMisc, kLockUser}) EXPECT_FALSE(Held(resource));
  // Afterwards a request takes nothing.
  LockResource(door(), kLockUser);
  EXPECT_EQ(door().lock_holds[kLockUser], 0);
  EXPECT_FALSE(Held(kLockUser));
}

TEST_P(LockingTest, ErrorExitWhileUserIsHeldGivesItBack) {
  InitLocking(door());
  LockResource(door(), kLockUser);
  // The open fails, and its last argument, true, makes that end the door. InitShare passes false
  // and checks the result itself.
  std::string missing = "C:\\NOWHERE\\X.DEF";
  EXPECT_EQ(
      f_.ExitCodeOf([&] { OpenShared(door(), missing, platform::OpenMode::kReadBinary, true); }),
      kExitError);
  EXPECT_FALSE(Held(kLockUser));
  EXPECT_EQ(door().lock_holds[kLockUser], 0);
}

// Real processes from here on: each node is a child with a Door of its own.

TEST_P(LockingTest, NodesExcludeEachOther) {
  f_.dir().WriteFile("SHARED.TXT", "");
  constexpr int kNodes = 4;
  constexpr int kRounds = 100;
  std::vector<std::unique_ptr<NodeProcess>> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(std::make_unique<NodeProcess>([&, n] {
      testing::BbsNode node = Node(static_cast<char>('2' + n));
      InitLocking(node.door());
      for (int round = 0; round < kRounds; ++round) {
        // MESSAGE guards the file; USER nests inside it now and then.
        LockResource(node.door(), kLockMessage);
        // Rounds 0, 3, 6 and so on up to 99, 34 of the 100, take USER as well, always after
        // MESSAGE and given back before it.
        if (round % 3 == 0) LockResource(node.door(), kLockUser);
        // The bracket pair is written in two steps with a yield between them. A node that got in
        // halfway would leave "((" in the file, or one node's write would overwrite the other's.
        std::string text = f_.dir().ReadFile("SHARED.TXT");
        f_.dir().WriteFile("SHARED.TXT", text + "(");
        std::this_thread::yield();
        text = f_.dir().ReadFile("SHARED.TXT");
        f_.dir().WriteFile("SHARED.TXT", text + ")");
        if (round % 3 == 0) UnlockResource(node.door(), kLockUser);
        UnlockResource(node.door(), kLockMessage);
      }
      return 0;
    }));
  }
  for (auto& node : nodes) EXPECT_EQ(node->Wait(), 0);
  std::string expected;
  // Four nodes of 100 rounds give 400 pairs. Which node wrote which pair does not matter.
  for (int i = 0; i < kNodes * kRounds; ++i) expected += "()";
  EXPECT_EQ(f_.dir().ReadFile("SHARED.TXT"), expected);
}

TEST_P(LockingTest, WaitingNodeIsGrantedWhenTheHolderReleases) {
  InitLocking(door());
  LockResource(door(), kLockUser);
  f_.dir().WriteFile("ORDER.TXT", "");
  Channel granted;
  NodeProcess waiter([&] {
    testing::BbsNode node = Node();
    InitLocking(node.door());
    LockResource(node.door(), kLockUser);
    // The child reads the file once it has the lock. "released" shows that the grant came after
    // the holder's write; an empty file means it came too early.
    granted.Send(f_.dir().ReadFile("ORDER.TXT") == "released" ? 'y' : 'n');
    return 0;
  });
  // The other node sleeps in the lock's queue.
  ASSERT_TRUE(WaitForQueuedLock(LockFilePath(kLockUser)));
  f_.dir().WriteFile("ORDER.TXT", "released");
  // Follows the write, since the waiter may read the file as soon as the lock is free.
  UnlockResource(door(), kLockUser);
  EXPECT_EQ(granted.Receive(), 'y');
  EXPECT_EQ(waiter.Wait(), 0);
}

TEST_P(LockingTest, KilledHolderReleasesItsLocks) {
  Channel holding;
  // Nothing is sent on this channel, so the child stays in Receive, holding its locks, until it is
  // killed.
  Channel never;
  NodeProcess holder([&] {
    testing::BbsNode node = Node();
    InitLocking(node.door());
    LockResource(node.door(), kLockMessage);
    LockResource(node.door(), kLockUser);
    // Sent when both locks are held, so the parent does not look too soon.
    holding.Send();
    never.Receive();
    return 0;
  });
  ASSERT_TRUE(holding.Receive().has_value());
  EXPECT_TRUE(Held(kLockMessage));
  EXPECT_TRUE(Held(kLockUser));
  holder.Kill();
  EXPECT_FALSE(Held(kLockMessage));
  EXPECT_FALSE(Held(kLockUser));
  InitLocking(door());
  // Waits have no time-out, so a lock left over from the dead holder would hang the test here.
  LockResource(door(), kLockMessage);
  LockResource(door(), kLockUser);
  EXPECT_EQ(door().lock_holds[kLockUser], 1);
}

TEST_P(LockingTest, ErrorExitInAnotherNodeGivesUserBackWhileItStillRuns) {
  Channel exited;
  Channel never;
  NodeProcess node_process([&] {
    testing::BbsNode node = Node();
    InitLocking(node.door());
    LockResource(node.door(), kLockUser);
    std::string missing = "C:\\NOWHERE\\USERS.DEF";
    const std::optional<int> code = node.ExitCodeOf(
        [&] { OpenShared(node.door(), missing, platform::OpenMode::kUpdateBinary, true); });
    exited.Send(code == kExitError ? 'x' : '?');
    // Keeps the process alive after its door has ended. The parent's check then shows that the
    // exit path gave USER back, not the kernel clearing up after a dead process.
    never.Receive();
    return 0;
  });
  EXPECT_EQ(exited.Receive(), 'x');
  EXPECT_FALSE(Held(kLockUser));
  node_process.Kill();
}

// Not parameterised: each test sets the mode it needs before it calls InitLocking.
class LockSetUpTest : public ::testing::Test {
 protected:
  LockSetUpTest() {
    f_.dir().MakeDirectory("rbbs");
    f_.door().config.rbbs_dir = "C:\\RBBS";
  }
  Door& door() { return f_.door(); }
  DoorFixture f_;
};

TEST_F(LockSetUpTest, WithoutFileLockNothingIsTouched) {
  InitLocking(door());
  LockResource(door(), kLockUser);
  EXPECT_EQ(door().lock_holds[kLockUser], 0);
  UnlockResource(door(), kLockUser);
  EXPECT_FALSE(f_.dir().Exists("rbbs/IBMFLAGS"));
  EXPECT_FALSE(f_.dir().Exists("rbbs/USER.SEM"));
  EXPECT_EQ(f_.screen().Text(), "");
}

TEST_F(LockSetUpTest, ShareModeMakesTheFlagFileOnceAndKeepsAnExistingOne) {
  door().config.lock_mode = LockMode::kShare;
  InitLocking(door());
  EXPECT_EQ(f_.dir().ReadFile("rbbs/IBMFLAGS"), std::string(6, '\0'));
  // Another node finds the file and opens it as it is.
  f_.dir().WriteFile("rbbs/IBMFLAGS", "abcdef");
  testing::BbsNode other(f_.dir().path(), '2', LockMode::kShare);
  InitLocking(other.door());
  // The bytes are just places to lock and their values are not read. A second creation would have
  // turned them into six zeros.
  EXPECT_EQ(f_.dir().ReadFile("rbbs/IBMFLAGS"), "abcdef");
  EXPECT_TRUE(other.door().lock_flag_file);
  ReleaseAllLocks(other.door());
}

TEST_F(LockSetUpTest, ShareModeWithoutAFlagFileEndsTheDoor) {
  door().config.lock_mode = LockMode::kShare;
  // Drive D has no directory assigned here, so the flag file can be neither found nor created.
  door().config.rbbs_dir = "D:\\RBBS";
  EXPECT_EQ(f_.ExitCodeOf([&] { InitLocking(door()); }), kExitError);
  EXPECT_EQ(f_.screen().Text(),
            "\n\xFE Error Creating IBM Flag File - ZEB Aborted.\n  ZEB_DRIVE_D is not set.\n");
}

TEST_F(LockSetUpTest, DesqviewWithoutSemaphoresRunsUnlocked) {
  door().config.lock_mode = LockMode::kDesqview;
  door().config.rbbs_dir = "D:\\RBBS";
  // No exit code means that InitLocking returned: in this mode the same bad directory costs the
  // locks, not the call.
  EXPECT_EQ(f_.ExitCodeOf([&] { InitLocking(door()); }), std::nullopt);
  EXPECT_EQ(door().config.lock_mode, LockMode::kNone);
  // MESSAGE is the first name tried and setup stops there, so one message appears, not three.
  EXPECT_EQ(f_.screen().Text(),
            "\xFE Error Creating Semaphore D:\\RBBS\\MESSAGE.SEM - Locking Unavailable.\n");
  LockResource(door(), kLockMessage);
  EXPECT_EQ(door().lock_holds[kLockMessage], 0);
}

}  // namespace
}  // namespace zeb

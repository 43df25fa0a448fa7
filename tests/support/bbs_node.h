// Another node of the BBS in a test: a Door of its own on a directory that
// the test's own Door shares (drive C: and the current directory), as a
// second door process would have. Header-only, like DoorFixture, because
// only the door's tests use it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "door/host/config.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "door/run/locking.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/locks.h"
#include "platform/output_channel.h"
#include "tests/support/captured_output.h"
#include "tests/support/door_fixture.h"

namespace zeb::testing {

class BbsNode {
 public:
  // RBBSDIR is C:\RBBS.
  BbsNode(const std::string& root, char node, LockMode lock_mode)
      : clock_(std::make_unique<platform::ManualClock>(kTestNow)),
        screen_(std::make_unique<CapturedOutput>()),
        door_(std::make_unique<Door>(node, *clock_, FileSystemOn(root),
                                     platform::OutputChannel(screen_->descriptor()))) {
    door_->config.rbbs_dir = "C:\\RBBS";
    door_->config.lock_mode = lock_mode;
  }

  Door& door() { return *door_; }
  CapturedOutput& screen() { return *screen_; }

  template <typename Action>
  std::optional<int> ExitCodeOf(Action&& action) {
    try {
      action();
    } catch (const DoorExit& exit) {
      return exit.code;
    }
    return std::nullopt;
  }

  static platform::FileSystem FileSystemOn(const std::string& root) {
    return platform::FileSystem(
        [root](char drive) -> std::optional<std::string> {
          if (drive == 'C') return root;
          return std::nullopt;
        },
        root);
  }

 private:
  std::unique_ptr<platform::ManualClock> clock_;
  std::unique_ptr<CapturedOutput> screen_;
  std::unique_ptr<Door> door_;
};

// True when some node holds the resource: a fresh open of its lock file
// (rbbs/IBMFLAGS or rbbs/<NAME>.SEM under `root`) cannot take it. A free
// resource is taken and given back at once.
inline bool ResourceHeld(const std::string& root, LockMode mode, int resource) {
  platform::FileSystem files = BbsNode::FileSystemOn(root);
  if (mode == LockMode::kShare) {
    platform::File flags = files.Open("RBBS\\IBMFLAGS", platform::OpenMode::kUpdateBinary);
    return platform::TryLockRange(flags, 2 * resource, 2) == platform::LockResult::kBusy;
  }
  platform::File semaphore = files.Open(std::string("RBBS\\") + kLockNames[resource] + ".SEM",
                                        platform::OpenMode::kReadBinary);
  return platform::TryLockWholeFile(semaphore) == platform::LockResult::kBusy;
}

}  // namespace zeb::testing

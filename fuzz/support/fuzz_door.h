// A Door for the fuzz targets: drive C: and the current directory are the
// process's scratch directory, the clock a manual one (waits cost nothing),
// the local screen /dev/null and no local keyboard. One is made for each
// input, so nothing of an earlier input stays in the door's caches.
#pragma once

#include <memory>
#include <string_view>

#include "door/run/door.h"
#include "door/run/exit.h"
#include "platform/clock.h"

namespace zeb::fuzzing {

// 2026-12-20 15:30:00 UTC.
inline constexpr int64_t kFuzzNow = 1797780600;

class FuzzDoor {
 public:
  explicit FuzzDoor(char node = '1');
  ~FuzzDoor();
  FuzzDoor(const FuzzDoor&) = delete;
  FuzzDoor& operator=(const FuzzDoor&) = delete;

  // The local keyboard types these keys and then ends.
  void TypeKeys(std::string_view keys);

  Door& door() { return *door_; }
  platform::ManualClock& clock() { return clock_; }

  // Runs `action`; an ordered end of the door (DoorExit) is a normal outcome.
  template <typename Action>
  void Run(Action&& action) {
    try {
      action();
    } catch (const DoorExit&) {
    }
  }

 private:
  platform::ManualClock clock_;
  std::unique_ptr<Door> door_;
  int key_fd_ = -1;
};

}  // namespace zeb::fuzzing

// A Door for in-process tests: a scratch directory as its current directory
// and drive C:, a manual clock, and a local screen the test reads back.
// Header-only, because only the door's tests (which link the door) use it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "door/run/door.h"
#include "door/run/exit.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "tests/support/captured_output.h"
#include "tests/support/temp_dir.h"

namespace zeb::testing {

// 2026-12-20 15:30:00 UTC.
inline constexpr int64_t kTestNow = 1797780600;

class DoorFixture {
 public:
  explicit DoorFixture(char node = '1', int64_t now = kTestNow)
      : clock_(now),
        door_(std::make_unique<Door>(node, clock_, MakeFileSystem(dir_),
                                     platform::OutputChannel(screen_.descriptor()))) {
    // Keys come only from what a test gives the door.
    door_->keyboard = LocalKeyboard::None();
  }

  Door& door() { return *door_; }
  platform::ManualClock& clock() { return clock_; }
  const TempDir& dir() const { return dir_; }
  CapturedOutput& screen() { return screen_; }

  // Runs `action`; the exit code when it ended the program, else nothing.
  template <typename Action>
  std::optional<int> ExitCodeOf(Action&& action) {
    try {
      action();
    } catch (const DoorExit& exit) {
      return exit.code;
    }
    return std::nullopt;
  }

 private:
  static platform::FileSystem MakeFileSystem(const TempDir& dir) {
    std::string root = dir.path();
    return platform::FileSystem(
        [root](char drive) -> std::optional<std::string> {
          if (drive == 'C') return root;
          return std::nullopt;
        },
        root);
  }

  TempDir dir_;
  CapturedOutput screen_;
  platform::ManualClock clock_;
  std::unique_ptr<Door> door_;
};

}  // namespace zeb::testing

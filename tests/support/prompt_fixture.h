// A door waiting at prompts, for in-process tests of key waits, prompts,
// text files and the menu: the local keyboard is a socket the test types on,
// and on request a remote caller is on a pseudo-terminal (a pty reports no
// unsent output, so the door never waits for the test to read; the test
// reads before the pty's buffer of some kilobytes fills).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "door/run/door.h"
#include "door/run/local_keyboard.h"
#include "platform/console_input.h"
#include "platform/link.h"
#include "platform/wait.h"
#include "tests/support/door_fixture.h"
#include "tests/support/test_caller.h"

namespace zeb::testing {

class PromptFixture : public DoorFixture {
 public:
  PromptFixture() : keys_(TestCaller::Kind::kSocketPair) {
    door().keyboard = LocalKeyboard(platform::ConsoleInput(keys_.door_descriptor()));
    door().caller.name = "JOHN SMITH";
    door().caller.forced_logoff = clock().Now() + 45 * 60;
    door().config.system_name = "Test Board";
    door().config.log_file = "ZEB.LOG";
  }

  // A remote caller from now on.
  void ConnectCaller() {
    caller_ = std::make_unique<TestCaller>(TestCaller::Kind::kPty);
    std::string error;
    door().link = platform::OpenLinkDevice(caller_->slave_path(), 0, &error);
    if (door().link == nullptr) throw std::runtime_error(error);
    door().caller.local_mode = false;
  }

  // Keys at the local keyboard.
  void Type(std::string_view keys) { keys_.Send(keys); }
  // Keys from the remote caller, there for the door before this returns.
  void Send(std::string_view keys) {
    caller_->Send(keys);
    const std::array<int, 1> fds = {caller_->door_descriptor()};
    platform::WaitReadable(fds, platform::MonotonicNow() + 2'000'000'000);
  }
  // What the remote caller received since the last call.
  std::string Received() { return caller_->ReadFor(30); }
  TestCaller& caller() { return *caller_; }

  std::string Log() const { return dir().ReadFile("ZEB.LOG"); }

 private:
  TestCaller keys_;
  std::unique_ptr<TestCaller> caller_;
};

}  // namespace zeb::testing

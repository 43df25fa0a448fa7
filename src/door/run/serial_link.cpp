#include "door/run/serial_link.h"

#include <algorithm>
#include <string>

#include "door/run/door.h"
#include "door/run/exit.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/run/ticks.h"
#include "platform/environment.h"

namespace zeb {

namespace {

// How often a wait for the output to drain looks again.
constexpr int64_t kDrainPollNanos = 10'000'000;
constexpr int kHangUpTries = 10;

}  // namespace

uint8_t SpeedCode(uint32_t link_speed) {
  switch (link_speed) {
    case 300:
      return 0x40;
    case 600:
      return 0x60;
    case 1200:
      return 0x80;
    case 2400:
      return 0xA0;
    case 4800:
      return 0xC0;
    case 9600:
      return 0xE0;
    case 19200:
      return 0x00;
    default:
      return 0x20;
  }
}

void OpenSerialLink(Door& door) {
  if (door.caller.local_mode) return;
  std::string error;
  const std::string kind = platform::GetEnvironment("ZEB_LINK").value_or("");
  auto link = platform::OpenLinkDevice(kind, door.caller.port, &error);
  if (link == nullptr) {
    LogLine(door, 1, "! Error Initializing FOSSIL.\n");
    // The sysop sees why the link did not open (a closed descriptor, a
    // device that is not a terminal...) before the door gives up.
    if (!error.empty()) door.screen.Write("\xFE Link: " + error + ".\n");
    door.screen.Write("\xFE Error Initializing FOSSIL Driver - ZEB Aborted.\n");
    EndBeforeCall(kExitError);
  }
  // 8 data bits, no parity, one stop bit.
  link->SetLine(SpeedCode(door.caller.link_speed) | 0x03);
  link->SetEndDescriptor(door.end_descriptor);
  door.link = std::move(link);
}

void ReleaseSerialLink(Door& door) {
  FlushOutput(door);
  if (door.link == nullptr) return;
  door.link->Release();
  door.link.reset();
}

platform::ProgramEnd RunOnLink(Door& door, const std::string& processor, const std::string& command,
                               platform::ProgramSetup setup) {
  setup.end_fd = door.end_descriptor;
  // Everything shown before the program starts reaches the caller and the
  // screen before anything of the program's.
  FlushOutput(door);
  if (door.link == nullptr) {
    setup.input_fd = platform::kNullDevice;
    setup.output_fd = platform::kNullDevice;
    return platform::RunCommandProcessor(processor, command, setup);
  }
  return door.link->RunTransfer(processor, command, setup);
}

void PurgeInputUntilQuiet(Door& door, bool still_talking) {
  platform::LinkDevice* link = door.link.get();
  if (link == nullptr) return;
  const int64_t quiet_nanos = still_talking ? 2'000'000'000 : 500'000'000;
  const int64_t longest_nanos = still_talking ? 12'000'000'000 : 5'000'000'000;
  const int64_t give_up = door.clock.MonotonicNanos() + longest_nanos;
  while (true) {
    link->PurgeInput();
    const int64_t now = door.clock.MonotonicNanos();
    if (now >= give_up || !link->Carrier()) return;
    const int fds[] = {link->descriptor(), door.end_descriptor};
    const int ready = door.clock.WaitReadable(fds, std::min(now + quiet_nanos, give_up));
    // Quiet for the whole pause, or the call is ending: done.
    if (ready != 0) return;
  }
}

void WaitTransmitEmpty(Door& door) {
  FlushOutput(door);
  platform::LinkDevice* link = door.link.get();
  while (link != nullptr && link->Carrier() && !link->TransmitEmpty()) {
    door.clock.SleepUntil(door.clock.MonotonicNanos() + kDrainPollNanos);
  }
}

void HangUp(Door& door) {
  platform::LinkDevice* link = door.link.get();
  if (link == nullptr) return;
  DelayTicks(door, kTicksTwoSeconds);
  door.screen.Write("\xFE Hanging Up... ");
  int tries = 0;
  while (tries < kHangUpTries && link->Carrier()) {
    link->SetDtr(false);
    DelayTicks(door, kTicksOneSecond);
    link->SetDtr(true);
    DelayTicks(door, kTicksOneSecond);
    if (link->Carrier()) {
      link->WriteBlock("+++");
      DelayTicks(door, kTicksTwoSeconds);
      link->WriteBlock("ATH0\r");
      DelayTicks(door, kTicksTwoSeconds);
    }
    ++tries;
  }
  door.screen.Write(tries == kHangUpTries ? "Can't Hang Up the Phone.\n" : "Phone Hung Up.\n");
}

}  // namespace zeb

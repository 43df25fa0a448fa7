#include "door/run/key_wait.h"

#include <algorithm>
#include <array>

#include "door/run/door.h"
#include "door/run/exit.h"
#include "door/run/output.h"
#include "door/run/ticks.h"
#include "platform/wait.h"

namespace zeb {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
// How often the goodbye pause looks at the carrier: it does not wait on the
// link itself, which the caller's typing would keep readable.
constexpr int64_t kCarrierLookNanos = kNanosPerSecond;
constexpr int kCountdownSeconds = 15;
constexpr char kBell = 7;
constexpr int kZdle = 0x18;

// The moment tick `tick` of the door's tick clock begins (18.2 ticks a
// second: 182 ticks in ten seconds), rounded up to the next nanosecond.
int64_t TickBegins(const Door& door, uint32_t tick) {
  constexpr int64_t kTicksPerTenSeconds = 182;
  constexpr int64_t kNanosPerTenSeconds = 10 * kNanosPerSecond;
  const int64_t t = tick;
  return door.tick_origin_ns + t / kTicksPerTenSeconds * kNanosPerTenSeconds +
         (t % kTicksPerTenSeconds * kNanosPerTenSeconds + kTicksPerTenSeconds - 1) /
             kTicksPerTenSeconds;
}

// The call is over: SIGHUP or SIGTERM, or in remote mode the carrier lost.
bool CallEnding(Door& door) {
  return EndRequested(door) || (door.Remote() && !door.link->Carrier());
}

}  // namespace

bool EndRequested(Door& door) {
  if (door.end_descriptor < 0) return false;
  const std::array<int, 1> fds = {door.end_descriptor};
  return platform::WaitReadable(fds, 0) == 0;
}

bool KeyWaiting(Door& door) {
  return door.keyboard.KeyWaiting() || (door.Remote() && door.link->ReceiveAvailable());
}

int WaitKey(Door& door) {
  FlushOutput(door);
  const int64_t keyboard_deadline = door.clock.Now() + kKeyboardTimeoutSeconds;
  while (true) {
    // The checks in this order: the time limit before everything else, the
    // local keyboard before the caller.
    const int64_t now = door.clock.Now();
    if (now > door.caller.forced_logoff) {
      ExitDoor(door, kExitCallEnded, "Time Limit Exceeded");
    }
    if (now > keyboard_deadline) {
      Print(door, "\r\n\r\n");
      if (LogoffCountdown(door, true)) ExitDoor(door, kExitCallEnded, "Keyboard Timeout");
      return kKeyEnter;
    }
    if (door.keyboard.KeyWaiting()) {
      // Function and cursor keys never come out of the keyboard; a zero
      // byte (Ctrl-@) gives nothing either.
      const int key = door.keyboard.ReadKey();
      if (key > 0) return key;
      continue;
    }
    if (EndRequested(door)) ExitDoor(door, kExitCallEnded, "Lost Carrier");
    if (door.Remote()) {
      if (!door.link->Carrier()) ExitDoor(door, kExitCallEnded, "Lost Carrier");
      // Bytes the link has already taken in are not seen by poll(2).
      if (door.link->ReceiveAvailable()) return door.link->Receive();
    }

    // Both deadlines are "later than" tests on whole seconds: wake when the
    // second after the earlier one begins.
    const int64_t until = std::min(keyboard_deadline, door.caller.forced_logoff);
    // A hang-up shows on the link's descriptor, SIGHUP and SIGTERM on the end
    // descriptor: nothing needs looking at in between.
    const int64_t wake = door.clock.MonotonicNanos() + (until + 1 - now) * kNanosPerSecond;
    const std::array<int, 3> fds = {door.keyboard.descriptor(),
                                    door.Remote() ? door.link->descriptor() : -1,
                                    door.end_descriptor};
    door.clock.WaitReadable(fds, wake);
  }
}

bool LogoffCountdown(Door& door, bool returning) {
  SendToCaller(door, std::string_view(&kBell, 1));
  Print(door, "{C5%s.  Press [ENTER] to Abort.{C0\r\n",
        returning ? "Returning to the BBS" : "Logging You Off");
  Print(door, "%s in 15", returning ? "Returning" : "Auto-Logoff");
  // A ZMODEM frame (a receiver repeating its closing frame) or a Ctrl-X run
  // holds ZDLE (Ctrl-X) before its CR: that CR is no Enter the caller typed.
  bool in_frame = false;
  for (int n = kCountdownSeconds; n >= 1; --n) {
    // Every key waiting is looked at, not one a second: an Enter behind line
    // noise or a transfer program's closing bytes must still stop the count.
    // A call that ended meanwhile goes through WaitKey too, which ends it
    // with "Lost Carrier" instead of counting on for nobody.
    while (KeyWaiting(door) || CallEnding(door)) {
      const int key = WaitKey(door);
      if (key == kZdle) in_frame = true;
      if (key != kKeyEnter) continue;
      if (in_frame) {
        in_frame = false;
        continue;
      }
      if (!returning) Print(door, "\rAuto-Logoff Aborted.\r\n\r\n");
      return false;
    }
    Print(door, "\b\b%2i", n);
    DelayTicks(door, kTicksOneSecond);
  }
  if (!returning) Print(door, "\r\n\r\n");
  return true;
}

void DelayTicksWhileOnline(Door& door, uint16_t ticks) {
  FlushOutput(door);
  const uint32_t target = TickClock(door) + ticks;
  while (TickClock(door) < target) {
    if (CallEnding(door)) return;
    int64_t wake = TickBegins(door, target);
    if (door.Remote()) wake = std::min(wake, door.clock.MonotonicNanos() + kCarrierLookNanos);
    const std::array<int, 1> fds = {door.end_descriptor};
    door.clock.WaitReadable(fds, wake);
  }
}

}  // namespace zeb

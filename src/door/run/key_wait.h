// The wait for a key and the watch that runs inside it: the caller's time
// limit, the keyboard time-out with its countdown, and the carrier.
#pragma once

#include <cstdint>

namespace zeb {

struct Door;

inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyboardTimeoutSeconds = 60;

// One key (0-255) from the local keyboard or, in remote mode, from the
// caller; the local keyboard goes first. Enter (13) when the keyboard
// time-out countdown was aborted. Ends the call (ExitDoor kind 2) when the
// time limit is exceeded, the carrier is lost, SIGHUP or SIGTERM arrived, or
// the countdown ran out. Blocks in poll(2) between its checks.
int WaitKey(Door& door);

// The 15-second countdown before the door returns to the BBS (`returning`)
// or logs the caller off after a download. True when it ran out, false when
// the caller pressed Enter; other keys are read and do not stop it. A CR
// that ends a ZMODEM frame (one with a ZDLE, Ctrl-X, since the last CR: a
// receiver still repeating its closing frame, or a Ctrl-X run) is no Enter.
bool LogoffCountdown(Door& door, bool returning);

// A key is waiting at the local keyboard or, in remote mode, from the caller.
// Nothing is read.
bool KeyWaiting(Door& door);

// SIGHUP or SIGTERM arrived: the call must end like a lost carrier.
bool EndRequested(Door& door);

// DelayTicks that ends early when the call ends (SIGHUP, SIGTERM, or in remote
// mode a lost carrier), so a pause for the caller's benefit never keeps a
// door the BBS wants gone.
void DelayTicksWhileOnline(Door& door, uint16_t ticks);

}  // namespace zeb

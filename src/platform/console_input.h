// The console keyboard of a program the sysop runs: standard input read one
// byte at a time, waiting for it.
//
// On a terminal the input is raw and unechoed for as long as the object
// lives (the program echoes what it accepts itself); the settings come back
// on destruction or Restore(). Otherwise the bytes are read as they are, and
// the end of the input means no more bytes. While the object lives SIGHUP and
// SIGTERM end the input instead of the program, so the program winds down
// through its ordinary way out and the terminal is put back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/input_channel.h"
#include "platform/wait.h"

namespace zeb::platform {

class RawMode;

class ConsoleInput {
 public:
  static constexpr int kEnd = -1;       // no more bytes, now or later
  static constexpr int kTimedOut = -2;  // none came before the deadline

  explicit ConsoleInput(InputChannel in);
  static ConsoleInput StandardInput();
  ~ConsoleInput();
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

  bool IsTerminal() const { return terminal_; }

  // The next byte (0-255), waiting for it until the deadline (monotonic
  // nanoseconds, see wait.h). kEnd once the input has ended, and for every
  // later call; kTimedOut when the deadline passed first.
  int ReadByte(int64_t deadline_monotonic_ns = kNoDeadline);

  // Puts the terminal's settings back (nothing when it is no terminal).
  void Restore();

 private:
  InputChannel in_;
  bool terminal_ = false;
  bool ended_ = false;
  std::unique_ptr<RawMode> raw_mode_;
  std::unique_ptr<SignalWatch> signals_;
  std::array<uint8_t, 256> buffer_{};
  size_t next_ = 0;
  size_t count_ = 0;
};

}  // namespace zeb::platform

// The console's standard input, the one reader every program uses for it:
// the door's local keyboard takes what is waiting without blocking, ZEBUEDIT
// reads keys one at a time, and CM2ZEB and ZEBUPGR read answers a line at a
// time. It reads standard input, a pipe, or a pty in tests.
//
// Two ways to hold it:
//   - kAsItIs: the descriptor is left as it is; a terminal stays in its
//     ordinary line mode (it echoes and edits a typed line) unless the
//     caller changes that itself, as the door's local keyboard does.
//   - kRawKeys: on a terminal the input is raw and unechoed for as long as
//     the object lives (the program echoes what it accepts itself); the
//     settings come back on destruction or Restore(). SIGHUP and SIGTERM
//     end the input instead of the program, so the program winds down
//     through its ordinary way out and the terminal is put back.
// Either way the end of the input (end of file, a hung-up terminal, a read
// error) means no more bytes, now or later. Nothing ever sets O_NONBLOCK on a
// descriptor others share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/wait.h"

namespace zeb::platform {

class RawMode;

class ConsoleInput {
 public:
  enum class Mode { kAsItIs, kRawKeys };
  static constexpr int kEnd = -1;       // no more bytes, now or later
  static constexpr int kTimedOut = -2;  // none came before the deadline

  // A descriptor below 0 is an input that has ended.
  explicit ConsoleInput(int fd, Mode mode = Mode::kAsItIs);
  static ConsoleInput StandardInput(Mode mode = Mode::kAsItIs);
  ~ConsoleInput();
  ConsoleInput(ConsoleInput&& other) noexcept;
  ConsoleInput& operator=(ConsoleInput&& other) noexcept;
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

  enum class Status {
    kData,     // `count` bytes were read
    kNothing,  // nothing is waiting now
    kEnd,      // no more bytes
  };
  struct ReadResult {
    Status status = Status::kNothing;
    size_t count = 0;
  };
  // Reads what is waiting now, up to buffer.size() bytes, without blocking.
  ReadResult ReadWaiting(std::span<uint8_t> buffer);

  // The next byte (0-255), waiting for it until the deadline (monotonic
  // nanoseconds, see wait.h). kEnd once the input has ended, and for every
  // later call; kTimedOut when the deadline passed first.
  int ReadByte(int64_t deadline_monotonic_ns = kNoDeadline);

  // Blocks until a whole line is there and returns it without its line end
  // (LF or CR LF). Only the first `max_chars` characters are kept; the rest of
  // a longer line is read and thrown away, so it never becomes the next
  // answer. A last line without a line end is returned as it is. Nothing
  // once the input has ended and no characters are left.
  std::optional<std::string> ReadLine(size_t max_chars);

  bool IsTerminal() const;
  int descriptor() const { return fd_; }

  // Puts the terminal's settings back (nothing unless kRawKeys made it raw).
  void Restore();

 private:
  // Reads what is waiting into the buffer; false when nothing was or the
  // input has ended.
  bool FillBuffer();
  // Waits until the input is readable (or a watched signal came); false when
  // the deadline passed first.
  bool WaitForInput(int64_t deadline_monotonic_ns);

  int fd_ = -1;
  bool ended_ = false;
  std::unique_ptr<RawMode> raw_mode_;
  std::unique_ptr<SignalWatch> signals_;
  // Bytes read and not yet taken by ReadByte or ReadLine.
  std::array<uint8_t, 512> buffer_{};
  size_t next_ = 0;
  size_t count_ = 0;
};

}  // namespace zeb::platform

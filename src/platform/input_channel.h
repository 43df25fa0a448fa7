// A byte stream from a descriptor the program was given (standard input, a
// pipe or pty in tests), read without ever blocking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zeb::platform {

class InputChannel {
 public:
  explicit InputChannel(int fd) : fd_(fd) {}
  static InputChannel StandardInput();

  enum class Status {
    kData,     // `count` bytes were read
    kNothing,  // nothing is waiting now
    kEnd,      // end of file, a hung-up terminal or a read error: no more bytes
  };
  struct ReadResult {
    Status status = Status::kNothing;
    size_t count = 0;
  };

  // Reads what is waiting now, up to buffer.size() bytes, without blocking
  // (and without setting O_NONBLOCK on a descriptor others share).
  ReadResult ReadWaiting(std::span<uint8_t> buffer) const;
  bool IsTerminal() const;
  int descriptor() const { return fd_; }

 private:
  int fd_;
};

}  // namespace zeb::platform

// A byte stream to a descriptor the program was given (standard output, a
// transcript file in tests).
#pragma once

#include <string_view>

namespace zeb::platform {

class OutputChannel {
 public:
  explicit OutputChannel(int fd) : fd_(fd) {}
  static OutputChannel StandardOutput();
  static OutputChannel StandardError();

  // Writes all bytes, retrying partial writes; false on error.
  bool Write(std::string_view bytes) const;
  bool IsTerminal() const;
  int descriptor() const { return fd_; }

 private:
  int fd_;
};

}  // namespace zeb::platform

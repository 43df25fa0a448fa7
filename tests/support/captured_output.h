// A descriptor whose bytes a test reads back: the door's local screen in
// in-process tests.
#pragma once

#include <string>

namespace zeb::testing {

class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  int descriptor() const { return fd_; }
  // Everything written so far.
  std::string Text() const;
  // What was written since the last call of Take, or since the start.
  std::string Take();

 private:
  int fd_;
  size_t taken_ = 0;
};

}  // namespace zeb::testing

// What one end of a TestCaller shows, read as a test goes on: each wait
// starts where the previous one stopped, so text that arrived together with
// an earlier answer is never waited for again.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "tests/support/test_caller.h"

namespace zeb::testing {

class Transcript {
 public:
  explicit Transcript(TestCaller& end, int default_timeout_ms = 15000)
      : end_(end), default_timeout_ms_(default_timeout_ms) {}

  // Reads until `text` comes after what earlier calls returned; returns the
  // text from there up to and including `text` (a test failure and nothing
  // when it never came).
  std::string Await(std::string_view text, int timeout_ms = -1) {
    if (timeout_ms < 0) timeout_ms = default_timeout_ms_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (all_.find(text, mark_) == std::string::npos && !end_.ended()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      all_ += end_.ReadSome(static_cast<int>(left));
    }
    const size_t found = all_.find(text, mark_);
    if (found == std::string::npos) {
      ADD_FAILURE() << "never shown: " << text << "\nafter: " << all_.substr(mark_);
      return {};
    }
    std::string seen = all_.substr(mark_, found + text.size() - mark_);
    mark_ = found + text.size();
    return seen;
  }
  const std::string& all() const { return all_; }

 private:
  TestCaller& end_;
  int default_timeout_ms_;
  std::string all_;
  size_t mark_ = 0;
};

}  // namespace zeb::testing

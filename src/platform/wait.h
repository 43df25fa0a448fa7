// Blocking waits on descriptors, and the signals that end a call.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace zeb::platform {

// A deadline that never comes.
inline constexpr int64_t kNoDeadline = INT64_MAX;

// Nanoseconds on CLOCK_MONOTONIC, the clock the deadlines below are on.
int64_t MonotonicNow();

// Blocks until one of `fds` is readable, hung up or in error, or until the
// monotonic clock reaches `deadline_monotonic_ns`. Returns the index of the
// first such descriptor, or -1 at the deadline. A deadline already passed
// still reports a descriptor that is ready. Negative entries are skipped.
int WaitReadable(std::span<const int> fds, int64_t deadline_monotonic_ns);

// While it lives, SIGHUP and SIGTERM are caught: each makes descriptor()
// readable (and it stays readable) and Raised() true, so a door waiting in
// poll(2) wakes and ends the call like a lost carrier. SIGPIPE is ignored.
// The previous actions come back on destruction. Watches nest: the newest
// one receives the signals until it is destroyed.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Whether SIGHUP or SIGTERM arrived since the watch began.
  bool Raised() const;
  // Readable once a signal arrived; for poll waits.
  int descriptor() const { return read_fd_; }

 private:
  struct SavedActions;
  int read_fd_ = -1;
  int write_fd_ = -1;
  int previous_target_ = -1;
  std::unique_ptr<SavedActions> saved_;
};

}  // namespace zeb::platform

#include "platform/wait.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace zeb::platform {

namespace {

// The write end of the newest SignalWatch's pipe. A signal handler receives
// no argument to find its watch by, so this one descriptor number is the
// only state shared with it; it is atomic so the handler reads it safely.
std::atomic<int> signal_pipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void OnEndSignal(int) {
  const int saved_errno = errno;
  const int fd = signal_pipe.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 1;
    // The pipe is non-blocking: once full, it is readable anyway.
    [[maybe_unused]] ssize_t ignored = write(fd, &byte, 1);
  }
  errno = saved_errno;
}

timespec ToTimespec(int64_t nanos) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
  return ts;
}

}  // namespace

int64_t MonotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int WaitReadable(std::span<const int> fds, int64_t deadline_monotonic_ns) {
  std::vector<pollfd> polled(fds.size());
  for (size_t i = 0; i < fds.size(); ++i) polled[i] = pollfd{fds[i], POLLIN, 0};
  for (;;) {
    timespec timeout{};
    timespec* timeout_pointer = nullptr;
    if (deadline_monotonic_ns != kNoDeadline) {
      const int64_t left = deadline_monotonic_ns - MonotonicNow();
      timeout = ToTimespec(left > 0 ? left : 0);
      timeout_pointer = &timeout;
    }
    const int ready = ppoll(polled.data(), polled.size(), timeout_pointer, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    for (size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].fd >= 0 && polled[i].revents != 0) return static_cast<int>(i);
    }
    if (deadline_monotonic_ns != kNoDeadline && MonotonicNow() >= deadline_monotonic_ns) {
      return -1;
    }
  }
}

struct SignalWatch::SavedActions {
  struct sigaction hangup {};
  struct sigaction terminate {};
  struct sigaction broken_pipe {};
};

SignalWatch::SignalWatch() : saved_(std::make_unique<SavedActions>()) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_fd_ = pipe_fds[0];
  write_fd_ = pipe_fds[1];
  previous_target_ = signal_pipe.exchange(write_fd_);

  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaddset(&action.sa_mask, SIGTERM);
  // Restarted system calls keep the rest of the program free of EINTR
  // surprises; the waits that matter use poll(2), which is never restarted.
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, &saved_->hangup);
  sigaction(SIGTERM, &action, &saved_->terminate);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &saved_->broken_pipe);
}

SignalWatch::~SignalWatch() {
  if (read_fd_ < 0) return;
  sigaction(SIGHUP, &saved_->hangup, nullptr);
  sigaction(SIGTERM, &saved_->terminate, nullptr);
  sigaction(SIGPIPE, &saved_->broken_pipe, nullptr);
  signal_pipe.store(previous_target_);
  close(read_fd_);
  close(write_fd_);
}

bool SignalWatch::Raised() const {
  if (read_fd_ < 0) return false;
  pollfd polled{read_fd_, POLLIN, 0};
  while (poll(&polled, 1, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return (polled.revents & POLLIN) != 0;
}

}  // namespace zeb::platform

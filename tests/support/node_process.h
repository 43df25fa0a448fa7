// Other nodes as real processes: a forked child that runs a function, a
// pipe to pass go-ahead bytes, and a way to see that some process is queued
// for a lock on a file.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace zeb::testing {

// A one-way channel between processes, made before the fork.
class Channel {
 public:
  Channel();
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void Send(char byte = '.');
  // Blocks until a byte comes; nothing when none came within `limit_seconds`
  // (a child that died before it sent, not a slow one: the limit is
  // generous) or every writer is gone.
  std::optional<char> Receive(int limit_seconds = 60);

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// A forked child running `body`; its result is the child's exit code. The
// child ends with _exit, so nothing of the test's state is torn down twice.
// A child still running when the object goes is killed.
class NodeProcess {
 public:
  explicit NodeProcess(std::function<int()> body);
  ~NodeProcess();
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the child's end: its exit code, or -1 when a signal ended it.
  // A child still running after `limit_seconds` is killed and the result
  // is nothing (a hang, not a slow run: the limit is generous).
  std::optional<int> Wait(int limit_seconds = 120);
  // SIGKILL, then reaps the child.
  void Kill();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// True once /proc/locks shows a request queued for a lock on the host file,
// that is, a process sleeping in a lock wait on it. Polls for at most
// `limit_seconds`.
bool WaitForQueuedLock(const std::string& host_path, int limit_seconds = 60);

}  // namespace zeb::testing

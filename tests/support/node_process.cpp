/*
 * Gives tests real competing processes: a forked child runs a function, Channel passes single
 * bytes for taking turns, and WaitForQueuedLock watches the kernel's lock table. A Channel has to
 * exist before the NodeProcess that uses it, as the child gets its descriptors through the fork.
 * Receive, Wait and WaitForQueuedLock give up after a time limit, so a stuck child does not hang
 * the test.
 */
#include "tests/support/node_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zeb::testing {

namespace {

void SleepMillis(int millis) {
  // Good only for less than 1000 ms, since tv_nsec must stay below a full second.
  struct timespec pause = {0, millis * 1'000'000L};
  nanosleep(&pause, nullptr);
}

}  // namespace

Channel::Channel() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  read_fd_ = fds[0];
  write_fd_ = fds[1];
}

Channel::~Channel() {
  close(read_fd_);
  close(write_fd_);
}

void Channel::Send(char byte) {
  while (write(write_fd_, &byte, 1) < 0 && errno == EINTR) {
  }
}

std::optional<char> Channel::Receive(int limit_seconds) {
  char byte;
  for (;;) {
    struct pollfd ready = {read_fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, limit_seconds * 1000);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    const ssize_t n = read(read_fd_, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

NodeProcess::NodeProcess(std::function<int()> body) {
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    // _exit does not flush stdio, so the child's buffered output goes out here.
    std::fflush(nullptr);
    _exit(code);
  }
}

NodeProcess::~NodeProcess() {
  if (!reaped_) Kill();
}

std::optional<int> NodeProcess::Wait(int limit_seconds) {
  if (reaped_) return std::nullopt;
  // One look every 10 ms: 120 seconds make 12000 rounds, after a first look at once.
  const int rounds = limit_seconds * 100;
  for (int i = 0; i <= rounds; ++i) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (done < 0 && errno != EINTR) {
      // With no child left to wait for, the pid may come to belong to another process, so Kill
      // must not signal it.
      reaped_ = true;
      return std::nullopt;
    }
    SleepMillis(10);
  }
  Kill();
  return std::nullopt;
}

void NodeProcess::Kill() {
  if (reaped_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

bool WaitForQueuedLock(const std::string& host_path, int limit_seconds) {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0) return false;
  char id[64];
  // Same form as in /proc/locks, hexadecimal device numbers and a decimal inode: major 8, minor 1,
  // inode 1234 gives 08:01:1234. Whole words are compared below, so inode 123 does not match it.
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  const int rounds = limit_seconds * 100;
  for (int i = 0; i <= rounds; ++i) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      // Queued requests read «N: -> FLOCK  ADVISORY  WRITE pid dev:ino start end».
      if (line.find("->") == std::string::npos) continue;
      std::istringstream words(line);
      std::string word;
      while (words >> word) {
        if (word == id) return true;
      }
    }
    SleepMillis(10);
  }
  return false;
}

}  // namespace zeb::testing

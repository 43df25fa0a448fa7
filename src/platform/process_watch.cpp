#include "platform/process_watch.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace zeb::platform::process_internal {

namespace {

// The watcher's life: waits until the door's end of the lifeline closes,
// then kills its process group. Never returns.
[[noreturn]] void Watch(int lifeline) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  // Nothing but the lifeline: no stream of the program's, no directory kept
  // busy.
  if (lifeline > 0) close_range(0, static_cast<unsigned>(lifeline - 1), 0);
  close_range(static_cast<unsigned>(lifeline + 1), ~0U, 0);
  if (chdir("/") != 0) {
    // Staying where it is does no harm.
  }
  pollfd polled{lifeline, POLLIN, 0};
  char byte;
  for (;;) {
    const int ready = poll(&polled, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The door never writes: readable means its end closed (or an error).
    if (ready > 0 && read(lifeline, &byte, 1) > 0) continue;
    break;
  }
  kill(0, SIGKILL);
  _exit(0);
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

bool WatchPipes::Open() {
  int lifeline[2];
  int report[2];
  if (pipe2(lifeline, O_CLOEXEC) != 0) return false;
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(lifeline[0]);
    close(lifeline[1]);
    return false;
  }
  lifeline_read = lifeline[0];
  lifeline_write = lifeline[1];
  report_read = report[0];
  report_write = report[1];
  return true;
}

void WatchPipes::CloseAll() {
  CloseIfOpen(lifeline_read);
  CloseIfOpen(lifeline_write);
  CloseIfOpen(report_read);
  CloseIfOpen(report_write);
}

void StartWatcherInChild(const WatchPipes& pipes) {
  if (pipes.lifeline_read < 0) return;
  // The door's end must have no copy but the door's own.
  close(pipes.lifeline_write);
  close(pipes.report_read);
  const pid_t middle = fork();
  if (middle == 0) {
    const pid_t watcher = fork();
    if (watcher == 0) {
      close(pipes.report_write);
      Watch(pipes.lifeline_read);
    }
    if (watcher > 0) {
      const int32_t number = watcher;
      ssize_t written;
      do {
        written = write(pipes.report_write, &number, sizeof number);
      } while (written < 0 && errno == EINTR);
    }
    _exit(0);
  }
  if (middle > 0) {
    int status;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(pipes.report_write);
  close(pipes.lifeline_read);
}

pid_t CollectWatcher(WatchPipes& pipes) {
  if (pipes.lifeline_read < 0) return -1;
  CloseIfOpen(pipes.lifeline_read);
  CloseIfOpen(pipes.report_write);
  // Ends with the number, or at the end of the pipe when the program
  // started no watcher (its copy closes at its exec or its end).
  int32_t number = -1;
  size_t got = 0;
  while (got < sizeof number) {
    const ssize_t n =
        read(pipes.report_read, reinterpret_cast<char*>(&number) + got, sizeof number - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  CloseIfOpen(pipes.report_read);
  return got == sizeof number ? static_cast<pid_t>(number) : -1;
}

bool GroupHasOthers(pid_t group, pid_t watcher) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return kill(-group, 0) == 0;
  bool found = false;
  while (const struct dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == watcher) continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[512];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) continue;
    text[n] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold anything, so the
    // fields are counted from its last closing parenthesis.
    const char* after_name = strrchr(text, ')');
    if (after_name == nullptr) continue;
    char state = 0;
    long parent = 0;
    long process_group = 0;
    if (sscanf(after_name + 1, " %c %ld %ld", &state, &parent, &process_group) != 3) continue;
    if (process_group == group && state != 'Z' && state != 'X') {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

}  // namespace zeb::platform::process_internal

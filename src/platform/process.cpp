#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/process_watch.h"
#include "platform/wait.h"

namespace zeb::platform {

namespace {

// How long a program asked to end with SIGTERM has before SIGKILL.
constexpr int64_t kGraceNanos = 2'000'000'000;
// How often the end of a program is looked for when the kernel gives no
// descriptor for it.
constexpr int64_t kNoPidfdLookNanos = 50'000'000;
// Descriptors for the standard streams are first moved at least this high,
// so that setting up one stream never overwrites the source of another.
constexpr int kScratchDescriptorBase = 10;

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(const std::vector<char*>& processor_argv,
                            const std::vector<char*>& shell_argv, const char* directory,
                            int input_fd, int output_fd, int error_fd, int controlling_tty,
                            bool own_group, const process_internal::WatchPipes& watch) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);

  if (own_group) setpgid(0, 0);
  if (controlling_tty >= 0) {
    setsid();
    ioctl(controlling_tty, TIOCSCTTY, 0);
    input_fd = controlling_tty;
    output_fd = controlling_tty;
  }
  process_internal::StartWatcherInChild(watch);
  const int sources[3] = {input_fd, output_fd, error_fd};
  int moved[3];
  for (int i = 0; i < 3; ++i) {
    if (sources[i] == kNullDevice) {
      const int null_fd = open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
      moved[i] = null_fd < 0 ? -1 : fcntl(null_fd, F_DUPFD, kScratchDescriptorBase);
    } else {
      moved[i] = fcntl(sources[i], F_DUPFD, kScratchDescriptorBase);
    }
    if (moved[i] < 0) _exit(126);
  }
  for (int i = 0; i < 3; ++i) {
    if (dup2(moved[i], i) < 0) _exit(126);
  }
  if (close_range(3, ~0U, 0) != 0) {
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) close(static_cast<int>(fd));
  }
  if (directory[0] != '\0' && chdir(directory) != 0) _exit(126);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  if (!processor_argv.empty()) execvp(processor_argv[0], processor_argv.data());
  execvp(shell_argv[0], shell_argv.data());
  _exit(127);
}

// True when `fd` is the controlling terminal of the door's session. A
// program reading it from a process group of its own would be stopped by job
// control, so such a program stays in the door's group (where a hang-up of
// that terminal reaches it anyway).
bool IsControllingTerminal(int fd) { return fd >= 0 && isatty(fd) && tcgetpgrp(fd) >= 0; }

}  // namespace

std::string AbsoluteHostPath(std::string_view host_path) {
  if (host_path.starts_with("/")) return std::string(host_path);
  std::vector<char> buffer(PATH_MAX);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return std::string(host_path);
  std::string cwd(buffer.data());
  while (host_path.starts_with("./")) host_path.remove_prefix(2);
  if (host_path == ".") return cwd;
  if (cwd != "/") cwd += '/';
  return cwd + std::string(host_path);
}

namespace process_internal {

Child::Child(std::string_view processor, const std::string& command, const ProgramSetup& setup,
             int controlling_tty) {
  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are made.
  std::string processor_name(processor);
  std::string dash_c = "-c";
  std::string shell = "sh";
  std::string command_copy = command;
  std::vector<char*> processor_argv;
  if (!processor_name.empty()) {
    processor_argv = {processor_name.data(), dash_c.data(), command_copy.data(), nullptr};
  }
  std::vector<char*> shell_argv = {shell.data(), dash_c.data(), command_copy.data(), nullptr};
  const std::string directory = setup.directory;
  // A program of its own group can be stopped together with everything it
  // started (a wrapper's transfer program would otherwise outlive the door
  // and keep the line).
  const bool own_group = controlling_tty < 0 && !IsControllingTerminal(setup.input_fd) &&
                         !IsControllingTerminal(setup.output_fd) &&
                         !IsControllingTerminal(setup.error_fd);

  // A program of a group of its own gets a watcher that ends the group with
  // the door (see process_watch.h). One in the door's group needs none: what
  // ends the door's group ends it too.
  process_internal::WatchPipes watch;
  if (own_group || controlling_tty >= 0) watch.Open();

  // No signal handler of the door may run in the child before exec (it
  // would write to the door's own signal pipe).
  sigset_t all;
  sigset_t old_mask;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old_mask);
  const pid_t pid = fork();
  if (pid == 0) {
    ExecChild(processor_argv, shell_argv, directory.c_str(), setup.input_fd, setup.output_fd,
              setup.error_fd, controlling_tty, own_group, watch);
  }
  // Also here, so that a signal sent at once finds the group.
  if (pid > 0 && own_group) setpgid(pid, pid);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (pid < 0) {
    watch.CloseAll();
    return;
  }
  watcher_ = process_internal::CollectWatcher(watch);
  lifeline_ = watch.lifeline_write;
  pid_ = pid;
  leads_session_ = controlling_tty >= 0;
  leads_group_ = leads_session_ || own_group;
  pidfd_ = OpenPidfd(pid);
  end_.started = true;
}

Child::~Child() {
  if (started() && !reaped_) Stop();
  // The watcher ends whatever the program left running in its group.
  if (lifeline_ >= 0) close(lifeline_);
  if (pidfd_ >= 0) close(pidfd_);
}

bool Child::Ended() {
  if (!started()) return true;
  if (reaped_) return true;
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid_, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return false;
  reaped_ = true;
  if (result > 0) {
    if (WIFEXITED(status)) end_.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end_.signal = WTERMSIG(status);
  }
  return true;
}

void Child::Signal(int signal_number) {
  if (!started()) return;
  // The group may outlive its leader (the command processor's children).
  if (leads_group_) kill(-pid_, signal_number);
  if (!reaped_) kill(pid_, signal_number);
}

bool Child::WaitUntil(int64_t deadline_monotonic_ns) {
  while (!Ended()) {
    const int64_t now = MonotonicNow();
    if (now >= deadline_monotonic_ns) return false;
    int64_t wake = deadline_monotonic_ns;
    if (pidfd_ < 0) wake = std::min(wake, now + kNoPidfdLookNanos);
    const int fds[1] = {pidfd_};
    WaitReadable(fds, wake);
  }
  return true;
}

void Child::Stop() {
  if (Ended()) return;
  const int64_t deadline = MonotonicNow() + kGraceNanos;
  Signal(SIGTERM);
  // A stopped program would never see the SIGTERM.
  Signal(SIGCONT);
  if (!WaitUntil(deadline)) {
    Signal(SIGKILL);
    WaitUntil(kNoDeadline);
  }
  if (!leads_group_) return;
  // The programs it started (a command processor's, which may outlive it)
  // have the rest of the grace time for their own clean-up; whatever of the
  // group is left then goes.
  while (process_internal::GroupHasOthers(pid_, watcher_)) {
    const int64_t now = MonotonicNow();
    if (now >= deadline) break;
    WaitReadable({}, std::min(deadline, now + kNoPidfdLookNanos));
  }
  kill(-pid_, SIGKILL);
}

struct InterruptsIgnored::Saved {
  struct sigaction interrupt {};
  struct sigaction quit {};
};

InterruptsIgnored::InterruptsIgnored() : saved_(std::make_unique<Saved>()) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved_->interrupt);
  sigaction(SIGQUIT, &ignore, &saved_->quit);
}

InterruptsIgnored::~InterruptsIgnored() {
  sigaction(SIGINT, &saved_->interrupt, nullptr);
  sigaction(SIGQUIT, &saved_->quit, nullptr);
}

ProgramEnd WaitForChild(Child& child, int end_fd) {
  while (!child.Ended()) {
    const int fds[2] = {child.wait_descriptor(), end_fd};
    const int64_t wake =
        child.wait_descriptor() < 0 ? MonotonicNow() + kNoPidfdLookNanos : kNoDeadline;
    const int ready = WaitReadable(fds, wake);
    if (ready == 1) {
      child.MarkEndedByDoor();
      child.Stop();
      break;
    }
  }
  return child.end();
}

}  // namespace process_internal

ProgramEnd RunCommandProcessor(std::string_view processor, const std::string& command,
                               const ProgramSetup& setup) {
  process_internal::InterruptsIgnored interrupts;
  process_internal::Child child(processor, command, setup);
  if (!child.started()) return child.end();
  return process_internal::WaitForChild(child, setup.end_fd);
}

}  // namespace zeb::platform

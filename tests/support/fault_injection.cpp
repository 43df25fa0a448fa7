/*
 * Runs a piece of work in a forked child and stops it, or makes it fail, at a repeatable point.
 * Fork and Reap carry all the runners: one applies the fault's setup inside the child, the other
 * turns the wait status into a ChildEnd. In between, the parent either just waits (size limit,
 * changed user) or steers the child, by polling a file lease or by stepping through its system
 * calls with ptrace. The two pipe classes stand in for the screen and keyboard of such a child.
 */
#include "tests/support/fault_injection.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

namespace zeb::testing {

namespace {

pid_t Fork(const std::function<void()>& prepare, const std::function<int()>& body) {
  // Text still buffered in stdio would be copied into the child and could come out twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int code = 99;
    try {
      prepare();
      code = body();
    } catch (...) {
      // Nothing may unwind past this point, or the child would go on running the test's own code.
      // An exception from prepare or body therefore shows up as exit code 98.
      code = 98;
    }
    _exit(code);
  }
  return pid;
}

ChildEnd Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return ChildEnd{};
  }
  ChildEnd end;
  end.killed = WIFSIGNALED(status);
  end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return end;
}

}  // namespace

ChildEnd RunUnderFileSizeLimit(uint64_t limit, PastLimit mode, const std::function<int()>& body) {
  const pid_t pid = Fork(
      [&] {
        // Both the signal's disposition and the limit survive an exec, so they also bind a program
        // that body starts in its place.
        signal(SIGXFSZ, mode == PastLimit::kKills ? SIG_DFL : SIG_IGN);
        const rlimit size_limit{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size_limit);
      },
      body);
  return Reap(pid);
}

ChildEnd RunKilledOpeningForWriting(const std::string& host_path, const std::function<int()>& body,
                                    bool* lease_taken) {
  *lease_taken = false;
  const int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ChildEnd{};
  // The lease's break is announced with SIGIO, whose default would end the
  // test: it is looked for with F_GETLEASE instead.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved = {};
  sigaction(SIGIO, &ignore, &saved);
  // A read lease needs a descriptor opened read-only, and it is refused while the file is open for
  // writing anywhere.
  if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    sigaction(SIGIO, &saved, nullptr);
    close(fd);
    return ChildEnd{};
  }
  *lease_taken = true;
  const pid_t pid = Fork([] {}, body);
  ChildEnd end;
  for (;;) {
    // Once another open for writing starts to break the lease, F_GETLEASE reports the type it must
    // be reduced to, here F_UNLCK, although the lease is still held and the opener still blocked.
    if (fcntl(fd, F_GETLEASE) == F_UNLCK) {
      // The child waits in its open for the lease to go: it dies there.
      kill(pid, SIGKILL);
      end = Reap(pid);
      break;
    }
    int status = 0;
    // With WNOHANG this gives 0 while the child runs, so the loop looks at the lease again after a
    // 0.1 ms pause. Getting the pid means the child ended and is already reaped, so Reap must not
    // follow.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      end.killed = WIFSIGNALED(status);
      end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    const timespec pause{0, 100'000};
    nanosleep(&pause, nullptr);
  }
  close(fd);
  sigaction(SIGIO, &saved, nullptr);
  return end;
}

// The set drops duplicates and sorts. For size 10, step 4 and record_size 5 the steps give 0, 4, 8
// and the boundaries 0, 1, 4, 5, 6, 9, 10, so the result is 0, 1, 4, 5, 6, 8, 9, 10. Both step and
// record_size must be above zero, or the loops never end.
std::vector<uint64_t> SizeLimitsUpTo(uint64_t size, uint64_t step, uint64_t record_size) {
  std::set<uint64_t> limits = {size};
  for (uint64_t limit = 0; limit < size; limit += step) limits.insert(limit);
  for (uint64_t boundary = 0; boundary <= size; boundary += record_size) {
    if (boundary > 0) limits.insert(boundary - 1);
    limits.insert(boundary);
    if (boundary < size) limits.insert(boundary + 1);
  }
  return std::vector<uint64_t>(limits.begin(), limits.end());
}

namespace {

bool IsFileWrite(long call) {
  return call == SYS_write || call == SYS_pwrite64 || call == SYS_writev || call == SYS_pwritev ||
         call == SYS_pwritev2;
}

// Whether descriptor `fd` of process `pid` is a regular file under the prefix.
bool CountedFile(pid_t pid, long fd, const std::string& prefix) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  struct stat info = {};
  if (stat(link.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  char target[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. The prefix
  // is compared as plain text: it needs a trailing slash to mean one directory only.
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  return std::string(target, static_cast<size_t>(length)).starts_with(prefix);
}

}  // namespace

WritesEnd RunKilledAtWrite(int kill_at, KillAt how, const std::string& path_prefix,
                           const std::function<int()>& body) {
  const pid_t pid = Fork(
      [] {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        // Stops the child before body starts, so that the parent can set its trace options without
        // missing a write.
        raise(SIGSTOP);
      },
      body);
  WritesEnd result;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    result.end = Reap(pid);
    return result;
  }
  // TRACESYSGOOD adds 0x80 to the signal of system call stops, which tells them from a real
  // SIGTRAP; EXITKILL takes the child down if the test itself dies.
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool in_call = false;
  bool halved = false;  // the fatal write was let through cut in half
  int signal_to_pass = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr,
           reinterpret_cast<void*>(static_cast<long>(signal_to_pass)));
    signal_to_pass = 0;
    if (waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      result.end.killed = WIFSIGNALED(status);
      result.end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return result;
    }
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A signal for the child (SIGCHLD of a program it ran): delivered.
      signal_to_pass = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    // A system call stops the child twice, on entry and on exit, with the same status, so only
    // this toggle tells them apart. Signal stops must leave it alone.
    in_call = !in_call;
    if (!in_call) {
      if (halved) break;  // the half write is done: die now
      continue;
    }
    user_regs_struct registers = {};
    ptrace(PTRACE_GETREGS, pid, nullptr, &registers);
    // These are the x86-64 registers at entry: orig_rax holds the call number, rdi the descriptor
    // and rdx the third argument.
    const long call = static_cast<long>(registers.orig_rax);
    if (!IsFileWrite(call) || !CountedFile(pid, static_cast<long>(registers.rdi), path_prefix)) {
      continue;
    }
    ++result.writes;
    if (result.writes != kill_at) continue;
    // Only for write and pwrite64 is rdx a byte count; in the vector calls it counts buffers. A
    // write of 7 bytes goes ahead as one of 3, and the child is killed at that call's exit stop,
    // before it can act on the short result.
    if (how == KillAt::kHalf && (call == SYS_write || call == SYS_pwrite64) && registers.rdx > 1) {
      registers.rdx /= 2;
      ptrace(PTRACE_SETREGS, pid, nullptr, &registers);
      halved = true;
      continue;
    }
    // The child is stopped at the call's entry, so killing it now means none of this write reaches
    // the file.
    break;
  }
  kill(pid, SIGKILL);
  result.end = Reap(pid);
  return result;
}

ChildEnd RunAsUser(uint32_t uid, uint32_t gid, const std::function<int()>& body) {
  const pid_t pid = Fork(
      [&] {
        // The user must change last: after setuid gives up root, the process may no longer change
        // its groups. A failure ends the child with code 98 before body runs.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
          throw std::runtime_error("cannot change user");
        }
      },
      body);
  return Reap(pid);
}

OutputPipe::OutputPipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  // Only the read end is non-blocking: Take can stop at an empty pipe while this object still
  // holds the write end open, and a child writing to a full pipe still waits.
  fcntl(read_fd_, F_SETFL, fcntl(read_fd_, F_GETFL) | O_NONBLOCK);
}

OutputPipe::~OutputPipe() {
  close(read_fd_);
  close(write_fd_);
}

std::string OutputPipe::Take() {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(read_fd_, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return text;
  }
}

InputPipe::InputPipe(const std::string& bytes, bool ends) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  read_fd_ = fds[0];
  size_t done = 0;
  // The bytes go in before the constructor returns, when nothing reads yet, so they must fit the
  // pipe's buffer.
  while (done < bytes.size()) {
    const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // With the write end closed a reader meets end of input after the last byte; kept open, it makes
  // the reader wait instead.
  if (ends) {
    close(fds[1]);
  } else {
    write_fd_ = fds[1];
  }
  if (done != bytes.size()) throw std::runtime_error("input does not fit the pipe");
}

InputPipe::~InputPipe() {
  close(read_fd_);
  if (write_fd_ >= 0) close(write_fd_);
}

}  // namespace zeb::testing

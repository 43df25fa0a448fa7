// What the three timing programs share: running the door as a process the
// way a BBS starts it and taking its CPU time and peak memory from wait4(2),
// running a baseline loop in a forked child that then starts a program linked
// like the door, measured the same way, the pseudo-terminal that plays the
// sysop's console, medians and the ratio line.
//
// Every figure is CPU time (user + system) of the child alone, so a machine
// loaded by other work changes the figures less than wall time would; the
// door and its baseline are run in turns, round after round, so both see the
// same load.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"

extern char** environ;

namespace zeb::bench {

struct ChildCost {
  double cpu_ms = 0;  // user + system
  long peak_rss_kb = 0;
  int exit_code = -1;
};

inline ChildCost Reap(pid_t pid) {
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  ChildCost cost;
  cost.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  cost.peak_rss_kb = usage.ru_maxrss;
  cost.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return cost;
}

// The directory of this program's own file.
inline std::string OwnDirectory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

// The door program: ZEB_BIN_DIR/zeb, or bin/zeb beside this program's bench/.
inline std::string DoorProgram() {
  const char* dir = std::getenv("ZEB_BIN_DIR");
  if (dir != nullptr && *dir != '\0') return std::string(dir) + "/zeb";
  return OwnDirectory() + "/../bin/zeb";
}

// Runs the door (`args` after the program name) in `directory`, with the
// keys of `stdin_path` as its keyboard and its screen on `screen_fd`, the
// environment this program has plus `extra`. Started with fork and exec: the
// peak RSS the kernel reports for the child is the larger of the door's own
// and what this process had resident when it forked (BenchRssKb), so the
// timing programs keep their own memory small.
inline ChildCost RunDoor(const std::vector<std::string>& args, const std::string& directory,
                         const std::string& stdin_path, int screen_fd,
                         const std::vector<std::string>& extra) {
  const std::string program = DoorProgram();
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words(extra);
  for (char** e = environ; *e != nullptr; ++e) env_words.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env_words) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(stdin_path.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(screen_fd, 1) < 0 || dup2(screen_fd, 2) < 0 ||
        chdir(directory.c_str()) != 0) {
      _exit(127);
    }
    close(in);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return Reap(pid);
}

// The resident size of this process now, in kB.
inline long BenchRssKb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

// Runs `body` in a forked child, which then ends; the figures are the
// child's alone. A child of this program pays neither an exec nor the loading
// of libraries: RunForked adds them.
inline ChildCost RunInForkedChild(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  return Reap(pid);
}

// The program every baseline execs after its work (bench_start.cpp): it
// starts and ends at once, linked with the door's libraries.
inline std::string StartProgram() { return OwnDirectory() + "/zeb_bench_start"; }

// Runs a baseline: `body` in a forked child, which then execs the start
// program. The figures are the child's alone: the work, and the exec, the
// loading of the libraries and the exit that the door, started by the BBS as
// a program, pays too.
inline ChildCost RunForked(const std::function<void()>& body) {
  const std::string program = StartProgram();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const ChildCost cost = Reap(pid);
  if (cost.exit_code != 0) {
    std::fprintf(stderr, "the baseline's start program %s failed (exit %d)\n", program.c_str(),
                 cost.exit_code);
    std::exit(1);
  }
  return cost;
}

// What the start program alone costs (median of `runs`): the part of every
// baseline that RunForked adds to the work.
inline double StartCostMs(int runs = 9) {
  std::vector<double> costs;
  for (int i = 0; i < runs; ++i) costs.push_back(RunForked([] {}).cpu_ms);
  std::sort(costs.begin(), costs.end());
  return costs[costs.size() / 2];
}

// A pseudo-terminal of 80 x 25 whose far end a thread reads and throws
// away, as a terminal emulator would show it: the sysop's console.
class Console {
 public:
  Console() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) std::abort();
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(slave_, TIOCSWINSZ, &size);
    reader_ = std::thread([this] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
          bytes_ += n;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (stop_) return;
        // EIO while no one has the slave open: wait for the next run.
        usleep(1000);
      }
    });
  }
  ~Console() {
    stop_ = true;
    close(slave_);
    reader_.join();
    close(master_);
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  int slave() const { return slave_; }
  long long bytes() const { return bytes_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<long long> bytes_{0};
  std::thread reader_;
};

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The 1-minute load average and the number of processors, for the report.
inline std::string LoadText() {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  char text[96];
  std::snprintf(text, sizeof text, "load %.2f %.2f %.2f on %ld cpus", load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN));
  return text;
}

// Rounds from the command line: --rounds N (default `fallback`).
inline int Rounds(int argc, char** argv, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) return std::max(1, std::atoi(argv[i + 1]));
  }
  return fallback;
}

// The value after `name` on the command line, or empty.
inline std::string Option(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return "";
}

// Reads a whole file with 64 KiB reads (the baselines' reader); the bytes read.
inline long long ReadWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  static char buffer[65536];
  long long total = 0;
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) total += n;
  close(fd);
  return total;
}

// Writes `size` bytes to a new file with 64 KiB writes.
inline void WriteSized(const std::string& path, long long size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  static char buffer[65536];
  while (size > 0) {
    const size_t n = static_cast<size_t>(std::min<long long>(size, sizeof buffer));
    if (write(fd, buffer, n) != static_cast<ssize_t>(n)) std::abort();
    size -= static_cast<long long>(n);
  }
  close(fd);
}

inline long long FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// `format` with the number `n` put in (at most 63 bytes).
inline std::string Numbered(const char* format, int n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// The CONF lines of a board of `conferences` conferences whose message and
// users files are C:\RBBS\Cnn.MSG and Cnn.USR (conference 0 the main one).
inline std::string ConferenceLines(int conferences) {
  std::string lines;
  for (int c = 0; c < conferences; ++c) {
    lines += c == 0 ? std::string("CONF=0,") : Numbered("CONF=%d,", c) + Numbered("CONF%02d,", c);
    lines += Numbered("C:\\RBBS\\C%02d.MSG,", c) + Numbered("C:\\RBBS\\C%02d.USR,0,10,0\n", c);
  }
  return lines;
}

// The drop files' caller of every benchmark: John Smith, local (COM0).
inline testing::DropFileOptions LocalCaller() {
  testing::DropFileOptions caller;
  caller.bbs_name = "Bench Board";
  caller.port = "COM0";
  return caller;
}

}  // namespace zeb::bench

// What a door costs while it waits for a caller who types nothing: the door
// started at the main menu on each kind of link (a local caller at the
// console, a remote caller on a pseudo-terminal, a socket descriptor and a
// telnet connection), left alone at its prompt for a while, and its CPU time
// (from the kernel's per-task run time) and wake-ups (voluntary context
// switches) over that while printed. An idle door sleeps in one wait: its CPU
// time should stay near 0 ms and its wake-ups a few a minute at most.
//
//   zeb_idle_bench [--seconds N]   (default 10)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_run.h"
#include "tests/support/board.h"
#include "tests/support/test_caller.h"

namespace {

using zeb::testing::Board;
using zeb::testing::TestCaller;

// CPU time of every task of `pid` so far, in nanoseconds.
long long RunTimeNs(pid_t pid) {
  long long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream in(task.path() / "schedstat");
    long long ns = 0;
    if (in >> ns) total += ns;
  }
  return total;
}

long VoluntarySwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("voluntary_ctxt_switches:")) return std::atol(line.c_str() + 24);
  }
  return -1;
}

struct Sample {
  double cpu_ms;
  long wakeups;
};

Sample Watch(pid_t pid, int seconds) {
  const long long cpu0 = RunTimeNs(pid);
  const long wake0 = VoluntarySwitches(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return {static_cast<double>(RunTimeNs(pid) - cpu0) / 1e6, VoluntarySwitches(pid) - wake0};
}

// Starts the door for node 1 in `board` with the console on a pseudo-
// terminal (keyboard and screen) and, for a remote caller, the link in
// ZEB_LINK.
pid_t StartDoor(const Board& board, const zeb::bench::Console& console, const std::string& link,
                int link_fd) {
  std::vector<std::string> env_words = {board.DriveEnvironment()};
  if (!link.empty()) env_words.push_back("ZEB_LINK=" + link);
  for (char** e = environ; *e != nullptr; ++e) env_words.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env_words) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = zeb::bench::DoorProgram();
  std::string node = "1";
  char* argv[] = {program.data(), node.data(), nullptr};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int console_fd = console.slave();
    if (dup2(console_fd, 0) < 0 || dup2(console_fd, 1) < 0 || dup2(console_fd, 2) < 0 ||
        chdir(board.door_dir().c_str()) != 0) {
      _exit(127);
    }
    if (link_fd >= 0 && dup2(link_fd, 5) < 0) _exit(127);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  return pid;
}

int Reap(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string seconds_text = zeb::bench::Option(argc, argv, "--seconds");
  const int seconds = seconds_text.empty() ? 10 : std::max(1, std::atoi(seconds_text.c_str()));
  signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    bool remote;
    TestCaller::Kind kind;
  };
  const Case cases[] = {{"local", false, TestCaller::Kind::kPty},
                        {"pty", true, TestCaller::Kind::kPty},
                        {"fd", true, TestCaller::Kind::kSocketPair},
                        {"telnet", true, TestCaller::Kind::kTcp}};
  bool all_idle = true;
  for (const Case& c : cases) {
    Board board;
    board.WriteConfig();
    if (c.remote) {
      board.WriteDropFiles();
    } else {
      board.WriteDropFiles(zeb::bench::LocalCaller());
    }
    zeb::bench::Console console;
    std::unique_ptr<TestCaller> caller;
    std::string link;
    int link_fd = -1;
    if (c.remote) {
      caller = std::make_unique<TestCaller>(c.kind);
      if (c.kind == TestCaller::Kind::kPty) {
        link = caller->slave_path();
      } else {
        link_fd = caller->door_descriptor();
        link = std::string(c.kind == TestCaller::Kind::kTcp ? "telnet" : "fd") + ":5";
      }
    }
    const pid_t pid = StartDoor(board, console, link, link_fd);
    // Settle at the main menu's prompt (the start-up's own work is not idle).
    bool at_menu = true;
    if (caller) {
      at_menu = caller->ReadUntil("Mins Left", 10000).find("Mins Left") != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!caller) at_menu = console.bytes() > 0;
    at_menu = at_menu && waitpid(pid, nullptr, WNOHANG) == 0;
    if (!at_menu) {
      std::fprintf(stderr, "idle %s: the door did not reach its menu (screen %lld bytes)\n", c.name,
                   console.bytes());
      return 1;
    }
    if (caller) caller->ReadFor(100);
    const Sample idle = Watch(pid, seconds);
    std::printf("idle %-6s  CPU %6.2f ms over %d s  wake-ups %ld\n", c.name, idle.cpu_ms, seconds,
                idle.wakeups);
    if (idle.cpu_ms > 1.0 * seconds) all_idle = false;
    // Quit from the menu; a remote caller keeps reading until the door ends.
    if (caller) {
      caller->Send("Q\r");
      caller->WaitForEnd(10000);
    } else {
      // The console's keyboard is the bench's pseudo-terminal; end the
      // local call as the BBS would end a node.
      kill(pid, SIGTERM);
    }
    Reap(pid);
  }
  std::printf("%s\n", all_idle ? "idle: the door sleeps while it waits"
                               : "idle: the door works while it waits");
  return 0;
}

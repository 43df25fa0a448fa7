/*
 * Starts a program with its input and output on pipes and collects what it writes. The constructor
 * forks, feeds the input and closes it; Wait then reads until the output pipe closes or time runs
 * out, and reaps the process. The process id and the read end of the output pipe carry over
 * between the two. The destructor kills and reaps a program that was not waited for.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace zeb::testing {

namespace {

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

std::string ProgramPath(const std::string& name) {
  const char* dir = std::getenv("ZEB_BIN_DIR");
  if (dir == nullptr) throw std::runtime_error("ZEB_BIN_DIR is not set");
  return std::string(dir) + "/" + name;
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const ProgramOptions& options) {
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps these descriptors out of the program; the copies that dup2 makes below do
  // not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  for (const std::string& e : options.environment) env_strings.push_back(e);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // Pointers are taken only once env_strings is complete, as a growing vector would move the
  // strings.
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A process group of its own lets Wait kill the program together with children that stay in
    // the group.
    setpgid(0, 0);
    if (options.stdio_fd >= 0) {
      dup2(options.stdio_fd, 0);
      dup2(options.stdio_fd, 1);
    } else {
      dup2(in_pipe[0], 0);
      dup2(out_pipe[1], 1);
    }
    dup2(out_pipe[1], 2);
    for (const auto& [here, there] : options.inherit) {
      if (here == there) {
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
        // cleared by hand.
        fcntl(here, F_SETFD, 0);
      } else {
        dup2(here, there);
      }
    }
    // Comes before execve, so a relative program path is looked up from this directory. The child
    // ends with 126 when the directory cannot be entered and with 127 when the program cannot be
    // started.
    if (chdir(options.directory.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  // While the parent held this write end, reading the output would not come to an end.
  close(out_pipe[1]);
  if (options.stdio_fd < 0) {
    size_t written = 0;
    while (written < options.input.size()) {
      const ssize_t n =
          write(in_pipe[1], options.input.data() + written, options.input.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
  }
  close(in_pipe[1]);
  output_fd_ = out_pipe[0];
}

RunningProgram::~RunningProgram() {
  if (!waited_) Wait(0);
  if (output_fd_ >= 0) close(output_fd_);
}

void RunningProgram::Signal(int signal_number) { kill(pid_, signal_number); }

ProgramResult RunningProgram::Wait(int timeout_ms) {
  ProgramResult result;
  const int64_t deadline = NowMs() + timeout_ms;
  bool killed = false;
  char buffer[4096];
  while (true) {
    const int64_t left = deadline - NowMs();
    if (left <= 0 && !killed) {
      kill(-pid_, SIGKILL);
      // Reaches a child that has not yet set up its group, which the kill above would miss.
      kill(pid_, SIGKILL);
      killed = true;
    }
    pollfd p{output_fd_, POLLIN, 0};
    // After the kill, what is left in the pipe is still read, until it closes or stays silent for
    // a second.
    const int ready = poll(&p, 1, killed ? 1000 : static_cast<int>(left > 1000 ? 1000 : left));
    if (ready > 0) {
      const ssize_t n = read(output_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      result.output.append(buffer, static_cast<size_t>(n));
    } else if (killed) {
      break;
    }
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  waited_ = true;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& directory, const std::string& input,
                         const std::vector<std::string>& environment) {
  ProgramOptions options;
  options.directory = directory;
  options.input = input;
  options.environment = environment;
  RunningProgram running(program, args, options);
  return running.Wait();
}

}  // namespace zeb::testing

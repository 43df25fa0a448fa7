// Runs one of the project's programs as a process, the way a BBS or a sysop
// would, and collects what it wrote.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace zeb::testing {

struct ProgramResult {
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  std::string output;  // standard output and standard error together
};

struct ProgramOptions {
  std::string directory = ".";
  std::string input;                         // standard input (ignored with stdio_fd)
  std::vector<std::string> environment;      // extra "NAME=value" entries
  std::vector<std::pair<int, int>> inherit;  // {descriptor here, number in the child}
  int stdio_fd = -1;  // when set: the child's standard input and output (a link)
};

// The path of a built program ("zeb", "zebuedit", ...), from ZEB_BIN_DIR.
std::string ProgramPath(const std::string& name);

// A program started in the background; its output is collected by Wait.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::vector<std::string>& args,
                 const ProgramOptions& options);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal_number);
  // Waits for the end (killing the program after `timeout_ms`) and returns
  // its exit code and everything it wrote.
  ProgramResult Wait(int timeout_ms = 30000);

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
  bool waited_ = false;
};

// Runs `program` with `args` in `directory`, standard input from `input`,
// extra environment entries ("NAME=value") added to the test's own.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& directory, const std::string& input = "",
                         const std::vector<std::string>& environment = {});

}  // namespace zeb::testing

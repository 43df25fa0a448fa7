// Runs one of the project's programs as a process, the way a BBS or a sysop
// would, and collects what it wrote.
#pragma once

#include <string>
#include <vector>

namespace zeb::testing {

struct ProgramResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};

// The path of a built program ("zeb", "zebuedit", ...), from ZEB_BIN_DIR.
std::string ProgramPath(const std::string& name);

// Runs `program` with `args` in `directory`, standard input from `input`,
// extra environment entries ("NAME=value") added to the test's own.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& directory, const std::string& input = "",
                         const std::vector<std::string>& environment = {});

}  // namespace zeb::testing

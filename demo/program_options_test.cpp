// What a newcomer types first: every program answers --help and --version
// on standard output with exit code 0, whatever the directory holds and
// without reading standard input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/program_info.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace zeb {
namespace {

using testing::ProgramPath;
using testing::ProgramResult;
using testing::RunProgram;
using testing::TempDir;

// Runs `program option` with one of its two output streams thrown away.
ProgramResult RunKeeping(const std::string& program, const std::string& option,
                         const std::string& kept, const TempDir& dir) {
  const std::string script =
      kept == "stdout" ? "exec \"$0\" \"$1\" 2>/dev/null" : "exec \"$0\" \"$1\" 2>&1 >/dev/null";
  // Standard input stays open and empty: a program that waits for it would
  // meet its end and say so instead of answering.
  return RunProgram("/bin/sh", {"-c", script, ProgramPath(program), option}, dir.path(),
                    "no input expected\n");
}

TEST(ProgramOptionsTest, EveryProgramAnswersHelpAndVersionOnStandardOutput) {
  TempDir dir;  // no ZEB.CFG, no ZEBU.DEF, no drop file
  for (const std::string program : {"zeb", "zebuedit", "cm2zeb", "zebupgr", "zebdrop"}) {
    SCOPED_TRACE(program);
    const ProgramResult help = RunKeeping(program, "--help", "stdout", dir);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.output.starts_with("Usage: ")) << help.output;
    EXPECT_NE(help.output.find(program == "zeb" ? "ZEB" : program), std::string::npos)
        << help.output;
    EXPECT_EQ(help.output.find("ZEBU.DEF."), std::string::npos) << help.output;

    const ProgramResult version = RunKeeping(program, "--version", "stdout", dir);
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.output, VersionText(program));

    for (const std::string option : {"--help", "--version"}) {
      const ProgramResult errors = RunKeeping(program, option, "stderr", dir);
      EXPECT_EQ(errors.exit_code, 0);
      EXPECT_EQ(errors.output, "") << option;
    }
  }
}

}  // namespace
}  // namespace zeb

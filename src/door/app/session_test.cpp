/*
 * Calls ParseCommandLine directly for the argument rules, then runs the zeb program itself to
 * check start-up from the outside, by its exit code and output. The program tests build their
 * files in a temporary directory and start the program there or in a directory below it. DOS drive
 * C: is mapped through ZEB_DRIVE_C in the program's environment, so the expected texts are put
 * together from the temporary path.
 */
#include "door/app/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/rbbs_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace zeb {
namespace {

using testing::ProgramPath;
using testing::RunProgram;
using testing::TempDir;

TEST(CommandLineTest, NodeCharacterAndConfigName) {
  struct Case {
    std::vector<const char*> argv;
    std::optional<char> node;
    std::string config;
  };
  const std::vector<Case> cases = {
      {{"zeb", "12"}, '1', "ZEB.CFG"},
      {{"zeb", "b"}, 'B', "ZEB.CFG"},
      {{"zeb", "3", "other.cfg", "ignored"}, '3', "other.cfg"},
      {{"zeb"}, std::nullopt, ""},
      {{"zeb", ""}, std::nullopt, ""},
      {{"zeb", "/"}, std::nullopt, ""},
      {{"zeb", "."}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    // Stops the test on a mismatch, so below this point parsed and c.node either both hold a value
    // or both hold none.
    ASSERT_EQ(parsed.has_value(), c.node.has_value()) << c.argv.size();
    if (!parsed) continue;
    EXPECT_EQ(parsed->node_character, *c.node);
    EXPECT_EQ(parsed->config_file_name, c.config);
  }
}

TEST(DoorProgramTest, UsageWithoutArguments) {
  TempDir dir;
  // With no arguments argc is 1, so the command line is refused and the usage text is the whole
  // output.
  const auto result = RunProgram(ProgramPath("zeb"), {}, dir.path());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, kUsageText);
}

TEST(DoorProgramTest, ConfigurationErrorsEndWithCodeOne) {
  TempDir dir;
  auto result = RunProgram(ProgramPath("zeb"), {"1"}, dir.path());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output,
            "\xFE Error Opening Config File ZEB.CFG - ZEB Aborted.\n"
            "  Linux path tried: " +
                dir.path() + "/ZEB.CFG.\n");
  // A drive letter: the variable behind it, or that it is not set.
  result =
      RunProgram(ProgramPath("zeb"), {"1", "C:\\DOOR\\ZEB.CFG"}, dir.path(), "", {"ZEB_DRIVE_C="});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output,
            "\xFE Error Opening Config File C:\\DOOR\\ZEB.CFG - ZEB Aborted.\n"
            "  ZEB_DRIVE_C is not set.\n");
  // The directory now exists but holds no ZEB.CFG. The path tried therefore shows bbs/door in the
  // case found on disk, followed by the file name as it was asked for.
  dir.MakeDirectory("bbs/door");
  result = RunProgram(ProgramPath("zeb"), {"1", "C:\\DOOR\\ZEB.CFG"}, dir.path(), "",
                      {"ZEB_DRIVE_C=" + dir.Path("bbs")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output,
            "\xFE Error Opening Config File C:\\DOOR\\ZEB.CFG - ZEB Aborted.\n"
            "  Linux path tried: " +
                dir.Path("bbs") + "/door/ZEB.CFG (ZEB_DRIVE_C=" + dir.Path("bbs") + ").\n");

  dir.WriteFile("my.cfg", "BBSID=TEST\nBOGUS\n");
  result = RunProgram(ProgramPath("zeb"), {"1", "my.cfg"}, dir.path());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, "\xFE Reading MY.CFG... \n\xFE Error at Line 2 - Unknown Parameter.\n");

  // The one line is valid, so the reading succeeds and the later check for conference 0 ends the
  // program.
  dir.WriteFile("ZEB.CFG", "BBSID=TEST\n");
  result = RunProgram(ProgramPath("zeb"), {"1"}, dir.path());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output,
            "\xFE Reading ZEB.CFG... \n\xFE Conference 0 Not Defined in ZEB.CFG - ZEB Aborted.\n");
}

TEST(DoorProgramTest, PathsOnAMappedDriveAndAbsolutePathsAreFoundWhateverTheirCase) {
  TempDir dir;
  dir.WriteFile("Rbbs/messages", "");
  testing::UsersFileBuilder users(50);
  users.Add({.name = "JOHN SMITH"});
  dir.WriteFile("Rbbs/Users", users.Bytes());
  // WORKDIR gets a backslash and the node character added before it is checked, so node 1 needs
  // work/1 and not just work.
  dir.MakeDirectory("work/1");
  // No file name is passed below, so the program asks for ZEB.CFG and has to find this lower-case
  // file.
  dir.WriteFile("door/zeb.cfg",
                "BBSID=TEST\n"
                "RBBSDIR=c:\\rbbs\n"
                "WORKDIR=" +
                    dir.Path("work") +
                    "\n"
                    "CONF=0,C:\\RBBS\\MESSAGES,c:\\rbbs\\users,0,0,0\n");
  // Looked for through RBBSDIR as C:\RBBS\DORINFO1.DEF, while the name on disk mixes its case.
  dir.WriteFile("Rbbs/Dorinfo1.def",
                "BBS\r\nJim\r\nSysop\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nJohn\r\nSmith\r\nTown\r\n"
                "0\r\n50\r\n45\r\n-1\r\n");
  dir.WriteFile("Rbbs/drst1.DEF", "45\r\nLOCAL 0 BPS,\r\n0\r\n0\r\n0\r\n");
  // A local caller who quits at the menu.
  const auto result =
      RunProgram(ProgramPath("zeb"), {"1"}, dir.Path("door"), "Q\r", {"ZEB_DRIVE_C=" + dir.path()});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // The four backspaces take back the three dots and the blank after a name, so the next name
  // continues the same list. What follows the list is not compared.
  EXPECT_TRUE(result.output.starts_with(
      "\xFE Reading ZEB.CFG... \b\b\b\b, C:\\RBBS\\DORINFO1.DEF... \b\b\b\b, "
      "C:\\RBBS\\DRST1.DEF... Done.\n"))
      << result.output;
}

}  // namespace
}  // namespace zeb

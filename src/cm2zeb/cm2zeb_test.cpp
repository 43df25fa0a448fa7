/*
 * Checks the conversion from three sides: ReadConfmail called on byte strings, the cm2zeb program
 * run on typed answers, and the door started on a configuration that cm2zeb has extended. A
 * program test writes its input files into a scratch directory, passes the answers in prompt order
 * (list, configuration, read, write, join), then compares the exit code, the output or the bytes
 * left in ZEB.CFG. The expected texts are exact, so a change to a message, a column width or a
 * line end shows up here.
 */
#include "cm2zeb/cm2zeb.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace zeb {
namespace {

using ::zeb::testing::Board;
using ::zeb::testing::ProgramPath;
using ::zeb::testing::ProgramResult;
using ::zeb::testing::RunProgram;
using ::zeb::testing::TempDir;

constexpr char kBanner[] = "CM2ZEB - CONFMAIL.DEF to ZEB.CFG Conversion Program.\n\n";
// The prompts follow each other with no line end between them, since the typed answers do not
// appear in the captured output.
constexpr char kAllPrompts[] =
    "Enter the Name/Path for your CONFMAIL.DEF file: "
    "Enter the Name/Path for your ZEB.CFG file: "
    "Default Conference Read Security: "
    "Default Conference Write Security: "
    "Default Conference Join Security: ";

TEST(ReadConfmailTest, LinesUpToTheFirstWithoutAComma) {
  struct Case {
    std::string bytes;
    std::vector<std::string> entries;  // users|message|short name
    std::optional<int> invalid_line;
  };
  const std::vector<Case> cases = {
      {"", {}, std::nullopt},
      {" c:\\rbbs\\users , c:\\rbbs\\messages \r\nhamu.def,HAMM.DEF",
       {"C:\\RBBS\\USERS|C:\\RBBS\\MESSAGES|MAIN", "HAMU.DEF|HAMM.DEF|HAM"},
       std::nullopt},
      {"USERS,MESSAGES\r\n\r\nHAMU.DEF,HAMM.DEF\r\n", {"USERS|MESSAGES|MAIN"}, 2},
      {"NOCOMMA\r\n", {}, 1},
      // The message file runs to the line end, later commas included.
      {"U,M,X\n", {"U|M,X|M,X"}, std::nullopt},
      // A Ctrl-Z ends the text.
      {"U,M\r\n\x1a\r\nNOCOMMA\r\n", {"U|M|M"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const ConfmailList list = ReadConfmail(c.bytes);
    std::vector<std::string> entries;
    for (const ConfmailEntry& e : list.entries) {
      entries.push_back(e.users_file + "|" + e.message_file + "|" + e.short_name);
    }
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(list.invalid_line, c.invalid_line);
  }
}

// The program run by a sysop in a scratch directory, which is also drive C:.
class Cm2ZebTest : public ::testing::Test {
 protected:
  // Answers are separated by line ends. Each call is a new process, so a second run knows of the
  // first only through the files in dir_.
  ProgramResult Run(const std::string& answers) {
    return RunProgram(ProgramPath("cm2zeb"), {}, dir_.path(), answers,
                      {"ZEB_DRIVE_C=" + dir_.path()});
  }

  // GoogleTest builds a new fixture object for each test, so no test sees another's ZEB.CFG.
  TempDir dir_;
};

TEST_F(Cm2ZebTest, AppendsOneConfLinePerConference) {
  dir_.WriteFile("ZEB.CFG", "BBSID=TEST\r\n");
  dir_.WriteFile("CONFMAIL.DEF",
                 "C:\\RBBS\\USERS,C:\\RBBS\\MESSAGES\r\n"
                 "c:\\rbbs\\hamu.def, d:hamm.def  \r\n"
                 "  C:\\RBBS\\LOCALU ,C:\\RBBS\\LOCAL.MSG\n"
                 "c:\\rbbs\\progu.def,c:\\rbbs\\programm.def\r\n");
  // The names are upper-cased and found without regard to case.
  const ProgramResult result = Run(" confmail.def \nzeb.cfg\n0\n10\n0\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, std::string(kBanner) + kAllPrompts + "\nConverting... Done.\n");
  // The message file comes before the users file, the reverse of CONFMAIL.DEF. "LOCAL.MSG," is too
  // long for its column but still gets two blanks, which moves the rest of that line two places
  // right. The lines end in CR LF even where the list had a bare LF.
  EXPECT_EQ(
      dir_.ReadFile("ZEB.CFG"),
      "BBSID=TEST\r\n"
      "Conf=  0, MAIN,     C:\\RBBS\\MESSAGES,      C:\\RBBS\\USERS,           0,   10,     0\r\n"
      "Conf=  1, HAM,      D:HAMM.DEF,            C:\\RBBS\\HAMU.DEF,        0,   10,     0\r\n"
      "Conf=  2, LOCAL.MSG,  C:\\RBBS\\LOCAL.MSG,     C:\\RBBS\\LOCALU,          0,   10,     0\r\n"
      "Conf=  3, PROGRAM,  C:\\RBBS\\PROGRAMM.DEF,  C:\\RBBS\\PROGU.DEF,       0,   10,     0\r\n");
}

TEST_F(Cm2ZebTest, LevelsAreReadAsNumbers) {
  dir_.WriteFile("CONFMAIL.DEF", "USERS,MESSAGES\r\n");
  // Leading blanks are skipped and reading stops at the first character that is no digit, so "
  // 20abc" gives 20; "none" gives 0 without an error, and -5 keeps its sign.
  const ProgramResult result = Run("CONFMAIL.DEF\nZEB.CFG\n  20abc\nnone\n-5\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(
      dir_.ReadFile("ZEB.CFG"),
      "Conf=  0, MAIN,     MESSAGES,              USERS,                  20,    0,    -5\r\n");
}

TEST_F(Cm2ZebTest, EveryRunAppendsAgainOnAFreshLine) {
  // The sysop's last line has no line end: the first CONF line must not run on from it.
  dir_.WriteFile("ZEB.CFG", "BBSID=TEST");
  dir_.WriteFile("CONFMAIL.DEF", "USERS,MESSAGES\r\n");
  const std::string line =
      "Conf=  0, MAIN,     MESSAGES,              USERS,                   0,    0,     0\r\n";
  ASSERT_EQ(Run("CONFMAIL.DEF\nZEB.CFG\n0\n0\n0\n").exit_code, 0);
  EXPECT_EQ(dir_.ReadFile("ZEB.CFG"), "BBSID=TEST\r\n" + line);
  // The file now ends in CR LF, so no further line end goes in. Nothing is compared with the lines
  // already there: conference 0 simply appears twice.
  ASSERT_EQ(Run("CONFMAIL.DEF\nZEB.CFG\n0\n0\n0\n").exit_code, 0);
  EXPECT_EQ(dir_.ReadFile("ZEB.CFG"), "BBSID=TEST\r\n" + line + line);
}

TEST_F(Cm2ZebTest, EmptyListAppendsNothingAndCreatesTheConfiguration) {
  dir_.WriteFile("CONFMAIL.DEF", "");
  const ProgramResult result = Run("CONFMAIL.DEF\nZEB.CFG\n0\n10\n0\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, std::string(kBanner) + kAllPrompts + "\nConverting... Done.\n");
  // Existence needs its own check, because ReadFile gives an empty string for a missing file too.
  EXPECT_TRUE(dir_.Exists("ZEB.CFG"));
  EXPECT_EQ(dir_.ReadFile("ZEB.CFG"), "");
}

TEST_F(Cm2ZebTest, LineWithoutCommaStopsTheConversionKeepingEarlierLines) {
  dir_.WriteFile("CONFMAIL.DEF", "USERS,MESSAGES\r\n\r\nHAMU.DEF,HAMM.DEF\r\n");
  const ProgramResult result = Run("confmail.def\nZEB.CFG\n0\n10\n0\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, std::string(kBanner) + kAllPrompts +
                               "\nConverting... \nInvalid Format for CONFMAIL.DEF at Line 2.\n");
  // Conference 0 stays written although the run failed; the good third line is not converted.
  EXPECT_EQ(
      dir_.ReadFile("ZEB.CFG"),
      "Conf=  0, MAIN,     MESSAGES,              USERS,                   0,   10,     0\r\n");
}

TEST_F(Cm2ZebTest, ALineTheDoorWouldCutStopsTheRunBeforeAnythingIsWritten) {
  // The door reads 119 characters of a line; the rest would be a line of its
  // own. A directory of 40 characters gives a CONF line of 119, of 41 one of 120.
  for (const size_t directory : {40u, 41u}) {
    SCOPED_TRACE(directory);
    dir_.WriteFile("ZEB.CFG", "BBSID=TEST\r\n");
    dir_.WriteFile("CONFMAIL.DEF", "USERS,MESSAGES\r\nUSERS,C:\\RBBS\\" +
                                       std::string(directory, 'D') + "\\HAMM.DEF\r\n");
    const ProgramResult result = Run("CONFMAIL.DEF\nZEB.CFG\n0\n10\n0\n");
    if (directory == 40) {
      EXPECT_EQ(result.exit_code, 0) << result.output;
      const std::string config = dir_.ReadFile("ZEB.CFG");
      const size_t last = config.rfind("Conf=  1");
      ASSERT_NE(last, std::string::npos) << config;
      EXPECT_EQ(config.size() - last, 119u + 2);  // and CR LF
      continue;
    }
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, std::string(kBanner) + kAllPrompts +
                                 "\nConverting... \nLine 2 of CONFMAIL.DEF Gives a CONF Line of "
                                 "120 Characters; ZEB Reads at Most 119 - ZEB.CFG Was Not "
                                 "Changed.\n");
    // Conference 0's line would have fitted, yet it is missing too: the lengths are checked before
    // the first write, unlike the missing comma, which keeps earlier lines.
    EXPECT_EQ(dir_.ReadFile("ZEB.CFG"), "BBSID=TEST\r\n");
  }
}

TEST_F(Cm2ZebTest, EndsAtAnEmptyAnswerAMissingFileOrTheEndOfInput) {
  struct Case {
    std::string answers;
    std::string output_after_banner;
    int exit_code;
    bool config_exists;
  };
  const std::string list_prompt = "Enter the Name/Path for your CONFMAIL.DEF file: ";
  const std::string config_prompt = "Enter the Name/Path for your ZEB.CFG file: ";
  // An empty answer or the end of input at a name prompt is a normal exit with 0; the end of input
  // also prints a line end. ZEB.CFG is created once its name is accepted, before the levels are
  // asked, so the last row leaves it empty and exits with 1.
  const std::vector<Case> cases = {
      {"\n", list_prompt, 0, false},
      {"", list_prompt + "\n", 0, false},
      {"MISSING.DEF\n", list_prompt + "Can't Open File Specified.\n", 1, false},
      {"CONFMAIL.DEF\n\n", list_prompt + config_prompt, 0, false},
      {"CONFMAIL.DEF\n", list_prompt + config_prompt + "\n", 0, false},
      {"CONFMAIL.DEF\nNODIR\\ZEB.CFG\n",
       list_prompt + config_prompt + "Can't Open File Specified.\n", 1, false},
      // Input that ends before the last level converts nothing.
      {"CONFMAIL.DEF\nZEB.CFG\n0\n10\n", std::string(kAllPrompts) + "\n", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    // A directory for each row, or the ZEB.CFG of one row could be found by another.
    TempDir dir;
    dir.WriteFile("CONFMAIL.DEF", "USERS,MESSAGES\r\n");
    const ProgramResult result = RunProgram(ProgramPath("cm2zeb"), {}, dir.path(), c.answers);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.output, kBanner + c.output_after_banner);
    EXPECT_EQ(dir.Exists("ZEB.CFG"), c.config_exists);
    EXPECT_EQ(dir.ReadFile("ZEB.CFG"), "");
  }
}

// The door reads the converted lines: a configuration that defines no
// conference of its own gets conference 0 from them, and the door goes on
// past its configuration to the drop files.
TEST(Cm2ZebDoorTest, DoorAcceptsTheAppendedConferences) {
  // The pass without conversion is the control: it proves that the door does complain about
  // conference 0 when the CONF lines are absent.
  for (const bool convert : {true, false}) {
    SCOPED_TRACE(convert ? "converted" : "not converted");
    Board board;
    board.dir().WriteFile("rbbs/HAMU.DEF", "");
    board.dir().WriteFile("rbbs/HAMM.DEF", "");
    board.dir().WriteFile("door/ZEB.CFG",
                          "SYSTEMNAME=Test Board\nBBSID=TESTBBS\nRBBSDIR=C:\\RBBS\n"
                          "WORKDIR=C:\\WORK\nLOGFILE=C:\\DOOR\\ZEB.LOG\n");
    board.dir().WriteFile("door/CONFMAIL.DEF",
                          "C:\\RBBS\\USERS,C:\\RBBS\\MESSAGES\r\n"
                          "C:\\RBBS\\HAMU.DEF,C:\\RBBS\\HAMM.DEF\r\n");
    if (convert) {
      const ProgramResult converted =
          RunProgram(ProgramPath("cm2zeb"), {}, board.door_dir(),
                     "CONFMAIL.DEF\nZEB.CFG\n0\n10\n0\n", {board.DriveEnvironment()});
      ASSERT_EQ(converted.exit_code, 0) << converted.output;
    }
    // No drop files: the door stops at the first of them, once the
    // configuration has been accepted.
    const ProgramResult door =
        RunProgram(ProgramPath("zeb"), {"1"}, board.door_dir(), "", {board.DriveEnvironment()});
    // Both passes exit with 1, so only the output tells them apart.
    EXPECT_EQ(door.exit_code, 1);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(door.output.rfind("\xFE Reading ZEB.CFG... ", 0), 0u) << door.output;
    EXPECT_EQ(door.output.find("Error at Line"), std::string::npos) << door.output;
    if (convert) {
      EXPECT_EQ(door.output.find("Conference 0 Not Defined"), std::string::npos) << door.output;
      EXPECT_NE(door.output.find("DORINFO1.DEF"), std::string::npos) << door.output;
    } else {
      EXPECT_NE(door.output.find("Conference 0 Not Defined"), std::string::npos) << door.output;
    }
  }
}

}  // namespace
}  // namespace zeb

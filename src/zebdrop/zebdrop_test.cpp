#include "zebdrop/zebdrop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace zeb {
namespace {

using ::zeb::testing::ProgramPath;
using ::zeb::testing::ProgramResult;
using ::zeb::testing::RunProgram;
using ::zeb::testing::TempDir;

// The last line gets an end too. The CR LF default serves both for sources and for the expected
// files, which the program writes with CR LF; a case that needs an LF source passes the end
// itself.
std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// A telnet caller as Mystic, ENiGMA or Talisman describe him.
const std::vector<std::string> kTelnetDoor32 = {
    "2", "7", "38400", "Mystic BBS v1.12", "12", "John Smith", "Johnny", "50", "45", "1", "3"};

// The temporary directory goes along as the place to run in, so the relative paths in the
// arguments, such as in/SRC and rbbs, mean the files a test has put there.
ProgramResult RunZebDropProgram(const TempDir& dir, const std::vector<std::string>& args) {
  return RunProgram(ProgramPath("zebdrop"), args, dir.path());
}

// ------------------------------------------------------------ the conversion

struct ConversionCase {
  const char* label;
  std::string source;
  std::vector<std::string> options;
  std::vector<std::string> dorinfo;  // the 13 lines written
  std::string drst_line_2;
};

// Changes copies of the shared DOOR32.SYS, so one case cannot affect another. A comm type of 2
// gives COM1 with "-R", 1 gives COM1 without it and 0 gives COM0; the terminal line turns from 1
// into graphics 2, from 2 into 1, and 0 stays 0.
std::vector<ConversionCase> ConversionCases() {
  std::vector<std::string> long_name = kTelnetDoor32;
  // 100 characters is past the 79 the door reads of a line, so 79 are expected in the file.
  long_name[3] = std::string(100, 'B');
  std::vector<std::string> synchronet_stdio = kTelnetDoor32;
  synchronet_stdio[0] = "0";
  synchronet_stdio[1] = "-1";
  std::vector<std::string> avatar = kTelnetDoor32;
  // Blanks before, between and after the words must not count: the first word becomes the first
  // name, and the rest, "Ann Smith", the last name.
  avatar[5] = "  Mary  Ann Smith ";
  avatar[9] = "2";
  // Above the 16-bit limit, so 32767 minutes are expected in both files.
  avatar[8] = "99999";
  std::vector<std::string> serial = kTelnetDoor32;
  serial[0] = "1";
  serial[2] = "2400";
  serial[9] = "0";
  return {
      {"telnet door32",
       Lines(kTelnetDoor32),
       {},
       {"Mystic BBS v1.12", "SYSOP", "", "COM1", "38400 BAUD-R,N,8,1", "0", "John", "Smith", "",
        "2", "50", "45", "-1"},
       "CONNECT 38400 BPS-R,N,8,1"},
      {"door32 with LF ends, alias and options",
       Lines(kTelnetDoor32, "\n"),
       {"--alias", "--sysop=Pat Jones", "--bbs-name", "Night Owl", "--city=Springfield",
        "--speed=115200", "--connect-speed=33600", "--security=100", "--time-left=20",
        "--graphics=1"},
       {"Night Owl", "Pat", "Jones", "COM1", "115200 BAUD-R,N,8,1", "0", "Johnny", "",
        "Springfield", "1", "100", "20", "-1"},
       "CONNECT 33600 BPS-R,N,8,1"},
      {"stdio door written as comm type 0, made remote",
       Lines(synchronet_stdio),
       {"--port=com2", "--reliable=yes"},
       {"Mystic BBS v1.12", "SYSOP", "", "COM2", "38400 BAUD-R,N,8,1", "0", "John", "Smith", "",
        "2", "50", "45", "-1"},
       "CONNECT 38400 BPS-R,N,8,1"},
      {"comm type 0 is local",
       Lines(synchronet_stdio),
       {},
       {"Mystic BBS v1.12", "SYSOP", "", "COM0", "38400 BAUD,N,8,1", "0", "John", "Smith", "", "2",
        "50", "45", "-1"},
       "CONNECT 38400 BPS,N,8,1"},
      {"avatar, three-word name, minutes cut to 16 bits",
       Lines(avatar),
       {},
       {"Mystic BBS v1.12", "SYSOP", "", "COM1", "38400 BAUD-R,N,8,1", "0", "Mary", "Ann Smith", "",
        "1", "50", "32767", "-1"},
       "CONNECT 38400 BPS-R,N,8,1"},
      {"serial caller",
       Lines(serial),
       {"--caller=JANE DOE"},
       {"Mystic BBS v1.12", "SYSOP", "", "COM1", "2400 BAUD,N,8,1", "0", "JANE", "DOE", "", "0",
        "50", "45", "-1"},
       "CONNECT 2400 BPS,N,8,1"},
      {"a line longer than the door reads is cut",
       Lines(long_name),
       {"--caller=Ann Lee"},
       {std::string(79, 'B'), "SYSOP", "", "COM1", "38400 BAUD-R,N,8,1", "0", "Ann", "Lee", "", "2",
        "50", "45", "-1"},
       "CONNECT 38400 BPS-R,N,8,1"},
      {"Synchronet DORINFO: 12 lines, 1 for ANSI",
       Lines({"Vertrauen", "Digital", "Man", "COM1", "115200 BAUD,N,8,1", "0", "John", "Smith",
              "Springfield", "1", "60", "30"},
             "\n"),
       {},
       {"Vertrauen", "Digital", "Man", "COM1", "115200 BAUD,N,8,1", "0", "John", "Smith",
        "Springfield", "2", "60", "30", "-1"},
       "CONNECT 115200 BPS,N,8,1"},
      {"ENiGMA DORINFO: bare speed, 13 lines",
       Lines({"ENiGMA BBS", "Sysop", "Sysop", "COM1", "57600", "0", "John", "John", "Earth", "1",
              "30", "546", "-1"}),
       {"--caller=John Smith", "--reliable=yes", "--time-left=10"},
       {"ENiGMA BBS", "Sysop", "Sysop", "COM1", "57600 BAUD-R,N,8,1", "0", "John", "Smith", "Earth",
        "2", "30", "10", "-1"},
       "CONNECT 57600 BPS-R,N,8,1"},
      {"local DORINFO, plain text",
       Lines({"Board", "Sam", "Sysop", "COM0", "0 BAUD,N,8,1", "0", "Sam", "Sysop", "Here", "0",
              "255", "60"}),
       {"--connect-speed=9600"},
       {"Board", "Sam", "Sysop", "COM0", "0 BAUD,N,8,1", "0", "Sam", "Sysop", "Here", "0", "255",
        "60", "-1"},
       "CONNECT 9600 BPS,N,8,1"},
  };
}

TEST(ZebDropProgramTest, WritesBothDropFilesFromEachSource) {
  for (const ConversionCase& c : ConversionCases()) {
    SCOPED_TRACE(c.label);
    // Made anew in the loop, so files left by one case cannot satisfy the checks of the next.
    TempDir dir;
    dir.WriteFile("in/SOURCE.SYS", c.source);
    dir.MakeDirectory("rbbs");
    // The node is given because SOURCE.SYS as a name tells none for the DORINFO sources; it also
    // overrides the 3 in the DOOR32.SYS ones, so the names checked below fit every case.
    std::vector<std::string> args = {"--node=4", "--out-dir=rbbs", "in/SOURCE.SYS"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult result = RunZebDropProgram(dir, args);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(result.output, "");  // a launch line's output may reach the caller
    EXPECT_EQ(dir.ReadFile("rbbs/DORINFO4.DEF"), Lines(c.dorinfo));
    EXPECT_EQ(dir.ReadFile("rbbs/DRST4.DEF"), Lines({c.dorinfo[11], c.drst_line_2, "0", "0", "0"}));
    EXPECT_FALSE(dir.Exists("rbbs/DORINFO4.$$$"));
    EXPECT_FALSE(dir.Exists("rbbs/DRST4.$$$"));
  }
}

TEST(ZebDropProgramTest, TakesTheNodeFromTheSourceUnlessGiven) {
  struct Case {
    // Three states: no element means a DORINFO source, one empty string a DOOR32.SYS whose node
    // line is blank, and any other string is that node line.
    std::vector<std::string> door32_node_line;  // empty: a DORINFO source
    std::string source_name;
    std::vector<std::string> options;
    std::string written;  // the file expected in rbbs/
  };
  const std::vector<std::string> dorinfo = {
      "B", "S", "", "COM1", "2400 BAUD,N,8,1", "0", "A", "B", "", "0", "10", "10"};
  // Nodes from 10 on become letters with 10 as A, so 11 is B, 12 is C and 35 is Z. A DORINFO
  // source has no node line, so its node comes from the file's name, in either case, and --node
  // wins over both sources.
  const std::vector<Case> cases = {
      {{"3"}, "door32.sys", {}, "DORINFO3.DEF"},
      {{"12"}, "door32.sys", {}, "DORINFOC.DEF"},
      {{"35"}, "door32.sys", {}, "DORINFOZ.DEF"},
      {{"3"}, "door32.sys", {"--node=b"}, "DORINFOB.DEF"},
      {{""}, "door32.sys", {"--node=2"}, "DORINFO2.DEF"},
      {{}, "dorinfo7.def", {}, "DORINFO7.DEF"},
      {{}, "DORINFO1.DEF", {"--node=11"}, "DORINFOB.DEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written + " from " + c.source_name);
    TempDir dir;
    dir.MakeDirectory("rbbs");
    std::vector<std::string> source = dorinfo;
    if (!c.door32_node_line.empty()) {
      source = kTelnetDoor32;
      source[10] = c.door32_node_line[0];
    }
    dir.WriteFile(c.source_name, Lines(source));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--out-dir", "rbbs", c.source_name});
    const ProgramResult result = RunZebDropProgram(dir, args);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(dir.Exists("rbbs/" + c.written));
    // Drops the 7 letters of "DORINFO": "DORINFOC.DEF" leaves "C.DEF", which makes DRSTC.DEF.
    const std::string drst = "rbbs/DRST" + c.written.substr(7);
    EXPECT_TRUE(dir.Exists(drst));
  }
}

// The exit code tells where the remedy lies: 1 for the command line, 2 for the source, 3 for the
// output directory. A source without a usable node counts as 1, since --node settles it.
TEST(ZebDropProgramTest, RefusesBadInputAndWritesNothing) {
  struct Case {
    const char* label;
    std::string source;  // written as in/SRC when not empty
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  };
  std::vector<std::string> short_door32 = kTelnetDoor32;
  // Leaves 10 lines. The case also passes --from=door32, so that the count is what gets reported
  // and not an unrecognised format.
  short_door32.pop_back();
  std::vector<std::string> bad_security = kTelnetDoor32;
  bad_security[7] = "fifty";
  std::vector<std::string> bad_type = kTelnetDoor32;
  bad_type[0] = "5";
  std::vector<std::string> no_node = kTelnetDoor32;
  no_node[10] = "0";
  std::vector<std::string> no_name = kTelnetDoor32;
  no_name[5] = "   ";
  const std::string door32 = Lines(kTelnetDoor32);
  const std::string dorinfo =
      Lines({"B", "S", "", "COM1", "2400 BAUD,N,8,1", "0", "A", "B", "", "0", "10", "10"});
  const std::vector<Case> cases = {
      {"no source", "", {"--out-dir=rbbs"}, 1, "no SOURCE file given"},
      {"unknown option", door32, {"--colour=2", "in/SRC"}, 1, "unknown option --colour"},
      {"option without its value", door32, {"in/SRC", "--node"}, 1, "--node needs a value"},
      {"graphics out of range", door32, {"--graphics=3", "in/SRC"}, 1, "--graphics"},
      {"node 0", door32, {"--node=0", "in/SRC"}, 1, "--node"},
      {"bad port", door32, {"--port=LPT1", "in/SRC"}, 1, "COM0 to COM9"},
      {"time left not a number", door32, {"--time-left=lots", "in/SRC"}, 1, "--time-left"},
      {"control character in a value", door32, {"--bbs-name=A\nB", "in/SRC"}, 1, "--bbs-name"},
      {"two sources", door32, {"in/SRC", "in/SRC"}, 1, "more than one SOURCE"},
      {"missing source", "", {"in/NONE"}, 2, "cannot read in/NONE"},
      {"short DOOR32.SYS",
       Lines(short_door32),
       {"--from=door32", "in/SRC"},
       2,
       "has 10 lines, 11 are needed"},
      {"security not a number",
       Lines(bad_security),
       {"in/SRC"},
       2,
       "line 8 (security level) is not a number"},
      {"comm type 5", Lines(bad_type), {"--from=door32", "in/SRC"}, 2, "line 1 (comm type)"},
      {"neither kind", "hello\r\nworld\r\n", {"in/SRC"}, 2, "neither a DOOR32.SYS nor a DORINFO"},
      {"short DORINFO",
       Lines({"B", "S", "", "COM1", "2400"}),
       {"--from=dorinfo", "in/SRC"},
       2,
       "has 5 lines, 12 or 13 are needed"},
      {"DORINFO port line",
       Lines({"B", "S", "", "X", "2400", "0", "A", "B", "", "0", "1", "1"}),
       {"--from=dorinfo", "in/SRC"},
       2,
       "line 4 (port)"},
      {"no caller name", Lines(no_name), {"in/SRC"}, 2, "names no caller"},
      {"DOOR32.SYS node 0", Lines(no_node), {"in/SRC"}, 1, "give --node"},
      {"DORINFO under another name", dorinfo, {"in/SRC"}, 1, "give --node"},
      {"no output directory", door32, {"--out-dir=nowhere", "in/SRC"}, 3, "no directory nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.MakeDirectory("rbbs");
    if (!c.source.empty()) dir.WriteFile("in/SRC", c.source);
    // Comes before the case's own arguments, so the --out-dir=nowhere of the last case follows it
    // and takes effect.
    std::vector<std::string> args = {"--out-dir=rbbs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult result = RunZebDropProgram(dir, args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    EXPECT_NE(result.output.find("zebdrop: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    // Node 3 is the one the shared DOOR32.SYS names, so a file written in spite of an error would
    // most likely carry it.
    for (const char* node : {"3", "4", "7"}) {
      EXPECT_FALSE(dir.Exists(std::string("rbbs/DORINFO") + node + ".DEF"));
      EXPECT_FALSE(dir.Exists(std::string("rbbs/DRST") + node + ".DEF"));
    }
  }
}

TEST(ZebDropProgramTest, AnUnwritableDirectoryLeavesTheOldFilesAsTheyWere) {
  TempDir dir;
  dir.WriteFile("door32.sys", Lines(kTelnetDoor32));
  dir.WriteFile("rbbs/DORINFO3.DEF", "old\r\n");
  dir.WriteFile("rbbs/DRST3.DEF", "old\r\n");
  // A directory in the way of the temporary name makes the first write fail.
  dir.MakeDirectory("rbbs/DRST3.$$$");
  const ProgramResult result = RunZebDropProgram(dir, {"--out-dir=rbbs", "door32.sys"});
  EXPECT_EQ(result.exit_code, 3) << result.output;
  EXPECT_NE(result.output.find("cannot write DORINFO3.DEF and DRST3.DEF in rbbs"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(dir.ReadFile("rbbs/DORINFO3.DEF"), "old\r\n");
  EXPECT_EQ(dir.ReadFile("rbbs/DRST3.DEF"), "old\r\n");
  // The temporary file of the other drop file must not stay behind either.
  EXPECT_FALSE(dir.Exists("rbbs/DORINFO3.$$$"));
}

// Help needs no source: the same call without --help would end with code 1.
TEST(ZebDropProgramTest, HelpGoesToStandardOutput) {
  TempDir dir;
  const ProgramResult result = RunZebDropProgram(dir, {"--help"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, kZebDropUsageText);
}

}  // namespace
}  // namespace zeb

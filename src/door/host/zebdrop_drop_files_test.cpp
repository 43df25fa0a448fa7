// The door's drop-file readers on what the zebdrop program writes: zebdrop
// converts a BBS's own drop file, and the door reads the result as it would
// at start-up. The program is run as a process, so the door's code and the
// companion's stay apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/host/drop_files.h"
#include "tests/support/door_fixture.h"
#include "tests/support/run_program.h"

namespace zeb {
namespace {

using ::zeb::testing::DoorFixture;
using ::zeb::testing::ProgramPath;
using ::zeb::testing::ProgramResult;
using ::zeb::testing::RunProgram;

std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Lines as the door counts them: each ended by LF (CR LF too), and a last
// one without an end.
size_t LineCount(const std::string& text) {
  const size_t ended = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  return ended + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// A telnet caller as Mystic, ENiGMA or Talisman describe him.
const std::vector<std::string> kTelnetDoor32 = {
    "2", "7", "38400", "Mystic BBS v1.12", "12", "John Smith", "Johnny", "50", "45", "1", "3"};

struct ReaderCase {
  const char* label;
  std::string source_name;  // in rbbs/
  std::string source;
  std::vector<std::string> options;
  std::string name;
  bool local;
  int port;
  uint32_t link_speed;
  uint32_t connect_speed;
  bool reliable;
  int graphics;
  int security;
  int minutes;
};

TEST(ZebDropDoorTest, TheDoorsReaderAcceptsWhatZebDropWrites) {
  std::vector<std::string> local = kTelnetDoor32;
  local[0] = "0";
  local[9] = "0";
  const std::vector<ReaderCase> cases = {
      {"telnet DOOR32.SYS",
       "door32.sys",
       Lines(kTelnetDoor32),
       {"--speed=115200"},
       "JOHN SMITH",
       false,
       0,
       115200,
       115200,
       true,
       2,
       50,
       45},
      {"local DOOR32.SYS",
       "door32.sys",
       Lines(local),
       {"--sysop=Sam Sysop"},
       "JOHN SMITH",
       true,
       -1,
       38400,
       38400,
       false,
       0,
       50,
       45},
      // A BBS that wrote its own 12-line dorinfo1.def into the door's RBBSDIR:
      // the file is completed in place, and no second DORINFO1.DEF appears.
      {"12-line dorinfo1.def in place",
       "dorinfo1.def",
       Lines({"Board", "Sam", "Sysop", "COM2", "19200 BAUD,N,8,1", "0", "Mary Ann", "Smith", "Here",
              "1", "20", "90"},
             "\n"),
       {"--connect-speed=14400"},
       "MARY ANN SMITH",
       false,
       1,
       19200,
       14400,
       false,
       2,
       20,
       90},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.label);
    DoorFixture fixture('1');
    Door& door = fixture.door();
    door.config.rbbs_dir = "C:\\RBBS";
    fixture.dir().WriteFile("RBBS/" + c.source_name, c.source);
    std::vector<std::string> args = {"--node=1", "--out-dir=RBBS", "RBBS/" + c.source_name};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult result = RunProgram(ProgramPath("zebdrop"), args, fixture.dir().path());
    ASSERT_EQ(result.exit_code, 0) << result.output;

    EXPECT_EQ(fixture.ExitCodeOf([&] {
      ReadDorinfo(door);
      ReadDrst(door);
    }),
              std::nullopt)
        << fixture.screen().Text();
    const CallerInfo& caller = door.caller;
    EXPECT_EQ(caller.name, c.name);
    EXPECT_EQ(caller.local_mode, c.local);
    EXPECT_EQ(caller.port, c.port);
    EXPECT_EQ(caller.link_speed, c.link_speed);
    EXPECT_EQ(caller.connect_speed, c.connect_speed);
    EXPECT_EQ(caller.reliable, c.reliable);
    EXPECT_EQ(caller.graphics_mode, c.graphics);
    EXPECT_EQ(caller.security_level, c.security);
    EXPECT_EQ(caller.forced_logoff, ::zeb::testing::kTestNow + 60 * c.minutes);
    EXPECT_NE(fixture.screen().Text().find("DRST1.DEF... Done."), std::string::npos);
    if (c.source_name == "dorinfo1.def") {
      EXPECT_FALSE(fixture.dir().Exists("RBBS/DORINFO1.DEF"));
      EXPECT_EQ(LineCount(fixture.dir().ReadFile("RBBS/dorinfo1.def")), 13u);
    }
  }
}

}  // namespace
}  // namespace zeb

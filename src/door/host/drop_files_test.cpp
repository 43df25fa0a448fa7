/*
 * Checks the reading of the two drop files, first as plain texts and then through a door with both
 * files on its drive. Dorinfo() builds a complete 13-line file in which a test changes only the
 * lines it is about. The door tests run ReadDorinfo and then ReadDrst, and that order matters: the
 * first replaces door.caller as a whole, with the port speed as connect speed, and the second puts
 * the real connect speed over it.
 */
#include "door/host/drop_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/door_fixture.h"

namespace zeb {
namespace {

using testing::DoorFixture;

// Override i replaces line i, counted from 0, and the list may be shorter than the file. An empty
// string keeps the default, so a line that is really empty is written "<empty>".
std::string Dorinfo(const std::vector<std::string>& overrides = {}) {
  std::vector<std::string> lines = {"My BBS", "Jim",  "Sysop",    "COM1", "2400 BAUD,N,8,1",
                                    "0",      "John", "Smith",    "Town", "2",
                                    "50",     "45",   "last line"};
  for (size_t i = 0; i < overrides.size() && i < lines.size(); ++i) {
    if (!overrides[i].empty()) lines[i] = overrides[i] == "<empty>" ? "" : overrides[i];
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class DropFilesTest : public ::testing::Test {
 protected:
  DropFilesTest() {
    f_.dir().MakeDirectory("rbbs");
    // Set by hand because no configuration is loaded here; both drop file names are built from it.
    f_.door().config.rbbs_dir = "C:\\RBBS";
    // Two colours are filled so that the tests can see them copied in graphics mode 2 and emptied
    // in other modes.
    f_.door().config.smart_colours[1] = "\x1b[1;33m";
    f_.door().config.smart_colours[5] = "\x1b[5m";
  }
  std::optional<int> Read(const std::string& dorinfo, const std::string& drst) {
    f_.dir().WriteFile("rbbs/DORINFO1.DEF", dorinfo);
    // Written in lower case while the door asks for DRST1.DEF, so this also needs a lookup that
    // ignores case.
    f_.dir().WriteFile("rbbs/drst1.def", drst);
    // Both reads share one ExitCodeOf: when ReadDorinfo ends the door, ReadDrst is not reached.
    return f_.ExitCodeOf([&] {
      ReadDorinfo(f_.door());
      ReadDrst(f_.door());
    });
  }
  const CallerInfo& caller() { return f_.door().caller; }

  DoorFixture f_;
};

// Its 9600 differs from the 2400 in Dorinfo(), so a test can tell which file a speed came from.
const std::string kDrst = "45\r\nCONNECT 9600 BPS,N,8,1\r\n3\r\n4\r\n5\r\n";

TEST_F(DropFilesTest, ReadsTheCallerAndEndsTheProgressLine) {
  ASSERT_EQ(Read(Dorinfo(), kDrst), std::nullopt) << f_.screen().Text();
  // Each file name starts with four backspaces, which take back the "... " of the step before.
  EXPECT_EQ(f_.screen().Text(),
            "\b\b\b\b, C:\\RBBS\\DORINFO1.DEF... \b\b\b\b, C:\\RBBS\\DRST1.DEF... Done.\n");
  EXPECT_EQ(caller().name, "JOHN SMITH");
  EXPECT_EQ(caller().sysop_name, "JIM SYSOP");
  // Ports count from 0: the fourth character of COM1 is '1', and '1' - '1' is 0.
  EXPECT_EQ(caller().port, 0);
  EXPECT_FALSE(caller().local_mode);
  EXPECT_EQ(caller().link_speed, 2400u);
  EXPECT_FALSE(caller().reliable);
  EXPECT_EQ(caller().connect_speed, 9600u);
  EXPECT_EQ(caller().graphics_mode, 2);
  EXPECT_EQ(caller().security_level, 50);
  // The 45 minutes of the file are turned into seconds and added to the fixture's clock.
  EXPECT_EQ(caller().forced_logoff, testing::kTestNow + 45 * 60);
  EXPECT_EQ(f_.door().colour_strings[1], "\x1b[1;33m");
  EXPECT_EQ(f_.door().colour_strings[5], "\x1b[5m");
}

TEST(DorinfoTextTest, Lines) {
  struct Case {
    std::vector<std::string> overrides;
    std::function<void(const DorinfoFile&)> check;
  };
  // COM0 means local mode and gives port '0' - '1' = -1. 115200 shows that speeds are not cut to
  // 16 bits. Name parts are trimmed before they are joined and again afterwards, so an empty last
  // name leaves no blank behind "CHER". Two names of 30 letters make 61 characters with the blank;
  // cut to 39, that leaves 30, the blank and 8.
  const std::vector<Case> cases = {
      {{"", "", "", "COM0"},
       [](const DorinfoFile& d) {
         EXPECT_TRUE(d.caller.local_mode);
         EXPECT_EQ(d.caller.port, -1);
       }},
      {{"", "", "", "COM2"}, [](const DorinfoFile& d) { EXPECT_EQ(d.caller.port, 1); }},
      {{"", "", "", "", "38400 BAUD-R,N,8,1"},
       [](const DorinfoFile& d) {
         EXPECT_EQ(d.caller.link_speed, 38400u);
         // Without a DRST file the connect speed is just a copy of the port speed.
         EXPECT_EQ(d.caller.connect_speed, 38400u);
         EXPECT_TRUE(d.caller.reliable);
       }},
      {{"", "", "", "", "115200 BAUD,N,8,1"},
       [](const DorinfoFile& d) { EXPECT_EQ(d.caller.link_speed, 115200u); }},
      {{"", "", "", "", "", "", "Cher", "<empty>"},
       [](const DorinfoFile& d) { EXPECT_EQ(d.caller.name, "CHER"); }},
      {{"", "SYSOP", "<empty>"},
       [](const DorinfoFile& d) { EXPECT_EQ(d.caller.sysop_name, "SYSOP"); }},
      {{"", "", "", "", "", "", "  mary ", " o'neil  "},
       [](const DorinfoFile& d) { EXPECT_EQ(d.caller.name, "MARY O'NEIL"); }},
      {{"", "", "", "", "", "", std::string(30, 'a'), std::string(30, 'b')},
       [](const DorinfoFile& d) {
         EXPECT_EQ(d.caller.name, std::string(30, 'A') + " " + std::string(8, 'B'));
       }},
      {{"", "", "", "", "", "", "", "", "", "", "-7", "0"},
       [](const DorinfoFile& d) {
         EXPECT_EQ(d.caller.security_level, -7);
         EXPECT_EQ(d.minutes_left, 0);
       }},
      // Minutes beyond any call are cut, never overflowing the logoff moment.
      {{"", "", "", "", "", "", "", "", "", "", "", std::string(25, '9')},
       [](const DorinfoFile& d) { EXPECT_EQ(d.minutes_left, int64_t{2147483647}); }},
      {{"", "", "", "", "", "", "", "", "", "", "", "-" + std::string(25, '9')},
       [](const DorinfoFile& d) { EXPECT_EQ(d.minutes_left, -int64_t{2147483647}); }},
  };
  for (const Case& c : cases) {
    const std::optional<DorinfoFile> read = ReadDorinfoText(Dorinfo(c.overrides));
    // The check below dereferences the result, so a missing one has to end the test here.
    ASSERT_TRUE(read.has_value());
    c.check(*read);
  }
}

TEST_F(DropFilesTest, ColourStringsAreEmptiedUnlessGraphicsModeIsTwo) {
  ASSERT_EQ(Read(Dorinfo({"", "", "", "", "", "", "", "", "", "1"}), kDrst), std::nullopt);
  for (const std::string& colour : f_.door().colour_strings) EXPECT_EQ(colour, "");
  // The configured colours are emptied as well as the door's own, so that no colour code can reach
  // the caller from either place.
  for (const std::string& colour : f_.door().config.smart_colours) EXPECT_EQ(colour, "");
}

TEST(DrstTextTest, ConnectSpeed) {
  struct Case {
    std::string line2;
    uint32_t speed;
  };
  // Blanks between number and keyword are skipped. The number is read from one character before
  // its digits, so in "X,9600 BPS," reading starts at the comma and gives 0. Keywords are tried in
  // a fixed order, not by their place in the line: "BPS," comes before "BAUD,", hence 9600 and not
  // 1200.
  const std::vector<Case> cases = {
      {"CONNECT 9600 BPS,N,8,1", 9600},
      {"CONNECT 9600 BPS-R,N,8,1", 9600},
      {"CONNECT 14400   BAUD,N,8,1", 14400},
      {"CONNECT 2400 BAUD-R,N,8,1", 2400},
      {"X,9600 BPS,N,8,1", 0},
      {"1200 BAUD, then 9600 BPS,", 9600},
      {"9600 BPS,N,8,1", 9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line2);
    const std::variant<uint32_t, DrstError> read =
        ReadDrstText("1\r\n" + c.line2 + "\r\n3\r\n4\r\n5\r\n");
    ASSERT_TRUE(std::holds_alternative<uint32_t>(read));
    EXPECT_EQ(std::get<uint32_t>(read), c.speed);
  }
}

TEST(DropFilesTextTest, ShortAndMalformedFiles) {
  std::string twelve = Dorinfo();
  // Cutting at the last line's text leaves twelve complete lines, each with its line end.
  twelve.resize(twelve.rfind("last line"));
  EXPECT_FALSE(ReadDorinfoText(twelve).has_value());
  // An empty line is a line.
  EXPECT_TRUE(ReadDorinfoText(twelve + "\r\n").has_value());
  EXPECT_EQ(ReadDrstText("1\r\n2\r\n3\r\n4\r\n"),
            (std::variant<uint32_t, DrstError>(DrstError::kShort)));
  EXPECT_EQ(ReadDrstText("1\r\nCONNECT 9600\r\n3\r\n4\r\n5\r\n"),
            (std::variant<uint32_t, DrstError>(DrstError::kInvalidFormat)));
}

TEST_F(DropFilesTest, Failures) {
  std::string twelve = Dorinfo();
  twelve.resize(twelve.rfind("last line"));
  EXPECT_EQ(Read(twelve, kDrst), 1);
  // DRST1.DEF does not appear, as the door ended at the first file. Take also empties the screen
  // for the next case.
  EXPECT_EQ(f_.screen().Take(),
            "\b\b\b\b, C:\\RBBS\\DORINFO1.DEF... \n\xFE Error Reading "
            "C:\\RBBS\\DORINFO1.DEF - ZEB Aborted.\n");
  EXPECT_EQ(Read(Dorinfo(), "1\r\n2\r\n3\r\n4\r\n"), 1);
  EXPECT_EQ(f_.screen().Take(),
            "\b\b\b\b, C:\\RBBS\\DORINFO1.DEF... \b\b\b\b, C:\\RBBS\\DRST1.DEF... \n\xFE Error "
            "Reading C:\\RBBS\\DRST1.DEF - ZEB Aborted.\n");
  EXPECT_EQ(Read(Dorinfo(), "1\r\nCONNECT 9600\r\n3\r\n4\r\n5\r\n"), 1);
  EXPECT_EQ(f_.screen().Take(),
            "\b\b\b\b, C:\\RBBS\\DORINFO1.DEF... \b\b\b\b, C:\\RBBS\\DRST1.DEF... \n\xFE Invalid "
            "Format for C:\\RBBS\\DRST1.DEF - ZEB Aborted.\n");
}

TEST(DropFilesMissingTest, AMissingFileEndsThroughTheOrderedExit) {
  DoorFixture f('B');
  f.dir().MakeDirectory("rbbs");
  f.door().config.rbbs_dir = "C:\\RBBS";
  EXPECT_EQ(f.ExitCodeOf([&] { ReadDorinfo(f.door()); }), 1);
  // No backspaces and no progress text come first, because the file is opened before its name is
  // written.
  EXPECT_EQ(f.screen().Text(),
            "\n\xFE Error Opening File C:\\RBBS\\DORINFOB.DEF - ZEB Aborted.\n"
            "  Linux path tried: " +
                f.dir().path() + "/rbbs/DORINFOB.DEF (ZEB_DRIVE_C=" + f.dir().path() + ").\n");
}

}  // namespace
}  // namespace zeb

#include "door/host/drop_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/door_fixture.h"

namespace zeb {
namespace {

using testing::DoorFixture;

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
    f_.door().config.rbbs_dir = "C:\\RBBS";
    f_.door().config.smart_colours[1] = "\x1b[1;33m";
    f_.door().config.smart_colours[5] = "\x1b[5m";
  }
  std::optional<int> Read(const std::string& dorinfo, const std::string& drst) {
    f_.dir().WriteFile("rbbs/DORINFO1.DEF", dorinfo);
    f_.dir().WriteFile("rbbs/drst1.def", drst);
    return f_.ExitCodeOf([&] {
      ReadDorinfo(f_.door());
      ReadDrst(f_.door());
    });
  }
  const CallerInfo& caller() { return f_.door().caller; }

  DoorFixture f_;
};

const std::string kDrst = "45\r\nCONNECT 9600 BPS,N,8,1\r\n3\r\n4\r\n5\r\n";

TEST_F(DropFilesTest, ReadsTheCallerAndEndsTheProgressLine) {
  ASSERT_EQ(Read(Dorinfo(), kDrst), std::nullopt) << f_.screen().Text();
  EXPECT_EQ(f_.screen().Text(),
            "\b\b\b\b, C:\\RBBS\\DORINFO1.DEF... \b\b\b\b, C:\\RBBS\\DRST1.DEF... Done.\n");
  EXPECT_EQ(caller().name, "JOHN SMITH");
  EXPECT_EQ(caller().sysop_name, "JIM SYSOP");
  EXPECT_EQ(caller().port, 0);
  EXPECT_FALSE(caller().local_mode);
  EXPECT_EQ(caller().link_speed, 2400u);
  EXPECT_FALSE(caller().reliable);
  EXPECT_EQ(caller().connect_speed, 9600u);
  EXPECT_EQ(caller().graphics_mode, 2);
  EXPECT_EQ(caller().security_level, 50);
  EXPECT_EQ(caller().forced_logoff, testing::kTestNow + 45 * 60);
  EXPECT_EQ(f_.door().colour_strings[1], "\x1b[1;33m");
  EXPECT_EQ(f_.door().colour_strings[5], "\x1b[5m");
}

TEST_F(DropFilesTest, DorinfoLines) {
  struct Case {
    std::vector<std::string> overrides;
    std::function<void(const CallerInfo&)> check;
  };
  const std::vector<Case> cases = {
      {{"", "", "", "COM0"},
       [](const CallerInfo& c) {
         EXPECT_TRUE(c.local_mode);
         EXPECT_EQ(c.port, -1);
       }},
      {{"", "", "", "COM2"}, [](const CallerInfo& c) { EXPECT_EQ(c.port, 1); }},
      {{"", "", "", "", "38400 BAUD-R,N,8,1"},
       [](const CallerInfo& c) {
         EXPECT_EQ(c.link_speed, 38400u);
         EXPECT_TRUE(c.reliable);
       }},
      {{"", "", "", "", "115200 BAUD,N,8,1"},
       [](const CallerInfo& c) { EXPECT_EQ(c.link_speed, 115200u); }},
      {{"", "", "", "", "", "", "Cher", "<empty>"},
       [](const CallerInfo& c) { EXPECT_EQ(c.name, "CHER"); }},
      {{"", "SYSOP", "<empty>"}, [](const CallerInfo& c) { EXPECT_EQ(c.sysop_name, "SYSOP"); }},
      {{"", "", "", "", "", "", "  mary ", " o'neil  "},
       [](const CallerInfo& c) { EXPECT_EQ(c.name, "MARY O'NEIL"); }},
      {{"", "", "", "", "", "", std::string(30, 'a'), std::string(30, 'b')},
       [](const CallerInfo& c) {
         EXPECT_EQ(c.name, std::string(30, 'A') + " " + std::string(8, 'B'));
       }},
      {{"", "", "", "", "", "", "", "", "", "", "-7", "0"},
       [](const CallerInfo& c) {
         EXPECT_EQ(c.security_level, -7);
         EXPECT_EQ(c.forced_logoff, testing::kTestNow);
       }},
      // Minutes beyond any call are cut, never overflowing the logoff moment.
      {{"", "", "", "", "", "", "", "", "", "", "", std::string(25, '9')},
       [](const CallerInfo& c) {
         EXPECT_EQ(c.forced_logoff, testing::kTestNow + 60 * int64_t{2147483647});
       }},
      {{"", "", "", "", "", "", "", "", "", "", "", "-" + std::string(25, '9')},
       [](const CallerInfo& c) {
         EXPECT_EQ(c.forced_logoff, testing::kTestNow - 60 * int64_t{2147483647});
       }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Read(Dorinfo(c.overrides), kDrst), std::nullopt) << f_.screen().Text();
    c.check(caller());
  }
}

TEST_F(DropFilesTest, ColourStringsAreEmptiedUnlessGraphicsModeIsTwo) {
  ASSERT_EQ(Read(Dorinfo({"", "", "", "", "", "", "", "", "", "1"}), kDrst), std::nullopt);
  for (const std::string& colour : f_.door().colour_strings) EXPECT_EQ(colour, "");
  for (const std::string& colour : f_.door().config.smart_colours) EXPECT_EQ(colour, "");
}

TEST_F(DropFilesTest, DrstConnectSpeed) {
  struct Case {
    std::string line2;
    uint32_t speed;
  };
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
    ASSERT_EQ(Read(Dorinfo(), "1\r\n" + c.line2 + "\r\n3\r\n4\r\n5\r\n"), std::nullopt);
    EXPECT_EQ(caller().connect_speed, c.speed);
  }
}

TEST_F(DropFilesTest, Failures) {
  std::string twelve = Dorinfo();
  twelve.resize(twelve.rfind("last line"));
  EXPECT_EQ(Read(twelve, kDrst), 1);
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
  EXPECT_EQ(f.screen().Text(), "\n\xFE Error Opening File C:\\RBBS\\DORINFOB.DEF - ZEB Aborted.\n"
                               "  Linux path tried: " +
                                   f.dir().path() + "/rbbs/DORINFOB.DEF (ZEB_DRIVE_C=" +
                                   f.dir().path() + ").\n");
}

}  // namespace
}  // namespace zeb

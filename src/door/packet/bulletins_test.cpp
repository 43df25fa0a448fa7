/*
 * Runs the bulletin collection against real files in a temporary directory and checks what reaches
 * the screen, the log and the work directory. The fixture's constructor sets a last-on date, and
 * the tests then set the bulletin source, write files with chosen dates and call CollectBulletins
 * through Collect. DOS paths in the configuration, such as C:\BBS\BULLET, reach files written
 * under BBS/. The list parser is also tested by itself, and the last test runs BuildPacket as a
 * whole.
 */
#include "door/packet/bulletins.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <string>
#include <vector>

#include "door/packet/packet.h"
#include "door/run/door.h"
#include "shared/text.h"
#include "tests/support/prompt_fixture.h"

namespace zeb {
namespace {

using testing::PromptFixture;

// Sets a file's modification time to noon (local time) of a day.
void SetDate(const std::string& path, int year, int month, int day) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  // A negative value lets mktime work out whether daylight saving time applies on that day.
  tm.tm_isdst = -1;
  const std::time_t when = std::mktime(&tm);
  const utimbuf times{when, when};
  // A failed ASSERT leaves only this function; the calling test runs on with the file's date
  // unset.
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// Gives the tests a door with the bulletin check on and a last-on date of December 10, 2026.
// bull_fck is left to the tests, since it chooses between a count and a list file.
class BulletinsTest : public ::testing::Test {
 protected:
  BulletinsTest() {
    f_.dir().MakeDirectory("WORK/1");
    door().config.work_dir = "C:\\WORK\\1";
    door().config.bull_prefix = "C:\\BBS\\BULLET";
    door().prefs.bulletins = 1;
    door().last_on_date = "12-10-26";
  }

  Door& door() { return f_.door(); }

  // A bulletin file under BBS/, dated as given.
  void Bulletin(const std::string& name, const std::string& text, int year, int month, int day) {
    // Write first and date second: writing the file would set its modification time to now.
    f_.dir().WriteFile("BBS/" + name, text);
    SetDate(f_.dir().Path("BBS/" + name), year, month, day);
  }

  // Runs one collection and returns the screen text since the last Take. An empty optional from
  // ExitCodeOf means that the call returned instead of ending the door.
  std::string Collect() {
    EXPECT_EQ(f_.ExitCodeOf([&] { CollectBulletins(door()); }), std::nullopt);
    return f_.screen().Take();
  }

  std::string Work(const std::string& name) { return f_.dir().ReadFile("WORK/1/" + name); }
  bool InWork(const std::string& name) { return f_.dir().Exists("WORK/1/" + name); }

  PromptFixture f_;
};

TEST_F(BulletinsTest, CountedBulletinsAreNumberedInTheOrderFoundInBothFormats) {
  door().config.bull_fck = "3";
  // BULLET2 is a day too old, so BULLET3 is the second file copied and becomes BLT-0.2: output
  // numbers follow the copies, not the source names.
  Bulletin("BULLET1", "first\n", 2026, 12, 15);
  Bulletin("BULLET2", "old\n", 2026, 12, 9);
  Bulletin("BULLET3", "third {C0\n", 2026, 12, 10);  // on the last-on date itself
  std::string screen = Collect();
  EXPECT_NE(screen.find("Looking for New Bulletins  \b\b... 2 New Bulletins Found.\r\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(Work("BLT-0.1"), "first\n");
  EXPECT_EQ(Work("BLT-0.2").substr(0, 6), "third ");  // macros expanded by the copy
  EXPECT_FALSE(InWork("BLT-0.3"));
  EXPECT_NE(f_.Log().find("    2 New Bulletins Bundled."), std::string::npos);

  // The copy counter is local to CollectBulletins, so this second run over the same files starts
  // again at 1.
  door().prefs.output_format = 1;
  Collect();
  EXPECT_EQ(Work("BULLET1.TXT"), "first\n");
  EXPECT_TRUE(InWork("BULLET2.TXT"));
  EXPECT_FALSE(InWork("BULLET3.TXT"));
}

TEST_F(BulletinsTest, NothingFoundOrNothingAsked) {
  Bulletin("BULLET1", "first\n", 2026, 12, 15);
  // "0" begins with a digit and is read as a count. The loop runs zero times, but the heading has
  // already been printed.
  door().config.bull_fck = "0";
  EXPECT_EQ(Collect(), "Looking for New Bulletins  \b\b... None Found.\r\n");
  EXPECT_FALSE(InWork("BLT-0.1"));

  // Either setting makes CollectBulletins return before its first Print, hence the empty screen.
  door().config.bull_fck = "1";
  door().prefs.bulletins = 0;
  EXPECT_EQ(Collect(), "");
  door().prefs.bulletins = 1;
  door().config.bull_fck = "";
  EXPECT_EQ(Collect(), "");
  EXPECT_FALSE(InWork("BLT-0.1"));
}

// A mistyped count ends at the largest DOS integer instead of keeping the
// packet build looking for ever.
TEST_F(BulletinsTest, RunawayCountIsCutAtTheLargestDosInteger) {
  Bulletin("BULLET1", "first\n", 2026, 12, 15);
  Bulletin("BULLET32767", "last\n", 2026, 12, 15);
  // Just as new as the other two, so only the cap on the count keeps it out.
  Bulletin("BULLET32768", "beyond\n", 2026, 12, 15);
  // Twenty digits, more than a 64-bit integer can hold; the count must still come out as 32767.
  door().config.bull_fck = "99999999999999999999";
  const std::string screen = Collect();
  EXPECT_NE(screen.find("... 2 New Bulletins Found.\r\n"), std::string::npos) << screen;
  EXPECT_EQ(Work("BLT-0.2"), "last\n");
  EXPECT_FALSE(InWork("BLT-0.3"));
}

TEST(BulletinListTest, FieldsAreTrimmedAndCutAtTheirFirstBlank) {
  using Names = std::vector<std::string>;
  // The empty line yields an empty name, which is kept. " 2 The News" is trimmed first and then
  // cut, leaving "2"; cutting first would leave nothing.
  EXPECT_EQ(ReadBulletinList("1\r\n 2 The News\r\n\r\nA,B\r\n\"C,D\"\r\n"),
            (Names{"1", "2", "", "A", "B", "C,D"}));
  // A lone CR ends no field; the blank still cuts the name.
  EXPECT_EQ(ReadBulletinList("\tX \t Y\rZ,W"), (Names{"X", "W"}));
  // No bytes give no names at all, unlike an empty line, which gives one empty name.
  EXPECT_EQ(ReadBulletinList(""), Names{});
}

TEST_F(BulletinsTest, ListFileFieldsAreTrimmedAndCutAtTheirFirstBlank) {
  // Line 1 names "1", line 2 "2" with a title, line 3 the prefix alone, line
  // 4 two names in two fields and a quoted field holding a comma.
  f_.dir().WriteFile("BBS/BULLS.LST", "1\r\n 2 The News\r\n\r\nA,B\r\n\"C,D\"\r\n");
  // The first character is not a digit, so the value is taken as the path of a list file.
  door().config.bull_fck = "C:\\BBS\\BULLS.LST";
  Bulletin("BULLET1", "one\n", 2026, 12, 11);
  Bulletin("BULLET2", "two\n", 2026, 12, 11);
  // Matched by the empty name from the list's third line: the prefix with nothing after it.
  Bulletin("BULLET", "bare\n", 2026, 12, 11);
  Bulletin("BULLETB", "b\n", 2026, 12, 11);
  Bulletin("BULLETC,D", "cd\n", 2026, 12, 11);
  std::string screen = Collect();
  EXPECT_NE(screen.find("... 5 New Bulletins Found."), std::string::npos) << screen;
  EXPECT_EQ(Work("BLT-0.1"), "one\n");
  EXPECT_EQ(Work("BLT-0.2"), "two\n");
  EXPECT_EQ(Work("BLT-0.3"), "bare\n");
  EXPECT_EQ(Work("BLT-0.4"), "b\n");
  EXPECT_EQ(Work("BLT-0.5"), "cd\n");
}

TEST_F(BulletinsTest, GraphicsVariantIsLookedForFirst) {
  door().config.bull_fck = "1";
  door().caller.graphics_mode = 1;
  // Both files are new, yet one number may yield only one copy, so the count stays at 1 and the G
  // file's text is the one expected.
  Bulletin("BULLET1", "plain\n", 2026, 12, 15);
  Bulletin("BULLET1G", "ansi\n", 2026, 12, 15);
  EXPECT_NE(Collect().find("... 1 New Bulletin Found."), std::string::npos);
  EXPECT_EQ(Work("BLT-0.1"), "ansi\n");
}

TEST_F(BulletinsTest, MissingListFileEndsTheDoorAndOverlongPathsArePassedOver) {
  door().config.bull_fck = "1";
  // "C:\BBS\" is 7 characters, so the prefix alone is 79, exactly the limit, and the one-digit
  // number takes it over.
  door().config.bull_prefix = "C:\\BBS\\" + std::string(72, 'L');  // with "1": 80 characters
  EXPECT_EQ(Collect(), "Looking for New Bulletins  \b\b... None Found.\r\n");

  // A missing bulletin is skipped, but a list file that can't be opened ends the door with exit
  // code 1.
  door().config.bull_fck = "C:\\BBS\\NOLIST.LST";
  EXPECT_EQ(f_.ExitCodeOf([&] { CollectBulletins(door()); }), 1);
}

// The whole build: with both checks on, the packet carries exactly the new
// bulletins and the new-files list, in the QWK and the Text format.
TEST_F(BulletinsTest, PacketCarriesTheNewBulletinsAndTheNewFilesList) {
  DoorConfig& config = door().config;
  config.bbs_id = "TESTBBS";
  config.to_user_file = "TO_USER.$$1";
  // The Unix command true succeeds without doing anything, so no real archiver is needed and the
  // checks can read the work files directly.
  config.archivers[1].pack_command = "true";
  config.bull_fck = "2";
  config.fms_dir = "@C:\\BBS\\DIRS.LST";
  f_.dir().WriteFile("BBS/DIRS.LST", "C:\\BBS\\FILES.DIR\r\n");
  door().prefs.archiver = 1;
  door().prefs.new_files = 1;
  door().new_files_date = "12-10-26";
  door().caller.sysop_name = "JIM BOSS";
  door().caller.security_level = 10;
  Bulletin("BULLET1", "old\n", 2026, 12, 1);
  Bulletin("BULLET2", "new\n", 2026, 12, 12);
  // Only NEW.ZIP is dated after new_files_date; the indented line below it continues its entry and
  // must come along.
  f_.dir().WriteFile("BBS/FILES.DIR",
                     "OLD.ZIP   11-30-26 old\r\nNEW.ZIP   12-11-26 new\r\n more about it\r\n");
  const std::string list = "NEW.ZIP   12-11-26 new\r\n more about it\r\n";
  for (const bool text_format : {false, true}) {
    door().prefs.output_format = text_format ? 1 : 0;
    // Typed ahead, because BuildPacket runs to its end within the next call and finds its answer
    // waiting.
    f_.Type("y\r");
    EXPECT_EQ(f_.ExitCodeOf([&] { BuildPacket(door()); }), std::nullopt);
    const std::string screen = f_.screen().Take();
    // (the progress spinner turns between the texts)
    EXPECT_NE(screen.find("\b\b... 1 New File Found.\r\nLooking for New Bulletins  "),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("\b\b... 1 New Bulletin Found.\r\n"), std::string::npos) << screen;
    EXPECT_EQ(Work(text_format ? "NEWFILES.TXT" : "NEWFILES.DAT"), list);
    // BULLET1 is too old, so BULLET2 goes out as number 1 in both formats.
    EXPECT_EQ(Work(text_format ? "BULLET1.TXT" : "BLT-0.1"), "new\n");
    // Nothing of the other format's build is left beside it.
    EXPECT_FALSE(InWork(text_format ? "NEWFILES.DAT" : "NEWFILES.TXT"));
    EXPECT_FALSE(InWork(text_format ? "BLT-0.1" : "BULLET1.TXT"));
    EXPECT_FALSE(InWork(text_format ? "BULLET2.TXT" : "BLT-0.2"));
  }
}

}  // namespace
}  // namespace zeb

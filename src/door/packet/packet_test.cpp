/*
 * Drives packet builds against a door set up in a scratch directory and checks what they leave
 * there: the control, message and text files, the screen, the log and the door's own state. The
 * shared fixture uses an archiver command that succeeds without writing a packet, so the unpacked
 * files stay in the work directory to be read back. A test defines conferences, changes settings
 * or preferences, then runs a build with its answers typed ahead. Several tests build more than
 * once on the same door, so they also show whether anything of one build leaks into the next. The
 * date comparison and the macro-expanding copy are checked on their own at the end.
 */
#include "door/packet/packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/packet/export.h"
#include "door/run/door.h"
#include "door/run/output.h"
#include "door/transfer/command.h"
#include "shared/text.h"
#include "tests/support/prompt_fixture.h"
#include "tests/support/rbbs_files.h"

namespace zeb {
namespace {

using testing::FixtureMessage;
using testing::MessageFileBuilder;
using testing::PromptFixture;

// Holds one door for the whole test; conferences, preferences and work files carry over from one
// build to the next unless the test clears them.
class PacketTest : public ::testing::Test {
 protected:
  PacketTest() {
    f_.dir().MakeDirectory("WORK/1");
    f_.dir().MakeDirectory("TEXT");
    DoorConfig& config = door().config;
    config.bbs_city = "SPRINGFIELD, IL";
    config.bbs_phone = "555-1234";
    config.bbs_id = "TESTBBS";
    config.work_dir = "C:\\WORK\\1";
    config.to_user_file = "TO_USER.$$1";
    // Produces no packet: the archive error path.
    config.archivers[1].pack_command = "true";
    door().prefs.archiver = 1;
    door().caller.sysop_name = "JIM BOSS";
    // The levels in the tests are chosen around this 10: 11, 20 and 50 are out of the caller's
    // reach.
    door().caller.security_level = 10;
  }

  Door& door() { return f_.door(); }

  // A conference the caller belongs to; with messages when `count` > 0.
  ConferenceEntry& Conference(int number, const std::string& name, int count = 0) {
    // The entry is returned by reference so that a test can change levels, membership or pointers
    // after the defaults are set here.
    ConferenceEntry& entry = door().conferences.Define(number);
    entry.name = name;
    // A record number other than 0 makes the caller a member; tests set it back to 0 for a
    // conference he has not joined.
    entry.caller_record = 1;
    if (count > 0) {
      MessageFileBuilder builder;
      for (int i = 1; i <= count; ++i) {
        FixtureMessage m;
        m.number = i;
        builder.Add(m);
      }
      // The door sees a DOS path while the test writes the same file below the fixture's
      // directory: C:\BBS\CONF1M.DEF is BBS/CONF1M.DEF there.
      entry.message_file = Format("C:\\BBS\\CONF%iM.DEF", number);
      f_.dir().WriteFile(Format("BBS/CONF%iM.DEF", number), builder.Bytes());
      // Without messages the selection is left alone, so a test that needs such a conference
      // selected must do it itself.
      door().prefs.selections[number] = kSelectAll;
    }
    return entry;
  }

  // Runs a build on the keys typed ahead; the screen it showed.
  std::string Build(const std::string& keys = "") {
    // The keys have to be waiting before the build starts, because the build runs to its end
    // inside the next statement.
    f_.Type(keys);
    // No exit code means that the build returned to its caller instead of ending the door, which
    // holds for a failed archive too.
    EXPECT_EQ(f_.ExitCodeOf([&] { BuildPacket(door()); }), std::nullopt);
    // Gives only the output since the previous build; the message limit cases depend on that when
    // they check that a text is absent.
    return f_.screen().Take();
  }

  std::string Work(const std::string& name) { return f_.dir().ReadFile("WORK/1/" + name); }
  bool InWork(const std::string& name) { return f_.dir().Exists("WORK/1/" + name); }

  PromptFixture f_;
};

// Conferences without messages make the packet empty, so the typed y is needed to have it built
// all the same. Stale files are planted first to show which of them a build removes.
TEST_F(PacketTest, ControlFilesLineByLineAndAFreshStartForEveryBuild) {
  // Twelve conferences the caller may read, one above his level and one he
  // may neither join nor belongs to.
  for (int number = 0; number <= 13; ++number) Conference(number, Format("CONF%i", number));
  // Read level 50 against the caller's 10 keeps conference 5 out of CONTROL.DAT even though he is
  // a member.
  door().conferences.Find(5)->read_level = 50;
  door().conferences.Find(9)->caller_record = 0;
  // Conference 9 needs both changes: a member would still be listed whatever the join level, and a
  // non-member who may join would be too.
  door().conferences.Find(9)->join_level = 20;
  f_.dir().WriteFile("TEXT/WELCOME", "Hello {FN!\r\n");
  f_.dir().WriteFile("TEXT/EPILOG", "Bye.\r\n");
  f_.dir().WriteFile("TEXT/NEWS", "News.\r\n");
  door().config.welcome_file = "C:\\TEXT\\WELCOME";
  door().config.news_file = "C:\\TEXT\\NEWS";
  door().config.exit_file = "C:\\TEXT\\EPILOG";
  door().prefs.news = 0;  // the news check is off: no NEWS
  // What an earlier build of the call left; the reply packet stays.
  for (const char* stale : {"MESSAGES.DAT", "PERSONAL.NDX", "007.NDX", "BLT-0.1", "BULLET3.TXT",
                            "NEWFILES.DAT", "TESTBBS.QWK", "NEWS", "HEADERS.DAT", "TESTBBS.REP"}) {
    f_.dir().WriteFile(std::string("WORK/1/") + stale, "old");
  }
  // Set beforehand so that the check at the end proves the failed build cleared it.
  door().auto_logoff_pending = true;

  const std::string shown = Build("y\r");

  EXPECT_EQ(Work("DOOR.ID"),
            "DOOR = ZEB\r\nVERSION = v1.11\r\nSYSTEM = RBBS-PC v17.3x\r\nCONTROLNAME = ZEB\r\n"
            "CONTROLTYPE = ADD\r\nCONTROLTYPE = DROP\r\nCONTROLTYPE = RESET\r\n");
  std::string conferences;
  for (int number = 0; number <= 13; ++number) {
    if (number != 5 && number != 9) conferences += Format("%i\r\nCONF%i\r\n", number, number);
  }
  // Of 14 conferences 2 are left out, and the count line holds the remaining 12 less one, padded
  // to three characters: "11 ". The empty line between WELCOME and EPILOG is the place of the news
  // file, which is off here.
  EXPECT_EQ(Work("CONTROL.DAT"),
            "Test Board\r\nSPRINGFIELD, IL\r\n555-1234\r\nJIM BOSS,Sysop\r\n00000,TESTBBS\r\n"
            "12-20-2026,15:30:00\r\nJOHN SMITH\r\n\r\n0\r\n0\r\n11 \r\n" +
                conferences + "WELCOME\r\n\r\nEPILOG\r\n");
  // The expected text comes from the same macro expansion the copy uses, so the test does not
  // depend on how the name is written out.
  std::string hello = "Hello {FN!\r\n";
  ExpandMacros(door(), hello);
  EXPECT_EQ(Work("WELCOME"), hello);
  EXPECT_EQ(Work("EPILOG"), "Bye.\r\n");
  // The 21 characters of the producer text and 107 spaces fill exactly one 128-byte block, with no
  // message after it.
  EXPECT_EQ(Work("MESSAGES.DAT"), std::string(kProducedBy) + std::string(107, ' '));
  for (const char* stale : {"PERSONAL.NDX", "007.NDX", "BLT-0.1", "BULLET3.TXT", "NEWFILES.DAT",
                            "TESTBBS.QWK", "NEWS", "HEADERS.DAT"}) {
    EXPECT_FALSE(InWork(stale)) << stale;
  }
  EXPECT_EQ(Work("TESTBBS.REP"), "old");

  EXPECT_NE(shown.find("No Messages Bundled."), std::string::npos);
  // The four backspaces take the cursor back over "... " so that the next file's name continues
  // the same line.
  EXPECT_NE(shown.find("Copying Welcome File... \b\b\b\b, Epilog File... Done.\r\n"),
            std::string::npos);
  EXPECT_NE(shown.find("\r\nCreating Archive, Please Wait... "), std::string::npos);
  EXPECT_NE(shown.find("Error Creating Archive.\r\n\r\n"), std::string::npos);
  EXPECT_NE(f_.Log().find("! Error Creating Archive with Command 'true'."), std::string::npos);
  EXPECT_FALSE(door().auto_logoff_pending);
}

// The first letter tells the selection: a for selected, p when only mail to the caller is taken,
// none when not selected. X or R follows for a conference he may or may not write in.
TEST_F(PacketTest, ToReaderExtFlagsEveryConferenceOfControlDat) {
  Conference(0, "MAIN", 1);  // selected, all mail
  Conference(1, "MINE", 1);  // only the mail to the caller
  door().prefs.selections[1] = kSelectSince | kSelectTo;
  Conference(2, "BOTH", 1);  // to or from him: not "personal only"
  door().prefs.selections[2] = kSelectTo | kSelectFrom;
  Conference(3, "DROPPED");  // a member, not selected
  Conference(4, "READONLY", 1).write_level = 20;
  ConferenceEntry& join = Conference(5, "JOINABLE");
  join.caller_record = 0;  // not a member, may join and write
  ConferenceEntry& look = Conference(6, "LOOKONLY");
  look.caller_record = 0;  // may join, never write
  look.write_level = 11;
  Conference(7, "HIDDEN").read_level = 50;  // not in CONTROL.DAT, not here
  door().prefs.selections[7] = kSelectAll;
  // A left-over file must be replaced and not appended to; otherwise AREA 99 would still head the
  // result.
  f_.dir().WriteFile("WORK/1/TOREADER.EXT", "AREA 99 a\r\n");

  Build("y\r");
  EXPECT_EQ(Work("TOREADER.EXT"),
            "AREA 0 aX\r\nAREA 1 pX\r\nAREA 2 aX\r\nAREA 3 X\r\nAREA 4 aR\r\nAREA 5 X\r\n"
            "AREA 6 R\r\n");
  // Conferences 0 to 6 are seven, so the count line is 6. Conference 7 is selected but above his
  // read level and appears in neither file.
  EXPECT_NE(Work("CONTROL.DAT").find("\r\n6  \r\n0\r\nMAIN\r\n"), std::string::npos);
}

// The count is normally the number of conferences less one, which would be -1 here; it must be
// held at 0. The three empty lines of the text files then follow directly.
TEST_F(PacketTest, NoAvailableConferenceGivesACountOfZero) {
  Conference(0, "MAIN").read_level = 50;
  Build("y\r");
  const std::string control = Work("CONTROL.DAT");
  EXPECT_NE(control.find("\r\n0\r\n0\r\n0  \r\n\r\n\r\n\r\n"), std::string::npos) << control;
  // The last 16 bytes are compared as well, to show that no conference lines or other text come
  // after the three empty names.
  EXPECT_EQ(control.substr(control.size() - 16), "\r\n0\r\n0  \r\n\r\n\r\n\r\n");
}

// A limit of 65535 stands for unlimited. With a total of 10, MAIN gives its 8 messages and SECOND
// the 2 that are left; with 5 per conference both give 5 and the total is never reached.
TEST_F(PacketTest, MessageLimits) {
  struct Case {
    uint16_t per_conference;
    uint16_t total;
    std::vector<std::string> shown;  // in this order
    bool size_reached;
  };
  const std::vector<Case> cases = {
      {65535, 65535, {"  8 Messages Exported.", "  8 Messages Exported."}, false},
      {65535,
       10,
       {"Maximum Conf Messages : Unlimited\r\nMaximum Total Messages: 10\r\n\r\n",
        "  8 Messages Exported.", "  2 Messages Exported.", "\r\nPacket Maximum Size Reached.\r\n"},
       true},
      {5,
       65535,
       {"Maximum Conf Messages : 5\r\nMaximum Total Messages: Unlimited\r\n",
        "  5 Messages Exported.", "  5 Messages Exported."},
       false},
      {65535, 0, {"\r\nPacket Maximum Size Reached.\r\n", "No Messages Bundled."}, true},
  };
  for (const Case& c : cases) {
    // Starts each case with fresh entries, so no pointer set by the previous build affects the
    // counts.
    door().conferences.Clear();
    Conference(0, "MAIN", 8);
    Conference(1, "SECOND", 8);
    Conference(2, "THIRD");
    door().config.max_msgs_conf = c.per_conference;
    door().config.max_msgs_tot = c.total;
    // Enter answers the question of an empty packet with N.
    const std::string shown = Build(c.total == 0 ? "\r" : "");
    // The search goes on behind the last match, so the parts must come in order and two equal
    // parts need two separate occurrences.
    size_t at = 0;
    for (const std::string& part : c.shown) {
      at = shown.find(part, at);
      ASSERT_NE(at, std::string::npos) << c.per_conference << "/" << c.total << ": " << part << "\n"
                                       << shown;
      at += part.size();
    }
    // The two limit lines are shown as soon as either limit is set.
    EXPECT_EQ(shown.find("Maximum Conf") != std::string::npos,
              c.per_conference != 65535 || c.total != 65535);
    EXPECT_EQ(shown.find("Packet Maximum Size Reached") != std::string::npos, c.size_reached);
    // Only the total of 0 leaves the packet empty, and the N given there stops the build before
    // the archiver.
    EXPECT_EQ(shown.find("Creating Archive") != std::string::npos, c.total != 0);
  }
  EXPECT_NE(f_.Log().find("  No Messages Bundled.  Transfer Skipped."), std::string::npos);
}

// `packed up to` becomes the last read after a delivered packet: a conference
// the limit stopped the build before must hold its last read, whatever an
// earlier build of the call left in it.
TEST_F(PacketTest, ConferencesTheLimitStoppedBeforeHoldTheirLastRead) {
  {
    SCOPED_TRACE("first build of the call");
    Conference(0, "MAIN", 8);
    Conference(1, "SECOND", 8).last_read = 5;
    Conference(2, "THIRD", 8).last_read = 4;
    door().config.max_msgs_tot = 3;
    const std::string shown = Build();
    ASSERT_NE(shown.find("\r\nPacket Maximum Size Reached.\r\n"), std::string::npos) << shown;
    // MAIN alone uses up the limit of 3 with its messages 1 to 3; the other two are never reached
    // and must show 5 and 4, not 0.
    EXPECT_EQ(door().conferences.Find(0)->packed_up_to, 3);
    EXPECT_EQ(door().conferences.Find(1)->packed_up_to, 5);
    EXPECT_EQ(door().conferences.Find(2)->packed_up_to, 4);
  }
  {
    SCOPED_TRACE("a build after one that was not delivered");
    door().conferences.Clear();
    Conference(0, "MAIN", 8);
    Conference(1, "SECOND", 8);
    // Eight is exactly one conference's mail, so whichever selected conference comes first fills
    // the packet.
    door().config.max_msgs_tot = 8;
    door().prefs.selections[0] = 0;
    Build();  // the archiver makes no packet: nothing is delivered
    // Makes sure the stale value exists; without it the final check for 0 would prove nothing.
    ASSERT_EQ(door().conferences.Find(1)->packed_up_to, 8);
    door().prefs.selections[0] = kSelectAll;
    const std::string shown = Build();
    ASSERT_NE(shown.find("\r\nPacket Maximum Size Reached.\r\n"), std::string::npos) << shown;
    EXPECT_EQ(door().conferences.Find(0)->packed_up_to, 8);
    // The second build stops at MAIN. Had the 8 of the first build stayed here, delivering this
    // packet would mark eight messages read that it does not contain.
    EXPECT_EQ(door().conferences.Find(1)->packed_up_to, 0);
  }
}

// Records converted from the older preferences file hold 0x0101 for text;
// the O command toggles the low byte only.
TEST_F(PacketTest, TheLowByteOfTheOutputFormatDecidesEverywhere) {
  // Two messages keep the packet from being empty, so the builds ask nothing and need no keys.
  Conference(0, "MAIN", 2);
  door().prefs.archiver = 1;
  struct Case {
    uint16_t output_format;
    bool text;
  };
  // Text and QWK alternate, so each build must also remove the message file that the build before
  // it left in the other format.
  const Case cases[] = {{0x0101, true}, {0x0100, false}, {0x0001, true}, {0x0000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("output format %#06x", c.output_format));
    door().prefs.output_format = c.output_format;
    Build();
    EXPECT_EQ(InWork("MESSAGES.TXT"), c.text);
    EXPECT_EQ(InWork("MESSAGES.DAT"), !c.text);
    EXPECT_EQ(InWork("000.NDX"), !c.text);
    EXPECT_EQ(InWork("CONTROL.DAT"), !c.text);
    // The extension passed in counts for QWK only; a text packet takes the archiver's own, here
    // ZIP.
    EXPECT_EQ(PacketPath(door(), "QWK"),
              c.text ? "C:\\WORK\\1\\TESTBBS.ZIP" : "C:\\WORK\\1\\TESTBBS.QWK");
    std::string shown = "{OF";
    ExpandMacros(door(), shown);
    // "QWK " is padded to the width of "Text".
    EXPECT_EQ(shown, c.text ? "Text" : "QWK ");
  }
}

// Each file contains its own name, so the copied WELCOME tells which variant was picked: C for
// graphics mode 2, G for 1, the plain file for 0.
TEST_F(PacketTest, WelcomeVariantByFormatAndGraphicsMode) {
  for (const char* variant : {"WELCOMEC.TXT", "WELCOMEG.TXT", "WELCOME.TXT"}) {
    f_.dir().WriteFile(std::string("TEXT/") + variant, variant);
  }
  f_.dir().WriteFile("TEXT/WELCOME8.TXT", "eight");
  // Planted to be found by a build that adds the letter to an eight-character name; the expected
  // copy is still "eight".
  f_.dir().WriteFile("TEXT/WELCOME8G.TXT", "variant");
  struct Case {
    bool text_format;
    int graphics;
    const char* configured;
    const char* copied;
  };
  const Case cases[] = {
      {false, 2, "C:\\TEXT\\WELCOME.TXT", "WELCOMEC.TXT"},
      {false, 1, "C:\\TEXT\\WELCOME.TXT", "WELCOMEG.TXT"},
      {false, 0, "C:\\TEXT\\WELCOME.TXT", "WELCOME.TXT"},
      // The text format never uses the colour variant.
      {true, 2, "C:\\TEXT\\WELCOME.TXT", "WELCOMEG.TXT"},
      {true, 0, "C:\\TEXT\\WELCOME.TXT", "WELCOME.TXT"},
      // A base name of eight characters has no variants.
      {false, 2, "C:\\TEXT\\WELCOME8.TXT", "eight"},
  };
  Conference(0, "MAIN");
  for (const Case& c : cases) {
    door().prefs.output_format = c.text_format ? 1 : 0;
    door().caller.graphics_mode = c.graphics;
    door().config.welcome_file = c.configured;
    Build("y\r");
    EXPECT_EQ(Work("WELCOME"), c.copied) << c.configured << " " << c.graphics;
    // The text format treats mode 2 like mode 1 while it picks the file, and that must not outlast
    // the build.
    EXPECT_EQ(door().caller.graphics_mode, c.graphics) << "restored";
    EXPECT_EQ(InWork("CONTROL.DAT"), !c.text_format);
  }
}

TEST(IsDatedSinceTest, TwoDigitYearsAcrossTheCentury) {
  struct Case {
    platform::FileStamp stamp;
    const char* reference;
    bool since;
  };
  // The rows with 99, 80 and 79 test the century: "12-31-99" is 1999, so the first day of 2000 is
  // later, while "01-01-79" is 2079, so a file of 1985 is earlier. The row of 5 January 2026
  // against "12-31-25" fails if month and day are compared before the year.
  const Case cases[] = {
      {{2026, 12, 1}, "12-01-26", true},   {{2026, 12, 1}, "12-02-26", false},
      {{2026, 12, 1}, "11-30-26", true},   {{2026, 1, 5}, "12-31-25", true},
      {{2025, 12, 31}, "01-01-26", false}, {{1999, 12, 31}, "01-01-00", false},
      {{2000, 1, 1}, "12-31-99", true},    {{2026, 1, 1}, "12-31-80", true},
      {{1985, 6, 1}, "01-01-79", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDatedSince(c.stamp, c.reference), c.since)
        << c.stamp.year << "-" << c.stamp.month << "-" << c.stamp.day << " vs " << c.reference;
  }
}

TEST(CopyTextFileTest, MacrosStayWholeAcrossChunks) {
  PromptFixture f;
  std::string macro = "{FN";
  ExpandMacros(f.door(), macro);
  // If the macro expanded to itself, a copy that missed it would pass all the checks below.
  ASSERT_NE(macro, "{FN");
  // The macro starts at the chunk's last byte, at its second-last, and
  // right after the chunk.
  for (const size_t lead : {size_t{4095}, size_t{4094}, size_t{4096}, size_t{4093}}) {
    // With a lead of 4093 the macro fills the last three bytes of the 4,096-byte chunk and must
    // not be held back or doubled. The 5,000 bytes behind it force further chunks, so text lost at
    // a boundary shows up.
    const std::string source = std::string(lead, 'x') + "{FN end\r\n" + std::string(5000, 'y');
    f.dir().WriteFile("SOURCE.TXT", source);
    CopyTextFile(f.door(), "COPY.TXT", "SOURCE.TXT");
    EXPECT_EQ(f.dir().ReadFile("COPY.TXT"),
              std::string(lead, 'x') + macro + " end\r\n" + std::string(5000, 'y'))
        << lead;
  }
  // A NUL byte ends its chunk's text.
  f.dir().WriteFile("SOURCE.TXT", std::string("ab\0cd", 5));
  // The explicit length of 5 in the source keeps the NUL and "cd" in the file; the copy then has
  // to stop after "ab".
  CopyTextFile(f.door(), "COPY.TXT", "SOURCE.TXT");
  EXPECT_EQ(f.dir().ReadFile("COPY.TXT"), "ab");
}

}  // namespace
}  // namespace zeb

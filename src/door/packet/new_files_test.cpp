/*
 * Checks the new-files scan at two levels: PlainLineIsNew, ReadFmsHeader and ReadFmsLine are
 * called directly with single lines, while ScanNewFiles runs whole against directory files written
 * into a test directory. The builders at the top make fixed-length directory lines and, apart from
 * them, the lines expected in the list, so that a test compares the written file byte for byte. A
 * fixture sets the caller's date, level and paths; each test then writes its directory, scans, and
 * looks at the screen text, the list and sometimes the log. Settings changed within a test stay in
 * force for its later scans.
 */
#include "door/packet/new_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/run/door.h"
#include "shared/text.h"
#include "tests/support/prompt_fixture.h"

namespace zeb {
namespace {

using testing::PromptFixture;

// FMS lines of 58 characters and CR LF; the last three are the security field.
constexpr size_t kBody = 55;

// Makes one directory line of 55 + 3 + 2 = 60 bytes. `security` must be exactly three characters,
// since nothing here pads it; another length would shift every line after it in a file of
// fixed-length lines.
std::string Fms(std::string text, const std::string& security = "   ") {
  // Pads a short text and cuts a long one, so a description past column 55 cannot run into the
  // security field.
  text.resize(kBody, ' ');
  return text + security + "\r\n";
}

// The format fixes the columns: name at offset 0, size right-aligned up to offset 20, date at 23
// to 30, description from 32. Tests that count columns, such as the colour layout, depend on these
// offsets.
std::string Entry(const std::string& name, const std::string& date, const std::string& about,
                  const std::string& security = "   ") {
  return Fms(Format("%-12s %8s  %s %s", name.c_str(), "1234", date.c_str(), about.c_str()),
             security);
}

// The entry line as written to the list (without its security field).
std::string Listed(const std::string& name, const std::string& date, const std::string& about) {
  // The format must stay the same as in Entry, or the expected lines no longer match the
  // directory's.
  std::string text = Format("%-12s %8s  %s %s", name.c_str(), "1234", date.c_str(), about.c_str());
  // The blanks up to column 55 are part of the expected line: only the security field is dropped,
  // trailing blanks are not trimmed.
  text.resize(kBody, ' ');
  return text + "\r\n";
}

// A line as written to the list: cut before its security field.
std::string Written(std::string text) {
  text.resize(kBody, ' ');
  return text + "\r\n";
}

// Supplies the leading blank that marks a description line, so the text is passed without it:
// Continued("about A") matches Fms(" about A").
std::string Continued(const std::string& text) { return Written(" " + text); }

// The default caller has level 20 and looks for files from 12-10-26 on, in the QWK format. Dates
// and levels in the tests are chosen around these two values.
class NewFilesTest : public ::testing::Test {
 protected:
  NewFilesTest() {
    f_.dir().MakeDirectory("WORK/1");
    door().config.work_dir = "C:\\WORK\\1";
    door().config.fms_dir = "C:\\BBS\\DIR.FMS";
    door().prefs.new_files = 1;
    door().new_files_date = "12-10-26";
    door().caller.security_level = 20;
  }

  Door& door() { return f_.door(); }

  // Runs one scan that must return without ending the door, and hands back what it printed. Tests
  // that expect the door to end call ExitCodeOf themselves.
  std::string Scan() {
    EXPECT_EQ(f_.ExitCodeOf([&] { ScanNewFiles(door()); }), std::nullopt);
    return f_.screen().Take();
  }

  std::string List() { return f_.dir().ReadFile("WORK/1/NEWFILES.DAT"); }
  bool HasList() { return f_.dir().Exists("WORK/1/NEWFILES.DAT"); }

  PromptFixture f_;
};

// Oldest at the bottom but for an old entry between: a sorted backward scan
// stops there.
std::string SortedDirectory(const std::string& header) {
  // Read from the bottom, this gives C, a comment that changes nothing, B, the description line,
  // A, and then OLD, dated before 12-10-26. EARLY and the heading above OLD are reached only when
  // the scan does not stop there, which is what tells the sorted and NOSORT cases apart.
  return Fms(header) + Fms("* Uploads of last year") + Entry("EARLY.ZIP", "12-20-26", "misfiled") +
         Entry("OLD.ZIP", "12-01-26", "old") + Entry("A.ZIP", "12-11-26", "first") +
         Fms(" about A") + Entry("B.ZIP", "12-12-26", "second") + Fms("\\ a comment") +
         Entry("C.ZIP", "12-13-26", "third");
}

TEST_F(NewFilesTest, HeaderOptionsDecideDirectionAndEnd) {
  // Lines are listed in the order they are read, so "about A" comes before A here: a backward scan
  // meets the description line first.
  const std::string backward = Listed("C.ZIP", "12-13-26", "third") +
                               Listed("B.ZIP", "12-12-26", "second") + Continued("about A") +
                               Listed("A.ZIP", "12-11-26", "first");
  struct Case {
    const char* header;
    std::string expected;
    const char* screen;
  };
  const Case cases[] = {
      {"\\FMS", backward, "\b\b... 3 New Files Found.\r\n"},
      // DESKTOP is not the word TOP.
      {"\\FMS DESKTOP files", backward, "\b\b... 3 New Files Found.\r\n"},
      {"\\FMS NOSORT",
       backward + Listed("EARLY.ZIP", "12-20-26", "misfiled") + Written("* Uploads of last year"),
       "\b\b... 4 New Files Found.\r\n"},
  };
  for (const Case& c : cases) {
    f_.dir().WriteFile("BBS/DIR.FMS", SortedDirectory(c.header));
    const std::string screen = Scan();
    EXPECT_EQ(screen, std::string("Looking for New Files  ") + c.screen) << c.header;
    EXPECT_EQ(List(), c.expected) << c.header;
  }
  // The log shows the last case, NOSORT: C, B, A and EARLY make 4, and the heading is written but
  // not counted.
  EXPECT_NE(f_.Log().find("    4 New Files Bundled."), std::string::npos);

  // Newest at the top: every line is looked at, forward.
  f_.dir().WriteFile("BBS/DIR.FMS", Fms("\\FMS TOP") + Entry("C.ZIP", "12-13-26", "third") +
                                        Entry("A.ZIP", "12-11-26", "first") + Fms(" about A") +
                                        Entry("OLD.ZIP", "12-01-26", "old") + Fms(" about old") +
                                        Entry("LATE.ZIP", "01-02-27", "next year"));
  // OLD is skipped together with its description line, and the scan still reaches LATE. Its
  // 01-02-27 is newer than 12-10-26 because the year is compared before month and day.
  Scan();
  EXPECT_EQ(List(), Listed("C.ZIP", "12-13-26", "third") + Listed("A.ZIP", "12-11-26", "first") +
                        Continued("about A") + Listed("LATE.ZIP", "01-02-27", "next year"));
}

TEST(NewFilesLinesTest, PlainLineDates) {
  struct Case {
    const char* line;
    const char* since;
    bool is_new;
  };
  // A blank-padded month counts like a zero-padded one: " 3/05/91" equals 03-05-91. The separator
  // must stand at offset 2 or later, so "12/01/26" at the line's start passes and "2/01/26", with
  // its slash at offset 1, does not. "12/0" has a slash in range but no whole date after it.
  const Case cases[] = {
      {"GAME.ZIP   1234   3/05/91 A game", "03-05-91", true},
      {"GAME.ZIP   1234   3/05/91 A game", "03-06-91", false},
      {"LATE.ZIP   1234  01-01-27 Next year", "12-31-26", true},
      {"OLD.ZIP    1234  12-15-79 Year 79 is 2079", "12-31-26", true},
      {"OLD.ZIP    1234  12-15-80 Year 80 is 1980", "01-01-81", false},
      {"12/01/26 a date at the very start", "01-01-26", true},
      {"2/01/26 one digit before the slash", "01-01-26", false},
      {"SHORT.ZIP 12/0", "01-01-26", false},
      {"NODATE.ZIP 1234  a file without a date", "01-01-80", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlainLineIsNew(c.line, c.since), c.is_new) << c.line << " " << c.since;
  }
}

TEST(NewFilesLinesTest, FmsHeaderAndLines) {
  // Lower-case input shows that header words are matched in any case; the chain name comes back
  // upper-cased and without the blanks inside the brackets.
  const FmsHeader header = ReadFmsHeader(Fms("\\fms top ch( c:\\bbs\\next.fms )"));
  EXPECT_TRUE(header.fms);
  EXPECT_TRUE(header.top);
  EXPECT_EQ(header.chain, "C:\\BBS\\NEXT.FMS");
  // Without "\FMS" the other words have no effect, and the fields keep their defaults.
  const FmsHeader plain = ReadFmsHeader(Fms("Files TOP NOSORT CH(X)"));
  EXPECT_FALSE(plain.fms);
  EXPECT_FALSE(plain.top);
  EXPECT_TRUE(plain.sorted);
  EXPECT_EQ(plain.chain, std::nullopt);
  EXPECT_FALSE(ReadFmsHeader(Fms("\\FMS NOSORT")).sorted);

  const FmsReader reader{"12-10-26", 20, std::nullopt};
  struct Case {
    std::string line;
    bool stop_at_old;
    FmsLineKind kind;
  };
  // The same old entry is skipped or stops the scan depending only on `stop_at_old`. At level 20,
  // " 50" is too high, and "***" is refused because the reader has no sysop level. The last line
  // carries a new date, but at offset 11 instead of 23.
  const std::vector<Case> cases = {
      {"\\ comment", false, FmsLineKind::kIgnored},
      {"ab\r\n", false, FmsLineKind::kIgnored},
      {Fms(" more about it"), false, FmsLineKind::kContinuation},
      {Fms("* Heading"), false, FmsLineKind::kHeading},
      {Entry("NEW.ZIP", "12-11-26", "new"), false, FmsLineKind::kEntry},
      {Entry("OLD.ZIP", "12-01-26", "old"), false, FmsLineKind::kSkipped},
      {Entry("OLD.ZIP", "12-01-26", "old"), true, FmsLineKind::kStop},
      {Entry("HIGH.ZIP", "12-11-26", "level 50", " 50"), false, FmsLineKind::kSkipped},
      {Entry("SYSOP.ZIP", "12-11-26", "sysop", "***"), false, FmsLineKind::kSkipped},
      {"SHORT.ZIP  12-11-26   \r\n", false, FmsLineKind::kSkipped},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadFmsLine(c.line, c.stop_at_old, reader).kind, c.kind) << c.line;
  }
  // The text to write leaves out the security field and the line end.
  EXPECT_EQ(ReadFmsLine(Entry("NEW.ZIP", "12-11-26", "new", " 10"), false, reader).text + "\r\n",
            Listed("NEW.ZIP", "12-11-26", "new"));
}

TEST_F(NewFilesTest, SecurityFieldsAndLevelEntries) {
  door().config.sysop_sec = 100;
  // A level entry starts with "=" and carries its level, here 20, between date and description.
  // Its security field is blank, so only that number can hide it from the level 10 caller.
  std::string level_entry =
      Fms(Format("=%-12s%8s  %s  %i %s", "EQ.ZIP", "1234", "12-15-26", 20, "for level 20"));
  f_.dir().WriteFile("BBS/DIR.FMS",
                     Fms("\\FMS NOSORT") + Entry("SYSOP.ZIP", "12-15-26", "sysop only", "***") +
                         Entry("FIFTY.ZIP", "12-15-26", "level 50", " 50") + level_entry +
                         Entry("ALL.ZIP", "12-15-26", "for all", "xyz"));
  struct Case {
    int level;
    std::vector<std::string> listed;
  };
  // The "xyz" field is no number and restricts nobody, so ALL.ZIP is listed even at level 10.
  const Case cases[] = {
      {10, {"ALL.ZIP"}},
      {20, {"ALL.ZIP", "EQ.ZIP"}},
      {50, {"ALL.ZIP", "EQ.ZIP", "FIFTY.ZIP"}},
      {100, {"ALL.ZIP", "EQ.ZIP", "FIFTY.ZIP", "SYSOP.ZIP"}},
  };
  for (const Case& c : cases) {
    door().caller.security_level = static_cast<int16_t>(c.level);
    Scan();
    // The added line end lets the search below find a name at the start of any line, the first
    // included; it is taken off the count again afterwards.
    const std::string list = "\r\n" + List();
    size_t lines = 0;
    for (char ch : list) lines += ch == '\n';
    --lines;
    EXPECT_EQ(lines, c.listed.size()) << c.level << "\n" << list;
    for (const std::string& name : c.listed) {
      EXPECT_NE(list.find("\r\n" + name + " "), std::string::npos) << c.level << " " << name;
    }
    if (c.level >= 20) {
      // The level is taken out and the name moved over the "=".
      EXPECT_NE(list.find("\r\nEQ.ZIP           1234  12-15-26  for level 20       \r\n"),
                std::string::npos)
          << list;
    }
  }
  // Without SYSOPSEC nobody sees a "***" entry.
  door().config.sysop_sec.reset();
  // The level is still 100 from the last case, so the entry disappears because of the missing
  // setting, not the level.
  Scan();
  EXPECT_EQ(List().find("SYSOP.ZIP"), std::string::npos);
}

TEST_F(NewFilesTest, ColourLayoutForQwkCallersInGraphicsModeTwo) {
  door().colour_strings = {"<0>", "<1>", "<2>", "<3>", "<4>", "<5>"};
  door().caller.graphics_mode = 2;
  f_.dir().WriteFile("BBS/DIR.FMS", Fms("\\FMS TOP") + Fms("*Heading") +
                                        Entry("A.ZIP", "12-11-26", "first") + Fms(" more"));
  Scan();
  // The description starts at column 32 and "first" takes 5, leaving 55 - 32 - 5 = 18 blanks. The
  // colour strings do not count towards the 55.
  std::string tail(kBody - 32 - 5, ' ');
  EXPECT_EQ(List(),
            Format("<0>*Heading%s\r\n<1>A.ZIP        <2>    1234 <3> 12-11-26 <4>first%s\r\n"
                   "<4> more%s\r\n",
                   std::string(kBody - 8, ' ').c_str(), tail.c_str(),
                   std::string(kBody - 5, ' ').c_str()));

  // The Text format has no colours.
  door().prefs.output_format = 1;
  // The graphics mode is still 2, so it is the output format alone that turns the colours off.
  Scan();
  EXPECT_EQ(f_.dir().ReadFile("WORK/1/NEWFILES.TXT"),
            Written("*Heading") + Listed("A.ZIP", "12-11-26", "first") + Continued("more"));
}

TEST_F(NewFilesTest, OnlyHeadingsOrNothingNewLeavesNoList) {
  f_.dir().WriteFile("BBS/DIR.FMS", Fms("\\FMS NOSORT") + Fms("*Heading") +
                                        Entry("OLD.ZIP", "12-01-26", "old") + Fms("*Another"));
  // NOSORT makes the scan pass the old entry and meet both headings. Headings do not count as new
  // files, so the list is still removed.
  EXPECT_EQ(Scan(), "Looking for New Files  \b\b... None Found.\r\n");
  EXPECT_FALSE(HasList());

  // A header line below 50 bytes is not read.
  f_.dir().WriteFile("BBS/DIR.FMS", "\\FMS\r\n" + Entry("NEW.ZIP", "12-15-26", "new"));
  EXPECT_EQ(Scan(), "Looking for New Files  \b\b... None Found.\r\n");
  EXPECT_FALSE(HasList());

  // A line that ends in a run of line ends holds no entry: it is passed
  // over and the scan goes on.
  f_.dir().WriteFile("BBS/DIR.FMS", Fms("\\FMS") + Entry("NEW.ZIP", "12-15-26", "new") + "X.ZIP" +
                                        std::string(53, '\r') + "\r\n" + "=Y.ZIP" +
                                        std::string(52, '\n') + "\r\n");
  // Both odd lines are 60 bytes long (5 + 53 + 2 and 6 + 52 + 2), which keeps NEW.ZIP on a line
  // boundary. They stand at the bottom, so the backward scan must get past them first.
  EXPECT_EQ(Scan(), "Looking for New Files  \b\b... 1 New File Found.\r\n");
  EXPECT_EQ(List(), Listed("NEW.ZIP", "12-15-26", "new"));

  door().prefs.new_files = 0;
  EXPECT_EQ(Scan(), "");
}

// With the header each file has 301 lines of 60 bytes, 18,060 in all, so the buffer has to be
// refilled more than once. The numbered names make a line lost, repeated or misplaced at a refill
// show up in the comparison.
TEST_F(NewFilesTest, WindowRefillsInBothDirections) {
  // More lines than the general buffer holds at once (8,193 / 60 = 136).
  std::string lines;
  std::string backward;
  std::string forward;
  for (int i = 0; i < 300; ++i) {
    const std::string name = Format("F%03i.ZIP", i);
    lines += Entry(name, "12-15-26", "new");
    forward += Listed(name, "12-15-26", "new");
    backward = Listed(name, "12-15-26", "new") + backward;
  }
  f_.dir().WriteFile("BBS/DIR.FMS", Fms("\\FMS") + lines);
  EXPECT_NE(Scan().find("300 New Files Found."), std::string::npos);
  EXPECT_EQ(List(), backward);
  f_.dir().WriteFile("BBS/DIR.FMS", Fms("\\FMS TOP") + lines);
  Scan();
  EXPECT_EQ(List(), forward);
}

// The two directories name each other, the second in lower case. Each must be read once: going
// round again would list ONE.ZIP twice or not end at all.
TEST_F(NewFilesTest, ChainsAreFollowedAndALoopEnds) {
  f_.dir().WriteFile("BBS/DIR.FMS",
                     Fms("\\FMS CH(C:\\BBS\\TWO.FMS)") + Entry("ONE.ZIP", "12-15-26", "one"));
  f_.dir().WriteFile("BBS/TWO.FMS",
                     Fms("\\FMS CH(c:\\bbs\\dir.fms)") + Entry("TWO.ZIP", "12-15-26", "two"));
  EXPECT_NE(Scan().find("2 New Files Found."), std::string::npos);
  EXPECT_EQ(List(), Listed("ONE.ZIP", "12-15-26", "one") + Listed("TWO.ZIP", "12-15-26", "two"));
}

TEST_F(NewFilesTest, PlainDirectoryDates) {
  door().config.fms_dir = "@C:\\BBS\\DIRS.LST";
  // The first name has blanks around it and is in lower case, yet must be found. The second does
  // not exist: a directory missing from a list file gives a warning, and the scan goes on.
  f_.dir().WriteFile("BBS/DIRS.LST", "  c:\\bbs\\plain.dir  \r\nC:\\BBS\\MISSING.DIR\r\n");
  struct Case {
    const char* line;
    const char* since;
    bool listed;
  };
  const Case cases[] = {
      {"GAME.ZIP   1234   3/05/91 A game", "03-04-91", true},
      {"GAME.ZIP   1234   3/05/91 A game", "03-06-91", false},
      {"GAME.ZIP   1234   3/05/91 A game", "03-05-91", true},
      {"NEW.ZIP    1234  12-15-26 New this year", "03-06-91", true},
      {"OLD.ZIP    1234  12-15-90 Old", "01-01-26", false},
      {"LATE.ZIP   1234  01-01-27 Next year", "12-31-26", true},
      // The "/" is the separator though it lies too far to the right.
      {"NEW.ZIP    1234  12-15-26 This file is new and/or improved", "03-06-91", false},
      {"NODATE.ZIP 1234  a file without a date", "03-06-91", false},
  };
  for (const Case& c : cases) {
    // The second line has no date of its own and follows the entry above it: it is listed with a
    // new one and left out with an old one.
    f_.dir().WriteFile("BBS/PLAIN.DIR", std::string(c.line) + "\r\n and more\r\n");
    door().new_files_date = c.since;
    const std::string screen = Scan();
    EXPECT_NE(screen.find("\nWarning: Can't Find Directory C:\\BBS\\MISSING.DIR... Skipping.\n"),
              std::string::npos);
    if (c.listed) {
      EXPECT_EQ(List(), std::string(c.line) + "\r\n and more\r\n") << c.line << " " << c.since;
    } else {
      EXPECT_FALSE(HasList()) << c.line << " " << c.since;
    }
  }
}

// Each file in the list is judged by its own first line: "\fms" makes the first an FMS directory,
// while the plain one has no header and its first line is already an entry. Both add to one list
// and one count.
TEST_F(NewFilesTest, ListFileMixesKindsAndMissingFilesEndTheDoor) {
  door().config.fms_dir = "@C:\\BBS\\DIRS.LST";
  f_.dir().WriteFile("BBS/DIRS.LST", "C:\\BBS\\DIR.FMS\r\nC:\\BBS\\PLAIN.DIR\r\n");
  f_.dir().WriteFile("BBS/DIR.FMS", Fms("\\fms") + Entry("FMS.ZIP", "12-15-26", "fms"));
  f_.dir().WriteFile("BBS/PLAIN.DIR", "PLAIN.ZIP 12-15-26 plain\r\n");
  EXPECT_NE(Scan().find("2 New Files Found."), std::string::npos);
  EXPECT_EQ(List(), Listed("FMS.ZIP", "12-15-26", "fms") + "PLAIN.ZIP 12-15-26 plain\r\n");

  // Unlike a directory named inside a list file, a missing list file or a missing FMSDIR directory
  // ends the door with code 1.
  door().config.fms_dir = "@C:\\BBS\\NOLIST.LST";
  EXPECT_EQ(f_.ExitCodeOf([&] { ScanNewFiles(door()); }), 1);
  door().config.fms_dir = "C:\\BBS\\NODIR.FMS";
  EXPECT_EQ(f_.ExitCodeOf([&] { ScanNewFiles(door()); }), 1);
}

}  // namespace
}  // namespace zeb

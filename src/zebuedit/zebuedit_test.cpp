// ZEBUEDIT run as the sysop runs it: the real program on a ZEBU.DEF in a
// scratch directory, keys from a pipe (or a pseudo-terminal), today's date
// pinned with faketime.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/locks.h"
#include "shared/user_prefs_record.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"

namespace zeb {
namespace {

using testing::ProgramResult;
using testing::TempDir;

// The default clock for the tests. Expected repaired dates of 12-20-26 (month 12, day 20, year
// 126) and ages such as 40 or 385 days are worked out from this day, so changing it means
// recalculating them.
constexpr const char* kToday = "2026-12-20 12:00:00";

// Holds the same three numbers a record stores, so 126 is 2026, 91 is 1991 and 5 is 1905. Nothing
// is checked here, which lets tests build impossible dates such as month 13.
struct Date {
  uint8_t month, day, year;  // year less 1900
};

// Builds a record whose values show up in the listing as Y, N, Y, LZH, Z, Txt and N. Several
// differ from what the A command gives a new user, so the two are not easily confused. The record
// index is left alone: FileOf sets it, and a test comparing with a record past position 0 must set
// it itself.
UserPrefsRecord Record(const std::string& name, Date date) {
  UserPrefsRecord record;
  record.name = name;
  record.bulletins = 1;
  record.new_files = 0;
  record.news = 1;
  record.archiver = 2;
  record.protocol = 'Z';
  record.output_format = 1;
  record.expert = 0;
  record.month = date.month;
  record.day = date.day;
  record.year = date.year;
  record.selections[0] = kSelectSince;
  return record;
}

// The file of these records, each with its position as its record index.
std::string FileOf(std::vector<UserPrefsRecord> records) {
  // The vector was taken by value, so numbering the records here does not touch the caller's
  // copies.
  std::string bytes;
  for (size_t i = 0; i < records.size(); ++i) {
    // The stored index has only 16 bits, so this cast would wrap for a file of more than 65,536
    // records.
    records[i].record_index = static_cast<uint16_t>(i);
    const PrefsRecordBytes encoded = EncodePrefsRecord(records[i]);
    bytes.append(encoded.begin(), encoded.end());
  }
  return bytes;
}

// Decodes the file as the program left it. A length that is not a whole number of records fails
// the test but does not stop it, and the loop then reads just the complete records, so no copy
// runs past the end.
std::vector<UserPrefsRecord> ReadRecords(const TempDir& dir) {
  const std::string bytes = dir.ReadFile("ZEBU.DEF");
  EXPECT_EQ(bytes.size() % kPrefsRecordSize, 0u);
  std::vector<UserPrefsRecord> records;
  for (size_t at = 0; at + kPrefsRecordSize <= bytes.size(); at += kPrefsRecordSize) {
    PrefsRecordBytes encoded;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kPrefsRecordSize, encoded.begin());
    records.push_back(DecodePrefsRecord(encoded));
  }
  return records;
}

// Keeps file order, so comparing the result with a list checks both who is left and where they
// stand.
std::vector<std::string> Names(const std::vector<UserPrefsRecord>& records) {
  std::vector<std::string> names;
  for (const UserPrefsRecord& r : records) names.push_back(r.name);
  return names;
}

// Deleting and packing move records down, and each moved record must then carry its new position.
// A record that went from place 3 to place 1 with its old index 3 would fail here.
void ExpectIndexesArePositions(const std::vector<UserPrefsRecord>& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].record_index, i) << records[i].name;
  }
}

// Counts by searching again from one character after the last hit, so overlapping matches would
// count separately. The prompts and row endings searched for here do not overlap themselves.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Runs zebuedit in `dir` on `today` with `keys` as its standard input.
ProgramResult Zebuedit(const TempDir& dir, const std::string& keys,
                       const std::vector<std::string>& args = {}, const char* today = kToday) {
  // libfaketime is preloaded ahead of the sanitizer runtime, which must be
  // told that this is fine.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // env sets this variable before it starts faketime, which in turn starts the program. Options
  // already present in the environment are appended after a colon, so they are kept and not
  // replaced.
  std::string asan_options = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (asan != nullptr && *asan != '\0') asan_options += std::string(":") + asan;
  // The order matters: the env assignment comes first, then faketime with its date, then the
  // program, and the arguments appended below go to the program itself.
  std::vector<std::string> command = {asan_options, "faketime", today,
                                      testing::ProgramPath("zebuedit")};
  command.insert(command.end(), args.begin(), args.end());
  return testing::RunProgram("/usr/bin/env", command, dir.path(), keys);
}

// The Q is there in case the menu does appear. The program must instead end with an error, and
// must not create an empty ZEBU.DEF on the way.
TEST(ZebueditTest, WithoutZebuDefSaysWhereToRunIt) {
  TempDir dir;
  const ProgramResult result = Zebuedit(dir, "Q");
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.output.find("Users File Maintenance Utility"), std::string::npos);
  EXPECT_NE(result.output.find("Can't Find ZEBU.DEF.  Run ZEBUEDIT From Your ZEB Directory.\n"),
            std::string::npos);
  EXPECT_FALSE(dir.Exists("ZEBU.DEF"));
}

TEST(ZebueditTest, CommandLinePacksOrShowsUsage) {
  const std::string usage =
      "Unrecognized Command Line Parameter.\n\n"
      "The Only Parameter Allowed is /P<days old>\n"
      "   Where: /P tells ZEB to pack ZEBU.DEF\n"
      "          <days old> = Delete users older than this # days.\n";
  // Three outcomes are told apart. A number from 1 to 999 packs; /P with 0, 1000 or nothing ends
  // quietly with exit code 0; anything not starting with /P or -P in either case prints the usage
  // text and exits with 1. "/P 30" is one argument containing a space.
  const struct {
    const char* arg;
    bool packs;
    bool usage;
  } cases[] = {
      {"/P30", true, false},  {"/p30", true, false}, {"-P30", true, false},
      {"/P 30", true, false}, {"/P0", false, false}, {"/P1000", false, false},
      {"/P", false, false},   {"/X", false, true},   {"P30", false, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // With today at December 20, OLD was last on 20 + 20 = 40 days ago and NEW 10 days ago, so a
    // limit of 30 removes exactly one of them.
    const std::string original =
        FileOf({Record("OLD", {11, 10, 126}), Record("NEW", {12, 10, 126})});
    dir.WriteFile("ZEBU.DEF", original);
    const ProgramResult result = Zebuedit(dir, "", {c.arg});
    EXPECT_EQ(result.exit_code, c.usage ? 1 : 0) << c.arg;
    EXPECT_EQ(result.output.find(usage) != std::string::npos, c.usage) << c.arg;
    // With a parameter given, the menu must not appear, whether or not the parameter was accepted.
    EXPECT_EQ(result.output.find("[E]dit"), std::string::npos) << c.arg;
    if (c.packs) {
      EXPECT_NE(result.output.find("Packing Users Older Than 30 Days...\n"
                                   "Deleting OLD, Last On: 11-10-26 (40 Days Old)\n"
                                   "\nThere Was 1 User Purged.\n"),
                std::string::npos)
          << c.arg << result.output;
      const std::vector<UserPrefsRecord> records = ReadRecords(dir);
      EXPECT_EQ(Names(records), std::vector<std::string>{"NEW"}) << c.arg;
      ExpectIndexesArePositions(records);
    } else {
      // When nothing is packed the file must stay the same byte for byte, not merely keep the same
      // names.
      EXPECT_EQ(result.output.find("Packing"), std::string::npos) << c.arg;
      EXPECT_EQ(dir.ReadFile("ZEBU.DEF"), original) << c.arg;
    }
  }
}

// A user is deleted when older than the limit, not when equal to it. From January 15 to March 1,
// 1991 is 16 + 28 + 1 = 45 days, so /P45 keeps BOB and /P44 deletes him. The 1989 date is replaced
// by today's, which makes that user 0 days old and keeps him.
TEST(ZebueditTest, PackAgeIsCountedInDaysOnBothSidesOfTheLimit) {
  const struct {
    const char* today;
    std::vector<UserPrefsRecord> records;
    const char* days;
    std::vector<std::string> kept;
    const char* shown;
  } cases[] = {
      {"1991-03-01 12:00:00",
       {Record("BOB", {1, 15, 91})},
       "/P45",
       {"BOB"},
       "There Were No Users Purged.\n"},
      {"1991-03-01 12:00:00",
       {Record("BOB", {1, 15, 91})},
       "/P44",
       {},
       "Deleting BOB, Last On: 01-15-91 (45 Days Old)\n\nThere Was 1 User Purged.\n"},
      // Leap days are not counted: the 29th of February is the 1st of March.
      {"1993-03-01 12:00:00",
       {Record("LEAP", {2, 29, 92}), Record("MARCH", {3, 1, 92})},
       "/P364",
       {},
       "Deleting LEAP, Last On: 02-29-92 (365 Days Old)\n"
       "Deleting MARCH, Last On: 03-01-92 (365 Days Old)\n\nThere Were 2 Users Purged.\n"},
      // A year before 1990 is no date of a call: it becomes today's.
      {"2026-12-20 12:00:00",
       {Record("EIGHTIES", {2, 10, 89})},
       "/P30",
       {"EIGHTIES"},
       "There Were No Users Purged.\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.WriteFile("ZEBU.DEF", FileOf(c.records));
    const ProgramResult result = Zebuedit(dir, "", {c.days}, c.today);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.output.find(c.shown), std::string::npos) << c.days << result.output;
    // Checks the file as well as the message, since the purge count could be right while the wrong
    // records were kept.
    EXPECT_EQ(Names(ReadRecords(dir)), c.kept) << c.days;
  }
}

// Covers ages that cross year ends. November 30, 2025 is 365 + 20 = 385 days back and goes;
// December 20, 2025 is exactly 365 and stays. June 15, 1995 is 31 × 365 + 188 = 11503 days back,
// again without leap days.
TEST(ZebueditTest, PackFromTheMenuIn2026KeepsRecentCallersAndRenumbers) {
  TempDir dir;
  dir.WriteFile("ZEBU.DEF", FileOf({
                                Record("ANCIENT", {6, 15, 95}),
                                Record("THIS MONTH", {12, 1, 126}),
                                Record("LAST YEAR", {11, 30, 125}),
                                Record("JANUARY", {1, 10, 126}),
                                Record("A YEAR AGO", {12, 20, 125}),
                            }));
  const ProgramResult result = Zebuedit(dir, "P365\nQ");
  EXPECT_EQ(result.exit_code, 0);
  // The text ends with the start of the menu, which shows that a pack chosen from the menu returns
  // there, unlike one from the command line.
  EXPECT_NE(result.output.find("Pack Users Older Than How Many Days? \n"
                               "Deleting ANCIENT, Last On: 06-15-95 (11503 Days Old)\n"
                               "Deleting LAST YEAR, Last On: 11-30-25 (385 Days Old)\n"
                               "\nThere Were 2 Users Purged.\n\n[E]dit"),
            std::string::npos)
      << result.output;
  const std::vector<UserPrefsRecord> records = ReadRecords(dir);
  EXPECT_EQ(Names(records), (std::vector<std::string>{"THIS MONTH", "JANUARY", "A YEAR AGO"}));
  ExpectIndexesArePositions(records);
  // JANUARY moved from place 3 to place 1. Its month and year are checked to show that the whole
  // record moved along with the name.
  EXPECT_EQ(records[1].month, 1);
  EXPECT_EQ(records[1].year, 126);
}

// The limits match those of the command line: 0 and 1000 fall just outside, and an empty or
// non-numeric answer counts as no answer. The Q after the line must still reach the menu, so the
// exit code is 0.
TEST(ZebueditTest, MenuPackAnswerOutsideOneTo999DoesNothing) {
  for (const char* answer : {"0", "1000", "", "X"}) {
    TempDir dir;
    const std::string original = FileOf({Record("ANCIENT", {6, 15, 95})});
    dir.WriteFile("ZEBU.DEF", original);
    const ProgramResult result = Zebuedit(dir, std::string("P") + answer + "\nQ");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output.find("Purged"), std::string::npos) << answer;
    EXPECT_EQ(dir.ReadFile("ZEBU.DEF"), original) << answer;
  }
}

// A date is replaced by today's when the month is impossible, the year is before 1990, or the date
// lies in the future. January 1, 1990 is the earliest year accepted and June 2025 is in the past,
// so those two stay.
TEST(ZebueditTest, InvalidLastOnDatesAreRepairedWhenListed) {
  TempDir dir;
  dir.WriteFile("ZEBU.DEF", FileOf({
                                Record("BAD MONTH", {13, 1, 91}),
                                Record("YEAR 1905", {6, 1, 5}),
                                Record("LAST YEAR", {6, 1, 125}),
                                Record("NEXT YEAR", {1, 1, 127}),
                                Record("YEAR 1989", {2, 10, 89}),
                                Record("YEAR 1990", {1, 1, 90}),
                            }));
  // L lists, the space answers "Press a Key", and Q leaves from the menu.
  const ProgramResult result = Zebuedit(dir, "L Q");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(
      result.output.find("Rec  Name                          Bul Fil Nws Arc Prt Fmt Xpt Last On\n"
                         "---- ----------------------------- --- --- --- --- --- --- --- --------\n"
                         "   0 BAD MONTH                      Y   N   Y  LZH  Z  Txt  N  12-20-26\n"
                         "   1 YEAR 1905                      Y   N   Y  LZH  Z  Txt  N  12-20-26\n"
                         "   2 LAST YEAR                      Y   N   Y  LZH  Z  Txt  N  06-01-25\n"
                         "   3 NEXT YEAR                      Y   N   Y  LZH  Z  Txt  N  12-20-26\n"
                         "   4 YEAR 1989                      Y   N   Y  LZH  Z  Txt  N  12-20-26\n"
                         "   5 YEAR 1990                      Y   N   Y  LZH  Z  Txt  N  01-01-90\n"
                         "End of List.  Press a Key: \n\n[E]dit"),
      std::string::npos)
      << result.output;
  const std::vector<UserPrefsRecord> records = ReadRecords(dir);
  ASSERT_EQ(records.size(), 6u);
  // Listing is enough to write the repair to disk: these four records were never opened for
  // editing, yet the file now holds today's date for them.
  for (size_t i : {0, 1, 3, 4}) {
    EXPECT_EQ(records[i].month, 12) << records[i].name;
    EXPECT_EQ(records[i].day, 20) << records[i].name;
    EXPECT_EQ(records[i].year, 126) << records[i].name;
  }
  EXPECT_EQ(records[2].month, 6);
  EXPECT_EQ(records[2].year, 125);
  EXPECT_EQ(records[5].year, 90);
}

// A page holds 22 records, and the question comes only if another follows. With 22 the list simply
// ends; with 23, N stops after the first page without the end-of-list prompt, and Y prints the
// column heading again above the last record.
TEST(ZebueditTest, ListPagesAfter22Records) {
  const struct {
    int records;
    const char* keys;
    bool more;
    bool end_of_list;
    int shown;
  } cases[] = {
      {22, "L Q", false, true, 22},
      {23, "LNQ", true, false, 22},
      {23, "LY Q", true, true, 23},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::vector<UserPrefsRecord> records;
    for (int i = 0; i < c.records; ++i) {
      records.push_back(Record("USER " + std::to_string(i), {12, 1, 126}));
    }
    dir.WriteFile("ZEBU.DEF", FileOf(records));
    const ProgramResult result = Zebuedit(dir, c.keys);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(Count(result.output, "More [Y/n]: "), c.more ? 1u : 0u) << c.keys;
    EXPECT_EQ(Count(result.output, "End of List.  Press a Key: "), c.end_of_list ? 1u : 0u)
        << c.keys;
    // Each listed record ends in this text, so the count is the number of rows printed.
    EXPECT_EQ(Count(result.output, " Z  Txt  N  12-01-26\n"), static_cast<size_t>(c.shown))
        << c.keys;
    EXPECT_EQ(Count(result.output, "Rec  Name"), c.shown > 22 ? 2u : 1u) << c.keys;
  }
}

// Runs one editing session over all the fields except the conferences, then compares the saved
// record with one built by hand. The neighbours on both sides show whether the write went to the
// right place.
TEST(ZebueditTest, EditScreenCommandsChangeTheRecord) {
  TempDir dir;
  dir.WriteFile("ZEBU.DEF", FileOf({Record("ALICE", {1, 2, 126}), Record("BOB", {12, 1, 126}),
                                    Record("CAROL", {1, 2, 126})}));
  // One more than the 30 characters allowed, so this is the shortest name that must be refused.
  const std::string too_long(31, 'X');
  // From BOB's starting values this gives: B, F, W and X flip to 0, 1, 0 and 1; AJ picks ARJ,
  // stored as 3; O switches from Txt (1) to QWK (0); Pz is stored as a capital Z; and L03-04-25
  // becomes month 3, day 4, year 125. S saves and returns to the menu, where Q ends the program.
  const std::string keys =
      "Ebob\r\n"  // found whatever the case
      "N" +
      too_long +
      "\n"  // refused
      "Nrobert  brown\n"
      "BFWX"  // flags flipped
      "AJ"
      "O"
      "Pz"
      "L03-04-25\n"
      "S"
      "Q";
  const ProgramResult result = Zebuedit(dir, keys);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("[N]ame ........... BOB\n"
                               "[B]ulletins ...... Yes\n"
                               "New [F]iles ...... No\n"
                               "Ne[W]s ........... Yes\n"
                               "[X]pert .......... No\n"
                               "[A]rchiver ....... LZH\n"
                               "[O]utput Format .. Txt\n"
                               "[P]rotocol ....... Z\n"
                               "[L]ast Date ...... 12-01-26\n"
                               "[C]onferences\n\n"
                               "Enter a Command, [S]ave or [Q]uit w/o Writing: N\n\nNew Name: "
                               "Sorry, Names Are Limited to 30 Characters.\n\n"),
            std::string::npos)
      << result.output;
  // The new name is in capitals and keeps both of its inner spaces, so the program changes case
  // but does not squeeze blanks.
  EXPECT_NE(result.output.find("[N]ame ........... ROBERT  BROWN\n"
                               "[B]ulletins ...... No\n"
                               "New [F]iles ...... Yes\n"
                               "Ne[W]s ........... No\n"
                               "[X]pert .......... Yes\n"
                               "[A]rchiver ....... ARJ\n"
                               "[O]utput Format .. QWK\n"
                               "[P]rotocol ....... Z\n"
                               "[L]ast Date ...... 03-04-25\n"),
            std::string::npos)
      << result.output;
  // The letters J and z typed at these two prompts do not appear in the output, while the command
  // letter before "New Name" above does.
  EXPECT_NE(result.output.find("Archiver [AZLJ]: \n\n"), std::string::npos);
  EXPECT_NE(result.output.find("Protocol Letter: \n\n"), std::string::npos);
  EXPECT_NE(result.output.find("S\n\nChanges Written.\n\n[E]dit"), std::string::npos);

  const std::vector<UserPrefsRecord> records = ReadRecords(dir);
  ASSERT_EQ(records.size(), 3u);
  UserPrefsRecord expected = Record("ROBERT  BROWN", {3, 4, 125});
  expected.bulletins = 0;
  expected.new_files = 1;
  expected.news = 0;
  expected.expert = 1;
  expected.archiver = 3;
  expected.output_format = 0;
  expected.protocol = 'Z';
  expected.record_index = 1;
  // Compares the whole record, so a field changed by mistake, the index or a conference selection
  // included, also fails.
  EXPECT_EQ(records[1], expected);
  EXPECT_EQ(Names(records), (std::vector<std::string>{"ALICE", "ROBERT  BROWN", "CAROL"}));
}

// L stores the typed numbers as they are; a date typed without its year
// holds no year and is repaired to today when the record is next looked at.
TEST(ZebueditTest, ADateTypedWithoutAYearBecomesTodayAndTheCallerStays) {
  TempDir dir;
  dir.WriteFile("ZEBU.DEF", FileOf({Record("BOB", {12, 1, 126})}));
  // S stores the date without a year and Q ends this run. The repair is left to the second run,
  // which must make it before it works out ages, or BOB would count as more than 365 days old and
  // be purged.
  ASSERT_EQ(Zebuedit(dir, "EBOB\nL12-20\nSQ").exit_code, 0);
  const ProgramResult pack = Zebuedit(dir, "", {"/P365"});
  EXPECT_EQ(pack.exit_code, 0);
  EXPECT_NE(pack.output.find("There Were No Users Purged.\n"), std::string::npos) << pack.output;
  const std::vector<UserPrefsRecord> records = ReadRecords(dir);
  ASSERT_EQ(records.size(), 1u);
  // The typed month and day happen to be today's, so it is the year 126 that shows the repair.
  EXPECT_EQ(records[0], Record("BOB", {12, 20, 126}));
}

// Positions past 65,535 are found, shown and written where they lie.
TEST(ZebueditTest, RecordsPastTheSixteenBitRangeAreEditedInPlace) {
  TempDir dir;
  // 65,536 + 1, so a position cut to 16 bits would come out as 1. That is why record 1 is compared
  // with zeros at the end.
  constexpr uint64_t kBob = 65537;
  const std::string bob = FileOf({Record("BOB", {12, 1, 126})});
  // Empty records up to BOB's place, without writing them.
  dir.WriteFile("ZEBU.DEF", "");
  // Growing the file fills it with zeros, and on most file systems takes no disk space for them.
  // BOB is then appended directly behind, at position 65537.
  std::filesystem::resize_file(dir.Path("ZEBU.DEF"), kBob * kPrefsRecordSize);
  {
    std::ofstream out(dir.Path("ZEBU.DEF"), std::ios::binary | std::ios::app);
    out << bob;
  }
  // E finds BOB, B flips his bulletins flag, S saves, and A with the same name must be refused
  // with the full record number.
  const ProgramResult result = Zebuedit(dir, "EBOB\nBSABOB\nQ");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("Changes Written."), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Sorry, User Already Exists (Record 65537)."), std::string::npos);
  const std::string bytes = dir.ReadFile("ZEBU.DEF");
  // The size must still be 65,538 records: saving overwrites BOB's place and does not append a
  // second copy.
  ASSERT_EQ(bytes.size(), (kBob + 1) * kPrefsRecordSize);
  PrefsRecordBytes encoded;
  std::copy_n(bytes.end() - kPrefsRecordSize, kPrefsRecordSize, encoded.begin());
  EXPECT_EQ(DecodePrefsRecord(encoded).bulletins, 0);
  // The record 65,536 places earlier stays as it was.
  EXPECT_EQ(bytes.substr(kPrefsRecordSize, kPrefsRecordSize), std::string(kPrefsRecordSize, '\0'));
}

// The last Q is always the menu's. The question depends on comparing values, not on whether a key
// was pressed, so flipping a flag twice brings no question. In the last case Enter counts as yes.
TEST(ZebueditTest, QuitAsksOnlyWhenTheRecordChanged) {
  const struct {
    const char* keys;
    bool asks;
    uint8_t bulletins;
  } cases[] = {
      {"EBOB\nQQ", false, 1},   {"EBOB\nBBQQ", false, 1},  // flipped back: nothing changed
      {"EBOB\nBQNQ", true, 1},  {"EBOB\nBQYQ", true, 0},
      {"EBOB\nBQ\rQ", true, 0},  // any key but N saves
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.WriteFile("ZEBU.DEF", FileOf({Record("BOB", {12, 1, 126})}));
    const ProgramResult result = Zebuedit(dir, c.keys);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(Count(result.output, "User Has Been Modified.  Save Changes [Y/n]: "),
              c.asks ? 1u : 0u)
        << c.keys;
    // Bulletins starts at 1, so a 0 means the case saved its change. The message must appear in
    // exactly those cases.
    EXPECT_EQ(Count(result.output, "Changes Written."), c.bulletins == 0 ? 1u : 0u) << c.keys;
    const std::vector<UserPrefsRecord> records = ReadRecords(dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].bulletins, c.bulletins) << c.keys;
  }
}

// Month 13 is repaired as the record is opened. The first Q leaves without the save question, so
// the repair is not counted as the user's edit, yet today's date must be in the file afterwards.
TEST(ZebueditTest, RepairedDateAloneIsNoChangeButReachesTheFile) {
  TempDir dir;
  dir.WriteFile("ZEBU.DEF", FileOf({Record("BOB", {13, 1, 91})}));
  const ProgramResult result = Zebuedit(dir, "EBOB\nQQ");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("[L]ast Date ...... 12-20-26\n"), std::string::npos);
  EXPECT_EQ(result.output.find("User Has Been Modified."), std::string::npos);
  const std::vector<UserPrefsRecord> records = ReadRecords(dir);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], Record("BOB", {12, 20, 126}));
}

TEST(ZebueditTest, SelectionEditorAppliesTheFlagAnswers) {
  TempDir dir;
  UserPrefsRecord bob = Record("BOB", {12, 1, 126});
  // Record selects conference 0 by default. Clearing it makes the later answer for conference 0
  // visible in the grid.
  bob.selections[0] = 0;
  bob.selections[7] = kSelectSince;
  bob.selections[999] = kSelectAll;
  dir.WriteFile("ZEBU.DEF", FileOf({bob}));
  // Each conference takes three lines: its number, the flag letters, and an empty line that
  // accepts the flags shown and returns to the grid. Q as a line leaves the grid, then S saves and
  // Q ends the program.
  const std::string keys =
      "EBOB\nC"
      "1\nSF\n\n"
      "2\nM\n\n"
      "3\nA\n\n"
      "4\nOT\n\n"
      "5\nAS\n\n"
      "6\nXYZ\n\n"
      "7\nO\n\n"
      "NONE\nA\n\n"  // not a number: conference 0
      "1000\n"       // out of range: the grid again
      "Q\n"
      "SQ";
  const ProgramResult result = Zebuedit(dir, keys);
  EXPECT_EQ(result.exit_code, 0);
  for (const char* shown :
       {"Conference 1 Flags Are: Off\nSet Flags to [O]ff, [A]ll, [S]ince, "
        "[M]ine, [T]o, [F]rom, e.g. SF? \n",
        "Conference 1 Flags Are: Since, From\n", "Conference 2 Flags Are: Since, Mine\n",
        "Conference 3 Flags Are: All\n", "Conference 4 Flags Are: Since, To\n",
        "Conference 7 Flags Are: Since\n", "Conference 7 Flags Are: Off\n",
        "Conference 0 Flags Are: All\n"}) {
    EXPECT_NE(result.output.find(shown), std::string::npos) << shown;
  }
  // The grid: at the start, after each of the eight conferences and after 1000.
  EXPECT_EQ(Count(result.output, "  *=Selected\n"), 10u);
  // Each row covers 50 conferences, so the first has 7 stars for 0 to 6 and 43 dots for 7 to 49.
  // Conference 7 started selected and conference 0 did not, so this picture can only appear after
  // both were changed.
  const std::string last_grid =
      "               1111111111222222222233333333334444444444  *=Selected\n"
      "     01234567890123456789012345678901234567890123456789  .=Unselected\n"
      "  0  *******" +
      std::string(43, '.') +
      "\n"
      " 50  " +
      std::string(50, '.') + "\n";
  EXPECT_NE(result.output.rfind(last_grid), std::string::npos);
  // The row starting at 950 ends with conference 999, which was selected at the start and never
  // edited.
  EXPECT_NE(result.output.find("950  " + std::string(49, '.') +
                               "*\n"
                               "\nModify Which Conference, or [Q]uit Changing? \n"),
            std::string::npos);

  const std::vector<UserPrefsRecord> records = ReadRecords(dir);
  ASSERT_EQ(records.size(), 1u);
  const auto& s = records[0].selections;
  // The values are sums of flags: 1 All, 2 Since, 4 From, 8 To. SF gives 2 + 4 = 6, M gives Since
  // with both From and To, 14, and OT gives 2 + 8 = 10. AS ends as Since alone, and the unknown
  // letters XYZ also leave Since. O clears conference 7 to 0.
  EXPECT_EQ((std::vector<int>{s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[999]}),
            (std::vector<int>{1, 6, 14, 1, 10, 2, 2, 0, 0, 1}));
}

TEST(ZebueditTest, AddCreatesADefaultRecordOrRefuses) {
  TempDir dir;
  const std::string original = FileOf({Record("ALICE", {1, 2, 126}), Record("BOB", {12, 1, 126})});
  // A trailing part record from an interrupted write.
  dir.WriteFile("ZEBU.DEF", original + std::string(100, '\x55'));
  const std::string too_long(31, 'X');
  // Four tries in one run: bob exists already whatever the case, 31 letters are too many, carol is
  // added, and an empty name adds nothing. Only the third may change the file.
  const ProgramResult result = Zebuedit(dir, "Abob\nA" + too_long + "\nA  carol  jones \r\nA\nQ");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("Sorry, User Already Exists (Record 1).\n\n"), std::string::npos);
  EXPECT_NE(result.output.find("Sorry, Names Are Limited to 30 Characters.\n\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("CAROL  JONES Added to the Users File.\n\n"), std::string::npos);

  const std::string bytes = dir.ReadFile("ZEBU.DEF");
  // Three whole records and nothing more: the new one takes the place of the 100 stray bytes. Had
  // it been appended after them, it would sit off its record boundary and be unreadable.
  ASSERT_EQ(bytes.size(), 3 * kPrefsRecordSize);
  EXPECT_EQ(bytes.substr(0, original.size()), original);
  UserPrefsRecord expected;
  // Blanks around the typed name are dropped, while the two between the words are kept.
  expected.name = "CAROL  JONES";
  expected.selections[0] = kSelectSince;
  expected.bulletins = 1;
  expected.new_files = 1;
  expected.news = 1;
  expected.archiver = 1;
  expected.protocol = 'N';
  expected.output_format = 0;
  expected.expert = 0;
  expected.record_index = 2;
  expected.month = 12;
  expected.day = 20;
  expected.year = 126;
  EXPECT_EQ(ReadRecords(dir)[2], expected);
}

// Only Y or y deletes; N and Enter both keep the user, the reverse of the save question, where
// Enter means yes. In the DAVE case the line ends in CR and LF, and the LF must not be taken as
// the answer, or the y would come too late.
TEST(ZebueditTest, DeleteMovesLaterRecordsDownAndCutsTheFile) {
  const struct {
    const char* keys;
    std::vector<std::string> left;
  } cases[] = {
      {"DBOB\nYQ", {"ALICE", "CAROL", "DAVE"}},
      {"DDAVE\r\nyQ", {"ALICE", "BOB", "CAROL"}},  // the last record: only the cut
      {"DBOB\nNQ", {"ALICE", "BOB", "CAROL", "DAVE"}},
      {"DBOB\n\rQ", {"ALICE", "BOB", "CAROL", "DAVE"}},
      {"DNOBODY\nQ", {"ALICE", "BOB", "CAROL", "DAVE"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::vector<UserPrefsRecord> before = {
        Record("ALICE", {1, 2, 126}), Record("BOB", {12, 1, 126}), Record("CAROL", {3, 4, 125}),
        Record("DAVE", {5, 6, 126})};
    dir.WriteFile("ZEBU.DEF", FileOf(before));
    const ProgramResult result = Zebuedit(dir, c.keys);
    EXPECT_EQ(result.exit_code, 0);
    const std::vector<UserPrefsRecord> after = ReadRecords(dir);
    EXPECT_EQ(Names(after), c.left) << c.keys;
    ExpectIndexesArePositions(after);
    const bool deleted = c.left.size() < before.size();
    EXPECT_EQ(Count(result.output, "User Deleted.\n\n"), deleted ? 1u : 0u) << c.keys;
    if (deleted) {
      EXPECT_NE(result.output.find("Really Delete "), std::string::npos);
      // The records moved are the same but for their index.
      for (const UserPrefsRecord& moved : after) {
        // Takes a copy, because its index is set to the moved record's before comparing. The names
        // are unique, so each surviving record is matched with one original, and all its other
        // fields must be equal.
        for (UserPrefsRecord original : before) {
          original.record_index = moved.record_index;
          if (original.name == moved.name) {
            EXPECT_EQ(moved, original) << moved.name;
          }
        }
      }
    }
  }
  TempDir dir;
  // An unknown name gives a message and goes back to the menu without asking for confirmation.
  dir.WriteFile("ZEBU.DEF", FileOf({Record("ALICE", {1, 2, 126})}));
  EXPECT_NE(Zebuedit(dir, "DBOB\nQ").output.find("Sorry, User Not Found.\n\n"), std::string::npos);
}

TEST(ZebueditTest, EndOfInputEndsTheProgramWithoutWriting) {
  // Input stops at a different point each time: the menu, the name prompt, an edited record, the
  // save question, the conference editor, the delete question and the list. Although any key but N
  // saves, running out of keys must not count as a yes.
  for (const char* keys : {"", "E", "EBOB\nB", "EBOB\nBQ", "EBOB\nCC1\n", "DBOB\n", "L"}) {
    TempDir dir;
    std::vector<UserPrefsRecord> records;
    // 30 users plus BOB are more than one page of 22, so L stops at the More question when the
    // input ends. All the dates are valid, so no repair writes to the file either.
    for (int i = 0; i < 30; ++i)
      records.push_back(Record("USER " + std::to_string(i), {1, 1, 126}));
    records.push_back(Record("BOB", {12, 1, 126}));
    const std::string original = FileOf(records);
    dir.WriteFile("ZEBU.DEF", original);
    const ProgramResult result = Zebuedit(dir, keys);
    EXPECT_EQ(result.exit_code, 0) << keys;
    EXPECT_EQ(dir.ReadFile("ZEBU.DEF"), original) << keys;
  }
}

TEST(ZebueditTest, AFailedWriteIsReportedAndEndsTheProgram) {
  TempDir dir;
  // On Linux each write to /dev/full fails as if the disk were full, which gives a write error
  // without filling a real disk.
  std::filesystem::create_symlink("/dev/full", dir.Path("ZEBU.DEF"));
  const ProgramResult result = Zebuedit(dir, "ABOB\nLQ");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("Error Writing ZEBU.DEF.\n"), std::string::npos);
  EXPECT_EQ(result.output.find("Added to the Users File"), std::string::npos);
  // L and Q follow the failed add. The absent list shows that the program stopped at the error and
  // did not go on reading commands.
  EXPECT_EQ(result.output.find("End of List"), std::string::npos);
}

// On a terminal keys come raw and unechoed, lines are echoed and edited, the
// escape sequences of cursor keys are dropped, and the settings come back,
// also when the program is told to end by a signal.
TEST(ZebueditTest, OnATerminalKeysAreRawAndTheTerminalIsRestored) {
  for (const bool by_signal : {false, true}) {
    TempDir dir;
    dir.WriteFile("ZEBU.DEF", FileOf({Record("BOB", {12, 1, 126})}));
    testing::TestCaller terminal(testing::TestCaller::Kind::kPty);
    const int slave = terminal.door_descriptor();
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    // The terminal must start in line mode. If it were raw already, comparing the settings
    // afterwards would prove nothing.
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    testing::ProgramOptions options;
    options.directory = dir.path();
    options.stdio_fd = slave;
    testing::RunningProgram program(testing::ProgramPath("zebuedit"), {}, options);
    // Each step waits for the next prompt before typing, so the keys arrive when the program is
    // ready for them and the screen text can be checked piece by piece.
    std::string screen = terminal.ReadUntil("Enter a Command: ", 20000);
    ASSERT_NE(screen.find("Enter a Command: "), std::string::npos) << screen;
    terminal.Send("\x1b[AE");  // cursor up (not the A command), then E
    screen = terminal.ReadUntil("Edit? ", 20000);
    EXPECT_NE(screen.find("E\r\n\r\nEnter the Name of the User to Edit? "), std::string::npos)
        << screen;
    // Types b, x, the delete key, o, b and Enter. In a C++ string a hex escape takes in all the
    // hex digits after it, so a letter from a to f straight after \x7f would have to go in a
    // separate literal.
    terminal.Send("bx\x7fob\r");
    screen = terminal.ReadUntil("w/o Writing: ", 20000);
    // Deleting the x is echoed as backspace, blank, backspace, which wipes it from the screen.
    // What remains is bob, and BOB's record is shown.
    EXPECT_NE(screen.find("bx\b \bob\r\n\r\n[N]ame ........... BOB\r\n"), std::string::npos)
        << screen;
    // The signal arrives while the edit screen waits for a key, when the terminal is still in raw
    // mode. Both ways of ending must give exit code 0; QQ leaves the edit screen and then the
    // menu.
    if (by_signal) {
      program.Signal(SIGTERM);
    } else {
      terminal.Send("QQ");
    }
    const ProgramResult result = program.Wait(20000);
    EXPECT_EQ(result.exit_code, 0) << by_signal;

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    // The local flags include line mode and echo, and the input flags include the translation of
    // Enter. A shell left with either changed would be hard to use.
    EXPECT_EQ(after.c_lflag, before.c_lflag) << by_signal;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << by_signal;
  }
}

}  // namespace
}  // namespace zeb

namespace zeb {
namespace {

// True once `pid` waits in a request for an open-file-description lock
// (fcntl F_OFD_SETLKW, as read from /proc); false when it ends first.
bool WaitsForALock(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  // Up to 2000 looks with 10 ms between them, about 20 seconds in all. Running out of tries gives
  // false as well.
  for (int tries = 0; tries < 2000; ++tries) {
    const std::string stat = testing::ReadHostFile(base + "/stat");
    // The program name in this file stands in parentheses and may itself contain blanks or
    // parentheses, so the last closing one marks where the state letter follows.
    const size_t name_end = stat.rfind(')');
    // Z is a process that has ended but has not been waited for. Without this check the loop would
    // go on polling a program that can no longer ask for the lock.
    if (stat.empty() || name_end == std::string::npos || stat.compare(name_end, 3, ") Z") == 0) {
      return false;
    }
    std::istringstream call(testing::ReadHostFile(base + "/syscall"));
    std::string number, fd, command;
    call >> number >> fd >> command;
    // The file gives the call number in decimal and the arguments in hex; 0x26 is 38, the value of
    // F_OFD_SETLKW. While the process is running and not blocked the first word is not a number,
    // so the loop tries again.
    if (number == std::to_string(SYS_fcntl) && command == "0x26") return true;
    usleep(10'000);
  }
  return false;
}

// In the door's directory ZEBUEDIT takes the door's MISC lock around a
// change: a delete waits while a door holds it, then works on the file as
// the door left it (a new caller's record the door appended is kept).
TEST(ZebueditLockTest, ADeleteWaitsForTheDoorsMiscHold) {
  TempDir dir;
  dir.WriteFile("ZEBU.DEF",
                FileOf({Record("CAROL KING", {12, 1, 126}), Record("BOB SMITH", {12, 1, 126}),
                        Record("DAVE LEE", {12, 1, 126})}));
  dir.WriteFile("ZEB.CFG", "FILELOCK=SHARE\r\nRBBSDIR=RBBS\r\n");
  dir.WriteFile("RBBS/IBMFLAGS", std::string(6, '\0'));
  platform::FileSystem files(nullptr, dir.path());
  // The DOS path with a backslash leads to the RBBS/IBMFLAGS file written just above. The test
  // plays the door by keeping this file open and holding the lock on it.
  platform::File flags = files.Open("RBBS\\IBMFLAGS", platform::OpenMode::kUpdateBinary);
  ASSERT_EQ(platform::LockRange(flags, 2, 2), platform::LockResult::kGranted);

  testing::ProgramOptions options;
  options.directory = dir.path();
  options.input = "DBOB SMITH\nYQ";
  // Started in the background, because the test has to act while the program waits. It runs
  // without faketime, on the real date, so the checks below look at names and indexes and not at
  // dates.
  testing::RunningProgram zebuedit(testing::ProgramPath("zebuedit"), {}, options);
  const bool waited = WaitsForALock(zebuedit.pid());
  // Does not stop the test on failure, so the lock is still released below and the program can
  // finish.
  EXPECT_TRUE(waited);
  // The door appends a new caller while it holds MISC.
  std::string file = dir.ReadFile("ZEBU.DEF");
  UserPrefsRecord eve = Record("EVE ADAMS", {12, 20, 126});
  // EVE is fourth in the file at this moment, so her index is 3. Once BOB is gone she must be at
  // place 2 with index 2.
  eve.record_index = 3;
  const PrefsRecordBytes encoded = EncodePrefsRecord(eve);
  file.append(encoded.begin(), encoded.end());
  dir.WriteFile("ZEBU.DEF", file);
  // Comes after the file is written, since the delete may go ahead the moment the lock is free.
  // The range must be the same one that was locked.
  platform::UnlockRange(flags, 2, 2);

  const ProgramResult result = zebuedit.Wait();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("User Deleted."), std::string::npos) << result.output;
  const std::vector<UserPrefsRecord> records = ReadRecords(dir);
  // EVE is still there only if the delete took the file's length after getting the lock. Working
  // from the three records present before the wait would have cut her off.
  EXPECT_EQ(Names(records), (std::vector<std::string>{"CAROL KING", "DAVE LEE", "EVE ADAMS"}));
  ExpectIndexesArePositions(records);
}

}  // namespace
}  // namespace zeb

/*
 * Drives the last-read editor through a board fixture: keys are typed ahead, the command runs
 * until an empty line ends it, and the screen text, the conference table, the users files and the
 * log are compared with what is expected. Run and After split the work, one cutting the screen at
 * the first prompt and the other building the text expected from there to the next prompt.
 * Conferences that are not active stand beside the active ones, so a change that reaches too far
 * shows up as well.
 */
#include "door/prefs/last_read_editor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "door/host/users_file.h"
#include "door/run/door.h"
#include "shared/user_prefs_record.h"
#include "tests/support/conference_board_fixture.h"

namespace zeb {
namespace {

using testing::ConferenceBoard;
using testing::RbbsRecord;

// The editor's own strings hold colour codes such as {C4 and {C0, which do not appear in the
// screen text compared here.
constexpr const char* kChoices = "L)ist, C)lear, S)ave, R)estore, M)aximize or\r\n";
constexpr const char* kPromptShown = "Type Conf # and Last Read, H)elp ([ENTER] Quits)? ";

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
    ++count;
  }
  return count;
}

// Active: 0, 3, 5 and 7. 9 is a member but not selected, 6 selected but
// not a member.
class LastReadEditorTest : public ::testing::Test {
 protected:
  LastReadEditorTest() {
    board_.Define(0, {.name = "MAIN", .last_read = 10, .highest = 50});
    board_.Define(3, {.name = "THREE", .last_read = 4, .highest = 30});
    board_.Define(5, {.name = "FIVE", .last_read = 20, .highest = 80});
    board_.Define(7, {.name = "SEVEN", .last_read = 5, .highest = 60});
    board_.Define(9, {.name = "NINE", .last_read = 9, .highest = 90});
    // Has no last_read, and the tests below expect 0 as its start value.
    board_.Define(6, {.name = "SIX", .member = false, .highest = 66});
    board_.Start();
    for (int n : {0, 3, 5, 6, 7}) door().prefs.selections[n] = kSelectSince;
  }
  Door& door() { return board_.door(); }
  // Find is dereferenced without a test, so ask only for conferences defined in the constructor.
  int LastRead(int n) { return door().conferences.Find(n)->last_read; }
  // Includes 6 and 9, so that comparing whole maps also proves that conferences which are not
  // active kept their values.
  std::map<int, int> LastReads() {
    std::map<int, int> values;
    for (int n : {0, 3, 5, 6, 7, 9}) values[n] = LastRead(n);
    return values;
  }
  // Runs the command on the keys typed ahead; what it showed after its
  // first prompt.
  std::string Run(const std::string& keys) {
    // The keys must end with an Enter on an empty line, the only way out of EditLastRead's loop.
    // In "5 10\r\r" the first Enter ends the line and the second quits.
    board_.Type(keys);
    EditLastRead(door());
    const std::string shown = board_.screen().Take();
    const size_t prompt = shown.find(kPromptShown);
    // Without this test, npos plus the prompt's length would wrap round to a small offset, and the
    // caller would compare a misleading piece of the screen.
    if (prompt == std::string::npos) return "no prompt in: " + shown;
    return shown.substr(prompt + std::string(kPromptShown).size());
  }
  // The screen from a line's echo to the next prompt, with the line typed.
  static std::string After(const std::string& line, const std::string& shown_then) {
    // The choices are part of the text because the editor prints them again before each prompt.
    return line + "\r\n" + shown_then + kChoices + kPromptShown;
  }

  ConferenceBoard board_;
};

TEST_F(LastReadEditorTest, PairsSetPointersWithinZeroAndTheHighestMessage) {
  struct Case {
    std::string line;
    std::string results;
    std::map<int, int> after;  // the pointers that change
  };
  const std::string five = "Conference 5, FIVE's Last Read Set to ";
  // A line is always read in pairs, active conference or not: in "1000 5 7 9" the 5 is used up as
  // the value of 1000, which leaves 7 and 9 as the next pair.
  const Case cases[] = {
      {"5 100", five + "80.\r\n", {{5, 80}}},
      {"5 0", five + "0.\r\n", {{5, 0}}},
      {"5", five + "0.\r\n", {{5, 0}}},
      // The minus sign is skipped like any other character before a value.
      {"5 -3", five + "3.\r\n", {{5, 3}}},
      {"5X10", five + "10.\r\n", {{5, 10}}},
      {"5 L 10", five + "10.\r\n", {{5, 10}}},
      {"5 10 7 20",
       five + "10.\r\nConference 7, SEVEN's Last Read Set to 20.\r\n",
       {{5, 10}, {7, 20}}},
      // Conferences not active go with their values, without a word.
      {"9 50 5 10", five + "10.\r\n", {{5, 10}}},
      {"6 40", "", {}},
      {"1000 5 7 9", "Conference 7, SEVEN's Last Read Set to 9.\r\n", {{7, 9}}},
      // A value too long for 16 bits is still above the highest message.
      {"5 65536", five + "80.\r\n", {{5, 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // One fixture serves the whole table, so the pointers go back to their start values before
    // each case; otherwise a case would inherit the changes of the one before.
    for (int n : {0, 3, 5, 6, 7, 9}) {
      ConferenceEntry& entry = *door().conferences.Find(n);
      entry.last_read = entry.last_read_at_start;
    }
    // Starts from the values just reset and overlays the expected changes, so a conference not
    // named in the case must stay as it was.
    std::map<int, int> want = LastReads();
    for (const auto& [n, value] : c.after) want[n] = value;

    const std::string shown = Run(c.line + "\r\r");
    // The empty line after the results appears only when at least one pointer was reported. The
    // last line end belongs to the empty line that quits.
    EXPECT_EQ(shown, After(c.line, c.results + (c.results.empty() ? "" : "\r\n")) + "\r\n");
    EXPECT_EQ(LastReads(), want);
  }
}

TEST_F(LastReadEditorTest, ListShowsTheActiveConferencesThreeToARow) {
  // Four active conferences make one full row and a row of one. The third entry has no separator
  // after it, while SEVEN, alone in its row, does; its row then needs one line end to close it and
  // one for the empty line.
  ListLastRead(door());
  EXPECT_EQ(board_.screen().Take(),

            "    High Last                High Last                High Last              \r\n"
            " #  Msg  Read Name        #  Msg  Read Name        #  Msg  Read Name        \r\n"
            "--- ---- ---- --------   --- ---- ---- --------   --- ---- ---- ------------\r\n"
            "  0   50   10 MAIN       "
            "  3   30    4 THREE      "
            "  5   80   20 FIVE    \r\n"
            "  7   60    5 SEVEN      \r\n\r\n");
}

TEST_F(LastReadEditorTest, ClearMaximizeAndRestoreAfterAConfirmation) {
  // Enter is no.
  EXPECT_EQ(Run("C\r\r\r"), After("C",
                                  "This Will Set Your Last Read Pointers to Zero.\r\n"
                                  "Really Do This (Y,[N])? \r\n\r\n") +
                                "\r\n");
  // The declined change leaves the pointer alone, and with nothing modified the editor writes no
  // log line on leaving.
  EXPECT_EQ(LastRead(5), 20);
  EXPECT_EQ(board_.Log().find("Modified Conference Last Read Values"), std::string::npos);

  EXPECT_EQ(Run("C\rY\r\r"), After("C",
                                   "This Will Set Your Last Read Pointers to Zero.\r\n"
                                   "Really Do This (Y,[N])? Y\r\n"
                                   "\r\nConferences Last Read Pointers Have Been Cleared.\r\n"
                                   "\r\n") +
                                 "\r\n");
  // 9 keeps its value because it is not selected; 6 was 0 already.
  EXPECT_EQ(LastReads(), (std::map<int, int>{{0, 0}, {3, 0}, {5, 0}, {6, 0}, {7, 0}, {9, 9}}));

  // A conference joined during the call has 0 as its value from the start.
  door().conferences.Find(6)->join_level = 0;
  // Conference 6 was selected from the start, so becoming a member is all it needs to be active
  // for M and R below.
  ASSERT_TRUE(AutoAddToConference(door(), 6));
  board_.screen().Take();
  EXPECT_EQ(Run("M\rY\r\r"),
            After("M",
                  "This Will Set Your Last Read Pointers to the Maximum Value.\r\n"
                  "Really Do this (Y,[N])? Y\r\n"
                  "\r\nConferences Last Read Pointers Have Been Maximized.\r\n\r\n") +
                "\r\n");
  // Now 6 rises to its highest message, 66, while 9 is still left out.
  EXPECT_EQ(LastReads(), (std::map<int, int>{{0, 50}, {3, 30}, {5, 80}, {6, 66}, {7, 60}, {9, 9}}));

  EXPECT_EQ(Run("R\rY\r\r"),
            After("R",
                  "This Will Restore Your Original Last Read Pointers.\r\n"
                  "Really Do This (Y,[N])? Y\r\n"
                  "\r\nConferences Last Read Pointers Have Been Restored.\r\n\r\n") +
                "\r\n");
  // The values are those from the start of the call, not those before M: conference 5 goes back to
  // 20, although C had set it to 0 in between.
  EXPECT_EQ(LastReads(), (std::map<int, int>{{0, 10}, {3, 4}, {5, 20}, {6, 0}, {7, 5}, {9, 9}}));
}

TEST_F(LastReadEditorTest, SaveWritesThePointersOfTheActiveConferences) {
  // Whole users files are kept, so that any changed byte is noticed. 6 is left out, as the caller
  // is no member there.
  std::map<int, std::string> before;
  for (int n : {0, 3, 5, 7, 9}) before[n] = board_.Users(n);
  // No: nothing written.
  Run("5 33 3 7\rS\r\r\r");
  // At this point 5 and 3 are changed in the conference table, yet the files must still be as
  // before.
  for (int n : {0, 3, 5, 7, 9}) EXPECT_EQ(board_.Users(n), before[n]) << n;

  // Types no pairs: the 33 and 7 entered in the run before are still in the conference table and
  // are what gets written.
  const std::string shown = Run("S\rY\r\r");
  EXPECT_TRUE(
      shown.starts_with("S\r\nThis Will Make Your Last Read Pointers Permanent.\r\n"
                        "Really Do this (Y,[N])? Y\r\n\r\nUpdating Last Read Pointers  "))
      << shown;
  EXPECT_NE(shown.find("... Done.\r\n\r\n" + std::string(kChoices)), std::string::npos) << shown;
  // Each record as it was but for its pointer: dates and the rest untouched.
  const std::map<int, uint16_t> written = {{0, 10}, {3, 7}, {5, 33}, {7, 5}};
  // 0 and 7 were never edited, so their start values are expected. The size check shows that no
  // record was added to a file.
  for (const auto& [n, value] : written) {
    SCOPED_TRACE(n);
    EXPECT_EQ(board_.CallerRecord(n),
              testing::MakeUserRecord({.name = "JOHN SMITH", .last_read = value}));
    EXPECT_EQ(board_.Users(n).size(), before[n].size());
  }
  EXPECT_EQ(board_.Users(9), before[9]);
  // Saving is no modification of its own.
  EXPECT_EQ(Count(board_.Log(), "  Modified Conference Last Read Values.\r\n"), 1u);
  EXPECT_EQ(Count(board_.Log(), "  Last Read Pointers Updated.\r\n"), 1u);
}

TEST_F(LastReadEditorTest, OneLogLineForACommandThatModifiedValues) {
  Run("5 10 7 20\r3 1\r\r");
  // Conference 9 is not active, so this second run modifies nothing and must not add a line to the
  // log.
  Run("9 10\r\r");
  EXPECT_EQ(Count(board_.Log(), "  Modified Conference Last Read Values.\r\n"), 1u) << board_.Log();
}

TEST_F(LastReadEditorTest, HelpShowsItsFile) {
  // The editor names this file with a backslash, so the test passes only if both spellings lead to
  // the same file.
  board_.dir().WriteFile("HELP/LSTREAD.HLP", "{NSHOW TO SET POINTERS\n");
  const std::string shown = Run("H 5 10\r\r");
  EXPECT_NE(shown.find("HOW TO SET POINTERS\r\n"), std::string::npos) << shown;
  // H ends the work on its line, so the pair "5 10" after it has no effect.
  EXPECT_EQ(LastRead(5), 20);
}

}  // namespace
}  // namespace zeb

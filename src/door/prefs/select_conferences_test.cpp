#include "door/prefs/select_conferences.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "door/run/door.h"
#include "shared/user_prefs_record.h"
#include "tests/support/conference_board_fixture.h"

namespace zeb {
namespace {

using testing::ConferenceBoard;

constexpr const char* kPromptShown = "Select Conferences, L)ist, H)elp ([ENTER] Quits)? ";
constexpr const char* kHeading =
    "      Conf                    Conf                    Conf\r\n"
    "  #   Flags  Name         #   Flags  Name         #   Flags  Name\r\n"
    "----- ----- --------    ----- ----- --------    ----- ----- --------\r\n";

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
    ++count;
  }
  return count;
}

// Members of 0, 1, 3-6 and 9; 7 open to join; 8 closed to the caller (join
// level), 9 too (read level); 2 undefined. Seven conferences are available.
class SelectConferencesTest : public ::testing::Test {
 protected:
  SelectConferencesTest() {
    const std::map<int, const char*> members = {{0, "MAIN"}, {1, "ONE"},  {3, "THREE"},
                                                {4, "FOUR"}, {5, "FIVE"}, {6, "SIX"}};
    for (const auto& [n, name] : members) board_.Define(n, {.name = name});
    board_.Define(7, {.name = "SEVEN", .member = false});
    board_.Define(8, {.name = "EIGHT", .member = false, .join_level = 100});
    board_.Define(9, {.name = "NINE", .read_level = 100});
  }
  Door& door() { return board_.door(); }
  std::array<uint8_t, 10> Selections() {
    std::array<uint8_t, 10> bytes;
    std::copy_n(door().prefs.selections.begin(), bytes.size(), bytes.begin());
    return bytes;
  }
  // Runs the command on the keys typed ahead; what it showed after its
  // first prompt.
  std::string Run(const std::string& keys) {
    board_.Type(keys);
    SelectConferences(door());
    const std::string shown = board_.screen().Take();
    const size_t prompt = shown.find(kPromptShown);
    if (prompt == std::string::npos) return "no prompt in: " + shown;
    return shown.substr(prompt + std::string(kPromptShown).size());
  }

  ConferenceBoard board_;
};

TEST_F(SelectConferencesTest, ItemsSetTheSelectionBytes) {
  struct Case {
    std::map<int, uint8_t> before;
    std::string line;
    std::string results;
    std::map<int, uint8_t> after;  // the bytes that change
  };
  const std::string five = "Conference 5, FIVE: ";
  const Case cases[] = {
      // A number alone toggles: off becomes new mail, anything else off.
      {{}, "5", five + "New Mail.\r\n", {{5, 2}}},
      {{{5, 2}}, "5", five + "Not Selected.\r\n", {{5, 0}}},
      {{{5, 13}}, "5", five + "Not Selected.\r\n", {{5, 0}}},
      // Letters set the filter, each in turn, from new mail.
      {{}, "5A", five + "All Mail.\r\n", {{5, 1}}},
      {{}, "5 AS", five + "New Mail.\r\n", {{5, 2}}},
      {{}, "5 SA", five + "All Mail.\r\n", {{5, 1}}},
      {{}, "5T", five + "New Mail To You Only.\r\n", {{5, 10}}},
      {{}, "5M", five + "New Mail To or From You.\r\n", {{5, 14}}},
      {{}, "5FT", five + "New Mail To You Only.\r\n", {{5, 10}}},
      {{}, "5TF", five + "New Mail From You Only.\r\n", {{5, 6}}},
      {{}, "5MA", five + "All Mail To or From You.\r\n", {{5, 13}}},
      {{{5, 1}}, "5O", five + "Not Selected.\r\n", {{5, 0}}},
      {{{5, 1}}, "5N", five + "Not Selected.\r\n", {{5, 0}}},
      // O clears, T sets To: a filter alone means new mail.
      {{}, "5OT", five + "New Mail To You Only.\r\n", {{5, 10}}},
      // Letters after a number are its own, L and H too.
      {{}, "5L", five + "New Mail.\r\n", {{5, 2}}},
      {{}, "5 H", five + "New Mail.\r\n", {{5, 2}}},
      // Punctuation between items; letters stop at the first other byte.
      {{{3, 2}, {5, 14}},
       "1,3,5",
       "Conference 1, ONE: New Mail.\r\nConference 3, THREE: Not Selected.\r\n" + five +
           "Not Selected.\r\n",
       {{1, 2}, {3, 0}, {5, 0}}},
      {{}, "5,a 3", five + "All Mail.\r\nConference 3, THREE: New Mail.\r\n", {{5, 1}, {3, 2}}},
      {{}, "5A3", five + "All Mail.\r\nConference 3, THREE: New Mail.\r\n", {{5, 1}, {3, 2}}},
      {{}, "X 5", five + "New Mail.\r\n", {{5, 2}}},
      // Numbers the caller may not choose go without a word, with their
      // letters; a number too long for a conference never wraps round to one.
      {{}, "2 8A 9T 5", five + "New Mail.\r\n", {{5, 2}}},
      {{}, "65541", "", {}},
      {{}, "1000 5", five + "New Mail.\r\n", {{5, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    door().prefs.selections.fill(0);
    for (const auto& [n, byte] : c.before) door().prefs.selections[n] = byte;
    std::array<uint8_t, 10> want = Selections();
    for (const auto& [n, byte] : c.after) want[n] = byte;
    board_.Start();

    const std::string shown = Run(c.line + "\r\r");
    std::string typed = c.line;
    for (char& ch : typed) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(shown, typed + "\r\n" + c.results + (c.results.empty() ? "" : "\r\n") + kPromptShown +
                         "\r\n");
    EXPECT_EQ(Selections(), want);
  }
  // Nobody was added anywhere.
  EXPECT_EQ(door().conferences.Find(7)->caller_record, 0);
  EXPECT_EQ(door().conferences.Find(8)->caller_record, 0);
}

TEST_F(SelectConferencesTest, ListShowsTheAvailableConferencesThreeToARow) {
  board_.Start();
  auto& s = door().prefs.selections;
  s[1] = kSelectAll;
  s[3] = kSelectSince | kSelectTo;
  s[4] = kSelectAll | kSelectFrom | kSelectTo;
  s[5] = kSelectSince | kSelectFrom;
  s[6] = kSelectSince;
  s[9] = kSelectSince;  // not open to the caller: not listed
  ListConferences(door());
  // Entries of 24 columns: two full rows, a row of one, then an empty line.
  EXPECT_EQ(board_.screen().Take(), std::string(kHeading) +
                                        "   0   Off  MAIN        "
                                        "   1   A    ONE         "
                                        "   3   ST   THREE       \r\n"
                                        "   4   AM   FOUR        "
                                        "   5   SF   FIVE        "
                                        "   6   S    SIX         \r\n"
                                        "   7   Off  SEVEN       \r\n\r\n");

  // A complete last row is followed by one line end.
  door().conferences.Find(9)->read_level = 0;
  door().conferences.Find(8)->join_level = 0;
  ListConferences(door());
  EXPECT_TRUE(board_.screen().Take().ends_with(
      "   7   Off  SEVEN          8   Off  EIGHT          9   S    NINE        \r\n\r\n"));
}

TEST_F(SelectConferencesTest, ChoosingAConferenceToJoinAddsTheCaller) {
  board_.Start();
  const std::string shown = Run("7\r\r");
  EXPECT_EQ(shown, "7\r\nAdding You to SEVEN... Done.\r\nConference 7, SEVEN: New Mail.\r\n\r\n" +
                       std::string(kPromptShown) + "\r\n");
  const uint16_t record = door().conferences.Find(7)->caller_record;
  ASSERT_NE(record, 0);
  EXPECT_EQ(testing::UserName(testing::RecordOf(board_.Users(7), record)), "JOHN SMITH");
  EXPECT_EQ(door().prefs.selections[7], kSelectSince);
  // A member now: toggled off without a second addition.
  EXPECT_EQ(Run("7\r\r"),
            "7\r\nConference 7, SEVEN: Not Selected.\r\n\r\n" + std::string(kPromptShown) + "\r\n");
}

TEST_F(SelectConferencesTest, NoRoomToJoinIgnoresTheItem) {
  // One record, taken by another user.
  board_.Define(2, {.name = "TWO", .member = false, .users_records = 1});
  board_.Start();
  const std::string before = board_.Users(2);
  EXPECT_EQ(Run("2A 5\r\r"),
            "2A 5\r\nAdding You to TWO... Sorry, No Room Available.\r\n"
            "Conference 5, FIVE: New Mail.\r\n\r\n" +
                std::string(kPromptShown) + "\r\n");
  EXPECT_EQ(door().prefs.selections[2], 0);
  EXPECT_EQ(door().prefs.selections[5], kSelectSince);
  EXPECT_EQ(board_.Users(2), before);
}

TEST_F(SelectConferencesTest, ListAndHelpAsFirstItemsIgnoreTheRestOfTheLine) {
  board_.dir().WriteFile("HELP/SELCONF.HLP", "{NSHOW TO SELECT\n");
  board_.Start();
  const std::string listed = Run("L 5\r\r");
  EXPECT_TRUE(listed.starts_with("L 5\r\n" + std::string(kHeading) + "   0   Off  MAIN")) << listed;
  EXPECT_EQ(listed.find("Conference 5"), std::string::npos);
  const std::string helped = Run("h 5\r\r");
  EXPECT_NE(helped.find("HOW TO SELECT\r\n"), std::string::npos) << helped;
  EXPECT_EQ(helped.find("Conference 5"), std::string::npos);
  EXPECT_EQ(door().prefs.selections[5], 0);
}

TEST_F(SelectConferencesTest, OneLogLineForACommandThatChangedSomething) {
  board_.Start();
  Run("5\r3A\r\r");
  Run("2\r\r");
  Run("\r");
  EXPECT_EQ(Count(board_.Log(), "  Modified Conference Selections.\r\n"), 1u) << board_.Log();
  EXPECT_EQ(door().prefs.selections[5], kSelectSince);
  EXPECT_EQ(door().prefs.selections[3], kSelectAll);
}

}  // namespace
}  // namespace zeb

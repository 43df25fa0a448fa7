// The door run as a process with a remote caller on a pty: at the main menu
// he chooses conferences and filters with S (joining one on the way) and
// sets and saves a last-read pointer with R; the selection reaches ZEBU.DEF
// and the pointer the conference's users file.
#include <gtest/gtest.h>

#include <string>

#include "shared/user_prefs_record.h"
#include "tests/support/caller_session.h"
#include "tests/support/rbbs_files.h"

namespace zeb {
namespace {

using testing::CallerSession;
using testing::MessageFileBuilder;
using testing::ProgramResult;
using testing::RecordOf;
using testing::RunningProgram;
using testing::UserFields;

constexpr int kWaitMs = 15000;
constexpr const char* kMore = "More [Y]es,N)o,C)ont,A)bort? ";
constexpr const char* kSelectPrompt = "Select Conferences, L)ist, H)elp ([ENTER] Quits)? ";
constexpr const char* kEditPrompt = "Type Conf # and Last Read, H)elp ([ENTER] Quits)? ";

// The caller's record in a users file, found by its name; 0 when absent.
uint32_t CallerRecordNumber(const std::string& users) {
  for (uint32_t r = 1; r * testing::kRbbsRecordSize <= users.size(); ++r) {
    if (testing::UserName(RecordOf(users, r)) == "JOHN SMITH") return r;
  }
  return 0;
}

class ConferenceCommandsTest : public ::testing::Test {
 protected:
  ConferenceCommandsTest() : session_(testing::Link::kPty, kWaitMs) {}

  // Conference n with files C:\RBBS\C<n>.MSG and C:\RBBS\C<n>.USR.
  std::string DefineConference(int n, const std::string& name, bool member, int highest,
                               int join_level = 0) {
    std::vector<UserFields> users = {UserFields{.name = "MARY JONES"}};
    if (member) users.push_back(UserFields{.name = "JOHN SMITH", .last_read = 2});
    MessageFileBuilder messages;
    messages.SetHighMessage(highest);
    return session_.board().WriteConference(n, name, users, messages, 50, join_level);
  }
  std::string Users(int n) const {
    return session_.board().dir().ReadFile("rbbs/C" + std::to_string(n) + ".USR");
  }
  // What the caller was shown from the last wait until `text`, which ends it.
  std::string Await(const std::string& text) { return session_.Await(text); }

  CallerSession session_;
};

TEST_F(ConferenceCommandsTest, CallerChoosesConferencesAndSavesAPointer) {
  std::vector<std::string> config = {"ZEBPROMPT=Command"};
  for (int n : {1, 3, 4, 5})
    config.push_back(DefineConference(n, "C" + std::to_string(n), true, 80));
  config.push_back(DefineConference(6, "JOINME", false, 9));
  config.push_back(DefineConference(7, "CLOSED", false, 9, 100));
  config.push_back(DefineConference(8, "C8", true, 12));
  const testing::Board& board = session_.board();
  board.WriteConfig(config);
  board.WriteDropFiles();
  // Four lines to a page: a listing's heading and one row.
  board.WriteUserRecords({UserFields{.name = "JOHN SMITH", .page_length = 3}});

  RunningProgram door = session_.Start();
  Await("Command? ");

  // A new caller takes new mail in every conference he is a member of.
  session_.Send("s\r");
  const std::string first_page = Await(kMore);
  EXPECT_TRUE(
      first_page.ends_with("   0   S    MAIN        "
                           "   1   S    C1          "
                           "   3   S    C3          \r\n" +
                           std::string(kMore)))
      << first_page;
  // C: the rest without pages.
  session_.Send("c\r");
  const std::string rest = Await(kSelectPrompt);
  EXPECT_TRUE(
      rest.ends_with("   4   S    C4          "
                     "   5   S    C5          "
                     "   6   Off  JOINME      \r\n"
                     "   8   S    C8          \r\n\r\n" +
                     std::string(kSelectPrompt)))
      << rest;
  session_.Send("5a 6t\r");
  EXPECT_EQ(Await(kSelectPrompt),
            "5A 6T\r\nConference 5, C5: All Mail.\r\nAdding You to JOINME... Done.\r\n"
            "Conference 6, JOINME: New Mail To You Only.\r\n\r\n" +
                std::string(kSelectPrompt));
  session_.Send("3\r\r");
  Await("Command? ");

  // Active now: 0, 1, 4, 5, 6, 8. N at the More prompt ends the list.
  session_.Send("r\r");
  const std::string listed = Await(kMore);
  EXPECT_TRUE(
      listed.ends_with("  0    0    0 MAIN       "
                       "  1   80    2 C1         "
                       "  4   80    2 C4      \r\n" +
                       std::string(kMore)))
      << listed;
  session_.Send("n\r");
  const std::string stopped = Await(kEditPrompt);
  EXPECT_TRUE(stopped.ends_with("\r\nL)ist, C)lear, S)ave, R)estore, M)aximize or\r\n" +
                                std::string(kEditPrompt)))
      << stopped;
  EXPECT_EQ(stopped.find("C5  "), std::string::npos);
  session_.Send("5 100 8 7\r");
  EXPECT_TRUE(Await(kEditPrompt)
                  .starts_with("5 100 8 7\r\nConference 5, C5's Last Read Set to 80.\r\n"
                               "Conference 8, C8's Last Read Set to 7.\r\n\r\n"));
  session_.Send("s\r");
  Await("Really Do this (Y,[N])? ");
  session_.Send("y\r");
  EXPECT_NE(Await(kEditPrompt).find("Updating Last Read Pointers  "), std::string::npos);
  session_.Send("\r");
  Await("Command? ");
  session_.Send("q\r");
  Await("Save It Now ([Y],N)? ");
  session_.Send("\r");
  Await("Please Wait.\r\n");
  const ProgramResult result = door.Wait();
  ASSERT_EQ(result.exit_code, 0) << result.output;

  // The pointers went to the users files; the one joined starts at 0.
  EXPECT_EQ(testing::UserLastRead(RecordOf(Users(5), CallerRecordNumber(Users(5)))), 80);
  EXPECT_EQ(testing::UserLastRead(RecordOf(Users(8), CallerRecordNumber(Users(8)))), 7);
  EXPECT_EQ(testing::UserLastRead(RecordOf(Users(3), CallerRecordNumber(Users(3)))), 2);
  ASSERT_NE(CallerRecordNumber(Users(6)), 0u);
  EXPECT_EQ(testing::UserLastRead(RecordOf(Users(6), CallerRecordNumber(Users(6)))), 0);
  EXPECT_EQ(CallerRecordNumber(Users(7)), 0u);

  // The selection bytes as saved.
  const std::string prefs = board.dir().ReadFile("door/ZEBU.DEF");
  ASSERT_EQ(prefs.size(), kPrefsRecordSize);
  const std::string selections = prefs.substr(prefs_offset::kSelections, 10);
  EXPECT_EQ(selections, std::string("\x02\x02\x00\x00\x02\x01\x0A\x00\x02\x00", 10));

  const std::string log = board.dir().ReadFile("door/ZEB.LOG");
  for (const char* line :
       {"  Auto-Adding User to the JOINME Conference.\r\n", "  Modified Conference Selections.\r\n",
        "  Modified Conference Last Read Values.\r\n", "  Last Read Pointers Updated.\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
}

}  // namespace
}  // namespace zeb

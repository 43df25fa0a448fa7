// The door run as a process on two calls of the same caller: his
// preferences record is made on the first and found on the second, and the
// date of the first call comes back as his last-on date. Dates are pinned
// with faketime.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/caller_session.h"

namespace zeb {
namespace {

using testing::CallerSession;
using testing::DropFileOptions;
using testing::Link;
using testing::ProgramResult;

// One local call at `date` ("2026-12-20"): L shows the last-on date, an
// empty answer keeps it, Q leaves.
ProgramResult CallAt(CallerSession& session, const std::string& date) {
  return session.Run({.faketime = testing::NoonOf(date), .input = "l\r\rq\r"});
}

TEST(UserPrefsCallsTest, RecordMadeOnTheFirstCallIsFoundOnTheNext) {
  if (!testing::HaveFaketime()) GTEST_SKIP() << "faketime is not installed";
  CallerSession session(Link::kLocal);
  const testing::Board& board = session.board();
  board.WriteConfig({"ZEBPROMPT=Command"});
  DropFileOptions drop;
  drop.port = "COM0";
  board.WriteDropFiles(drop);
  const std::string prompt = "Change Last On Date From ";

  const ProgramResult first = CallAt(session, "2026-12-20");
  ASSERT_EQ(first.exit_code, 0) << first.output;
  EXPECT_NE(first.output.find(prompt + "122026 to (MMDDYY)? "), std::string::npos) << first.output;
  const std::string made = board.dir().ReadFile("door/ZEBU.DEF");
  ASSERT_EQ(made.size(), 1056u);
  EXPECT_EQ(made.substr(0, 11), std::string("JOHN SMITH\0", 11));

  const ProgramResult second = CallAt(session, "2027-01-05");
  ASSERT_EQ(second.exit_code, 0) << second.output;
  EXPECT_NE(second.output.find(prompt + "122026 to (MMDDYY)? "), std::string::npos)
      << second.output;
  const std::string found = board.dir().ReadFile("door/ZEBU.DEF");
  ASSERT_EQ(found.size(), 1056u);
  // The same record, now dated 01-05-2027 (year less 1900: 127).
  EXPECT_EQ(found.substr(0, 1042), made.substr(0, 1042));
  EXPECT_EQ(found.substr(1042, 3), "\x01\x05\x7f");

  const std::string log = board.dir().ReadFile("door/ZEB.LOG");
  const std::string created = "  ZEB User Record Not Found, New One Created.";
  ASSERT_NE(log.find(created), std::string::npos) << log;
  EXPECT_EQ(log.find(created, log.find(created) + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace zeb

// The door run as a process on two calls of the same caller: his
// preferences record is made on the first and found on the second, and the
// date of the first call comes back as his last-on date. Dates are pinned
// with faketime.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/board.h"
#include "tests/support/run_program.h"

namespace zeb {
namespace {

using testing::Board;
using testing::DropFileOptions;
using testing::ProgramOptions;
using testing::ProgramPath;
using testing::ProgramResult;
using testing::RunningProgram;

constexpr const char* kFaketime = "/usr/bin/faketime";

// One local call at `date` ("2026-12-20"): L shows the last-on date, an
// empty answer keeps it, Q leaves.
ProgramResult CallAt(const Board& board, const std::string& date) {
  ProgramOptions options;
  options.directory = board.door_dir();
  options.input = "l\r\rq\r";
  // The sanitizer runtime must come first among the libraries, and faketime
  // preloads its own ahead of it.
  options.environment = {board.DriveEnvironment(), "ASAN_OPTIONS=verify_asan_link_order=0"};
  RunningProgram door(kFaketime, {"-f", "@" + date + " 12:00:00", ProgramPath("zeb"), "1"},
                      options);
  return door.Wait();
}

TEST(UserPrefsCallsTest, RecordMadeOnTheFirstCallIsFoundOnTheNext) {
  if (!std::filesystem::exists(kFaketime)) GTEST_SKIP() << "faketime is not installed";
  Board board;
  board.WriteConfig({"ZEBPROMPT=Command"});
  DropFileOptions drop;
  drop.port = "COM0";
  board.WriteDropFiles(drop);
  const std::string prompt = "Change Last On Date From ";

  const ProgramResult first = CallAt(board, "2026-12-20");
  ASSERT_EQ(first.exit_code, 0) << first.output;
  EXPECT_NE(first.output.find(prompt + "122026 to (MMDDYY)? "), std::string::npos) << first.output;
  const std::string made = board.dir().ReadFile("door/ZEBU.DEF");
  ASSERT_EQ(made.size(), 1056u);
  EXPECT_EQ(made.substr(0, 11), std::string("JOHN SMITH\0", 11));

  const ProgramResult second = CallAt(board, "2027-01-05");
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

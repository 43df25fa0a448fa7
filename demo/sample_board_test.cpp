// The sample board as a newcomer meets it: the door started in local mode on
// a board of a chosen size shows the menu in the caller's colour, has help
// for the commands, and packs mail of every kind the builder makes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/qwk_packet.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/run_program.h"
#include "tests/support/source_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"
#include "tests/support/transcript.h"

namespace zeb {
namespace {

using testing::ProgramOptions;
using testing::ProgramPath;
using testing::ProgramResult;
using testing::RunningProgram;
using testing::TempDir;
using testing::TestCaller;

// Runs the board generator as a separate program in a temporary directory, then checks what came
// out of it. One test reads the generated files directly; the other starts the door on the board
// and talks to it through a pseudo-terminal. That session runs in lockstep: a prompt is awaited
// before a key is sent, and the packet is opened only after the door has exited.
constexpr int kWaitMs = 30000;

// The year in UTC. The clock's time is floored to whole days because year_month_day converts only
// from a day-precision time point.
int ThisYear() {
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(today).year());
}

TEST(SampleBoardTest, OptionsAreCheckedAndTheBoardHasTheConferencesAsked) {
  TempDir dir;
  // In turn: no conferences, too many messages, a count that is not a number, an unknown size, and
  // a missing second directory. Each must end with exit code 1 and the usage text.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--conferences", "0", "b", "s"},
                                             {"--messages", "10000", "b", "s"},
                                             {"--messages", "x", "b", "s"},
                                             {"--size", "3", "b", "s"},
                                             {"b"}}) {
    const ProgramResult result =
        testing::RunProgram(ProgramPath("zeb_sample_board"), bad, dir.path());
    EXPECT_EQ(result.exit_code, 1) << bad[0];
    EXPECT_TRUE(result.output.starts_with("usage: zeb_sample_board")) << result.output;
  }
  const ProgramResult written = testing::RunProgram(
      ProgramPath("zeb_sample_board"),
      {"--conferences", "5", "--messages", "44", dir.Path("board"), testing::SourceTree()},
      dir.path());
  ASSERT_EQ(written.exit_code, 0) << written.output;
  const std::string config = dir.ReadFile("board/door/ZEB.CFG");
  // Conferences count from 0, so five of them end at CONF=4 and a CONF=5 line would be one too
  // many.
  EXPECT_NE(config.find("CONF=4,Cooking,C:\\RBBS\\CONF4M.DEF,C:\\RBBS\\CONF4U.DEF,0,10,0\n"),
            std::string::npos)
      << config;
  EXPECT_EQ(config.find("CONF=5,"), std::string::npos);
  // Dates from 1990 to this year, in message order.
  const std::string messages = dir.ReadFile("board/rbbs/CONF4M.DEF");
  // Record 1 is the checkpoint, whose first 8 bytes hold the highest message number; the first
  // message's header follows as record 2.
  EXPECT_EQ(testing::FieldNumber(testing::RecordOf(messages, 1), 0, 8), 44);
  EXPECT_EQ(testing::FieldText(testing::RecordOf(messages, 2), 67, 8).substr(6), "90");
  // The last message is dated this year.
  const size_t subject = messages.rfind("Cooking NOTE 44");
  // Without this stop, the offset below would wrap round and substr would throw.
  ASSERT_NE(subject, std::string::npos);
  const int year = ThisYear() % 100;
  // The subject sits at offset 75 of the header and the date at 67, with its year 6 further on.
  // Going back 75 finds the header's start. A year such as 2007 gives 7, so it is padded to "07".
  EXPECT_EQ(messages.substr(subject - 75 + 67 + 6, 2),
            (year < 10 ? "0" : "") + std::to_string(year));
  for (const char* text :
       {"HELP/D.HLP", "HELP/HELP.HLP", "HELP/S.HLP", "HELP/R.HLP", "TEXT/MENUC", "TEXT/WELCOMEC"}) {
    EXPECT_TRUE(dir.Exists(std::string("board/door/") + text)) << text;
  }
}

TEST(SampleBoardTest, TheDoorShowsMenuAndHelpInColourAndPacksEveryKindOfMail) {
  TempDir board;
  const ProgramResult written = testing::RunProgram(
      ProgramPath("zeb_sample_board"),
      {"--conferences", "2", "--messages", "30", board.path(), testing::SourceTree()},
      board.path());
  ASSERT_EQ(written.exit_code, 0) << written.output;

  // The sysop at the local keyboard and screen, as scripts/demo runs it.
  TestCaller sysop(TestCaller::Kind::kPty);
  ProgramOptions options;
  options.directory = board.Path("door");
  // Maps the C: drive of the paths in ZEB.CFG to the temporary board.
  options.environment = {"ZEB_DRIVE_C=" + board.path(), testing::PathWithTools()};
  options.stdio_fd = sysop.door_descriptor();
  RunningProgram door(ProgramPath("zeb"), {"1"}, options);

  testing::Transcript screen(sysop, kWaitMs);
  std::string seen = screen.Await("Command");
  // Both pieces are joined, since the menu and its colour codes may come before either match.
  seen += screen.Await("? ");
  EXPECT_NE(seen.find("Main Menu"), std::string::npos) << seen;
  // The caller's own colour, white, and never the double underline.
  EXPECT_NE(seen.find("\x1b[0;37m"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("\x1b[0;21m"), std::string::npos) << seen;

  const std::string help_prompt = "Display Help With What Command";
  sysop.Send("h\r");
  screen.Await(help_prompt);
  for (const char* command : {"d", "u", "s", "r", "t"}) {
    sysop.Send(std::string(command) + "\r");
    // Waiting for the prompt to return collects the whole help page and keeps the next command
    // from being sent early.
    seen = screen.Await(help_prompt);
    EXPECT_EQ(seen.find("Sorry, No Help Found"), std::string::npos) << command << seen;
  }
  screen.Await("? ");
  // An empty answer leaves help for the main menu.
  sysop.Send("\r");
  screen.Await("Command");
  screen.Await("? ");

  sysop.Send("d\r");
  screen.Await("Has Been Created");
  screen.Await("Command");
  screen.Await("? ");
  // Nothing changed: Q leaves without asking to save.
  sysop.Send("q\r");
  const ProgramResult ended = door.Wait(kWaitMs);
  EXPECT_EQ(ended.exit_code, 0) << ended.output;

  TempDir unpacked;
  // An empty string from UnzipPacket means success.
  ASSERT_EQ(testing::UnzipPacket(board.Path("work/1/SAMPLE.QWK"), unpacked), "");
  const std::vector<testing::QwkMessage> got =
      testing::QwkMessages(unpacked.ReadFile("MESSAGES.DAT"));
  bool to_caller = false, private_to_caller = false, cp437 = false, long_line = false;
  for (const testing::QwkMessage& m : got) {
    EXPECT_EQ(m.subject.find("NOT FOR CALLERS"), std::string::npos) << m.subject;
    // In a QWK header a blank status marks a public message and '*' a private one. The flags
    // gather over all messages, so one match anywhere is enough.
    to_caller |= m.to == "SAMPLE CALLER" && m.status == ' ';
    private_to_caller |= m.to == "SAMPLE CALLER" && m.status == '*';
    // 0x94 is o-umlaut in code page 437; the escape ends at "l", which is no hex digit.
    cp437 |= m.text.find("K\x94ln") != std::string::npos;
    for (size_t start = 0, end; start < m.text.size(); start = end + 1) {
      end = m.text.find('\n', start);
      // A last line without a newline runs to the end of the text; start then passes the size and
      // the loop stops.
      if (end == std::string::npos) end = m.text.size();
      const std::string line = m.text.substr(start, end - start);
      long_line |= line.size() > 100 && line.find(' ') == std::string::npos;
    }
  }
  // Two conferences of 30, less the three private messages between others in each.
  EXPECT_EQ(got.size(), 54u);
  EXPECT_TRUE(to_caller);
  EXPECT_TRUE(private_to_caller);
  EXPECT_TRUE(cp437);
  EXPECT_TRUE(long_line);
}

}  // namespace
}  // namespace zeb

// The door run as a process at its main menu: a remote caller on a pty or a
// socket, and the sysop at the local keyboard (a pty or a pipe). Clocks are
// sped up with faketime where the door would wait a minute or more.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/caller_session.h"
#include "tests/support/rbbs_files.h"

namespace zeb {
namespace {

using testing::CallerSession;
using testing::DropFileOptions;
using testing::HaveFaketime;
using testing::Link;
using testing::ProgramResult;
using testing::RunningProgram;
using testing::TestCaller;
using testing::Transcript;
using testing::UserFields;

constexpr int kWaitMs = 15000;
constexpr const char* kBanner = "\r\n* Ctrl-K(^K) or ^X Aborts, ^S Pauses (^Q Resumes) *\r\n";

// faketime's clock `rate` times the real speed; real time for 0.
std::string Speed(int rate) { return rate == 0 ? "" : testing::SpedUp(rate); }

// Flag of the users record: single-key answers.
constexpr uint8_t kTurboKeysFlag = 8;

// A board with a caller on a pty link, and a log.
class RemoteMenuTest : public ::testing::Test {
 protected:
  RemoteMenuTest() : session_(Link::kPty, kWaitMs), board_(session_.board()) {}

  // The caller's users record gives the page length and TurboKeys.
  void Prepare(const std::vector<std::string>& config = {}, const DropFileOptions& drop = {},
               uint8_t page_length = 23, uint8_t flags = 0) {
    std::vector<std::string> lines = {"ZEBPROMPT=Command"};
    lines.insert(lines.end(), config.begin(), config.end());
    board_.WriteConfig(lines);
    board_.WriteDropFiles(drop);
    board_.WriteUserRecords(
        {UserFields{.name = "JOHN SMITH", .flags = flags, .page_length = page_length}});
  }
  // Under faketime at `rate` times the real speed unless it is 0.
  RunningProgram Start(int rate = 0) { return session_.Start({.faketime = Speed(rate)}); }
  std::string Log() const { return session_.Log(); }

  CallerSession session_;
  const testing::Board& board_;
  TestCaller& caller_ = session_.link();
  Transcript& seen_ = session_.seen();
};

TEST_F(RemoteMenuTest, ACallerUsesTheMenuAndLogsOff) {
  Prepare({}, {}, 0);
  board_.dir().WriteFile("door/TEXT/WELCOME", "WELCOME {FN\nSECOND LINE\nNOT SHOWN\n");
  board_.dir().WriteFile("door/TEXT/MENU", "{NSMAIN MENU\nB)ulletins X)pert\n");
  RunningProgram door = Start();

  // The welcome text pages after every line: the page length is 0.
  const std::string more = "More [Y]es,N)o,C)ont,A)bort? ";
  const std::string erased = "\r" + std::string(56, ' ') + "\r";
  EXPECT_EQ(seen_.Await(more), "\r\nZEB v1.11 - The QWK Offline Mail Door for RBBS-PC\r\n\r\n" +
                                   std::string(kBanner) + "WELCOME John\r\n" + more);
  caller_.Send("\r");
  EXPECT_EQ(seen_.Await(more), erased + "SECOND LINE\r\n" + more);
  caller_.Send("n\r");
  // N stops the welcome text; start-up goes on to the menu.
  const std::string to_menu = seen_.Await("Command? ");
  EXPECT_TRUE(to_menu.starts_with("N" + erased)) << to_menu;
  EXPECT_EQ(to_menu.find("NOT SHOWN"), std::string::npos);
  EXPECT_TRUE(to_menu.ends_with("\r\n\r\nZEB Door: 44 Mins Left\r\n" + std::string(kBanner) +
                                "MAIN MENU\r\nB)ulletins X)pert\r\nCommand? "))
      << to_menu;

  // TurboKeys: one key answers and is echoed.
  caller_.Send("t\r");
  EXPECT_EQ(seen_.Await("Command: "),
            "T\r\n\r\nTurboKeys are Now On.\r\n\r\nZEB Door: 44 Mins Left\r\n" +
                std::string(kBanner) + "MAIN MENU\r\nB)ulletins X)pert\r\nCommand: ");
  // A new caller has new bulletins on: B turns them off.
  caller_.Send("b");
  EXPECT_EQ(seen_.Await("Mins Left\r\n"),
            "B\r\n\r\nNew Bulletin Check is Now Off.\r\n\r\nZEB Door: 44 Mins Left\r\n");
  caller_.Send("x");
  seen_.Await("Expert Mode.\r\n\r\n");
  // Expert: the minutes and the prompt only; "?" shows the menu once.
  EXPECT_EQ(seen_.Await("Command: "), "ZEB Door: 44 Mins Left\r\nCommand: ");
  caller_.Send("?");
  EXPECT_EQ(seen_.Await("Command: "), "?\r\n\r\n" + std::string(kBanner) +
                                          "MAIN MENU\r\nB)ulletins X)pert\r\n"
                                          "ZEB Door: 44 Mins Left\r\nCommand: ");
  caller_.Send("l");
  seen_.Await("(MMDDYY)? ");
  caller_.Send("12-20-26\r");
  seen_.Await("Command: ");
  caller_.Send("t");
  seen_.Await("TurboKeys are Now Off.\r\n\r\n");
  seen_.Await("Command? ");
  caller_.Send("g\r");
  // The switches changed: the preferences are offered for saving first.
  seen_.Await("Your ZEB Configuration Has Changed.\r\nSave It Now ([Y],N)? ");
  caller_.Send("\r");
  EXPECT_EQ(seen_.Await("Really Log Off (Y,[N])? "),
            "\r\n\r\nConfiguration Saved.\r\n\r\nReally Log Off (Y,[N])? ");
  caller_.Send("y\r");
  const std::string goodbye = seen_.Await("Please Call Again!\r\n");
  EXPECT_NE(goodbye.find("Y\r\n\r\nIt's Now: "), std::string::npos) << goodbye;
  EXPECT_NE(goodbye.find("John, Thanks for Calling.  Please Call Again!\r\n"), std::string::npos);
  // A pty has no DTR to drop: the caller's modem hangs up.
  caller_.HangUp();

  const ProgramResult result = door.Wait();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("\xFE Hanging Up... Phone Hung Up.\n"), std::string::npos)
      << result.output;
  const std::string log = Log();
  for (const char* line : {"  Turned TurboKeys On .\r\n", "  Turned New Bulletins Off.\r\n",
                           "  Set Last On Date to 12-20-26.\r\n", "  Turned TurboKeys Off.\r\n",
                           "  Saved Configuration.\r\n", "Logged Off.\r\n[ Next User ]\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
}

TEST_F(RemoteMenuTest, TextPagesAtTheCallersPageLength) {
  // 23: 24 lines before the first More prompt; TurboKeys from the record.
  Prepare({}, {}, 23, kTurboKeysFlag);
  std::string welcome;
  for (int i = 1; i <= 30; ++i) welcome += "WELCOME " + std::to_string(i) + "\n";
  board_.dir().WriteFile("door/TEXT/WELCOME", welcome);
  RunningProgram door = Start();
  const std::string first_page = seen_.Await("More [Y]es,N)o,C)ont,A)bort: ");
  EXPECT_NE(first_page.find("WELCOME 24\r\nMore"), std::string::npos) << first_page;
  caller_.Send("c");
  EXPECT_NE(seen_.Await("Command: ")
                .find("WELCOME 25\r\nWELCOME 26\r\nWELCOME 27\r\n"
                      "WELCOME 28\r\nWELCOME 29\r\nWELCOME 30\r\n"),
            std::string::npos);
  caller_.Send("q");
  seen_.Await("Please Wait.\r\n");
  EXPECT_EQ(door.Wait().exit_code, 0);
}

TEST_F(RemoteMenuTest, AKeyStopsAListingAndAnswersTheNextPrompt) {
  Prepare();
  std::string menu = "{NS";
  for (int i = 1; i <= 4000; ++i)
    menu += "Menu line " + std::to_string(i) + " of a long menu text\n";
  board_.dir().WriteFile("door/TEXT/MENU", menu);
  RunningProgram door = Start();
  seen_.Await("Menu line 5 ");
  caller_.Send("q\r");
  seen_.Await("Returning to Test Board... Please Wait.\r\n");
  EXPECT_EQ(seen_.all().find("Menu line 4000 "), std::string::npos);
  const ProgramResult result = door.Wait();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(Log().find("Returned to the BBS.\r\n[ Next User ]"), std::string::npos);
}

TEST(RemoteHangUpTest, HangUpOrSignalAtAPromptEndsTheCallWithCodeTwo) {
  for (const bool signal : {false, true}) {
    CallerSession session(Link::kPty, kWaitMs);
    const testing::Board& board = session.board();
    board.WriteConfig();
    board.WriteDropFiles();
    TestCaller& caller = session.link();
    Transcript& seen = session.seen();
    RunningProgram door = session.Start();
    seen.Await("Mins Left\r\n? ");
    if (signal) {
      door.Signal(SIGHUP);
    } else {
      caller.HangUp();
    }
    const ProgramResult result = door.Wait();
    EXPECT_EQ(result.exit_code, 2) << signal;
    EXPECT_NE(board.dir().ReadFile("door/ZEB.LOG").find("Lost Carrier - Returning to the BBS.\r\n"),
              std::string::npos)
        << signal;
  }
}

TEST_F(RemoteMenuTest, KeyboardTimeoutCountsDownAndEndsTheCall) {
  if (!HaveFaketime()) GTEST_SKIP() << "faketime is not installed";
  Prepare();
  RunningProgram door = Start(20);
  seen_.Await("Command? ");
  std::string count;
  for (int n = 15; n >= 1; --n) count += (n < 10 ? "\b\b " : "\b\b") + std::to_string(n);
  EXPECT_EQ(seen_.Await("Returning to the BBS.\r\n"),
            "\r\n\r\n\x07Returning to the BBS.  Press [ENTER] to Abort.\r\nReturning in 15" +
                count + "\r\n\r\nKeyboard Timeout... Returning to the BBS.\r\n");
  const ProgramResult result = door.Wait();
  EXPECT_EQ(result.exit_code, 2) << result.output;
  EXPECT_NE(Log().find("Keyboard Timeout - Returning to the BBS.\r\n[ Next User ]"),
            std::string::npos);
}

TEST_F(RemoteMenuTest, EnterDuringTheCountdownReturnsEnterToThePrompt) {
  if (!HaveFaketime()) GTEST_SKIP() << "faketime is not installed";
  Prepare();
  RunningProgram door = Start(10);
  seen_.Await("Command? ");
  seen_.Await("Returning in 15");
  caller_.Send("\r");
  // Enter ends the line at the menu prompt, and the menu comes again.
  seen_.Await("Command? ");
  caller_.Send("q\r");
  seen_.Await("Please Wait.\r\n");
  const ProgramResult result = door.Wait();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(seen_.all().find("Keyboard Timeout"), std::string::npos);
}

TEST_F(RemoteMenuTest, TheTimeLimitEndsTheCallAtAPrompt) {
  if (!HaveFaketime()) GTEST_SKIP() << "faketime is not installed";
  DropFileOptions drop;
  drop.minutes = 1;
  Prepare({}, drop);
  RunningProgram door = Start(20);
  EXPECT_NE(seen_.Await("Command? ").find("ZEB Door: 0 Mins Left\r\n"), std::string::npos);
  EXPECT_EQ(seen_.Await("Returning to the BBS.\r\n"),
            "\r\n\r\nTime Limit Exceeded... Returning to the BBS.\r\n");
  const ProgramResult result = door.Wait();
  EXPECT_EQ(result.exit_code, 2) << result.output;
  EXPECT_NE(Log().find("Time Limit Exceeded - Returning to the BBS.\r\n[ Next User ]"),
            std::string::npos);
}

TEST(SocketMenuTest, LogOffDropsASocketLink) {
  CallerSession session(Link::kSocket, kWaitMs);
  const testing::Board& board = session.board();
  board.WriteConfig({"EXITFILE=C:\\DOOR\\BYE.TXT"});
  board.dir().WriteFile("door/BYE.TXT", "{NSSo long.\n");
  board.WriteDropFiles();
  TestCaller& caller = session.link();
  Transcript& seen = session.seen();
  // Under faketime the ten seconds to read the goodbye file pass quickly;
  // the link is descriptor 5 (fd:5).
  RunningProgram door = session.Start({.faketime = Speed(HaveFaketime() ? 10 : 0)});
  seen.Await("? ");
  caller.Send("g\r");
  seen.Await("? ");
  caller.Send("y\r");
  EXPECT_NE(seen.Await("Please Call Again!\r\n").find(std::string(kBanner) + "So long.\r\n\r\n"),
            std::string::npos);
  EXPECT_TRUE(caller.WaitForEnd(kWaitMs));
  const ProgramResult result = door.Wait();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("\xFE Hanging Up... Phone Hung Up.\n"), std::string::npos)
      << result.output;
}

TEST(SocketMenuTest, ALinkOnStandardInputAndOutputGetsNoLocalCopy) {
  // A BBS that hands the caller's socket over as descriptors 0 and 1: the local
  // screen must not write into the link nor the local keyboard read from it.
  for (const std::string link : {"fd:0", "telnet:1"}) {
    SCOPED_TRACE(link);
    CallerSession session(Link::kSocket, kWaitMs);
    const testing::Board& board = session.board();
    board.WriteConfig({});
    board.WriteDropFiles();
    TestCaller& caller = session.link();
    Transcript& seen = session.seen();
    // Under faketime the pauses of the hang-up pass quickly.
    RunningProgram door = session.Start({.faketime = Speed(HaveFaketime() ? 10 : 0),
                                         .link_descriptors = {0, 1},
                                         .link_text = link});
    seen.Await("? ");
    caller.Send("g\r");
    seen.Await("? ");
    caller.Send("y\r");
    seen.Await("Please Call Again!\r\n");
    EXPECT_TRUE(caller.WaitForEnd(kWaitMs));
    EXPECT_EQ(door.Wait().exit_code, 0);
    const std::string& all = seen.all();
    const size_t greeting = all.find("The QWK Offline Mail Door");
    ASSERT_NE(greeting, std::string::npos) << all;
    EXPECT_EQ(all.find("The QWK Offline Mail Door", greeting + 1), std::string::npos) << all;
  }
}

// The sysop at the local keyboard: COM0 in the drop file, the keyboard a pty
// (raw, so cursor keys arrive as escape sequences) and the screen a socket.
class LocalMenuTest : public ::testing::Test {
 protected:
  LocalMenuTest()
      : session_(Link::kLocal, kWaitMs),
        board_(session_.board()),
        keyboard_(TestCaller::Kind::kPty),
        screen_(TestCaller::Kind::kSocketPair),
        seen_(screen_, kWaitMs) {
    DropFileOptions drop;
    drop.port = "COM0";
    board_.WriteDropFiles(drop);
  }
  RunningProgram Start(const std::vector<std::string>& config) {
    board_.WriteConfig(config);
    return session_.Start(
        {.inherit = {{keyboard_.door_descriptor(), 0}, {screen_.door_descriptor(), 1}}});
  }
  std::string Log() const { return session_.Log(); }

  CallerSession session_;
  const testing::Board& board_;
  TestCaller keyboard_;
  TestCaller screen_;
  Transcript seen_;
};

TEST_F(LocalMenuTest, TheSysopUsesTheMenuAtTheLocalKeyboard) {
  board_.dir().WriteFile("door/HELP/HELP.HLP", "{NSGENERAL HELP\n");
  // The keyboard turns raw at its first use, which the welcome text's check
  // for a key makes: from then on nothing typed is cooked by the terminal.
  board_.dir().WriteFile("door/TEXT/WELCOME", "{NSWELCOME\n");
  RunningProgram door =
      Start({"ZEBPROMPT=Command", "ZIP=  Z) ZIP Archives,zip -jq [FILE] [WDIR],unzip -oq [FILE]"});
  seen_.Await("Command? ");

  // A cursor key is swallowed whole.
  keyboard_.Send("\x1b[Aa\r");
  EXPECT_EQ(seen_.Await("Use? "), "A\r\n\r\n  Z) ZIP Archives\r\n\r\nSelect an Archiver to Use? ");
  keyboard_.Send("j\r");
  EXPECT_EQ(seen_.Await("Command? "), "J\r\n\r\nZEB Door: 44 Mins Left\r\nCommand? ");
  keyboard_.Send("a\r");
  seen_.Await("Use? ");
  keyboard_.Send("z\r");
  EXPECT_EQ(seen_.Await("Command? "),
            "Z\r\n\r\nPackets are ZIP Files.\r\n\r\nZEB Door: 44 Mins Left\r\nCommand? ");

  keyboard_.Send("h\r");
  const std::string help_prompt = "Display Help With What Command, H)elp ([ENTER] Quits)? ";
  EXPECT_EQ(seen_.Await(help_prompt),
            "H\r\n\r\n" + std::string(kBanner) + "GENERAL HELP\r\n" + help_prompt);
  keyboard_.Send("q\r");
  EXPECT_EQ(seen_.Await(help_prompt), "Q\r\n\r\nSorry, No Help Found for Q.\r\n" +
                                          std::string(kBanner) + "GENERAL HELP\r\n" + help_prompt);
  keyboard_.Send("\r");
  seen_.Await("Command? ");

  // Dates: month and day out of range become 1, four digits are refused,
  // an empty answer changes nothing, a year after 1999 stands.
  keyboard_.Send("l\r");
  EXPECT_TRUE(seen_.Await("to (MMDDYY)? ").starts_with("L\r\n\r\nChange Last On Date From "));
  keyboard_.Send("13-32-91\r");
  seen_.Await("Command? ");
  keyboard_.Send("w\r1231\r");
  EXPECT_NE(seen_.Await("Command? ").find("1231\r\n\r\nInvalid Date.\r\n\r\n"), std::string::npos);
  keyboard_.Send("w\r\r");
  seen_.Await("Command? ");
  keyboard_.Send("w\r122026\r");
  seen_.Await("Command? ");
  keyboard_.Send("l\r");
  EXPECT_NE(seen_.Await("? ").find("From 010191 to"), std::string::npos);
  keyboard_.Send("\r");
  seen_.Await("Command? ");
  // ZIP is a new caller's archiver already: nothing to save.
  keyboard_.Send("q\r");
  seen_.Await("Returning to Test Board... Please Wait.\r\n");

  const ProgramResult result = door.Wait();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::string log = Log();
  EXPECT_NE(log.find("  Changed Archiver to ZIP.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  Set Last On Date to 01-01-91.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  Set New Files Date to 12-20-26.\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Set New Files Date to 12-31"), std::string::npos) << log;
}

TEST(LocalPipeMenuTest, KeysFromAPipeWithoutLogOffCommands) {
  CallerSession session(Link::kLocal);
  const testing::Board& board = session.board();
  board.WriteConfig({"ZEBPROMPT=Command", "ALLOWLOGOFF=N"});
  DropFileOptions drop;
  drop.port = "COM0";
  board.WriteDropFiles(drop);
  const ProgramResult result = session.Run({.input = "g\rx\rq\rn\r"});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // G is refused: the answer is Enter, and the menu comes again.
  EXPECT_NE(result.output.find("Command? G\r\n\r\nZEB Door: 44 Mins Left\r\nCommand? X\r\n\r\n"
                               "Expert Mode.\r\n\r\nZEB Door: 44 Mins Left\r\nCommand? Q\r\n\r\n"
                               "Your ZEB Configuration Has Changed.\r\nSave It Now ([Y],N)? N\r\n"
                               "\r\nReturning to Test Board... Please Wait.\r\n"),
            std::string::npos)
      << result.output;
}

}  // namespace
}  // namespace zeb

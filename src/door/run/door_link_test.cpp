// The door run as a process for a remote caller on each kind of link.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/run_program.h"
#include "tests/support/test_caller.h"

namespace zeb {
namespace {

using testing::Board;
using testing::ProgramOptions;
using testing::ProgramPath;
using testing::RunningProgram;
using testing::TestCaller;

// The tests wait for this whole text as the sign that the door is up and its link works, so it
// must match what the door prints to the byte.
constexpr const char* kGreeting = "\r\nZEB v1.11 - The QWK Offline Mail Door for RBBS-PC\r\n";

struct LinkCase {
  const char* name;
  TestCaller::Kind kind;
  std::string link;  // ZEB_LINK; "fd" and "telnet" get the descriptor number
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const LinkCase& link_case, std::ostream* os) { *os << link_case.name; }

// Runs each test once per LinkCase, with a board directory and a caller of the case's kind made
// fresh for it.
class DoorLinkTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  // The configuration and the drop files must be on disk before a test starts the door, which
  // reads them first thing.
  DoorLinkTest() : caller_(GetParam().kind) {
    board_.WriteConfig();
    board_.WriteDropFiles();
  }

  // Tells the door through ZEB_LINK where its caller is. The descriptor or path comes from
  // caller_, so the caller must outlive the running door.
  ProgramOptions Options() {
    ProgramOptions options;
    options.directory = board_.door_dir();
    options.environment = {board_.DriveEnvironment()};
    const std::string& link = GetParam().link;
    if (link == "stdio") {
      options.stdio_fd = caller_.door_descriptor();
      options.environment.push_back("ZEB_LINK=stdio");
    } else if (link == "fd" || link == "telnet") {
      // The 5 here and the 5 in ZEB_LINK are the same descriptor number as the door sees it,
      // giving "fd:5" or "telnet:5"; change both together.
      options.inherit = {{caller_.door_descriptor(), 5}};
      options.environment.push_back("ZEB_LINK=" + link + ":5");
    } else {
      // The pty case hands over no descriptor: the door gets the path of the slave side and opens
      // it itself.
      options.environment.push_back("ZEB_LINK=" + caller_.slave_path());
    }
    return options;
  }

  Board board_;
  TestCaller caller_;
};

TEST_P(DoorLinkTest, GreetsTheCallerAndEndsCleanly) {
  RunningProgram door(ProgramPath("zeb"), {"1"}, Options());
  std::string received = caller_.ReadUntil(kGreeting, 10000);
  // The menu's Quit takes the caller back to the BBS.
  const std::string quit = "Q\r";
  if (GetParam().link == "telnet") {
    // On telnet the key goes through the client's SendData instead of the plain Send.
    testing::TelnetClient telnet(caller_);
    telnet.SendData(quit);
  } else {
    caller_.Send(quit);
  }
  // The caller keeps reading, as a terminal does: on a socket pair the door
  // waits for its output to be taken before it sends more.
  received += caller_.ReadUntil("Please Wait.\r\n", 10000);
  const auto result = door.Wait();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // Picks up what was still on its way when the door ended, so the checks below see the whole
  // text.
  received += caller_.ReadFor(200);
  if (GetParam().link == "telnet") {
    // Option negotiation comes first; the text follows unchanged.
    ASSERT_NE(received.find(kGreeting), std::string::npos);
    // Dropping the negotiation bytes lets the check below, that the greeting comes first, serve
    // telnet as well as the other links.
    received = received.substr(received.find(kGreeting));
  }
  // Apart from telnet, this also proves that no stray byte reached the caller ahead of the
  // greeting.
  EXPECT_TRUE(received.starts_with(std::string(kGreeting) + "\r\n")) << received;
  EXPECT_NE(received.find("Returning to Test Board... Please Wait.\r\n"), std::string::npos);
  if (GetParam().link == "stdio") {
    // Nothing but the caller's text may reach standard output or error.
    EXPECT_EQ(result.output, "");
  } else {
    // The four backspaces step back over "... ", so the comma before the next file name lands
    // where the dots began.
    EXPECT_NE(result.output.find("\xFE Reading ZEB.CFG... \b\b\b\b, C:\\RBBS\\DORINFO1.DEF... "
                                 "\b\b\b\b, C:\\RBBS\\DRST1.DEF... Done.\n"),
              std::string::npos)
        << result.output;
    // The local screen shows the caller's text too, here on the door's standard output.
    EXPECT_NE(result.output.find(kGreeting), std::string::npos);
  }
}

// Waiting for the greeting first makes sure the link is open when it drops. Code 2 is
// kExitCallEnded, and the log line is the one EndRun writes for that kind.
TEST_P(DoorLinkTest, AHangUpEndsTheCallWithCodeTwo) {
  RunningProgram door(ProgramPath("zeb"), {"1"}, Options());
  caller_.ReadUntil(kGreeting, 10000);
  caller_.HangUp();
  const auto result = door.Wait();
  EXPECT_EQ(result.exit_code, 2) << result.output;
  EXPECT_NE(board_.dir().ReadFile("door/ZEB.LOG").find("Lost Carrier - Returning to the BBS."),
            std::string::npos);
}

// The link stays up here, so the signal alone must bring the door down, with the same code 2 as a
// hang-up.
TEST_P(DoorLinkTest, SigtermEndsTheCallLikeALostCarrier) {
  RunningProgram door(ProgramPath("zeb"), {"1"}, Options());
  caller_.ReadUntil(kGreeting, 10000);
  door.Signal(SIGTERM);
  const auto result = door.Wait(10000);
  EXPECT_EQ(result.exit_code, 2) << result.output;
}

// The last argument names each instance after its case, so the listing ends in "/pty" or "/stdio";
// names must stay unique. The fd and stdio cases share a socket pair and differ in how its
// descriptor reaches the door.
INSTANTIATE_TEST_SUITE_P(
    Links, DoorLinkTest,
    ::testing::Values(LinkCase{"pty", TestCaller::Kind::kPty, "pty"},
                      LinkCase{"fd", TestCaller::Kind::kSocketPair, "fd"},
                      LinkCase{"telnet", TestCaller::Kind::kTcp, "telnet"},
                      LinkCase{"stdio", TestCaller::Kind::kSocketPair, "stdio"}),
    [](const ::testing::TestParamInfo<LinkCase>& param_info) { return param_info.param.name; });

// No descriptor 77 is handed to the door, so opening the link fails after the setup files were
// read, hence the "Done." before the error.
TEST(DoorLinkErrorTest, ALinkThatCannotBeOpenedEndsWithCodeOne) {
  Board board;
  board.WriteConfig();
  board.WriteDropFiles();
  ProgramOptions options;
  options.directory = board.door_dir();
  options.environment = {board.DriveEnvironment(), "ZEB_LINK=fd:77"};
  RunningProgram door(ProgramPath("zeb"), {"1"}, options);
  const auto result = door.Wait();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(
      result.output.ends_with("Done.\n\xFE Link: descriptor 77 is not open.\n"
                              "\xFE Error Initializing FOSSIL Driver - ZEB Aborted.\n"))
      << result.output;
  const std::string log = board.dir().ReadFile("door/ZEB.LOG");
  // Skips the first 18 characters so the comparison starts at the "!"; a log shorter than that
  // makes substr throw and fails the test.
  EXPECT_EQ(log.substr(18), "! Error Initializing FOSSIL.\r\n[ Next User ]\r\n");
}

}  // namespace
}  // namespace zeb

// A download over a telnet link, the door run as a process: its link is a
// TCP socket it inherits (telnet:N), the caller's end speaks telnet, and the
// packet packed with the real zip is sent with the real sz to the real rz.
// Then the ! command: the same download, and the automatic log-off after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/caller_session.h"
#include "tests/support/qwk_packet.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zmodem_receiver.h"

namespace zeb {
namespace {

using testing::CallerSession;
using testing::FixtureMessage;
using testing::MessageFileBuilder;
using testing::ProgramResult;
using testing::QwkMessage;
using testing::RunningProgram;
using testing::TempDir;
using testing::UserFields;

constexpr int kWaitMs = 30000;
// Text bytes telnet must carry: 0xFF is its command byte, the others are
// CP437 letters.
constexpr const char* kHighText = "\xFF\xFF caf\x82 \xFF na\xEFve \xFF";

class TelnetDownloadTest : public ::testing::Test {
 protected:
  TelnetDownloadTest()
      : session_(testing::Link::kTelnet, kWaitMs),
        board_(session_.board()),
        caller_(session_.seen()) {
    MessageFileBuilder messages;
    for (int number = 1; number <= 3; ++number) {
      FixtureMessage m;
      m.number = number;
      m.from = "JIM BOSS";
      m.subject = "TOPIC " + std::to_string(number);
      if (number == 2) {
        m.to = {"JOHN SMITH"};
        m.lines = {"For you.", kHighText};
      }
      messages.Add(m);
    }
    board_.dir().WriteFile("rbbs/MESSAGES", messages.Bytes());
    board_.WriteUserRecords({UserFields{.name = "JOHN SMITH", .protocol = 'Z'}});
    board_.WriteSampleProtocols();
    // Stored, not deflated: the message text's 0xFF bytes travel in the
    // packet as they are.
    board_.WriteConfig({"ZEBPROMPT=Command", "PROTODEF=C:\\DOOR\\PROTOCOL.DEF",
                        "ZIP=Z) ZIP packets,rm -f [FILE]; zip -0jqX [FILE] [WDIR]/*,"
                        "unpack-reply ZIP [FILE] [WDIR]"});
    board_.WriteDropFiles();
  }

  // The door on the socket as descriptor 5, under faketime at `rate` times
  // the real speed unless it is 0.
  RunningProgram Start(int rate = 0) {
    return session_.Start({.faketime = rate == 0 ? "" : testing::SpedUp(rate)});
  }

  // From the menu prompt: the command key, Y to the offer, and the packet
  // received with rz. Returns what the door showed up to the transfer.
  std::string Download(const std::string& key) {
    caller_.Await("Command? ");
    caller_.Send(key + "\r");
    std::string shown = caller_.Await("Download It Now ([Y],N)? ");
    caller_.Send("y\r");
    shown += caller_.Await("Ready to Send TESTBBS.QWK\r\n");
    // One line more comes when the log-off is pending.
    if (key == "!") shown += caller_.Await("\r\nAuto Logoff After a Successful Download.\r\n");
    const testing::PeerResult rz = testing::ReceiveWithRz(
        session_.link().caller_descriptor(), received_.path(), testing::LinkFraming::kTelnet);
    EXPECT_EQ(rz.program.exit_code, 0) << rz.program.output;
    caller_.AddTransferred(rz.from_door);
    return shown;
  }

  // The received packet holds the caller's mail: all three messages of
  // conference 0, the one to him with its text byte for byte.
  void ExpectMail() {
    ASSERT_TRUE(received_.Exists("TESTBBS.QWK"));
    TempDir packet;
    ASSERT_EQ(testing::UnzipPacket(received_.Path("TESTBBS.QWK"), packet), "");
    const std::string dat = packet.ReadFile("MESSAGES.DAT");
    EXPECT_EQ(dat.substr(0, 21), "Produced by ZEB v1.11");
    const std::vector<QwkMessage> messages = testing::QwkMessages(dat);
    ASSERT_EQ(messages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(messages[i].number, std::to_string(i + 1));
      EXPECT_EQ(messages[i].from, "JIM BOSS");
      EXPECT_EQ(messages[i].subject, "TOPIC " + std::to_string(i + 1));
      EXPECT_EQ(messages[i].conference, 0);
    }
    EXPECT_EQ(messages[1].to, "JOHN SMITH");
    EXPECT_EQ(messages[1].text, "For you.\n" + std::string(kHighText) + "\n");
    const std::vector<std::string> control = testing::CrLfLines(packet.ReadFile("CONTROL.DAT"));
    ASSERT_GE(control.size(), 7u);
    EXPECT_EQ(control[4], "00000,TESTBBS");
    EXPECT_EQ(control[6], "JOHN SMITH");
    // The message to him is in his personal index.
    EXPECT_EQ(packet.ReadFile("PERSONAL.NDX").size(), 5u);
    EXPECT_EQ(testing::MainLastRead(board_, "JOHN SMITH"), 3);
    // The log names the size of the packet the caller got.
    const std::string size = std::to_string(received_.ReadFile("TESTBBS.QWK").size());
    EXPECT_NE(Log().find("  Downloaded Packet (" + size + " Bytes) with Zmodem.\r\n"),
              std::string::npos)
        << Log();
  }

  std::string Log() const { return session_.Log(); }

  CallerSession session_;
  const testing::Board& board_;
  testing::Transcript& caller_;
  TempDir received_;
};

TEST_F(TelnetDownloadTest, TheCallersMailArrivesOverTelnet) {
  RunningProgram door = Start();
  const std::string shown = Download("d");
  EXPECT_NE(shown.find("TESTBBS.QWK is "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Protocol     : Zmodem\r\n"), std::string::npos) << shown;
  // D never logs the caller off.
  EXPECT_EQ(shown.find("Auto Logoff"), std::string::npos) << shown;

  ASSERT_TRUE(caller_.BackAtThePrompt("Command? "));
  caller_.Send("q\r");
  caller_.Await("Returning to Test Board... Please Wait.\r\n");
  const ProgramResult result = door.Wait(kWaitMs);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  ExpectMail();
  // The work directory is emptied at the end of a remote call.
  EXPECT_FALSE(board_.dir().Exists("work/1/TESTBBS.QWK"));
}

TEST_F(TelnetDownloadTest, AutoLogoffEndsTheCallOnceTheCountdownRunsOut) {
  // Faketime makes the fifteen-second count and the pauses after it pass
  // quickly; without it they take their real time.
  RunningProgram door = Start(testing::HaveFaketime() ? 5 : 0);
  Download("!");
  std::string count;
  for (int n = 15; n >= 1; --n) count += (n < 10 ? "\b\b " : "\b\b") + std::to_string(n);
  const std::string countdown = caller_.Await("Please Call Again!\r\n");
  const std::string logging_off =
      "\x07Logging You Off.  Press [ENTER] to Abort.\r\nAuto-Logoff in 15" + count +
      "\r\n\r\nIt's Now: ";
  EXPECT_NE(countdown.find("\r\nDownload Complete.\r\n\r\n"), std::string::npos) << countdown;
  EXPECT_NE(countdown.find(logging_off), std::string::npos) << countdown;
  EXPECT_NE(countdown.find("John, Thanks for Calling.  Please Call Again!\r\n"), std::string::npos);
  // Lowering DTR on a socket ends the link.
  EXPECT_TRUE(session_.link().WaitForEnd(kWaitMs));

  const ProgramResult result = door.Wait(kWaitMs);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("\xFE Hanging Up... Phone Hung Up.\n"), std::string::npos)
      << result.output;
  const std::string log = Log();
  EXPECT_NE(log.find("Auto-Logged Off.\r\n[ Next User ]\r\n"), std::string::npos) << log;
  ExpectMail();
}

TEST_F(TelnetDownloadTest, EnterDuringTheAutoLogoffCountdownReturnsToTheMenu) {
  // In real time: the fifteen seconds leave Enter time to arrive.
  RunningProgram door = Start();
  Download("!");
  caller_.Await("Logging You Off.  Press [ENTER] to Abort.\r\nAuto-Logoff in 15");
  caller_.Send("\r");
  const std::string back = caller_.Await("Command? ");
  EXPECT_NE(back.find("\rAuto-Logoff Aborted.\r\n\r\nZEB Door: "), std::string::npos) << back;
  caller_.Send("q\r");
  caller_.Await("Returning to Test Board... Please Wait.\r\n");

  const ProgramResult result = door.Wait(kWaitMs);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::string log = Log();
  EXPECT_EQ(log.find("Auto-Logged Off."), std::string::npos) << log;
  EXPECT_NE(log.find("Returned to the BBS.\r\n[ Next User ]\r\n"), std::string::npos) << log;
  ExpectMail();
}

}  // namespace
}  // namespace zeb

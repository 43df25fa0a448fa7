// The download command run in the door as a process: the packet is packed
// with the real zip and, for a remote caller, sent with the real sz to rz on
// the caller's end of a pty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/qwk_packet.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/run_program.h"
#include "tests/support/source_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"
#include "tests/support/zmodem_receiver.h"

namespace zeb {
namespace {

using testing::Board;
using testing::DropFileOptions;
using testing::ProgramOptions;
using testing::ProgramPath;
using testing::ProgramResult;
using testing::RunningProgram;
using testing::TempDir;
using testing::TestCaller;
using testing::UserFields;
using testing::UsersFileBuilder;

constexpr int kWaitMs = 20000;

class PacketDownloadTest : public ::testing::Test {
 protected:
  PacketDownloadTest() {
    board_.WriteMailForJohnSmith();
    UsersFileBuilder users(100);
    users.Add(UserFields{.name = "JOHN SMITH", .protocol = 'Z'});
    board_.dir().WriteFile("rbbs/USERS", users.Bytes());
    board_.WriteSampleProtocols();
    board_.WriteConfig({"ZEBPROMPT=Command", "PROTODEF=C:\\DOOR\\PROTOCOL.DEF",
                        "ZIP=Z) ZIP packets,rm -f [FILE]; zip -jqX [FILE] [WDIR]/*,"
                        "unpack-reply ZIP [FILE] [WDIR]"});
  }

  ProgramOptions Options() const {
    ProgramOptions options;
    options.directory = board_.door_dir();
    options.environment = {board_.DriveEnvironment(), testing::PathWithTools()};
    return options;
  }

  // Unpacks the packet with unzip into a fresh directory.
  void Unpack(const std::string& packet, const TempDir& into) {
    ASSERT_EQ(testing::UnzipPacket(packet, into), "");
  }

  void ExpectMail(const TempDir& packet) {
    EXPECT_EQ(packet.ReadFile("MESSAGES.DAT").substr(0, 21), "Produced by ZEB v1.11");
    std::vector<std::string> numbers;
    for (const testing::QwkMessage& m : testing::QwkMessages(packet.ReadFile("MESSAGES.DAT"))) {
      numbers.push_back(m.number);
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3"}));
    const std::vector<std::string> control = testing::CrLfLines(packet.ReadFile("CONTROL.DAT"));
    ASSERT_GE(control.size(), 13u);
    EXPECT_EQ(control[0], "Test Board");
    EXPECT_EQ(control[4], "00000,TESTBBS");
    EXPECT_EQ(control[6], "JOHN SMITH");
    EXPECT_EQ(control[10], "0  ");
    EXPECT_EQ(control[11], "0");
    EXPECT_TRUE(packet.Exists("DOOR.ID"));
    EXPECT_TRUE(packet.Exists("PERSONAL.NDX"));
    EXPECT_TRUE(packet.Exists("000.NDX"));
  }

  // A remote call on a pty that downloads its packet with rz into
  // `received` and quits.
  void DownloadRemotely(const TempDir& received) {
    board_.WriteDropFiles();
    TestCaller caller(TestCaller::Kind::kPty);
    ProgramOptions options = Options();
    options.environment.push_back("ZEB_LINK=" + caller.slave_path());
    RunningProgram door(ProgramPath("zeb"), {"1"}, options);

    std::string seen = caller.ReadUntil("Command? ", kWaitMs);
    ASSERT_NE(seen.find("Command? "), std::string::npos) << seen;
    caller.Send("d\r");
    seen = caller.ReadUntil("Download It Now", kWaitMs);
    ASSERT_NE(seen.find("TESTBBS.QWK is "), std::string::npos) << seen;
    caller.Send("y\r");
    seen = caller.ReadUntil("Ready to Send TESTBBS.QWK\r\n", kWaitMs);
    ASSERT_NE(seen.find("Protocol     : Zmodem"), std::string::npos) << seen;

    const testing::PeerResult rz =
        testing::ReceiveWithRz(caller.caller_descriptor(), received.path());
    EXPECT_EQ(rz.program.exit_code, 0) << rz.program.output;

    // rz may have read some of what the door showed after the transfer, and
    // it may repeat its closing frame at the menu after the door stopped
    // throwing input away (it waits for the sender's "OO" after the sender is
    // done): like a caller, press Enter until the prompt comes back quietly,
    // then quit.
    std::string after;
    for (int tries = 0; tries < 5; ++tries) {
      caller.Send("\r");
      after = caller.ReadUntil("Command? ", kWaitMs);
      if (after.find("Command? ") != std::string::npos && caller.ReadFor(1500).empty()) break;
    }
    ASSERT_NE(after.find("Command? "), std::string::npos) << after;
    caller.Send("q\r");
    EXPECT_EQ(door.Wait(kWaitMs).exit_code, 0);
  }

  Board board_;
};

TEST_F(PacketDownloadTest, ARemoteCallerReceivesHisMailOverZmodem) {
  TempDir received;
  DownloadRemotely(received);
  ASSERT_TRUE(received.Exists("TESTBBS.QWK"));
  TempDir packet;
  Unpack(received.Path("TESTBBS.QWK"), packet);
  ExpectMail(packet);
  EXPECT_EQ(testing::MainLastRead(board_, "JOHN SMITH"), 3);
  EXPECT_NE(board_.dir().ReadFile("door/ZEB.LOG").find("  Downloaded Packet ("), std::string::npos);
}

// What a call killed in the middle of an upload leaves on the node: the
// reply packet and its unpacked reply file (private replies among them), a
// hidden scratch directory of the unpacker, a name that is no DOS name, and
// a link an archive restored, pointing out of the work directory.
TEST_F(PacketDownloadTest, TheNextRemoteCallerGetsNothingOfAKilledCall) {
  const TempDir& dir = board_.dir();
  dir.WriteFile("work/1/TESTBBS.REP", "earlier caller's packet");
  dir.WriteFile("work/1/TESTBBS.MSG", "earlier caller's private replies");
  dir.WriteFile("work/1/.unpack.Ab12Cd/TESTBBS.MSG", "half unpacked");
  dir.WriteFile("work/1/C:\\QWK\\NOTES.TXT", "earlier caller's notes");
  dir.MakeDirectory("outside");
  ASSERT_EQ(symlink(dir.Path("outside/planted").c_str(), dir.Path("work/1/000.NDX").c_str()), 0);

  TempDir received;
  DownloadRemotely(received);
  ASSERT_TRUE(received.Exists("TESTBBS.QWK"));
  TempDir packet;
  Unpack(received.Path("TESTBBS.QWK"), packet);
  ExpectMail(packet);
  for (const char* name : {"TESTBBS.REP", "TESTBBS.MSG", "NOTES.TXT", "C:\\QWK\\NOTES.TXT"}) {
    EXPECT_FALSE(packet.Exists(name)) << name;
  }
  EXPECT_FALSE(dir.Exists("outside/planted"));
  EXPECT_FALSE(dir.Exists("work/1/.unpack.Ab12Cd"));
}

TEST_F(PacketDownloadTest, LocalModeLeavesThePacketInTheWorkDirectory) {
  DropFileOptions drop;
  drop.port = "COM0";
  board_.WriteDropFiles(drop);
  ProgramOptions options = Options();
  options.input = "d\rq\r";
  const ProgramResult result = RunningProgram(ProgramPath("zeb"), {"1"}, options).Wait(kWaitMs);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("TESTBBS.QWK Has Been Created in C:\\WORK\\1."), std::string::npos)
      << result.output;
  ASSERT_TRUE(board_.dir().Exists("work/1/TESTBBS.QWK")) << result.output;
  TempDir packet;
  Unpack(board_.dir().Path("work/1/TESTBBS.QWK"), packet);
  ExpectMail(packet);
  EXPECT_EQ(testing::MainLastRead(board_, "JOHN SMITH"), 3);
}

TEST_F(PacketDownloadTest, TheTextFormatPacksMessagesTxtUnderTheArchiversName) {
  DropFileOptions drop;
  drop.port = "COM0";
  board_.WriteDropFiles(drop);
  ProgramOptions options = Options();
  // O switches to the text format; Q then offers to save the change (N).
  options.input = "o\rd\rq\rn\r";
  const ProgramResult result = RunningProgram(ProgramPath("zeb"), {"1"}, options).Wait(kWaitMs);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  ASSERT_TRUE(board_.dir().Exists("work/1/TESTBBS.ZIP")) << result.output;
  EXPECT_FALSE(board_.dir().Exists("work/1/TESTBBS.QWK"));
  TempDir packet;
  Unpack(board_.dir().Path("work/1/TESTBBS.ZIP"), packet);
  EXPECT_TRUE(packet.Exists("MESSAGES.TXT"));
  EXPECT_FALSE(packet.Exists("MESSAGES.DAT"));
  EXPECT_FALSE(packet.Exists("CONTROL.DAT"));
  EXPECT_NE(packet.ReadFile("MESSAGES.TXT").find("Hello there."), std::string::npos);
  EXPECT_EQ(testing::MainLastRead(board_, "JOHN SMITH"), 3);
}

// A local caller on a board with MAXMSGSTOT=3 and, besides the main
// conference, conferences 1 and 2 of eight messages each with the caller's
// pointers there; the archiver line is `pack`.
class PacketLimitTest : public PacketDownloadTest {
 protected:
  void WriteBoard(uint16_t main_last_read, const std::vector<std::pair<int, uint16_t>>& others,
                  const std::string& pack) {
    UsersFileBuilder main_users(100);
    main_users.Add(UserFields{.name = "JOHN SMITH", .last_read = main_last_read, .protocol = 'Z'});
    board_.dir().WriteFile("rbbs/USERS", main_users.Bytes());
    std::vector<std::string> config = {
        "ZEBPROMPT=Command", "MAXMSGSTOT=3",
        "ZIP=Z) ZIP packets," + pack + ",unpack-reply ZIP [FILE] [WDIR]"};
    for (const auto& [n, last_read] : others) {
      UsersFileBuilder users(50);
      users.Add(UserFields{.name = "MARY JONES"});
      users.Add(UserFields{.name = "JOHN SMITH", .last_read = last_read});
      board_.dir().WriteFile(UsersFile(n), users.Bytes());
      testing::MessageFileBuilder messages;
      for (int number = 1; number <= 8; ++number) {
        testing::FixtureMessage m;
        m.number = number;
        messages.Add(m);
      }
      board_.dir().WriteFile("rbbs/C" + std::to_string(n) + ".MSG", messages.Bytes());
      config.push_back("CONF=" + std::to_string(n) + ",OTHER" + std::to_string(n) + ",C:\\RBBS\\C" +
                       std::to_string(n) + ".MSG,C:\\RBBS\\C" + std::to_string(n) + ".USR,0,10,0");
    }
    board_.WriteConfig(config);
    DropFileOptions drop;
    drop.port = "COM0";
    board_.WriteDropFiles(drop);
  }

  static std::string UsersFile(int n) { return "rbbs/C" + std::to_string(n) + ".USR"; }

  ProgramResult Run(const std::string& keys) {
    ProgramOptions options = Options();
    options.input = keys;
    return RunningProgram(ProgramPath("zeb"), {"1"}, options).Wait(kWaitMs);
  }

  // The packet's message numbers, in order.
  std::vector<std::string> Delivered() {
    TempDir packet;
    Unpack(board_.dir().Path("work/1/TESTBBS.QWK"), packet);
    std::vector<std::string> numbers;
    for (const testing::QwkMessage& m : testing::QwkMessages(packet.ReadFile("MESSAGES.DAT"))) {
      numbers.push_back(std::to_string(m.conference) + ":" + m.number);
    }
    return numbers;
  }
};

TEST_F(PacketLimitTest, TheFirstBuildOfACallLeavesTheConferencesItStoppedBefore) {
  WriteBoard(0, {{1, 5}, {2, 4}}, "rm -f [FILE]; zip -jqX [FILE] [WDIR]/*");

  const ProgramResult result = Run("d\rq\r");

  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Packet Maximum Size Reached."), std::string::npos) << result.output;
  ASSERT_TRUE(board_.dir().Exists("work/1/TESTBBS.QWK")) << result.output;
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"0:1", "0:2", "0:3"}));
  EXPECT_EQ(testing::MainLastRead(board_, "JOHN SMITH"), 3);
  EXPECT_EQ(testing::LastReadIn(board_, UsersFile(1), "JOHN SMITH"), 5);
  EXPECT_EQ(testing::LastReadIn(board_, UsersFile(2), "JOHN SMITH"), 4);
}

TEST_F(PacketLimitTest, ABuildAfterAnUndeliveredOneMarksOnlyWhatItDelivers) {
  // The first build takes conference 1's messages 1 to 3 and its archive
  // fails; the caller sets his main pointer back to 0 with R, and the second
  // build is full with the main conference before it reaches conference 1.
  WriteBoard(3, {{1, 0}}, "test -e ONCE && zip -jqX [FILE] [WDIR]/* || touch ONCE");

  const ProgramResult result = Run("d\rr\r0 0\r\rd\rq\r");

  EXPECT_EQ(result.exit_code, 0) << result.output;
  const size_t failed = result.output.find("Error Creating Archive.");
  ASSERT_NE(failed, std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Packet Maximum Size Reached.", failed), std::string::npos)
      << result.output;
  ASSERT_TRUE(board_.dir().Exists("work/1/TESTBBS.QWK")) << result.output;
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"0:1", "0:2", "0:3"}));
  EXPECT_EQ(testing::MainLastRead(board_, "JOHN SMITH"), 3);
  EXPECT_EQ(testing::LastReadIn(board_, UsersFile(1), "JOHN SMITH"), 0);
}

}  // namespace
}  // namespace zeb

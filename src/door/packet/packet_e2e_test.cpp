// The download command run in the door as a process: the packet is packed
// with the real zip and, for a remote caller, sent with the real sz to rz on
// the caller's end of a pty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/caller_session.h"
#include "tests/support/qwk_packet.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zmodem_receiver.h"

namespace zeb {
namespace {

using testing::Board;
using testing::CallerSession;
using testing::DropFileOptions;
using testing::Link;
using testing::ProgramResult;
using testing::RunningProgram;
using testing::TempDir;
using testing::UserFields;

constexpr int kWaitMs = 20000;

// The caller has mail and ZMODEM as his protocol; packets are ZIP files.
void PrepareBoard(const Board& board) {
  board.WriteMailForJohnSmith();
  board.WriteUserRecords({UserFields{.name = "JOHN SMITH", .protocol = 'Z'}});
  board.WriteSampleProtocols();
  board.WriteConfig({"ZEBPROMPT=Command", "PROTODEF=C:\\DOOR\\PROTOCOL.DEF",
                     "ZIP=Z) ZIP packets,rm -f [FILE]; zip -jqX [FILE] [WDIR]/*,"
                     "unpack-reply ZIP [FILE] [WDIR]"});
}

// A local caller (COM0) on that board, his keys on standard input.
class LocalSession : public CallerSession {
 public:
  LocalSession() : CallerSession(Link::kLocal, kWaitMs) {
    PrepareBoard(board());
    DropFileOptions drop;
    drop.port = "COM0";
    board().WriteDropFiles(drop);
  }
};

class PacketDownloadTest : public ::testing::Test {
 protected:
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
  void DownloadRemotely(CallerSession& session, const TempDir& received) {
    session.board().WriteDropFiles();
    RunningProgram door = session.Start();

    session.Await("Command? ");
    session.Send("d\r");
    ASSERT_NE(session.Await("Download It Now").find("TESTBBS.QWK is "), std::string::npos);
    session.Send("y\r");
    ASSERT_NE(session.Await("Ready to Send TESTBBS.QWK\r\n").find("Protocol     : Zmodem"),
              std::string::npos);

    const testing::PeerResult rz =
        testing::ReceiveWithRz(session.link().caller_descriptor(), received.path());
    EXPECT_EQ(rz.program.exit_code, 0) << rz.program.output;

    // rz may have read some of what the door showed after the transfer, and
    // it may repeat its closing frame at the menu after the door stopped
    // throwing input away (it waits for the sender's "OO" after the sender is
    // done): like a caller, press Enter until the prompt comes back quietly,
    // then quit.
    ASSERT_TRUE(session.seen().BackAtThePrompt("Command? ")) << session.seen().Unread();
    session.Send("q\r");
    EXPECT_EQ(door.Wait(kWaitMs).exit_code, 0);
  }
};

// A remote caller on a pty on that board.
class RemoteSession : public CallerSession {
 public:
  RemoteSession() : CallerSession(Link::kPty, kWaitMs) { PrepareBoard(board()); }
};

TEST_F(PacketDownloadTest, ARemoteCallerReceivesHisMailOverZmodem) {
  RemoteSession session;
  const Board& board = session.board();
  TempDir received;
  DownloadRemotely(session, received);
  ASSERT_TRUE(received.Exists("TESTBBS.QWK"));
  TempDir packet;
  Unpack(received.Path("TESTBBS.QWK"), packet);
  ExpectMail(packet);
  EXPECT_EQ(testing::MainLastRead(board, "JOHN SMITH"), 3);
  EXPECT_NE(session.Log().find("  Downloaded Packet ("), std::string::npos);
}

// What a call killed in the middle of an upload leaves on the node: the
// reply packet and its unpacked reply file (private replies among them), a
// hidden scratch directory of the unpacker, a name that is no DOS name, and
// a link an archive restored, pointing out of the work directory.
TEST_F(PacketDownloadTest, TheNextRemoteCallerGetsNothingOfAKilledCall) {
  RemoteSession session;
  const TempDir& dir = session.board().dir();
  dir.WriteFile("work/1/TESTBBS.REP", "earlier caller's packet");
  dir.WriteFile("work/1/TESTBBS.MSG", "earlier caller's private replies");
  dir.WriteFile("work/1/.unpack.Ab12Cd/TESTBBS.MSG", "half unpacked");
  dir.WriteFile("work/1/C:\\QWK\\NOTES.TXT", "earlier caller's notes");
  dir.MakeDirectory("outside");
  ASSERT_EQ(symlink(dir.Path("outside/planted").c_str(), dir.Path("work/1/000.NDX").c_str()), 0);

  TempDir received;
  DownloadRemotely(session, received);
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
  LocalSession session;
  const Board& board = session.board();
  const ProgramResult result = session.Run({.input = "d\rq\r"});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("TESTBBS.QWK Has Been Created in C:\\WORK\\1."), std::string::npos)
      << result.output;
  ASSERT_TRUE(board.dir().Exists("work/1/TESTBBS.QWK")) << result.output;
  TempDir packet;
  Unpack(board.dir().Path("work/1/TESTBBS.QWK"), packet);
  ExpectMail(packet);
  EXPECT_EQ(testing::MainLastRead(board, "JOHN SMITH"), 3);
}

TEST_F(PacketDownloadTest, TheTextFormatPacksMessagesTxtUnderTheArchiversName) {
  LocalSession session;
  const Board& board = session.board();
  // O switches to the text format; Q then offers to save the change (N).
  const ProgramResult result = session.Run({.input = "o\rd\rq\rn\r"});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  ASSERT_TRUE(board.dir().Exists("work/1/TESTBBS.ZIP")) << result.output;
  EXPECT_FALSE(board.dir().Exists("work/1/TESTBBS.QWK"));
  TempDir packet;
  Unpack(board.dir().Path("work/1/TESTBBS.ZIP"), packet);
  EXPECT_TRUE(packet.Exists("MESSAGES.TXT"));
  EXPECT_FALSE(packet.Exists("MESSAGES.DAT"));
  EXPECT_FALSE(packet.Exists("CONTROL.DAT"));
  EXPECT_NE(packet.ReadFile("MESSAGES.TXT").find("Hello there."), std::string::npos);
  EXPECT_EQ(testing::MainLastRead(board, "JOHN SMITH"), 3);
}

// A local caller on a board with MAXMSGSTOT=3 and, besides the main
// conference, conferences 1 and 2 of eight messages each with the caller's
// pointers there; the archiver line is `pack`.
class PacketLimitTest : public PacketDownloadTest {
 protected:
  void WriteBoard(uint16_t main_last_read, const std::vector<std::pair<int, uint16_t>>& others,
                  const std::string& pack) {
    board_.WriteUserRecords(
        {UserFields{.name = "JOHN SMITH", .last_read = main_last_read, .protocol = 'Z'}});
    std::vector<std::string> config = {
        "ZEBPROMPT=Command", "MAXMSGSTOT=3",
        "ZIP=Z) ZIP packets," + pack + ",unpack-reply ZIP [FILE] [WDIR]"};
    for (const auto& [n, last_read] : others) {
      testing::MessageFileBuilder messages;
      for (int number = 1; number <= 8; ++number) {
        testing::FixtureMessage m;
        m.number = number;
        messages.Add(m);
      }
      config.push_back(
          board_.WriteConference(n, "OTHER" + std::to_string(n),
                                 {UserFields{.name = "MARY JONES"},
                                  UserFields{.name = "JOHN SMITH", .last_read = last_read}},
                                 messages));
    }
    board_.WriteConfig(config);
  }

  static std::string UsersFile(int n) { return "rbbs/C" + std::to_string(n) + ".USR"; }

  ProgramResult Run(const std::string& keys) { return session_.Run({.input = keys}); }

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

  // A local caller (COM0), his keys on standard input.
  LocalSession session_;
  const Board& board_ = session_.board();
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

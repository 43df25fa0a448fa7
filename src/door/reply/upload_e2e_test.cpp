// The upload command run in the door as a process: a remote caller sends a
// reply packet made with the real zip from the real sz on his terminal, the
// door receives it with the real rz from its protocol file, unpacks it with
// unpack-reply and posts the replies into RBBS-PC message files. Once over a
// pty, once over a telnet socket (the door relays rz through a pty of its
// own, the caller's side escapes 0xFF).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process_watch.h"
#include "tests/support/caller_session.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/reply_packet.h"
#include "tests/support/transfer_peer.h"
#include "tests/support/zmodem_receiver.h"

namespace zeb {
namespace {

using testing::CallerSession;
using testing::FieldNumber;
using testing::FieldText;
using testing::Link;
using testing::MessageFileBuilder;
using testing::ProgramResult;
using testing::RbbsRecord;
using testing::ReaderReply;
using testing::RecordOf;
using testing::RunningProgram;
using testing::TempDir;
using testing::UserFields;
using testing::UsersFileBuilder;

constexpr int kWaitMs = 20000;

struct LinkCase {
  const char* name;
  Link link;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const LinkCase& link_case, std::ostream* os) { *os << link_case.name; }

// One posted message as RBBS-PC would read it back.
struct Posted {
  std::string header_fields;  // status, number, from, to, subject, password
  long blocks = 0;
  std::string first_line;
};

std::vector<Posted> WalkMessages(const std::string& file) {
  std::vector<Posted> posted;
  const RbbsRecord checkpoint = RecordOf(file, 1);
  const long next_free = FieldNumber(checkpoint, 74, 7);
  for (long r = FieldNumber(checkpoint, 67, 7); r > 0 && r < next_free;) {
    const RbbsRecord h = RecordOf(file, static_cast<uint32_t>(r));
    Posted p;
    p.header_fields = FieldText(h, 0, 5) + "|" + FieldText(h, 5, 31) + "|" + FieldText(h, 36, 22) +
                      "|" + FieldText(h, 75, 25) + "|" + FieldText(h, 100, 6);
    p.blocks = FieldNumber(h, 116, 4);
    const std::string text = FieldText(RecordOf(file, static_cast<uint32_t>(r + 1)), 0, 128);
    p.first_line = text.substr(0, text.find('\xE3'));
    posted.push_back(p);
    if (p.blocks < 1) break;
    r += p.blocks;
  }
  return posted;
}

class UploadTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  UploadTest() : session_(GetParam().link, kWaitMs), board_(session_.board()) {
    board_.WriteSampleProtocols();
    board_.WriteConfig({"ZEBPROMPT=Command", "PROTODEF=C:\\DOOR\\PROTOCOL.DEF",
                        "ZIP=Z) ZIP packets,rm -f [FILE]; zip -jqX [FILE] [WDIR]/*,"
                        "unpack-reply ZIP [FILE] [WDIR]",
                        "CONF=1,C:\\RBBS\\HAMM.DEF,C:\\RBBS\\HAMU.DEF,0,10,0"});
    board_.WriteDropFiles();
    board_.WriteUsers({"JOHN SMITH", "MARY JONES"});
    UsersFileBuilder ham_users(50);
    ham_users.Add(UserFields{.name = "MARY JONES"});
    ham_users.Add(UserFields{.name = "JOHN SMITH"});
    board_.dir().WriteFile("rbbs/HAMU.DEF", ham_users.Bytes());
    MessageFileBuilder ham;
    testing::FixtureMessage old;
    old.number = 41;
    ham.Add(old);
    board_.dir().WriteFile("rbbs/HAMM.DEF", ham.Bytes());
  }

  // The reply packet as MultiMail leaves it: testbbs.rep in lower case,
  // zipped with `zip -jkq`, holding TESTBBS.MSG. Its text lines hold
  // bytes of the whole PC character set, so the packet holds 0xFF bytes
  // that a telnet link must carry escaped.
  std::string MakeReplyPacket() {
    std::mt19937 random(1226);
    std::vector<std::string> noise;
    for (int line = 0; line < 40; ++line) {
      std::string text;
      for (int i = 0; i < 70; ++i) text += static_cast<char>(0x20 + random() % 0xDF);
      std::replace(text.begin(), text.end(), '\xE3', '.');
      noise.push_back(text);
    }
    ReaderReply main;
    main.conference = 0;
    main.subject = "Meeting";
    main.lines = {"See you at the meeting."};
    main.lines.insert(main.lines.end(), noise.begin(), noise.end());
    main_lines_ = main.lines;
    ReaderReply secret;
    secret.conference = 1;
    secret.is_private = true;
    secret.subject = "Re: Antenna";
    secret.lines = {"The antenna is up.", "-=> tagline"};
    ReaderReply all;
    all.conference = 1;
    all.to = "ALL";
    all.subject = "Field day";
    all.lines = {"Field day is on Saturday."};
    board_.dir().WriteFile("reader/TESTBBS.MSG",
                           testing::ReaderReplyFile({main, secret, all}, "TESTBBS"));
    const ProgramResult zip =
        testing::RunProgram("/bin/sh", {"-c", "zip -jkq testbbs.rep TESTBBS.MSG && rm TESTBBS.MSG"},
                            board_.dir().Path("reader"));
    EXPECT_EQ(zip.exit_code, 0) << zip.output;
    return board_.dir().ReadFile("reader/testbbs.rep");
  }

  CallerSession session_;
  const testing::Board& board_;
  std::vector<std::string> main_lines_;
};

// zssh runs the caller's sz on a pseudo-terminal, which loses the "OO" sz
// writes as it exits. The door's rz would wait for it and repeat its ZFIN
// for 30 seconds; the relay gives rz the "OO" once the caller is quiet.
TEST_P(UploadTest, ASenderThatLosesItsClosingOoIsImportedWithoutTheWait) {
  MakeReplyPacket();
  RunningProgram door = session_.Start();
  testing::Transcript& side_ = session_.seen();
  side_.Await("Command? ");
  side_.Send("u\r");
  side_.Await("N)one - Do Not Transfer\r\n");
  side_.Send("z\r");
  side_.Await("Ready to Receive TESTBBS.REP\r\n");
  const testing::PeerResult sz =
      testing::RunTransferPeer("/usr/bin/sz", {"-b", "-q", "testbbs.rep"},
                               board_.dir().Path("reader"), session_.link().caller_descriptor(),
                               GetParam().link == Link::kTelnet, 60000, testing::PeerLine::kPty);
  EXPECT_EQ(sz.program.exit_code, 0) << sz.program.output;
  side_.AddTransferred(sz.from_door);
  const std::string shown = side_.Await("Upload Complete.\r\n");
  // The door's rz sent its ZFIN once: it did not wait and ask again.
  EXPECT_EQ(testing::ZfinFrames(shown), 1);
  side_.Await(" Conference   1, HAM     :   2 Messages Imported.\r\n");
  side_.Await("Command? ");
  side_.Send("q\r");
  side_.Await("Please Wait.\r\n");
  EXPECT_EQ(door.Wait(kWaitMs).exit_code, 0);
}

TEST_P(UploadTest, ACallerUploadsRepliesToTwoConferences) {
  const std::string packet = MakeReplyPacket();
  ASSERT_NE(packet.find('\xFF'), std::string::npos) << "the packet should hold 0xFF bytes";
  RunningProgram door = session_.Start();
  testing::Transcript& side_ = session_.seen();
  side_.Await("Command? ");
  side_.Send("u\r");
  const std::string offered = side_.Await("N)one - Do Not Transfer\r\n");
  ASSERT_NE(offered.find("Z)modem\r\n"), std::string::npos) << offered;
  side_.Send("z\r");
  const std::string ready = side_.Await("Ready to Receive TESTBBS.REP\r\n");
  ASSERT_NE(ready.find("Protocol     : Zmodem\r\n\r\n"), std::string::npos) << ready;

  const testing::PeerResult sz = testing::RunTransferPeer(
      "/usr/bin/sz", {"-b", "-q", "testbbs.rep"}, board_.dir().Path("reader"),
      session_.link().caller_descriptor(), GetParam().link == Link::kTelnet);
  EXPECT_EQ(sz.program.exit_code, 0) << sz.program.output;
  side_.AddTransferred(sz.from_door);

  // What the door showed after the transfer, the part sz took included.
  const std::string shown = side_.Await("Command? ");
  EXPECT_NE(shown.find("\r\nUpload Complete.\r\n\r\nUnarchiving Reply Packet... Done.\r\n\r\n"
                       "Importing Replies...\r\n"
                       " Conference   0, MAIN    :   1 Message Imported.\r\n"
                       " Conference   1, HAM     :   2 Messages Imported.\r\n\r\n"),
            std::string::npos)
      << shown;

  // The closing frames of the session may still come as keys: press Enter
  // until the prompt comes back quietly, as a caller would, then quit.
  for (int tries = 0; tries < 5; ++tries) {
    if (side_.Quiet(1500).empty()) break;
    side_.Send("\r");
    side_.Await("Command? ");
  }
  side_.Send("q\r");
  side_.Await("Please Wait.\r\n");
  const ProgramResult result = door.Wait(kWaitMs);
  EXPECT_EQ(result.exit_code, 0) << result.output;

  const std::string main = board_.dir().ReadFile("rbbs/MESSAGES");
  std::vector<Posted> posted = WalkMessages(main);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].header_fields,
            " 1   |JOHN SMITH                     |MARY JONES            |"
            "MEETING                  |^KILL^");
  EXPECT_EQ(posted[0].first_line, "See you at the meeting.");
  // The text arrived byte for byte, the bytes 0xFF among it.
  const std::vector<RbbsRecord> sent = testing::TextRecords(main_lines_);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(RecordOf(main, static_cast<uint32_t>(3 + i)), sent[i]) << "text record " << i;
  }
  EXPECT_EQ(posted[0].blocks, static_cast<long>(sent.size()) + 1);

  const std::string ham = board_.dir().ReadFile("rbbs/HAMM.DEF");
  const RbbsRecord checkpoint = RecordOf(ham, 1);
  EXPECT_EQ(FieldText(checkpoint, 0, 8), "43      ");
  posted = WalkMessages(ham);
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[1].header_fields,
            "*42  |JOHN SMITH                     |MARY JONES            |"
            "RE: ANTENNA              |^READ^");
  EXPECT_EQ(posted[1].first_line, "The antenna is up.");
  EXPECT_EQ(posted[2].header_fields,
            " 43  |JOHN SMITH                     |ALL                   |"
            "FIELD DAY                |^KILL^");
  EXPECT_EQ(posted[2].blocks, 2);
  EXPECT_EQ(FieldNumber(checkpoint, 74, 7), static_cast<long>(ham.size() / 128) + 1);

  // MARY JONES has mail waiting in the conference.
  const std::string ham_users = board_.dir().ReadFile("rbbs/HAMU.DEF");
  bool waiting = false;
  for (uint32_t r = 1; r * 128 <= ham_users.size(); ++r) {
    const RbbsRecord u = RecordOf(ham_users, r);
    if (testing::UserName(u) == "MARY JONES") waiting = (u[57] & 2) != 0;
  }
  EXPECT_TRUE(waiting);

  const std::string log = board_.dir().ReadFile("door/ZEB.LOG");
  EXPECT_NE(log.find("  Upload Complete using Zmodem."), std::string::npos) << log;
  EXPECT_NE(log.find("    HAM: Imported 2 Messages."), std::string::npos) << log;
  EXPECT_FALSE(board_.dir().Exists("work/1/testbbs.rep"));
  EXPECT_FALSE(board_.dir().Exists("work/1/TESTBBS.MSG"));
}

INSTANTIATE_TEST_SUITE_P(Links, UploadTest,
                         ::testing::Values(LinkCase{"pty", Link::kPty},
                                           LinkCase{"telnet", Link::kTelnet}),
                         [](const ::testing::TestParamInfo<LinkCase>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
}  // namespace zeb

namespace zeb {
namespace {

// True once no process of the group is alive (zombies do not count).
bool GroupEnds(int group) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (!platform::process_internal::GroupHasOthers(group, -1)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The number a command wrote into a file of the board, once it is there.
int WaitForNumber(const TempDir& dir, const std::string& name) {
  for (int tries = 0; tries < 2000; ++tries) {
    const std::string text = dir.ReadFile(name);
    if (!text.empty() && text.back() == '\n') return std::stoi(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// A door killed with SIGKILL in the middle of unpacking a reply packet
// leaves no program of its running: the unpack command's own process and
// one it started that ignores SIGTERM and SIGHUP both end.
TEST(UploadKillTest, NoProgramTheDoorStartedOutlivesItsSigkill) {
  CallerSession session(Link::kLocal, kWaitMs);
  const testing::Board& board = session.board();
  board.WriteMailForJohnSmith();
  board.WriteUserRecords({UserFields{.name = "JOHN SMITH"}});
  // (A configuration line holds at most 119 characters.)
  board.WriteConfig({"ZEBPROMPT=Command",
                     "ZIP=Z) ZIP,zip [FILE],(trap '' TERM HUP;exec sleep 600)& echo $!>[WDIR]/../c;"
                     "echo $$>[WDIR]/../l;sleep 600"});
  testing::DropFileOptions drop;
  drop.port = "COM0";
  board.WriteDropFiles(drop);
  board.dir().WriteFile("work/1/TESTBBS.REP", std::string("PK\x03\x04", 4) + "rest");
  RunningProgram door = session.Start({.input = "u\r"});

  const int leader = WaitForNumber(board.dir(), "work/l");
  if (leader <= 0) {
    kill(door.pid(), SIGKILL);
    FAIL() << door.Wait(kWaitMs).output;
  }
  ASSERT_GT(WaitForNumber(board.dir(), "work/c"), 0);
  kill(door.pid(), SIGKILL);
  door.Wait(kWaitMs);
  const bool ended = GroupEnds(leader);
  EXPECT_TRUE(ended);
  if (!ended) kill(-leader, SIGKILL);
}

}  // namespace
}  // namespace zeb

// Downloads end to end on every kind of link: the door run as a process, the
// packet sent with the real sz, and the caller's real rz on pipes of its own
// (as a client that runs it on a socket pair or pipes does). Nothing helps
// rz: it ends at once only when the sender's closing "OO" reaches it.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/support/board.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/run_program.h"
#include "tests/support/source_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"
#include "tests/support/zmodem_receiver.h"

namespace zeb {
namespace {

using testing::Board;
using testing::ProgramOptions;
using testing::ProgramPath;
using testing::RunningProgram;
using testing::TelnetUnframer;
using testing::TempDir;
using testing::TestCaller;
using testing::UserFields;
using testing::UsersFileBuilder;

constexpr int kWaitMs = 30000;
constexpr const char* kFaketime = "/usr/bin/faketime";
constexpr int kLinkNumber = 5;

enum class Link { kPty, kSocket, kStdio, kTelnet };

struct LinkCase {
  const char* name;
  Link link;
};

void PrintTo(const LinkCase& link_case, std::ostream* out) { *out << link_case.name; }

TestCaller::Kind CallerKind(Link link) {
  switch (link) {
    case Link::kPty:
      return TestCaller::Kind::kPty;
    case Link::kTelnet:
      return TestCaller::Kind::kTcp;
    default:
      return TestCaller::Kind::kSocketPair;
  }
}

class LinkDownloadTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  LinkDownloadTest() : caller_(CallerKind(GetParam().link)) {
    board_.WriteMailForJohnSmith();
    UsersFileBuilder users(100);
    users.Add(UserFields{.name = "JOHN SMITH", .protocol = 'Z'});
    board_.dir().WriteFile("rbbs/USERS", users.Bytes());
    board_.WriteSampleProtocols();
    board_.WriteConfig({"ZEBPROMPT=Command", "PROTODEF=C:\\DOOR\\PROTOCOL.DEF",
                        "ZIP=Z) ZIP packets,rm -f [FILE]; zip -jqX [FILE] [WDIR]/*,"
                        "unpack-reply ZIP [FILE] [WDIR]"});
    board_.WriteDropFiles();
  }

  bool Telnet() const { return GetParam().link == Link::kTelnet; }

  // The door on the link, under faketime at five times the speed when it
  // is there (the pauses and the countdown then pass quickly).
  RunningProgram Start() {
    ProgramOptions options;
    options.directory = board_.door_dir();
    options.environment = {board_.DriveEnvironment(), testing::PathWithTools()};
    switch (GetParam().link) {
      case Link::kPty:
        options.environment.push_back("ZEB_LINK=" + caller_.slave_path());
        break;
      case Link::kStdio:
        options.stdio_fd = caller_.door_descriptor();
        options.environment.push_back("ZEB_LINK=stdio");
        break;
      case Link::kSocket:
      case Link::kTelnet:
        options.inherit = {{caller_.door_descriptor(), kLinkNumber}};
        options.environment.push_back(std::string("ZEB_LINK=") + (Telnet() ? "telnet:" : "fd:") +
                                      std::to_string(kLinkNumber));
        break;
    }
    if (!std::filesystem::exists(kFaketime))
      return RunningProgram(ProgramPath("zeb"), {"1"}, options);
    options.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return RunningProgram(kFaketime, {"-f", "+0 x5", ProgramPath("zeb"), "1"}, options);
  }

  void Send(std::string_view data) {
    caller_.Send(Telnet() ? testing::telnet::Escape(data) : std::string(data));
  }

  // Reads until `text` comes after what earlier calls returned; returns the
  // data from there up to and including `text`.
  std::string Await(std::string_view text) {
    size_t found;
    while ((found = shown_.find(text, mark_)) == std::string::npos) {
      const std::string raw = caller_.ReadSome(kWaitMs);
      if (raw.empty()) {
        ADD_FAILURE() << "never shown: " << text << "\nafter: " << shown_.substr(mark_);
        return {};
      }
      shown_ += Telnet() ? unframer_.Data(raw) : raw;
    }
    std::string seen = shown_.substr(mark_, found + text.size() - mark_);
    mark_ = found + text.size();
    return seen;
  }

  // From the menu prompt: the command, Y to the offer, and the packet
  // received with rz, which must get the sender's "OO": it sends its ZFIN
  // once and ends at once, successfully.
  void Download(const std::string& key) {
    Await("Command? ");
    Send(key + "\r");
    Await("Download It Now ([Y],N)? ");
    Send("y\r");
    Await("Ready to Send TESTBBS.QWK\r\n");
    const testing::PeerResult rz = testing::ReceiveWithRz(
        caller_.caller_descriptor(), received_.path(),
        Telnet() ? testing::LinkFraming::kTelnet : testing::LinkFraming::kRaw);
    EXPECT_EQ(rz.program.exit_code, 0) << rz.program.output;
    EXPECT_EQ(testing::ZfinFrames(rz.to_door), 1);
    // What rz read after its session is what the caller's screen shows.
    shown_ += rz.from_door;
    EXPECT_TRUE(received_.Exists("TESTBBS.QWK"));
  }

  std::string Log() const { return board_.dir().ReadFile("door/ZEB.LOG"); }

  Board board_;
  TestCaller caller_;
  TempDir received_;
  TelnetUnframer unframer_;
  std::string shown_;
  size_t mark_ = 0;
};

TEST_P(LinkDownloadTest, AfterADownloadTheMenuComesBackOnceAndClean) {
  RunningProgram door = Start();
  Download("d");
  const std::string after = Await("Command? ");
  EXPECT_NE(after.find("\r\nDownload Complete.\r\n\r\n"), std::string::npos) << after;
  Send("q\r");
  // Nothing the caller's rz sent reached the menu: the q is the first
  // command it reads, and no second prompt came before the goodbye.
  const std::string bye = Await("Returning to Test Board... Please Wait.\r\n");
  EXPECT_EQ(bye.find("Command? "), std::string::npos) << bye;
  EXPECT_EQ(door.Wait(kWaitMs).exit_code, 0);
  EXPECT_NE(Log().find("  Downloaded Packet ("), std::string::npos) << Log();
}

TEST_P(LinkDownloadTest, BangLogsOffAfterTheCountdownWhateverTheReceiverRepeats) {
  RunningProgram door = Start();
  Download("!");
  const std::string count = Await("Auto-Logoff in 15");
  EXPECT_NE(count.find("\r\nDownload Complete.\r\n\r\n"), std::string::npos) << count;
  EXPECT_EQ(count.find("Command? "), std::string::npos) << count;
  // A receiver repeating its closing frame does not stop the count.
  Send(
      "**\x18"
      "B0800000000022d\r\x8a\x11");
  Await("Please Call Again!\r\n");
  EXPECT_EQ(door.Wait(kWaitMs).exit_code, 0);
  const std::string log = Log();
  EXPECT_NE(log.find("Auto-Logged Off.\r\n[ Next User ]\r\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkDownloadTest,
    ::testing::Values(LinkCase{"Pty", Link::kPty}, LinkCase{"Socket", Link::kSocket},
                      LinkCase{"Stdio", Link::kStdio}, LinkCase{"Telnet", Link::kTelnet}),
    [](const ::testing::TestParamInfo<LinkCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zeb

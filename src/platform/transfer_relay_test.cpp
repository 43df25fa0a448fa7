// The relay of a transfer program, on every kind of link.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/link.h"
#include "platform/wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"

namespace zeb::platform {
namespace {

using ::zeb::testing::TelnetClient;
using ::zeb::testing::TelnetUnframer;
using ::zeb::testing::TempDir;
using ::zeb::testing::TestCaller;
namespace telnet = ::zeb::testing::telnet;

constexpr int kPatienceMs = 20'000;

std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

struct LinkCase {
  const char* name;
  TestCaller::Kind caller;
  const char* prefix;  // "" for a tty path, else "fd:" or "telnet:"
};

void PrintTo(const LinkCase& kind, std::ostream* out) { *out << kind.name; }

class RelayTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  RelayTest() : caller_(GetParam().caller) {
    setup_.directory = dir_.path();
    const std::string prefix = GetParam().prefix;
    const std::string name =
        prefix.empty() ? caller_.slave_path() : prefix + std::to_string(caller_.door_descriptor());
    std::string error;
    link_ = OpenLinkDevice(name, 0, &error);
    EXPECT_NE(link_, nullptr) << error;
    // The telnet greeting is out of the way before the transfer.
    if (telnet()) {
      link_->WriteBlock("ready");
      client_.ReadUntil("ready", kPatienceMs);
    }
  }

  bool telnet() const { return std::string(GetParam().prefix) == "telnet:"; }
  void CallerSends(std::string_view data) {
    caller_.Send(telnet() ? telnet::Escape(data) : std::string(data));
  }

  // Reads what the door sends, as data, until `count` bytes came or the
  // door's end closed.
  std::string CallerReadsCount(size_t count) {
    std::string data;
    TelnetUnframer unframer;
    while (data.size() < count && !caller_.ended()) {
      const std::string raw = caller_.ReadSome(kPatienceMs);
      if (raw.empty()) break;
      data += telnet() ? unframer.Data(raw) : raw;
    }
    return data;
  }

  TempDir dir_;
  TestCaller caller_;
  TelnetClient client_{caller_};
  ProgramSetup setup_;
  std::unique_ptr<LinkDevice> link_;
};

TEST_P(RelayTest, TheProgramHasASocketAndEveryByteArrivesBothWays) {
  ASSERT_NE(link_, nullptr);
  // Every byte value from the caller, flow control characters among them;
  // the link has already taken some in when the program starts.
  CallerSends(AllBytes());
  const int fds[] = {link_->descriptor()};
  ASSERT_EQ(WaitReadable(fds, MonotonicNow() + int64_t{kPatienceMs} * 1'000'000), 0);
  ASSERT_TRUE(link_->ReceiveAvailable());
  // The program's last bytes are written just before it exits, much more
  // than any buffer between it and the caller holds.
  std::string output;
  for (int i = 0; i < 1000; ++i) output += AllBytes();
  dir_.WriteFile("out.bin", output);

  std::string received;
  std::thread caller([&] { received = CallerReadsCount(output.size() + 5); });
  const ProgramEnd end = link_->RunTransfer(
      "", "test -S /dev/stdin && test -S /dev/stdout || exit 9; head -c 256 > in.bin; cat out.bin",
      setup_);
  // Nothing the door sends next may overtake the program's bytes.
  link_->WriteBlock("after");
  caller.join();
  EXPECT_EQ(end.exit_status, 0);
  EXPECT_FALSE(end.caller_hung_up);
  EXPECT_EQ(dir_.ReadFile("in.bin"), AllBytes());
  ASSERT_EQ(received.size(), output.size() + 5);
  EXPECT_TRUE(received == output + "after");
  // The link is the door's again.
  CallerSends("k");
  ASSERT_EQ(WaitReadable(fds, MonotonicNow() + int64_t{kPatienceMs} * 1'000'000), 0);
  EXPECT_EQ(link_->Receive(), 'k');
}

TEST_P(RelayTest, ACallerWhoHangsUpEndsTheProgramWithSighup) {
  ASSERT_NE(link_, nullptr);
  std::thread caller([this] {
    CallerReadsCount(5);
    caller_.HangUp();
  });
  // sleep reads nothing: only the signal ends it.
  const ProgramEnd end = link_->RunTransfer("", "echo ready; exec sleep 600", setup_);
  caller.join();
  EXPECT_TRUE(end.caller_hung_up);
  EXPECT_EQ(end.signal, SIGHUP);
  EXPECT_FALSE(link_->Carrier());
}

TEST_P(RelayTest, StopsTheProgramWhenTheDoorMustEnd) {
  ASSERT_NE(link_, nullptr);
  int end_pipe[2];
  ASSERT_EQ(pipe(end_pipe), 0);
  ASSERT_EQ(write(end_pipe[1], "x", 1), 1);
  link_->SetEndDescriptor(end_pipe[0]);
  const ProgramEnd end = link_->RunTransfer("", "exec sleep 600", setup_);
  link_->SetEndDescriptor(-1);
  close(end_pipe[0]);
  close(end_pipe[1]);
  EXPECT_TRUE(end.ended_by_door);
  EXPECT_NE(end.signal, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Links, RelayTest,
    ::testing::Values(LinkCase{"Pty", TestCaller::Kind::kPty, ""},
                      LinkCase{"Socket", TestCaller::Kind::kSocketPair, "fd:"},
                      LinkCase{"TcpTelnet", TestCaller::Kind::kTcp, "telnet:"}),
    [](const ::testing::TestParamInfo<LinkCase>& param) { return std::string(param.param.name); });

// A caller whose client sends binary gets his CR NUL to the program as it
// came; one whose client refused binary mode sent a lone CR as CR NUL.
// Negotiation during the transfer is answered in the stream.
TEST(TelnetRelay, DataFollowsTheCallersModeAndNegotiationIsAnswered) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    uint8_t binary_answer;  // the client's answer to DO BINARY
    std::string program_gets;
  };
  const Case cases[] = {
      {"binary", telnet::kWill, "a\r\0b\r\n"s},
      {"not binary", telnet::kWont, "a\rb\r\n"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TestCaller caller(TestCaller::Kind::kTcp);
    std::string error;
    auto link = OpenLinkDevice("telnet:" + std::to_string(caller.door_descriptor()), 0, &error);
    ASSERT_NE(link, nullptr) << error;
    caller.Send(telnet::Command(c.binary_answer, telnet::kBinary));
    link->WriteBlock("ready");
    caller.ReadUntil("ready", kPatienceMs);
    // Once the program runs: a request the door refuses, then the data.
    std::thread sender([&] {
      caller.ReadUntil("go", kPatienceMs);
      caller.Send(telnet::Command(telnet::kDo, 24) + "a\r\0b\r\n"s);
    });
    ProgramSetup setup;
    setup.directory = dir.path();
    const ProgramEnd end = link->RunTransfer(
        "", "echo go; head -c " + std::to_string(c.program_gets.size()) + " > in.bin", setup);
    sender.join();
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(dir.ReadFile("in.bin"), c.program_gets);
    link->WriteBlock("#");
    const std::string rest = caller.ReadUntil("#", kPatienceMs);
    EXPECT_NE(rest.find(telnet::Command(telnet::kWont, 24)), std::string::npos);
  }
}

}  // namespace
}  // namespace zeb::platform

/*
 * Checks the telnet byte rules on plain strings first, then the whole relay with real programs on
 * a pseudo-terminal and a test caller on the socket. RunCommandOnTelnetRelay blocks until the
 * program has ended, so the caller's bytes are sent beforehand, a hang-up comes from a second
 * thread, and the caller's side is read after the return.
 */
#include "platform/telnet_relay.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"

namespace zeb::platform {
namespace {

using ::zeb::testing::TempDir;
using ::zeb::testing::TestCaller;
namespace telnet = ::zeb::testing::telnet;

// Takes numbers so that NUL and 0xFF can stand in the middle of a list; a C string would end at
// the NUL.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

constexpr int kIac = telnet::kIac;

TEST(TelnetRelayCodecTest, DoublesEveryFfTowardTheCaller) {
  EXPECT_EQ(TelnetRelayCodec::ToCaller(Bytes({'a', kIac, 0, kIac, kIac})),
            Bytes({'a', kIac, kIac, 0, kIac, kIac, kIac, kIac}));
}

TEST(TelnetRelayCodecTest, RemovesTelnetCommandsAndKeepsEveryDataByte) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;  // what the caller's side delivered, read by read
    std::string program_gets;
  };
  // 249 takes no option byte, so the b after it is kept. The doubled FF inside the subnegotiation
  // leads back to kSub, so V and T are still dropped. In the split case the codec waits in
  // kCommand after the first read and in kOption after the second, where kEcho is swallowed.
  const std::vector<Case> cases = {
      {"a doubled FF is one data byte", {Bytes({'x', kIac, kIac, 'y'})}, Bytes({'x', 0xFF, 'y'})},
      {"negotiation is removed",
       {Bytes({'a', kIac, telnet::kDo, telnet::kBinary, 'b', kIac, telnet::kWont, 1})},
       "ab"},
      {"other commands are removed", {Bytes({'a', kIac, telnet::kNop, kIac, 249, 'b'})}, "ab"},
      {"a subnegotiation is removed whole",
       {Bytes({'a', kIac, telnet::kSb, 24, 0, kIac, kIac, 'V', 'T', kIac, telnet::kSe, 'b'})},
       "ab"},
      {"binary data: CR LF, CR NUL and NUL stay as they are",
       {Bytes({'\r', '\n', '\r', 0, 0, '\n'})},
       Bytes({'\r', '\n', '\r', 0, 0, '\n'})},
      {"a command split between reads",
       {Bytes({'a', kIac}), Bytes({telnet::kWill}), Bytes({telnet::kEcho, 'b', kIac}),
        Bytes({kIac})},
       Bytes({'a', 'b', 0xFF})},
  };
  for (const Case& c : cases) {
    // One codec for all reads of a case carries a split command over; a new one per case starts in
    // plain data.
    TelnetRelayCodec codec;
    std::string got;
    for (const std::string& read : c.reads) got += codec.FromCaller(read);
    EXPECT_EQ(got, c.program_gets) << c.what;
  }
}

class TelnetRelayTest : public ::testing::Test {
 protected:
  TelnetRelayTest() : caller_(TestCaller::Kind::kTcp) { setup_.directory = dir_.path(); }

  TempDir dir_;
  TestCaller caller_;
  ProgramSetup setup_;
};

TEST_F(TelnetRelayTest, TheProgramTalksToTheCallerThroughItsOwnTerminal) {
  // What the caller's client sends: six data bytes among telnet commands.
  caller_.Send(Bytes({'a', kIac, kIac, kIac, telnet::kDo, 3, '\r', 0, kIac, telnet::kSb, 24, 1,
                      kIac, telnet::kSe, '\r', '\n'}));
  // Exit status 9 would mean no terminal on standard input or output. head stops by itself at six
  // bytes, as the caller sends no end of file. On a terminal not in raw mode the CR sent could
  // become LF, and the LF written CR LF.
  const ProgramEnd end =
      RunCommandOnTelnetRelay("",
                              "test -t 0 && test -t 1 || exit 9; head -c 6 > in.bin; "
                              "printf '\\377A\\r\\n\\377'",
                              setup_, caller_.door_descriptor());
  EXPECT_EQ(end.exit_status, 0);
  EXPECT_FALSE(end.caller_hung_up);
  EXPECT_EQ(dir_.ReadFile("in.bin"), Bytes({'a', 0xFF, '\r', 0, '\r', '\n'}));
  // Everything the program wrote reached the caller, 0xFF doubled, and no
  // byte the terminal might have added or changed.
  EXPECT_EQ(caller_.ReadFor(200), Bytes({kIac, kIac, 'A', '\r', '\n', kIac, kIac}));
}

TEST_F(TelnetRelayTest, ACallerWhoHangsUpHangsUpTheProgramsTerminal) {
  // The caller hangs up once the program runs on its terminal.
  std::thread caller([this] {
    // Waiting for this output makes sure the program has its terminal before it is taken away.
    caller_.ReadUntil("ready", 10'000);
    caller_.HangUp();
  });
  // sleep reads nothing: only the hang-up of its terminal ends it (SIGHUP).
  const ProgramEnd end =
      RunCommandOnTelnetRelay("", "echo ready; exec sleep 600", setup_, caller_.door_descriptor());
  caller.join();
  EXPECT_TRUE(end.caller_hung_up);
  EXPECT_EQ(end.signal, SIGHUP);
}

TEST_F(TelnetRelayTest, StopsTheProgramWhenTheDoorMustEnd) {
  int end_pipe[2];
  ASSERT_EQ(pipe(end_pipe), 0);
  ASSERT_EQ(write(end_pipe[1], "x", 1), 1);
  setup_.end_fd = end_pipe[0];
  const ProgramEnd end =
      RunCommandOnTelnetRelay("", "exec sleep 600", setup_, caller_.door_descriptor());
  close(end_pipe[0]);
  close(end_pipe[1]);
  EXPECT_TRUE(end.ended_by_door);
  // The relay closes the pty before it sends SIGTERM, so SIGHUP may end the program first; either
  // signal will do.
  EXPECT_NE(end.signal, 0);
}

}  // namespace
}  // namespace zeb::platform

// The demo board over telnet, as the README shows it: demo/telnet-listen
// runs socat on a free loopback port, each connection gets a node, drop files
// written by zebdrop and the door on the TCP socket. A telnet caller (socat as
// his TCP client) downloads his mail with ZMODEM and logs off.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/caller_session.h"
#include "tests/support/qwk_packet.h"
#include "tests/support/run_program.h"
#include "tests/support/source_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"
#include "tests/support/zmodem_receiver.h"

namespace zeb {
namespace {

using testing::ProgramOptions;
using testing::ProgramPath;
using testing::ProgramResult;
using testing::RunningProgram;
using testing::TempDir;
using testing::TestCaller;

constexpr int kWaitMs = 30000;

std::string BinDirectory() {
  return std::filesystem::path(ProgramPath("zeb")).parent_path().string();
}

// Waits for a file the listener writes; its contents, or empty after the limit.
std::string WaitForFile(const std::string& path) {
  for (int tries = 0; tries < kWaitMs / 50; ++tries) {
    std::ifstream in(path);
    std::string text;
    if (in && std::getline(in, text) && !text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// The processes still in a process group, from /proc.
std::vector<std::string> ProcessesInGroup(pid_t group) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // pid (comm) state ppid pgrp ...: the fields after the last ")".
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string state;
    long ppid = 0, pgrp = 0;
    fields >> state >> ppid >> pgrp;
    if (pgrp == group) found.push_back(stat);
  }
  return found;
}

class TelnetDemoTest : public ::testing::Test {
 protected:
  TelnetDemoTest() {
    board_.MakeDirectory("rbbs");
    board_.MakeDirectory("door");
    board_.MakeDirectory("work/1");
    const ProgramResult written = testing::RunProgram(
        ProgramPath("zeb_sample_board"), {board_.path(), testing::SourceTree()}, board_.path());
    EXPECT_EQ(written.exit_code, 0) << written.output;
  }

  TempDir board_;
};

TEST_F(TelnetDemoTest, ACallerDownloadsHisMailOverTelnetAndLogsOff) {
  ProgramOptions listen_options;
  listen_options.directory = board_.path();
  listen_options.environment = {testing::PathWithTools()};
  RunningProgram listener(
      "/bin/sh",
      {testing::SourceTree() + "/demo/telnet-listen", board_.path(), BinDirectory(), "0"},
      listen_options);
  const std::string port = WaitForFile(board_.Path("nodes/port"));
  ASSERT_FALSE(port.empty()) << board_.ReadFile("nodes/listener.log");

  // The caller's telnet program: the test speaks telnet on one end of a
  // socketpair, socat carries it over TCP to the listener.
  TestCaller caller(TestCaller::Kind::kSocketPair);
  ProgramOptions client_options;
  client_options.stdio_fd = caller.door_descriptor();
  RunningProgram client("/usr/bin/socat", {"-", "TCP:127.0.0.1:" + port}, client_options);

  testing::Transcript seen(caller, kWaitMs, testing::Transcript::Framing::kTelnet);
  ASSERT_NE(seen.Await("Mins Left").find("ZEB v1.11"), std::string::npos);
  // The door offered to echo and go binary; the client agreed.
  EXPECT_FALSE(seen.telnet_commands().empty());
  seen.Await("? ");

  seen.Send("d\r");
  seen.Await("SAMPLE.QWK is ");
  seen.Await("Download It Now");
  seen.Send("y\r");
  seen.Await("Protocol     : Zmodem");
  seen.Await("Ready to Send SAMPLE.QWK\r\n");

  TempDir received;
  const testing::PeerResult rz = testing::ReceiveWithRz(caller.caller_descriptor(), received.path(),
                                                        testing::LinkFraming::kTelnet);
  EXPECT_EQ(rz.program.exit_code, 0) << rz.program.output;
  seen.AddTransferred(rz.from_door);

  // rz may repeat its closing frame at the menu: press Enter until the
  // prompt comes back and stays quiet, as a caller would.
  ASSERT_TRUE(seen.BackAtThePrompt("? ")) << seen.Unread();
  seen.Send("g\r");
  seen.Await("Really Log Off");
  seen.Send("y\r");
  EXPECT_NE(seen.Await("Thanks for Calling.").find("Sample, Thanks for Calling."),
            std::string::npos);

  // The door hangs up: the connection ends and the caller's socat with it.
  const ProgramResult client_end = client.Wait(kWaitMs);
  EXPECT_EQ(client_end.exit_code, 0) << client_end.output;
  // The node's script notes the door's exit code once the door has ended.
  EXPECT_EQ(WaitForFile(board_.Path("nodes/exit.1")), "0") << board_.ReadFile("nodes/screen.1");
  const std::string log = board_.ReadFile("door/ZEB1.LOG");
  EXPECT_NE(log.find("  Downloaded Packet ("), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("[ Next User ]\r\n")) << log;
  EXPECT_EQ(log.find("Lost Carrier"), std::string::npos) << log;

  ASSERT_TRUE(received.Exists("SAMPLE.QWK"));
  TempDir packet;
  ASSERT_EQ(testing::UnzipPacket(received.Path("SAMPLE.QWK"), packet), "");
  EXPECT_EQ(packet.ReadFile("MESSAGES.DAT").substr(0, 21), "Produced by ZEB v1.11");
  EXPECT_FALSE(testing::QwkMessages(packet.ReadFile("MESSAGES.DAT")).empty());
  const std::vector<std::string> control = testing::CrLfLines(packet.ReadFile("CONTROL.DAT"));
  ASSERT_GE(control.size(), 7u);
  EXPECT_EQ(control[4], "00000,SAMPLE");
  EXPECT_EQ(control[6], "SAMPLE CALLER");

  // Stopping the listener leaves nothing of it running.
  listener.Signal(SIGTERM);
  EXPECT_EQ(listener.Wait(kWaitMs).exit_code, 0);
  EXPECT_EQ(ProcessesInGroup(listener.pid()), std::vector<std::string>{});
}

}  // namespace
}  // namespace zeb

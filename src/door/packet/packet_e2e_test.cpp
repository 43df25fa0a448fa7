// The download command run in the door as a process: the packet is packed
// with the real zip and, for a remote caller, sent with the real sz to rz on
// the caller's end of a pty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"

namespace zeb {
namespace {

using testing::Board;
using testing::DropFileOptions;
using testing::FixtureMessage;
using testing::MessageFileBuilder;
using testing::ProgramOptions;
using testing::ProgramPath;
using testing::ProgramResult;
using testing::RbbsRecord;
using testing::RecordOf;
using testing::RunningProgram;
using testing::TempDir;
using testing::TestCaller;
using testing::UserFields;
using testing::UserLastRead;
using testing::UserName;
using testing::UsersFileBuilder;

constexpr int kWaitMs = 20000;

std::string ToolsDirectory() {
  const std::filesystem::path here = __FILE__;
  return (here.parent_path() / "../../../tools").lexically_normal().string();
}

// The caller's last-read pointer in the main users file.
uint16_t LastReadOf(const Board& board, const std::string& name) {
  const std::string bytes = board.dir().ReadFile("rbbs/USERS");
  for (uint32_t record = 1; record * 128 <= bytes.size(); ++record) {
    const RbbsRecord r = RecordOf(bytes, record);
    if (UserName(r) == name) return UserLastRead(r);
  }
  ADD_FAILURE() << name << " not in the users file";
  return 0;
}

// The lines of a CR LF text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Message numbers in MESSAGES.DAT, walked by the block counts from block 2.
std::vector<std::string> MessageNumbers(const std::string& bytes) {
  std::vector<std::string> numbers;
  size_t block = 2;
  while (block * 128 <= bytes.size()) {
    const std::string header = bytes.substr((block - 1) * 128, 128);
    std::string number = header.substr(1, 7);
    number.erase(number.find_last_not_of(' ') + 1);
    numbers.push_back(number);
    const long count = std::strtol(header.substr(116, 6).c_str(), nullptr, 10);
    if (count < 2) break;
    block += static_cast<size_t>(count);
  }
  return numbers;
}

// Runs rz on a terminal of its own, the caller's side of the line, and
// carries the bytes between it and the door's link as a modem would: rz
// then sets up its own terminal, never the door's end of the link.
ProgramResult ReceiveWithRz(int link_fd, const std::string& directory) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ProgramOptions options;
  options.directory = directory;
  options.stdio_fd = slave;
  RunningProgram rz("/usr/bin/rz", {"-b", "-y", "-q"}, options);
  close(slave);
  std::atomic<bool> done{false};
  std::thread relay([&] {
    char buffer[4096];
    while (!done) {
      pollfd fds[2] = {{link_fd, POLLIN, 0}, {master, POLLIN, 0}};
      if (poll(fds, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) continue;
        const int to = i == 0 ? master : link_fd;
        for (ssize_t done_bytes = 0; done_bytes < n;) {
          const ssize_t w = write(to, buffer + done_bytes, static_cast<size_t>(n - done_bytes));
          if (w <= 0) break;
          done_bytes += w;
        }
      }
    }
  });
  ProgramResult result = rz.Wait(60000);
  done = true;
  relay.join();
  close(master);
  return result;
}

class PacketDownloadTest : public ::testing::Test {
 protected:
  PacketDownloadTest() {
    MessageFileBuilder messages;
    for (int number = 1; number <= 3; ++number) {
      FixtureMessage m;
      m.number = number;
      m.from = "JIM BOSS";
      if (number == 2) m.to = {"JOHN SMITH"};
      messages.Add(m);
    }
    board_.dir().WriteFile("rbbs/MESSAGES", messages.Bytes());
    UsersFileBuilder users(100);
    users.Add(UserFields{.name = "JOHN SMITH", .protocol = 'Z'});
    board_.dir().WriteFile("rbbs/USERS", users.Bytes());
    board_.dir().WriteFile("door/PROTOCOL.DEF",
                           testing::ReadHostFile(ToolsDirectory() + "/PROTOCOL.DEF"));
    board_.WriteConfig({"ZEBPROMPT=Command", "PROTODEF=C:\\DOOR\\PROTOCOL.DEF",
                        "ZIP=Z) ZIP packets,rm -f [FILE]; zip -jqX [FILE] [WDIR]/*,"
                        "unpack-reply ZIP [FILE] [WDIR]"});
  }

  ProgramOptions Options() const {
    ProgramOptions options;
    options.directory = board_.door_dir();
    options.environment = {board_.DriveEnvironment(),
                           "PATH=" + ToolsDirectory() + ":" + std::getenv("PATH")};
    return options;
  }

  // Unpacks the packet with unzip into a fresh directory.
  void Unpack(const std::string& packet, const TempDir& into) {
    ProgramOptions options;
    options.directory = into.path();
    const ProgramResult unzip =
        RunningProgram("/usr/bin/unzip", {"-q", packet}, options).Wait(kWaitMs);
    ASSERT_EQ(unzip.exit_code, 0) << unzip.output;
  }

  void ExpectMail(const TempDir& packet) {
    EXPECT_EQ(packet.ReadFile("MESSAGES.DAT").substr(0, 21), "Produced by ZEB v1.11");
    EXPECT_EQ(MessageNumbers(packet.ReadFile("MESSAGES.DAT")),
              (std::vector<std::string>{"1", "2", "3"}));
    const std::vector<std::string> control = Lines(packet.ReadFile("CONTROL.DAT"));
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

  Board board_;
};

TEST_F(PacketDownloadTest, ARemoteCallerReceivesHisMailOverZmodem) {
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

  TempDir received;
  const ProgramResult rz = ReceiveWithRz(caller.caller_descriptor(), received.path());
  EXPECT_EQ(rz.exit_code, 0) << rz.output;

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

  ASSERT_TRUE(received.Exists("TESTBBS.QWK"));
  TempDir packet;
  Unpack(received.Path("TESTBBS.QWK"), packet);
  ExpectMail(packet);
  EXPECT_EQ(LastReadOf(board_, "JOHN SMITH"), 3);
  EXPECT_NE(board_.dir().ReadFile("door/ZEB.LOG").find("  Downloaded Packet ("), std::string::npos);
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
  EXPECT_EQ(LastReadOf(board_, "JOHN SMITH"), 3);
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
  EXPECT_EQ(LastReadOf(board_, "JOHN SMITH"), 3);
}

}  // namespace
}  // namespace zeb

/*
 * Runs LocalKeyboard against a pipe and a pseudo-terminal and compares the keys it hands out with
 * the bytes sent. The pipe test covers untouched pass-through, purging and the end of input; the
 * terminal tests compare termios settings before, during and after use and check which escape
 * sequences vanish. KeysThrough does the reading on the terminal, draining decoded keys before it
 * waits on the descriptor.
 */
#include "door/run/local_keyboard.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/wait.h"
#include "tests/support/test_caller.h"

namespace zeb {
namespace {

using ::zeb::testing::TestCaller;

constexpr int kPatienceMs = 10'000;

// In nanoseconds: 10,000 ms times 1,000,000 is 10^10, more than 32 bits hold, so the product is
// made in int64_t.
int64_t Deadline() { return platform::MonotonicNow() + int64_t{kPatienceMs} * 1'000'000; }

// Reads keys until `last` came (waiting on the keyboard's descriptor), or
// patience ends.
std::string KeysThrough(LocalKeyboard& keyboard, char last) {
  std::string keys;
  const int64_t deadline = Deadline();
  while (keys.empty() || keys.back() != last) {
    // Decoded keys may be waiting while the descriptor is quiet, so they are taken first; waiting
    // first could sit out the whole deadline.
    if (keyboard.KeyWaiting()) {
      keys += static_cast<char>(keyboard.ReadKey());
      continue;
    }
    const int fd = keyboard.descriptor();
    // When the wait fails or the input has ended, the keys so far are returned and the caller's
    // comparison shows what is missing.
    if (fd < 0 || platform::WaitReadable({&fd, 1}, deadline) < 0) break;
  }
  return keys;
}

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    close(fds_[0]);
    CloseWriteEnd();
  }
  int read_end() const { return fds_[0]; }
  void Write(const std::string& bytes) {
    EXPECT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Setting the number to -1 keeps the destructor from closing it a second time after a test
  // closed it early.
  void CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

termios SettingsOf(int fd) {
  termios settings{};
  EXPECT_EQ(tcgetattr(fd, &settings), 0);
  return settings;
}

// Control flags and line speeds are not compared.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(LocalKeyboard, PipedBytesAreKeysAndItsEndMeansNoMore) {
  Pipe input;
  LocalKeyboard keyboard{platform::ConsoleInput(input.read_end())};
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.ReadKey(), -1);
  EXPECT_EQ(keyboard.descriptor(), input.read_end()) << "nothing typed yet is no end";

  // Escape sequences in a pipe are plain keys; every byte value comes through.
  input.Write(std::string("a\x1b[A\r\0\xFF", 7));
  // The NUL byte counts as a key, and 0xFF must come back as 255, not as the -1 that means no key.
  const int expected[] = {'a', 27, '[', 'A', '\r', 0, 255};
  for (const int key : expected) {
    ASSERT_TRUE(keyboard.KeyWaiting());
    EXPECT_EQ(keyboard.ReadKey(), key);
  }

  input.Write("typed ahead");
  keyboard.Purge();
  EXPECT_FALSE(keyboard.KeyWaiting()) << "Purge throws away what waits in the pipe too";

  input.Write("zq");
  // Bytes written before the close can still be read from the pipe, so both keys are due before
  // the end shows.
  input.CloseWriteEnd();
  EXPECT_EQ(keyboard.ReadKey(), 'z');
  EXPECT_EQ(keyboard.ReadKey(), 'q');
  EXPECT_EQ(keyboard.ReadKey(), -1);
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.descriptor(), -1) << "an ended input is not waited on";

  LocalKeyboard none = LocalKeyboard::None();
  EXPECT_FALSE(none.KeyWaiting());
  EXPECT_EQ(none.ReadKey(), -1);
  EXPECT_EQ(none.descriptor(), -1);
}

TEST(LocalKeyboard, TerminalIsRawAndUnechoedUntilRestored) {
  TestCaller sysop(TestCaller::Kind::kPty);
  const int terminal = sysop.door_descriptor();
  const termios found = SettingsOf(terminal);
  {
    LocalKeyboard keyboard{platform::ConsoleInput(terminal)};
    EXPECT_TRUE(SameSettings(SettingsOf(terminal), found)) << "untouched before its first use";
    EXPECT_FALSE(keyboard.KeyWaiting());
    EXPECT_EQ(SettingsOf(terminal).c_lflag & (ICANON | ECHO), 0u);

    sysop.Send("k");  // no line end: only a raw terminal delivers it
    EXPECT_EQ(KeysThrough(keyboard, 'k'), "k");
    // An echoed "k" would have reached the master ahead of this "#", and the read would give "k#".
    ASSERT_EQ(write(terminal, "#", 1), 1);
    EXPECT_EQ(sysop.ReadUntil("#", kPatienceMs), "#") << "the key was not echoed";

    keyboard.Restore();
    EXPECT_TRUE(SameSettings(SettingsOf(terminal), found));
    EXPECT_FALSE(keyboard.KeyWaiting());
    EXPECT_EQ(SettingsOf(terminal).c_lflag & (ICANON | ECHO), 0u) << "raw again once used";
  }
  EXPECT_TRUE(SameSettings(SettingsOf(terminal), found)) << "destruction restores";
}

TEST(LocalKeyboard, FunctionAndCursorKeysProduceNothing) {
  struct Case {
    const char* name;
    std::string typed;
    std::string keys;
  };
  const Case cases[] = {
      {"cursor up", "\x1b[Ak", "k"},
      {"xterm F1", "\x1bOPk", "k"},
      {"F5", "\x1b[15~k", "k"},
      {"Linux console F1", "\x1b[[Ak", "k"},
      {"ctrl and cursor right", "\x1b[1;5Ck", "k"},
      {"several in a row", "\x1b[B\x1b[6~\x1bOQk", "k"},
      {"Escape then a letter", "\x1bxk", "\x1bxk"},
      {"Escape before a key sequence", "\x1b\x1b[Dk", "\x1bk"},
      {"a sequence broken off by a control key", "\x1b[12\rk", "\rk"},
      {"Escape alone", "\x1b", "\x1b"},
  };
  TestCaller sysop(TestCaller::Kind::kPty);
  LocalKeyboard keyboard{platform::ConsoleInput(sysop.door_descriptor())};
  // Until then the terminal would hold typed bytes back for a line end.
  keyboard.KeyWaiting();  // raw from here on
  // One keyboard serves all cases, so a byte left over from one shows up in front of the next
  // one's keys.
  for (const Case& c : cases) {
    sysop.Send(c.typed);
    EXPECT_EQ(KeysThrough(keyboard, c.keys.back()), c.keys) << c.name;
  }
  EXPECT_FALSE(keyboard.KeyWaiting());
}

}  // namespace
}  // namespace zeb

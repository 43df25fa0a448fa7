/*
 * Checks LocalScreen's output in two ways: as exact bytes, captured from a file or from the master
 * side of a pseudo-terminal, and as the rows a real terminal emulator shows after being fed those
 * bytes. ScreenPty gives the screen a terminal of a chosen size, and its Take() cuts the output
 * into portions, so that a test can drop the start-up sequences before it counts or compares. The
 * emulator tests pass such a portion to ShowInTmux and compare single rows; they are skipped where
 * tmux is not installed.
 */
#include "door/run/local_screen.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/captured_output.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"

namespace zeb {
namespace {

using ::zeb::testing::CapturedOutput;
using ::zeb::testing::TempDir;
using ::zeb::testing::TestCaller;

constexpr int kPatienceMs = 10'000;
// ESC 7 and ESC 8.
constexpr std::string_view kSaveCursor = "\0337";
constexpr std::string_view kRestoreCursor = "\0338";

// A pseudo-terminal as the local screen: the slave is the screen, and the
// test reads from the master what the screen sent, byte for byte (the slave
// does no output processing).
class ScreenPty {
 public:
  // `rows` 0 leaves the terminal without a known size.
  explicit ScreenPty(int rows, int columns = 80) : caller_(TestCaller::Kind::kPty) {
    slave_ = caller_.door_descriptor();
    termios settings{};
    tcgetattr(slave_, &settings);
    // Without raw mode the terminal would turn each "\n" into "\r\n", so "text\r\n" would arrive
    // as "text\r\r\n" and the byte comparisons would fail.
    cfmakeraw(&settings);
    tcsetattr(slave_, TCSANOW, &settings);
    // LocalScreen asks for the size once, in its constructor, so it has to be set before a screen
    // is made on channel().
    if (rows > 0) {
      winsize size{};
      size.ws_row = static_cast<unsigned short>(rows);
      size.ws_col = static_cast<unsigned short>(columns);
      ioctl(slave_, TIOCSWINSZ, &size);
    }
  }

  platform::OutputChannel channel() const { return platform::OutputChannel(slave_); }

  // What the screen sent since the last call.
  std::string Take() {
    // The mark goes through the same terminal after the screen's bytes, so whatever arrives before
    // it is the screen's complete output so far. Output still held by SetHeld(true) would not be
    // included.
    static constexpr std::string_view kMark = "\x01<end of output>\x02";
    EXPECT_EQ(write(slave_, kMark.data(), kMark.size()), static_cast<ssize_t>(kMark.size()));
    std::string got = caller_.ReadUntil(kMark, kPatienceMs);
    const size_t mark = got.find(kMark);
    EXPECT_NE(mark, std::string::npos) << "the screen's output did not arrive";
    // If the mark never came, find gave npos and the whole of what arrived is returned, which
    // helps to read the failure.
    return got.substr(0, mark);
  }

 private:
  TestCaller caller_;
  int slave_ = -1;
};

// The status line text the tests show; any 79 characters would do.
const std::string kStatus =
    "Node 1" + std::string(30, ' ') + "10 JOHN SMITH" + std::string(22, ' ') + "UM UU UD";

std::string Line(const char* word, int number) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %02i\r\n", word, number);
  return text;
}

size_t Count(const std::string& text, std::string_view what) {
  size_t count = 0;
  // The search goes on one character after each hit, so overlapping occurrences count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(LocalScreenTranscript, WritesTheBytesUnchangedAndNoEscapes) {
  CapturedOutput file;
  // Even with a UTF-8 character set asked for: a transcript keeps code page 437.
  LocalScreen screen(platform::OutputChannel(file.descriptor()), true);
  EXPECT_EQ(screen.kind(), LocalScreen::Kind::kTranscript);
  const std::string texts[] = {"\xFE Reading ZEB.CFG... ", "\b\b\b\bDone.\n",
                               "\x1b[2J\x1b[25;1H\xC9\xCD\xBB\r\n", "x"};
  std::string expected;
  for (const std::string& text : texts) {
    screen.Display(text);
    screen.ShowStatusLine(kStatus);
    screen.Write(text);
    // Display and Write each add the text once; the status line between them must add nothing.
    expected += text + text;
  }
  // Restore leaves a transcript a transcript, so the text written afterwards still comes out
  // unchanged.
  screen.Restore();
  screen.Write("after");
  EXPECT_EQ(file.Text(), expected + "after");
}

TEST(LocalScreenTerminal, KindFollowsTheTerminalsSize) {
  struct Case {
    int rows;
    LocalScreen::Kind kind;
  };
  // 25 rows is the smallest size with room for the status row, and 24 falls just short of it. A
  // size of 0 stands for an unknown one and is treated like a terminal that is too small.
  for (const Case& c :
       {Case{25, LocalScreen::Kind::kStatusTerminal}, Case{50, LocalScreen::Kind::kStatusTerminal},
        Case{24, LocalScreen::Kind::kPlainTerminal}, Case{0, LocalScreen::Kind::kPlainTerminal}}) {
    ScreenPty pty(c.rows);
    LocalScreen screen(pty.channel(), false);
    EXPECT_EQ(screen.kind(), c.kind) << c.rows << " rows";
    screen.Display("text\r\n");
    screen.ShowStatusLine(kStatus);
    screen.Restore();
    if (c.kind == LocalScreen::Kind::kPlainTerminal) {
      EXPECT_EQ(pty.Take(), "text\r\n") << c.rows << " rows: no status line, no escapes";
    }
  }
}

TEST(LocalScreenTerminal, KeepsTheStatusRowOutOfTheScrollingText) {
  ScreenPty pty(25);
  LocalScreen screen(pty.channel(), false);
  screen.Write("\xFE Reading ZEB.CFG... Done.\n");
  // Takes the start-up bytes out of the way. They contain a region reset and a jump to row 25 of
  // their own, which would raise the counts below from 1 to 2 and from 4 to 5.
  const std::string start = pty.Take();
  ASSERT_NE(start.find("\x1b[1;24r"), std::string::npos) << "the region is set";
  EXPECT_LT(start.find("\x1b[1;24r"), start.find("Reading")) << "before the first text";

  screen.ShowStatusLine(kStatus);
  for (int i = 1; i <= 60; ++i) screen.Display(Line("line", i));
  screen.ShowStatusLine(kStatus);
  // A text file that resets the region and the screen and jumps to the
  // status row.
  screen.Display("\x1b[r\x1b[2J\x1b[25;1Hbottom\r\n");
  screen.ShowStatusLine(kStatus);
  const std::string run = pty.Take();

  // Every draw of the status line: cursor saved, region set again, row 25,
  // the line, cursor restored.
  const std::string draw = std::string(kSaveCursor) + "\x1b[1;24r\x1b[25;1H\x1b[0m" + kStatus +
                           std::string(kRestoreCursor);
  // The status text has 6 + 30 + 13 + 22 + 8 = 79 characters, just the 80 columns less one that
  // ShowStatusLine draws. One character more would be cut off and the full text not found.
  EXPECT_EQ(Count(run, kStatus), 3u);
  EXPECT_EQ(Count(run, draw), 3u);
  for (int i = 1; i <= 60; ++i) {
    EXPECT_NE(run.find(Line("line", i)), std::string::npos) << "the text passes unchanged";
  }
  EXPECT_EQ(Count(run, "\x1b[25;"), 4u) << "three draws and the text file's own jump";
  // The text's own reset is followed by the region again before its text.
  const size_t reset = run.find("\x1b[r");
  ASSERT_NE(reset, std::string::npos);
  const size_t bottom = run.find("bottom", reset);
  // The text's ESC [ r marks the region as lost, and the "b" of "bottom" is the first character to
  // be written after it, so the region must be set again just before that. Were it left to the
  // next status line, it would come after "bottom".
  const size_t region_again = run.find("\x1b[1;24r", reset);
  EXPECT_LT(region_again, bottom);
  EXPECT_EQ(Count(run, "\x1b[r"), 1u) << "the door itself never resets the region";

  screen.Restore();
  const std::string restore = pty.Take();
  EXPECT_NE(restore.find("\x1b[r"), std::string::npos) << "the region is reset on the way out";
  // Resetting the region homes the cursor, so its place has to be saved before anything else is
  // sent.
  EXPECT_EQ(restore.substr(0, 2), kSaveCursor);
  EXPECT_NE(restore.find(kRestoreCursor), std::string::npos) << "the cursor goes back to the text";
  screen.Display("after\r\n");
  screen.ShowStatusLine(kStatus);
  EXPECT_EQ(pty.Take(), "after\r\n") << "after Restore the terminal is plain";
}

TEST(LocalScreenTerminal, ReplacingAScreenRestoresItsTerminalOnce) {
  ScreenPty pty(25);
  LocalScreen screen(pty.channel(), false);
  screen.Display("text\r\n");
  // Drops the start-up output, which has a region reset too; the count below must see only those
  // sent by Restore.
  pty.Take();
  LocalScreen moved = std::move(screen);
  // The assignment first restores the terminal that `moved` took over, then makes it a screen that
  // writes nothing. `screen` gave its terminal up in the move and no longer restores it.
  moved = LocalScreen::None();
  EXPECT_EQ(Count(pty.Take(), "\x1b[r"), 1u);
  moved.Display("nothing");
  EXPECT_EQ(pty.Take(), "");
}

TEST(LocalScreenTerminal, ShowsCodePage437AsUtf8OnlyOnAUtf8Terminal) {
  struct Case {
    int rows;
    bool utf8;
    std::string shown;
  };
  // Bytes from 0x80 up are looked up by their distance from 0x80: 0x82 is entry 2, "é", and 0x9B
  // is entry 27, "¢". The escape sequence lies below 0x80 and passes unchanged.
  const std::string text = "\xC9\xCD\xBB \x82t\x82 \x1b[1m\x9B\r\n";
  const Case cases[] = {
      {25, true, "╔═╗ été \x1b[1m¢\r\n"},
      {0, true, "╔═╗ été \x1b[1m¢\r\n"},
      {25, false, text},
      {0, false, text},
  };
  for (const Case& c : cases) {
    ScreenPty pty(c.rows);
    LocalScreen screen(pty.channel(), c.utf8);
    // The first output brings the start-up sequences with it; they are taken away here so that the
    // comparison sees the text alone.
    screen.Display("x");
    pty.Take();
    screen.Display(text);
    screen.Write(text);
    EXPECT_EQ(pty.Take(), c.shown + c.shown) << c.rows << " rows, utf8 " << c.utf8;
  }
}

// ---------------------------------------------------------------------------
// On a real terminal: the screen's bytes shown in a tmux pane of 80 x 25.

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t begin = 0;
  // With "/usr/bin:/bin", begin runs 0, 9, 14: the last part ends at the string's size, 13, and
  // the step past it ends the loop.
  while (begin <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', begin), dirs.size());
    const std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return std::nullopt;
}

// The 25 rows of the pane once `last_text` shows (trailing blanks dropped).
std::vector<std::string> ShowInTmux(const std::string& tmux, const std::string& bytes,
                                    const std::string& last_text) {
  TempDir dir;
  dir.WriteFile("bytes", bytes);
  // The emulator's own status line would take one of the 25 rows from the pane.
  dir.WriteFile("tmux.conf", "set -g status off\n");
  const std::string socket = dir.Path("socket");
  const std::vector<std::string> env = {"TERM=xterm"};
  // The socket in the temporary directory keeps this server apart from one the user may be
  // running. The sleep keeps the pane open after cat has finished, as the session would otherwise
  // end before its rows are read.
  testing::RunProgram(tmux,
                      {"-S", socket, "-f", dir.Path("tmux.conf"), "new-session", "-d", "-x", "80",
                       "-y", "25", "cat '" + dir.Path("bytes") + "'; exec sleep 600"},
                      dir.path(), "", env);
  std::string shown;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  // The pane is filled in its own time, so it is read again until `last_text` shows. That text
  // must be the last thing the bytes draw, or a half-drawn screen could be returned.
  while (std::chrono::steady_clock::now() < give_up) {
    shown =
        testing::RunProgram(tmux, {"-S", socket, "capture-pane", "-p"}, dir.path(), "", env).output;
    if (shown.find(last_text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Ends the sleeping pane as well, which would otherwise outlive the test by minutes.
  testing::RunProgram(tmux, {"-S", socket, "kill-server"}, dir.path(), "", env);
  std::vector<std::string> rows;
  size_t begin = 0;
  // Each row ends in a line feed, so blank rows become empty strings and keep their place in the
  // numbering.
  for (size_t end; (end = shown.find('\n', begin)) != std::string::npos; begin = end + 1) {
    rows.push_back(shown.substr(begin, end - begin));
  }
  return rows;
}

std::string Trimmed(std::string text) {
  // For a text of blanks only, npos + 1 wraps around to 0 and everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(LocalScreenOnATerminal, StatusRowStaysInPlace) {
  const std::optional<std::string> tmux = FindProgram("tmux");
  if (!tmux) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* name;
    std::function<void(LocalScreen&)> show;
    std::vector<std::pair<int, std::string>> rows;  // row from 1, text
  };
  const Case cases[] = {
      {"a long run of lines",
       [](LocalScreen& screen) {
         screen.Display("first\r\n");
         screen.ShowStatusLine(kStatus);
         for (int i = 1; i <= 60; ++i) screen.Display(Line("line", i));
         screen.Display("last");
       },
       {{1, "line 38"}, {23, "line 60"}, {24, "last"}, {25, Trimmed(kStatus)}}},
      {"a text file that resets the region and goes to the status row",
       [](LocalScreen& screen) {
         screen.ShowStatusLine(kStatus);
         screen.Display("\x1b[r\x1b[2J\x1b[25;1Hbottom\r\n");
         // The text's ESC [ 2 J wiped the status line and nothing draws it again, so row 25 must
         // stay blank however far the text scrolls.
         for (int i = 1; i <= 30; ++i) screen.Display(Line("more", i));
         screen.Display("last");
       },
       {{23, "more 30"}, {24, "last"}, {25, ""}}},
      {"the status line redrawn after such a text file",
       [](LocalScreen& screen) {
         screen.Display("\x1b[1;1Htop\x1b[2J\x1b[25;1H");
         // The cursor stands on row 25 here, so it is moved to row 24 before its place is saved.
         // Otherwise "bottom" would be written over the status line.
         screen.ShowStatusLine(kStatus);
         screen.Display("bottom\r\nlast");
       },
       {{23, "bottom"}, {24, "last"}, {25, Trimmed(kStatus)}}},
      {"lines longer than the screen is wide",
       [](LocalScreen& screen) {
         // Each line wraps into 80 and 20 characters. The last one, i = 30, consists of 'a' + 30 %
         // 26, the letter "e".
         for (int i = 1; i <= 30; ++i)
           screen.Display(std::string(100, static_cast<char>('a' + i % 26)) + "\r\n");
         screen.ShowStatusLine(kStatus);
         // 170 characters fill two rows of 80 and leave 10 in front of "last" on row 24.
         screen.Display(std::string(170, 'z') + "last");
       },
       {{20, std::string(80, 'e')},
        {21, std::string(20, 'e')},
        {22, std::string(80, 'z')},
        {23, std::string(80, 'z')},
        {24, std::string(10, 'z') + "last"},
        {25, Trimmed(kStatus)}}},
  };
  for (const Case& c : cases) {
    ScreenPty pty(25);
    LocalScreen screen(pty.channel(), false);
    c.show(screen);
    // The output is taken while the screen is still alive: its destructor would add the bytes that
    // clear the status row.
    const std::vector<std::string> rows = ShowInTmux(*tmux, pty.Take(), "last");
    // Stops the test before the rows are indexed if the emulator gave too few of them.
    ASSERT_EQ(rows.size(), 25u) << c.name;
    for (const auto& [row, text] : c.rows) {
      EXPECT_EQ(rows[static_cast<size_t>(row - 1)], text) << c.name << ", row " << row;
    }
  }
}

}  // namespace
}  // namespace zeb

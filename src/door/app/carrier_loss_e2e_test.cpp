// The caller hangs up wherever the door may be waiting for him: at the menu,
// at each question and line input, at a More prompt, in the two countdowns
// and in the middle of a transfer. One table, one row a place; the door runs
// as a process on a real link (a pty, a socket pair, a telnet socket), and
// every row ends the same way: exit code 2 with "Lost Carrier", the locks
// free for other nodes, the work directory empty, the to-you list file gone,
// no program of the door's left running and, where the door had a terminal
// for its local screen and keyboard, that terminal given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "door/host/config.h"
#include "door/run/locking.h"
#include "tests/support/bbs_node.h"
#include "tests/support/caller_session.h"
#include "tests/support/rbbs_files.h"

namespace zeb {
namespace {

using testing::Board;
using testing::CallerSession;
using testing::Link;
using testing::MessageFileBuilder;
using testing::ProgramPath;
using testing::ProgramResult;
using testing::RunningProgram;
using testing::TestCaller;
using testing::UserFields;

constexpr int kWaitMs = 15000;

constexpr const char* kMenu = "Command? ";
constexpr const char* kMore = "More [Y]es,N)o,C)ont,A)bort? ";
constexpr const char* kSelectPrompt = "Select Conferences, L)ist, H)elp ([ENTER] Quits)? ";
constexpr const char* kEditPrompt = "Type Conf # and Last Read, H)elp ([ENTER] Quits)? ";
// The protocol list ends with the no-transfer entry; the prompt text is empty.
constexpr const char* kProtocolPrompt = "N)one - Do Not Transfer\r\n? ";
// sz's first frame: the ZRQINIT hex header.
constexpr const char* kZmodemStart = "**\030B00";
// rz's: ZRINIT.
constexpr const char* kZmodemReady = "**\030B01";

// Z: ZMODEM through sz and rz, as the sample board has it. F: a program that
// sends nothing and whose result is never looked at, so a download with the
// caller still there counts as done.
constexpr const char* kProtocols =
    "\"Z)modem\n\",0,,,,,,,0.95,,4=F,"
    "xfer-result [NODE] sz -b -y -q [FILE],cd [WDIR] && rm -f [RFILE] && rz -b -y -q -R\n"
    "\"F)ake\n\",0,,,,,,F,0.95,,4=F,true,true\n"
    "\"N)one - Do Not Transfer\n\",0,N,,,,,,,,,,\n";

// How the call ends. kHangUp: the caller's end closes. kHangUpWhileStopped:
// the door is stopped at its prompt, the caller hangs up, and the door goes
// on only when the keyboard time-out has passed: it finds the line dead in
// its countdown. kBbsHangsUp: the BBS sends the door SIGHUP, as it does when
// its own carrier watch sees the line drop; the caller's end stays open.
enum class Drop { kHangUp, kHangUpWhileStopped, kBbsHangsUp };

struct Step {
  std::string keys;   // sent first
  std::string shown;  // then awaited
};

struct Row {
  const char* name;
  std::vector<Step> steps;
  Link link = Link::kPty;  // kStdio: no local screen
  bool mail = true;        // three messages in conference 0, one to the caller
  char protocol = ' ';     // the caller's protocol in the BBS's users record
  uint8_t page_length = 23;
  const char* lock = "SHARE";
  bool local_terminal = false;  // the local screen and keyboard are a 25-row terminal
  int speed = 10;               // faketime's rate
  Drop drop = Drop::kHangUp;
  std::vector<std::string> log_lines = {};  // besides the lost carrier's
  std::string screen_text = "";             // shown on the local screen before the end
};

std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }

// A terminal standing for the sysop's console: 25 rows, read all along so the
// door never waits on it.
class LocalTerminal {
 public:
  LocalTerminal() : pty_(TestCaller::Kind::kPty) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(pty_.caller_descriptor(), TIOCSWINSZ, &size);
    tcgetattr(pty_.door_descriptor(), &original_);
    reader_ = std::thread([this] {
      while (!stop_ && !pty_.ended()) {
        const std::string bytes = pty_.ReadSome(50);
        const std::lock_guard<std::mutex> lock(mutex_);
        shown_ += bytes;
      }
    });
  }
  ~LocalTerminal() {
    stop_ = true;
    reader_.join();
  }
  int descriptor() { return pty_.door_descriptor(); }
  const termios& original() const { return original_; }
  termios Now() {
    termios now{};
    tcgetattr(pty_.door_descriptor(), &now);
    return now;
  }
  std::string Shown() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }

 private:
  TestCaller pty_;
  termios original_{};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string shown_;
  std::thread reader_;
};

struct MarkedProcess {
  pid_t pid = 0;
  std::string command;  // its arguments, joined by blanks
};

// Processes whose environment holds `marker`: the door and whatever it
// started, wherever they went (a transfer program may lead a session of
// its own).
std::vector<MarkedProcess> ProcessesMarked(const std::string& marker) {
  std::vector<MarkedProcess> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(environ)),
                           std::istreambuf_iterator<char>());
    if (text.find(marker) == std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string command((std::istreambuf_iterator<char>(cmdline)),
                        std::istreambuf_iterator<char>());
    for (char& c : command) {
      if (c == '\0') c = ' ';
    }
    found.push_back({static_cast<pid_t>(std::stol(pid)), command});
  }
  return found;
}

std::string Describe(const std::vector<MarkedProcess>& processes) {
  std::string text;
  for (const MarkedProcess& p : processes) text += std::to_string(p.pid) + ": " + p.command + "\n";
  return text;
}

// The door's own process: faketime runs it as a child.
pid_t DoorProcess(const std::string& marker) {
  for (const MarkedProcess& p : ProcessesMarked(marker)) {
    if (p.command.starts_with(ProgramPath("zeb") + " ")) return p.pid;
  }
  return 0;
}

// Waits until the process has ended (a zombie counts as ended); false when it
// still runs after `timeout_ms`.
bool WaitForEnd(pid_t pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t state = line.rfind(')');
    if (state == std::string::npos || line.compare(state, 3, ") Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits until the process sleeps in poll(2), as the door does in its key
// wait; false when it does not within `timeout_ms`.
bool WaitUntilPolling(pid_t pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    if (where.find("poll") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<std::string> OrdinaryFilesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && !name.starts_with(".")) names.push_back(name);
  }
  return names;
}

void PrepareBoard(const Board& board, const Row& row) {
  std::vector<std::string> config = {"ZEBPROMPT=Command", std::string("FILELOCK=") + row.lock,
                                     "PROTODEF=C:\\DOOR\\PROTOCOL.DEF",
                                     "ZIP=Z) ZIP packets,rm -f [FILE]; zip -jqX [FILE] [WDIR]/*,"
                                     "unpack-reply ZIP [FILE] [WDIR]"};
  // Three more conferences: the lists of S and R fill a row of three.
  for (int n = 1; n <= 3; ++n) {
    config.push_back(board.WriteConference(
        n, "C" + std::to_string(n), {UserFields{.name = "JOHN SMITH"}}, MessageFileBuilder(), 20));
  }
  board.WriteConfig(config);
  board.WriteDropFiles();
  board.dir().WriteFile("door/PROTOCOL.DEF", kProtocols);
  board.WriteUserRecords(
      {UserFields{.name = "JOHN SMITH", .protocol = row.protocol, .page_length = row.page_length}});
  if (row.mail) board.WriteMailForJohnSmith();
  // Left by an earlier call: the end of this one must clear them away.
  board.dir().WriteFile("work/1/LEFTOVER.TXT", "from an earlier call\r\n");
  board.dir().WriteFile("door/TO_USER.$$1", std::string(16, '\0'));
}

class CarrierLossTest : public ::testing::TestWithParam<Row> {};

TEST_P(CarrierLossTest, EndsTheCallAndLeavesNothingBehind) {
  const Row& row = GetParam();
  if (!testing::HaveFaketime()) GTEST_SKIP() << "faketime is not installed";
  CallerSession session(row.link, kWaitMs);
  const Board& board = session.board();
  PrepareBoard(board, row);
  TestCaller& caller = session.link();
  testing::Transcript& seen = session.seen();
  std::optional<LocalTerminal> terminal;
  if (row.local_terminal) terminal.emplace();

  const std::string marker =
      "ZEB_CARRIER_TEST=" + std::to_string(getpid()) + "-" + std::string(row.name);
  testing::DoorStart start = {.faketime = testing::SpedUp(row.speed), .environment = {marker}};
  if (terminal) {
    start.inherit.push_back({terminal->descriptor(), 0});
    start.inherit.push_back({terminal->descriptor(), 1});
  }
  // A caller who stays on the line gets his terminal back as it was.
  const bool line_stays = row.drop == Drop::kBbsHangsUp && row.link == Link::kPty;
  termios line_before{};
  if (line_stays) tcgetattr(caller.door_descriptor(), &line_before);
  RunningProgram door = session.Start(start);

  for (const Step& step : row.steps) {
    seen.Send(step.keys);
    ASSERT_TRUE(seen.TryAwait(step.shown))
        << "never shown: " << step.shown << "\nafter: " << seen.Unread();
  }
  const pid_t zeb = DoorProcess(marker);
  ASSERT_NE(zeb, 0) << Describe(ProcessesMarked(marker));
  switch (row.drop) {
    case Drop::kHangUp:
      caller.HangUp();
      break;
    case Drop::kHangUpWhileStopped: {
      // Stopped in the key wait, after it has set its keyboard deadline; the
      // whole group, faketime and the door under it.
      ASSERT_TRUE(WaitUntilPolling(zeb, kWaitMs));
      kill(-door.pid(), SIGSTOP);
      caller.HangUp();
      // The door's clock runs at the row's rate while it is stopped: let
      // more than the 60 seconds of the keyboard time-out pass for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(60'000 / row.speed + 500));
      kill(-door.pid(), SIGCONT);
      break;
    }
    case Drop::kBbsHangsUp:
      kill(zeb, SIGHUP);
      break;
  }
  // Once the door has gone, nothing it started may be left: a program that
  // stays would hold the line (and the standard error the BBS gave the door).
  EXPECT_TRUE(WaitForEnd(zeb, kWaitMs));
  std::vector<MarkedProcess> left = ProcessesMarked(marker);
  std::erase_if(left, [&door](const MarkedProcess& p) { return p.pid == door.pid(); });
  EXPECT_EQ(Describe(left), "");

  const ProgramResult result = door.Wait(kWaitMs);
  EXPECT_EQ(result.exit_code, 2) << result.output;
  const std::string log = board.dir().ReadFile("door/ZEB.LOG");
  EXPECT_TRUE(log.ends_with("Lost Carrier - Returning to the BBS.\r\n[ Next User ]\r\n")) << log;
  for (const std::string& line : row.log_lines) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("Abnormal Termination"), std::string::npos) << log;

  // Other nodes can take every lock at once.
  const LockMode mode = row.lock[0] == 'S' ? LockMode::kShare : LockMode::kDesqview;
  for (const int resource : {kLockMessage, kLockMisc, kLockUser}) {
    EXPECT_FALSE(testing::ResourceHeld(board.root(), mode, resource)) << kLockNames[resource];
  }
  EXPECT_EQ(OrdinaryFilesIn(board.dir().Path("work/1")), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_directory(board.dir().Path("work/1")));
  EXPECT_FALSE(board.dir().Exists("door/TO_USER.$$1"));

  if (line_stays) {
    termios line_after{};
    tcgetattr(caller.door_descriptor(), &line_after);
    EXPECT_EQ(line_after.c_lflag, line_before.c_lflag);
    EXPECT_EQ(line_after.c_iflag, line_before.c_iflag);
    EXPECT_EQ(line_after.c_oflag, line_before.c_oflag);
  }
  if (row.link == Link::kSocket || row.link == Link::kTelnet) {
    // The BBS's copy of the link shares its file status with the door's.
    const int flags = fcntl(caller.door_descriptor(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
  }
  if (!row.screen_text.empty()) {
    const std::string screen = terminal ? terminal->Shown() : result.output;
    const size_t text = screen.find(row.screen_text);
    EXPECT_NE(text, std::string::npos) << screen;
    EXPECT_LT(text, screen.rfind("Lost Carrier... Returning to the BBS.")) << screen;
  }
  if (terminal) {
    const termios now = terminal->Now();
    const termios& before = terminal->original();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    const std::string shown = terminal->Shown();
    // The status row was there, and the whole screen is given back after
    // the last words.
    EXPECT_NE(shown.find("\x1b[1;24r"), std::string::npos);
    const size_t last_words = shown.rfind("Lost Carrier... Returning to the BBS.");
    ASSERT_NE(last_words, std::string::npos) << shown;
    EXPECT_NE(shown.find("\x1b[r", last_words), std::string::npos) << shown.substr(last_words);
  } else if (row.link == Link::kStdio) {
    // Standard error may be the caller's terminal too: nothing goes there.
    EXPECT_EQ(result.output, "");
  } else {
    EXPECT_NE(result.output.find("Lost Carrier... Returning to the BBS.\r\n"), std::string::npos)
        << result.output;
  }
}

const Step kAtMenu = {"", kMenu};
const char* const kDownloadPrompt = "Download It Now ([Y],N)? ";

INSTANTIATE_TEST_SUITE_P(
    EveryPrompt, CarrierLossTest,
    ::testing::Values(
        Row{.name = "MainMenu", .steps = {kAtMenu}},
        Row{.name = "MainMenuOnASocket", .steps = {kAtMenu}, .link = Link::kSocket},
        Row{.name = "MainMenuWithALocalTerminal", .steps = {kAtMenu}, .local_terminal = true},
        Row{.name = "ReallyLogOff", .steps = {kAtMenu, {"g\r", "Really Log Off (Y,[N])? "}}},
        Row{.name = "SaveTheConfiguration",
            .steps = {kAtMenu, {"x\r", kMenu}, {"q\r", "Save It Now ([Y],N)? "}}},
        Row{.name = "ArchiverChoice", .steps = {kAtMenu, {"a\r", "Select an Archiver to Use? "}}},
        Row{.name = "HelpChoice",
            .steps = {kAtMenu, {"h\r", "Display Help With What Command, H)elp ([ENTER] Quits)? "}}},
        Row{.name = "DateLineHalfTyped", .steps = {kAtMenu, {"l\r", "(MMDDYY)? "}, {"12", "12"}}},
        Row{.name = "ConferenceSelectionLine",
            .steps = {kAtMenu, {"s\r", kSelectPrompt}, {"0a", "0A"}}},
        Row{.name = "MoreDuringTheConferenceList",
            .steps = {kAtMenu, {"s\r", kMore}},
            .page_length = 0},
        Row{.name = "LastReadEditorLine",
            .steps = {kAtMenu, {"r\r", kEditPrompt}},
            .lock = "DESQVIEW"},
        Row{.name = "LastReadEditorOnTelnet",
            .steps = {kAtMenu, {"r\r", kEditPrompt}, {"0 1", "0 1"}},
            .link = Link::kTelnet},
        Row{.name = "MakePointersPermanent",
            .steps = {kAtMenu, {"r\r", kEditPrompt}, {"s\r", "Really Do this (Y,[N])? "}}},
        Row{.name = "ProtocolCommand", .steps = {kAtMenu, {"p\r", kProtocolPrompt}}},
        Row{.name = "NoMessagesContinue",
            .steps = {kAtMenu, {"d\r", "Continue with Transfer (Y,[N])? "}},
            .mail = false},
        Row{.name = "DownloadItNow",
            .steps = {kAtMenu, {"d\r", kDownloadPrompt}},
            .log_lines = {"  Archived Packet Created.\r\n"}},
        Row{.name = "DownloadProtocol",
            .steps = {kAtMenu, {"d\r", kDownloadPrompt}, {"y\r", kProtocolPrompt}}},
        Row{.name = "UploadProtocol", .steps = {kAtMenu, {"u\r", kProtocolPrompt}}},
        Row{.name = "AutoLogoffCountdown",
            .steps = {kAtMenu, {"!\r", kDownloadPrompt}, {"y\r", "Auto-Logoff in 15"}},
            .protocol = 'F',
            .log_lines = {"  Downloaded Packet ("}},
        Row{.name = "KeyboardTimeoutCountdown",
            .steps = {kAtMenu},
            .speed = 20,
            .drop = Drop::kHangUpWhileStopped,
            .screen_text = "Returning to the BBS.  Press [ENTER] to Abort.\r\nReturning in 15"},
        Row{.name = "ZmodemSendOnAPty",
            .steps = {kAtMenu, {"d\r", kDownloadPrompt}, {"y\r", kZmodemStart}},
            .protocol = 'Z',
            .local_terminal = true,
            .log_lines = {"! Download Aborted using Zmodem.\r\n"}},
        Row{.name = "ZmodemSendWhenTheBbsHangsUp",
            .steps = {kAtMenu, {"d\r", kDownloadPrompt}, {"y\r", kZmodemStart}},
            .protocol = 'Z',
            .drop = Drop::kBbsHangsUp,
            .log_lines = {"! Download Aborted using Zmodem.\r\n"}},
        Row{.name = "ZmodemReceiveOnAPty",
            .steps = {kAtMenu, {"u\r", "Ready to Receive TESTBBS.REP\r\n"}, {"", kZmodemReady}},
            .protocol = 'Z',
            .log_lines = {"! Upload Aborted using Zmodem.\r\n"}},
        Row{.name = "ZmodemReceiveWhenTheBbsHangsUp",
            .steps = {kAtMenu, {"u\r", "Ready to Receive TESTBBS.REP\r\n"}, {"", kZmodemReady}},
            .protocol = 'Z',
            .drop = Drop::kBbsHangsUp,
            .log_lines = {"! Upload Aborted using Zmodem.\r\n"}},
        Row{.name = "ZmodemReceiveOnStdio",
            .steps = {kAtMenu, {"u\r", "Ready to Receive TESTBBS.REP\r\n"}, {"", kZmodemReady}},
            .link = Link::kStdio,
            .protocol = 'Z',
            .log_lines = {"! Upload Aborted using Zmodem.\r\n"}},
        Row{.name = "ZmodemReceiveOnTelnet",
            .steps = {kAtMenu, {"u\r", "Ready to Receive TESTBBS.REP\r\n"}, {"", kZmodemReady}},
            .link = Link::kTelnet,
            .protocol = 'Z',
            .log_lines = {"! Upload Aborted using Zmodem.\r\n"}},
        Row{.name = "ZmodemReceiveOnASocket",
            .steps = {kAtMenu, {"u\r", "Ready to Receive TESTBBS.REP\r\n"}, {"", kZmodemReady}},
            .link = Link::kSocket,
            .protocol = 'Z',
            .log_lines = {"! Upload Aborted using Zmodem.\r\n"}},
        Row{.name = "MainMenuOnStdio", .steps = {kAtMenu}, .link = Link::kStdio},
        Row{.name = "ZmodemSendOnStdio",
            .steps = {kAtMenu, {"d\r", kDownloadPrompt}, {"y\r", kZmodemStart}},
            .link = Link::kStdio,
            .protocol = 'Z',
            .log_lines = {"! Download Aborted using Zmodem.\r\n"}},
        Row{.name = "ZmodemSendOnTelnet",
            .steps = {kAtMenu, {"d\r", kDownloadPrompt}, {"y\r", kZmodemStart}},
            .link = Link::kTelnet,
            .protocol = 'Z',
            .lock = "DESQVIEW",
            .log_lines = {"! Download Aborted using Zmodem.\r\n"}},
        Row{.name = "ZmodemSendOnASocket",
            .steps = {kAtMenu, {"d\r", kDownloadPrompt}, {"y\r", kZmodemStart}},
            .link = Link::kSocket,
            .protocol = 'Z',
            .log_lines = {"! Download Aborted using Zmodem.\r\n"}}),
    [](const ::testing::TestParamInfo<Row>& row_info) { return std::string(row_info.param.name); });

}  // namespace
}  // namespace zeb

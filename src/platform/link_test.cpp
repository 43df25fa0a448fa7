/*
 * Exercises links, waits, signal watches and the keyboard's raw mode against real ptys, sockets
 * and pipes rather than fakes. A test holds the caller's end, opens the door's end by its link
 * name, and compares what passes between them byte for byte. Tests shared by the kinds of link run
 * from one parameter table; telnet negotiation, tty settings and stdio have tests of their own.
 * Since the ends run asynchronously, a test waits for a descriptor or a marker before it checks a
 * state. Links are declared after the objects whose descriptors they use, so they are destroyed
 * first.
 */
#include "platform/link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal_mode.h"
#include "platform/wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"

namespace zeb::platform {
namespace {

using ::zeb::testing::TelnetClient;
using ::zeb::testing::TelnetCommand;
using ::zeb::testing::TempDir;
using ::zeb::testing::TestCaller;
namespace telnet = ::zeb::testing::telnet;

// A bound for waits that end at once when things work; never a measurement.
constexpr int kPatienceMs = 10'000;

// The clock counts nanoseconds. Widening comes before the multiplication because 10,000 ms is
// 10,000,000,000 ns, too much for a 32-bit int.
int64_t DeadlineIn(int milliseconds) { return MonotonicNow() + int64_t{milliseconds} * 1'000'000; }

// WaitReadable returns the index of the ready descriptor, so with a single entry 0 means ready or
// hung up and -1 means the deadline passed.
bool WaitFor(int fd) {
  const int fds[] = {fd};
  return WaitReadable(fds, DeadlineIn(kPatienceMs)) == 0;
}

// In this order CR is followed by 0x0E, not by NUL or LF, so telnet's folding of line ends removes
// none of the 256 values. 0xFF comes last and needs doubling on a telnet link.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// Receives until `count` bytes came, the carrier is gone, or patience ends.
std::string ReceiveCount(LinkDevice& link, size_t count) {
  // One deadline covers the whole call, however many waits it takes. The result may be shorter
  // than `count`, so callers compare the text itself.
  std::string received;
  const int64_t deadline = DeadlineIn(kPatienceMs);
  while (received.size() < count) {
    // The link's own buffer is drained before waiting: bytes already taken from the descriptor no
    // longer make it readable, and a wait would then run to the deadline.
    while (received.size() < count && link.ReceiveAvailable()) {
      received.push_back(static_cast<char>(link.Receive()));
    }
    if (received.size() == count || !link.Carrier()) break;
    const int fds[] = {link.descriptor()};
    // A wake-up need not bring data, since telnet commands are removed from the input; the loop
    // then goes round and waits again.
    if (WaitReadable(fds, deadline) < 0) break;
  }
  return received;
}

// A failure is recorded without ending the test, and null is returned, so the caller has to check
// the pointer with ASSERT_NE before using it.
std::unique_ptr<LinkDevice> Open(const std::string& zeb_link) {
  std::string error;
  auto link = OpenLinkDevice(zeb_link, 0, &error);
  EXPECT_NE(link, nullptr) << zeb_link << ": " << error;
  return link;
}

termios SettingsOf(int fd) {
  termios settings{};
  EXPECT_EQ(tcgetattr(fd, &settings), 0);
  return settings;
}

// Compares field by field, because a memcmp of the whole structure would also take in padding. The
// speeds go through their accessors, the portable way to read them.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Gives -1 for a closed descriptor. That value has the O_NONBLOCK bit set, so a check that the bit
// is clear fails on a closed descriptor too.
int StatusFlags(int fd) { return fcntl(fd, F_GETFL); }

// The offer in the order Greet() sends it. The order counts, as tests compare it as one string.
const std::string kGreeting = telnet::Command(telnet::kWill, telnet::kEcho) +
                              telnet::Command(telnet::kWill, telnet::kSuppressGoAhead) +
                              telnet::Command(telnet::kDo, telnet::kBinary) +
                              telnet::Command(telnet::kWill, telnet::kBinary);

// ---------------------------------------------------------------------------
// What every kind of link does alike.

enum class Naming { kPath, kFd, kTelnet };

// One row of the table of kinds. The caller's end and the naming vary separately: the same socket
// pair is opened once as a plain descriptor and once as telnet.
struct KindCase {
  const char* name;
  TestCaller::Kind caller;
  Naming naming;
  bool lowering_dtr_ends;     // a socket: DTR low is shutdown(2), and the caller sees it
  bool unread_output_counts;  // the kernel reports output the peer has not read
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in messages instead
// of a dump of the structure's bytes.
void PrintTo(const KindCase& kind, std::ostream* out) { *out << kind.name; }

class KindTest : public ::testing::TestWithParam<KindCase> {
 protected:
  KindTest() : caller_(GetParam().caller) {}

  // By path the link opens the slave itself; the other two namings hand it the descriptor that the
  // caller object already holds open.
  std::unique_ptr<LinkDevice> OpenDoorEnd() {
    switch (GetParam().naming) {
      case Naming::kPath:
        return Open(caller_.slave_path());
      case Naming::kFd:
        return Open("fd:" + std::to_string(caller_.door_descriptor()));
      case Naming::kTelnet:
        return Open("telnet:" + std::to_string(caller_.door_descriptor()));
    }
    // Reached only by a value outside the enum, as the cases above cover its three names.
    return nullptr;
  }
  bool telnet() const { return GetParam().naming == Naming::kTelnet; }
  // Bytes the caller sends, framed for telnet where it is spoken.
  void CallerSends(std::string_view data) {
    caller_.Send(telnet() ? telnet::Escape(data) : std::string(data));
  }
  // What the door sent, up to and including `marker`, as data.
  std::string CallerReads(std::string_view marker) {
    // The telnet client strips the door's greeting and undoes the doubling, so one expected text
    // serves plain and telnet rows alike.
    if (telnet()) return client_.ReadUntil(marker, kPatienceMs);
    return caller_.ReadUntil(marker, kPatienceMs);
  }

  TestCaller caller_;
  // Built from `caller_`, so it has to be declared after it: members are initialised in order of
  // declaration.
  TelnetClient client_{caller_};
};

TEST_P(KindTest, EveryByteValuePassesBothWays) {
  auto link = OpenDoorEnd();
  ASSERT_NE(link, nullptr);
  const std::string bytes = AllBytes();
  link->WriteBlock(bytes);
  link->WriteBlock("END");
  // The whole expected text is the marker, so a lost or altered byte shows up as a timeout
  // followed by a mismatch.
  EXPECT_EQ(CallerReads(bytes + "END"), bytes + "END");

  CallerSends(bytes);
  EXPECT_EQ(ReceiveCount(*link, bytes.size()), bytes);
  EXPECT_FALSE(link->ReceiveAvailable());
  EXPECT_EQ(link->Receive(), -1);
}

TEST_P(KindTest, CallerHangingUpLosesTheCarrier) {
  auto link = OpenDoorEnd();
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->Carrier());
  caller_.HangUp();
  // The end of a connection may take a moment to arrive. Waiting for the descriptor, which a
  // hang-up makes readable, keeps the next check from running too early.
  ASSERT_TRUE(WaitFor(link->descriptor()));
  EXPECT_FALSE(link->Carrier());
  // Writing to the vanished caller neither blocks nor raises SIGPIPE.
  link->WriteBlock(std::string(100'000, 'x'));
  EXPECT_FALSE(link->Carrier());
  // With the caller gone nothing more can drain, so the transmitter has to count as empty; a loop
  // waiting for it would otherwise not end.
  EXPECT_TRUE(link->TransmitEmpty());
  EXPECT_EQ(link->Receive(), -1);
}

TEST_P(KindTest, TransmitIsEmptyOnceTheCallerReadEverything) {
  auto link = OpenDoorEnd();
  ASSERT_NE(link, nullptr);
  const std::string text = std::string(8000, 'x') + "END";
  link->WriteBlock(text);
  // Checked only for the socket pairs. On TCP the peer's kernel may already have acknowledged the
  // bytes, so the answer before the read is not fixed.
  if (GetParam().unread_output_counts) {
    EXPECT_FALSE(link->TransmitEmpty());
  }
  EXPECT_EQ(CallerReads("END"), text);
  EXPECT_TRUE(link->TransmitEmpty());
}

TEST_P(KindTest, LoweringDtrWithoutModemLinesEndsTheLink) {
  auto link = OpenDoorEnd();
  ASSERT_NE(link, nullptr);
  link->SetDtr(false);
  // Holds at once and for the pty rows too, where there is no DTR line to lower: the link itself
  // has to remember that it was ended.
  EXPECT_FALSE(link->Carrier());
  if (GetParam().lowering_dtr_ends) {
    // The door's descriptor is still open here (as in the BBS), yet the caller sees the end.
    EXPECT_TRUE(caller_.WaitForEnd(kPatienceMs));
  }
}

TEST_P(KindTest, PurgeInputDropsWhatIsWaiting) {
  auto link = OpenDoorEnd();
  ASSERT_NE(link, nullptr);
  CallerSends("typed ahead");
  // The text must have arrived before the purge. If it came later it would survive, and the final
  // read would return its "t" instead of "Y".
  ASSERT_TRUE(WaitFor(link->descriptor()));
  link->PurgeInput();
  EXPECT_FALSE(link->ReceiveAvailable());
  CallerSends("Y");
  EXPECT_EQ(ReceiveCount(*link, 1), "Y");
}

// Status flags belong to the open file description, which the door shares with the program that
// handed the descriptor over. O_NONBLOCK left set would make that program's own reads and writes
// fail with EAGAIN.
TEST_P(KindTest, LeavesTheDescriptorFlagsAsFound) {
  // A link opened by path has a descriptor of its own, so there is no inherited one to compare; -1
  // marks that case.
  const int inherited = GetParam().naming == Naming::kPath ? -1 : caller_.door_descriptor();
  const int flags_before = inherited >= 0 ? StatusFlags(inherited) : 0;
  {
    auto link = OpenDoorEnd();
    ASSERT_NE(link, nullptr);
    const int fd = link->descriptor();
    CallerSends("abc");
    ASSERT_TRUE(WaitFor(fd));
    // Several results from here on are ignored on purpose: the calls give the link's operations a
    // chance to disturb the flags.
    link->Carrier();
    EXPECT_EQ(ReceiveCount(*link, 3), "abc");
    link->ReceiveAvailable();
    link->WriteBlock("out");
    link->TransmitEmpty();
    link->PurgeInput();
    link->PurgeOutput();
    link->SetLine(0xE3);
    EXPECT_EQ(StatusFlags(fd) & O_NONBLOCK, 0);
    link->Release();
    EXPECT_EQ(StatusFlags(fd) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "Release keeps the descriptor open";
    EXPECT_TRUE(link->Reacquire());
    EXPECT_EQ(StatusFlags(fd) & O_NONBLOCK, 0);
  }
  if (inherited >= 0) {
    // Checked after the link's destruction, so flags changed for the link's lifetime must be back
    // as well.
    EXPECT_EQ(StatusFlags(inherited), flags_before);
    EXPECT_NE(fcntl(inherited, F_GETFD), -1) << "an inherited descriptor stays open";
  }
}

// Six rows times six tests make 36. The two booleans of a row are `lowering_dtr_ends` and
// `unread_output_counts`, in that order. The names become part of the test names, so they must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Link, KindTest,
    ::testing::Values(
        KindCase{"PtyPath", TestCaller::Kind::kPty, Naming::kPath, false, false},
        KindCase{"PtyFd", TestCaller::Kind::kPty, Naming::kFd, false, false},
        KindCase{"SocketPairFd", TestCaller::Kind::kSocketPair, Naming::kFd, true, true},
        KindCase{"TcpFd", TestCaller::Kind::kTcp, Naming::kFd, true, false},
        KindCase{"SocketPairTelnet", TestCaller::Kind::kSocketPair, Naming::kTelnet, true, true},
        KindCase{"TcpTelnet", TestCaller::Kind::kTcp, Naming::kTelnet, true, false}),
    [](const ::testing::TestParamInfo<KindCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------
// Telnet framing and negotiation.

TEST(LinkTelnet, OffersOptionsAtOpenAndDoublesIacOnOutput) {
  TestCaller caller(TestCaller::Kind::kSocketPair);
  auto link = Open("telnet:" + std::to_string(caller.door_descriptor()));
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->IsTelnet());
  link->WriteBlock("a\377z");
  // Read through the plain caller rather than the telnet client, so the greeting and the doubled
  // 0xFF stay visible.
  EXPECT_EQ(caller.ReadUntil("z", kPatienceMs), kGreeting + "a\377\377z");
}

TEST(LinkTelnet, AgreeableClientAndDoorSettleWithoutFurtherNegotiation) {
  TestCaller caller(TestCaller::Kind::kTcp);
  TelnetClient client(caller);
  auto link = Open("telnet:" + std::to_string(caller.door_descriptor()));
  ASSERT_NE(link, nullptr);
  link->WriteBlock("ready");
  client.ReadUntil("ready", kPatienceMs);  // answers the offer: DO ECHO, DO SGA, ...
  // The data follows the client's answers in the stream. Once it is received, the door has decoded
  // those answers, and anything it had to say to them goes out before "done".
  client.SendData("hi");
  EXPECT_EQ(ReceiveCount(*link, 2), "hi");
  link->WriteBlock("done");
  // The client's text runs on from the first read, hence "ready" in front.
  EXPECT_EQ(client.ReadUntil("done", kPatienceMs), "readydone");
  // A further reply from either side's negotiation loop would appear as a fifth command.
  const std::vector<TelnetCommand> offer = {{telnet::kWill, telnet::kEcho},
                                            {telnet::kWill, telnet::kSuppressGoAhead},
                                            {telnet::kDo, telnet::kBinary},
                                            {telnet::kWill, telnet::kBinary}};
  EXPECT_EQ(client.commands(), offer);
}

std::string Cmd(uint8_t verb, uint8_t option) { return telnet::Command(verb, option); }
// For commands without an option byte, and for the two ends of a subnegotiation.
std::string Iac(uint8_t command) {
  return std::string{static_cast<char>(telnet::kIac), static_cast<char>(command)};
}

// Splitting the input into pieces puts a read boundary at a chosen byte, which shows that the
// decoder's state carries over from one read to the next.
struct TelnetInputCase {
  const char* name;
  // Each piece is sent once the door has received the data of the one before.
  std::vector<std::pair<std::string, std::string>> pieces;  // sent, data received
  std::string answers;                                      // what the door answers
};

// Each case starts on a fresh link, because the option states left by one would change the answers
// in the next.
TEST(LinkTelnet, RemovesAndAnswersCommandsInTheInput) {
  using namespace telnet;
  using namespace std::string_literals;
  // In the echo case the state starts as kAsked from the greeting. DO makes it kYes silently, the
  // first DONT makes it kNo and is answered WONT, the second changes nothing, and the last DO is
  // answered WILL. The s suffix keeps NUL bytes that a plain literal would end at. Octal escapes
  // stop after three digits, while \xFF before a "b" would swallow the letter.
  const TelnetInputCase cases[] = {
      {"doubled IAC is one 0xFF", {{"a\377\377b", "a\377b"}}, ""},
      {"CR NUL and CR LF read as CR, a lone LF stays",
       {{"1\r\0002\r\n3\r4\n5"s, "1\r2\r3\r4\n5"}},
       ""},
      {"CR NUL split between reads", {{"x\r", "x\r"}, {"\0y"s, "y"}}, ""},
      {"IAC split between reads", {{"a\377", "a"}, {"\375\001b", "b"}}, ""},
      {"DO ECHO grants the door's offer without an answer", {{Cmd(kDo, kEcho) + "k", "k"}}, ""},
      {"WILL TTYPE refused once; the WONT that follows is not answered",
       {{Cmd(kWill, kTerminalType) + "k", "k"}, {Cmd(kWont, kTerminalType) + "m", "m"}},
       Cmd(kDont, kTerminalType)},
      {"DO TTYPE and DO NAWS refused",
       {{Cmd(kDo, kTerminalType) + Cmd(kDo, kWindowSize) + "k", "k"}},
       Cmd(kWont, kTerminalType) + Cmd(kWont, kWindowSize)},
      {"echo switched off and on again",
       {{Cmd(kDo, kEcho) + Cmd(kDont, kEcho) + Cmd(kDont, kEcho) + Cmd(kDo, kEcho) + "k", "k"}},
       Cmd(kWont, kEcho) + Cmd(kWill, kEcho)},
      {"caller's WILL SGA accepted once",
       {{Cmd(kWill, kSuppressGoAhead) + Cmd(kWill, kSuppressGoAhead) + "k", "k"}},
       Cmd(kDo, kSuppressGoAhead)},
      {"caller's WILL BINARY grants the door's request", {{Cmd(kWill, kBinary) + "k", "k"}}, ""},
      {"subnegotiation skipped, IAC IAC inside it too",
       {{Iac(kSb) + std::string("\x1F\x00\x50\x00\x18", 5) + Iac(kSe) + "z" + Iac(kSb) +
             std::string("\x1F\x00\xFF\xFF\x00\x18", 6) + Iac(kSe) + "w",
         "zw"}},
       ""},
      {"NOP and GA dropped", {{Iac(kNop) + "q" + Iac(kGoAhead) + "r", "qr"}}, ""},
  };
  for (const TelnetInputCase& test : cases) {
    SCOPED_TRACE(test.name);
    TestCaller caller(TestCaller::Kind::kSocketPair);
    auto link = Open("telnet:" + std::to_string(caller.door_descriptor()));
    ASSERT_NE(link, nullptr);
    // This read consumes the greeting, so the later comparison sees only the answers.
    ASSERT_EQ(caller.ReadUntil(kGreeting, kPatienceMs), kGreeting);
    for (const auto& [sent, data] : test.pieces) {
      caller.Send(sent);
      EXPECT_EQ(ReceiveCount(*link, data.size()), data);
    }
    EXPECT_FALSE(link->ReceiveAvailable());
    // A marker sent after the answers. Reading up to it also catches an answer too many, and a
    // case without answers must give "#" alone.
    link->WriteBlock("#");
    EXPECT_EQ(caller.ReadUntil("#", kPatienceMs), test.answers + "#");
  }
}

// ---------------------------------------------------------------------------
// Terminal settings of a tty link.

TEST(LinkTty, ReleaseRestoresTheSettingsAndReacquireTheSetUp) {
  TestCaller caller(TestCaller::Kind::kPty);
  const int watch = caller.door_descriptor();  // a second slave descriptor to look through
  // Settings belong to the terminal, not to a descriptor, so `watch` sees what the link changes
  // through its own.
  const termios found = SettingsOf(watch);
  auto link = Open(caller.slave_path());
  ASSERT_NE(link, nullptr);
  // 0xA3 is 0xA0 | 0x03; bits 5-7 hold 5, the code for 2400.
  ASSERT_TRUE(link->SetLine(0xA3));
  const termios set_up = SettingsOf(watch);
  EXPECT_EQ(set_up.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(set_up.c_oflag & OPOST, 0u);
  // Under this mask CS8 alone means eight data bits, no parity and one stop bit.
  EXPECT_EQ(set_up.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(cfgetospeed(&set_up), static_cast<speed_t>(B2400));

  link->Release();
  EXPECT_TRUE(SameSettings(SettingsOf(watch), found));
  EXPECT_NE(fcntl(link->descriptor(), F_GETFD), -1);

  ASSERT_TRUE(link->Reacquire());
  // Includes the speed set before Release, so Reacquire has to bring back the changed set-up and
  // not the one made at opening.
  EXPECT_TRUE(SameSettings(SettingsOf(watch), set_up));
  // CR, Ctrl-C, Ctrl-Q and DEL are bytes a terminal in its usual mode may translate, turn into a
  // signal, take as flow control or treat as erase.
  caller.Send("\r\x03\x11\x7F");
  EXPECT_EQ(ReceiveCount(*link, 4), "\r\x03\x11\x7F");
  link->WriteBlock("\n");
  EXPECT_EQ(caller.ReadUntil("\n", kPatienceMs), "\n") << "no CR added on output";

  link.reset();
  EXPECT_TRUE(SameSettings(SettingsOf(watch), found));
}

TEST(LinkTty, SpeedCodesSetTheirRates) {
  // The code is the top three bits: 0x40 is 2 for 300, and so on up to 0xE0, 7 for 9600. Codes 0
  // and 1 continue the scale with 19200 and 38400.
  const std::pair<uint8_t, speed_t> codes[] = {
      {0x40, B300},  {0x60, B600},  {0x80, B1200},  {0xA0, B2400},
      {0xC0, B4800}, {0xE0, B9600}, {0x00, B19200}, {0x20, B38400},
  };
  TestCaller caller(TestCaller::Kind::kPty);
  const int watch = caller.door_descriptor();
  auto link = Open(caller.slave_path());
  ASSERT_NE(link, nullptr);
  for (const auto& [code, speed] : codes) {
    SCOPED_TRACE(static_cast<int>(code));
    // The low bits are set as well, to show that they do not affect the speed: 0x43 still gives
    // 300.
    EXPECT_TRUE(link->SetLine(code | 0x03));
    const termios settings = SettingsOf(watch);
    EXPECT_EQ(cfgetospeed(&settings), speed);
    EXPECT_EQ(cfgetispeed(&settings), speed);
  }
}

TEST(LinkTty, InheritedTerminalIsRestoredWhenTheLinkEnds) {
  TestCaller caller(TestCaller::Kind::kPty);
  const int fd = caller.door_descriptor();
  const termios found = SettingsOf(fd);
  {
    auto link = Open("fd:" + std::to_string(fd));
    ASSERT_NE(link, nullptr);
    // Without this, the comparison at the end would also pass for a link that changed nothing.
    EXPECT_FALSE(SameSettings(SettingsOf(fd), found));
  }
  EXPECT_TRUE(SameSettings(SettingsOf(fd), found));
}

// ---------------------------------------------------------------------------
// Standard input and output as the link.

// Puts descriptors on 0 and 1 for a while. Nothing may be printed meanwhile:
// the test's own output would go to the link.
class StdioSwap {
 public:
  // The originals are duplicated first, since dup2 closes what 0 and 1 held. The flush sends
  // buffered test output to its old target before 1 changes.
  StdioSwap(int in, int out) : saved_in_(dup(0)), saved_out_(dup(1)) {
    fflush(stdout);
    dup2(in, 0);
    dup2(out, 1);
  }
  // A link over 0 and 1 has to be gone by now, or it would restore terminal settings on the wrong
  // descriptors. Declaring it after the swap ensures that.
  ~StdioSwap() {
    dup2(saved_in_, 0);
    dup2(saved_out_, 1);
    close(saved_in_);
    close(saved_out_);
  }

 private:
  int saved_in_;
  int saved_out_;
};

TEST(LinkStdio, SocketCarriesBytesAndLoweringDtrEndsIt) {
  TestCaller caller(TestCaller::Kind::kSocketPair);
  std::string error;
  // Results are kept and checked after the swap, because a failed expectation prints to standard
  // output. The starting values are the failing ones, so a skipped step cannot pass.
  bool opened = false, carrier_before = false, carrier_after = true, caller_saw_end = false;
  std::string sent, received;
  {
    StdioSwap swap(caller.door_descriptor(), caller.door_descriptor());
    auto link = OpenLinkDevice("stdio", 0, &error);
    if (link != nullptr) {
      opened = true;
      carrier_before = link->Carrier();
      link->WriteBlock("to caller");
      sent = caller.ReadUntil("to caller", kPatienceMs);
      caller.Send("key");
      received = ReceiveCount(*link, 3);
      link->SetDtr(false);
      carrier_after = link->Carrier();
      // The test still holds its own descriptor for the door's end, so closing 0 and 1 would not
      // show here; the connection itself has to be shut down.
      caller_saw_end = caller.WaitForEnd(kPatienceMs);
    }
  }
  ASSERT_TRUE(opened) << error;
  EXPECT_TRUE(carrier_before);
  EXPECT_EQ(sent, "to caller");
  EXPECT_EQ(received, "key");
  EXPECT_FALSE(carrier_after);
  EXPECT_TRUE(caller_saw_end);
}

TEST(LinkStdio, TerminalIsRawWhileOpenAndRestoredAfter) {
  TestCaller caller(TestCaller::Kind::kPty);
  const int slave = caller.door_descriptor();
  const termios found = SettingsOf(slave);
  std::string error;
  bool opened = false, carrier_after_dtr = true;
  termios while_open{};
  std::string received;
  {
    StdioSwap swap(slave, slave);
    auto link = OpenLinkDevice("stdio", 0, &error);
    if (link != nullptr) {
      opened = true;
      tcgetattr(slave, &while_open);
      // Octal again, as \x03a would be read as a single hex escape.
      caller.Send("\r\003a");
      received = ReceiveCount(*link, 3);
      // No modem on a stdio pty: lowering DTR just ends the link.
      link->SetDtr(false);
      carrier_after_dtr = link->Carrier();
    }
  }
  ASSERT_TRUE(opened) << error;
  EXPECT_EQ(while_open.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(received, "\r\003a");
  EXPECT_FALSE(carrier_after_dtr);
  EXPECT_TRUE(SameSettings(SettingsOf(slave), found));
}

TEST(LinkStdio, PipeWithoutAReaderLosesTheCarrierWithoutSigpipe) {
  int to_door[2], from_door[2];
  ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_door, O_CLOEXEC), 0);
  close(from_door[0]);  // nobody reads what the door sends
  std::string error;
  bool opened = false, carrier_before = false, carrier_after = true;
  {
    // The write end of `to_door` stays open, so the input does not reach end of file and the
    // carrier can be lost only through the failed write.
    StdioSwap swap(to_door[0], from_door[1]);
    auto link = OpenLinkDevice("stdio", 0, &error);
    if (link != nullptr) {
      opened = true;
      carrier_before = link->Carrier();
      link->WriteBlock("lost");  // SIGPIPE's default action would end the test program
      carrier_after = link->Carrier();
    }
  }
  ASSERT_TRUE(opened) << error;
  EXPECT_TRUE(carrier_before);
  EXPECT_FALSE(carrier_after);
  // A SIGPIPE blocked during the write but not consumed would still be pending here and would
  // strike once unblocked.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE left pending";
  close(to_door[0]);
  close(to_door[1]);
  close(from_door[1]);
}

// ---------------------------------------------------------------------------
// Links that cannot be opened.

TEST(LinkOpen, RefusesWhatIsNoLink) {
  TempDir dir;
  dir.WriteFile("plain", "x");
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(99, F_GETFD), -1) << "descriptor 99 must be closed for this test";
  const std::string pipe_fd = std::to_string(pipe_fds[0]);
  // The pipe is open but is neither a socket nor a terminal, which separates those refusals from
  // "not open". "fd:3x" must be refused whole, not read as descriptor 3.
  const std::pair<std::string, const char*> cases[] = {
      {"/nonexistent/ttyZEB", "cannot open"},
      {dir.Path("plain"), "not a terminal"},
      {"fd:99", "not open"},
      {"fd:", "bad descriptor"},
      {"fd:3x", "bad descriptor"},
      {"fd:" + pipe_fd, "neither a socket nor a terminal"},
      {"telnet:" + pipe_fd, "not a socket"},
      {"telnet:99", "not open"},
  };
  for (const auto& [zeb_link, message] : cases) {
    SCOPED_TRACE(zeb_link);
    std::string error;
    EXPECT_EQ(OpenLinkDevice(zeb_link, 0, &error), nullptr);
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
  std::string error;
  // Here the second argument matters: its number appears in the device path that the message must
  // name.
  EXPECT_EQ(OpenLinkDevice("", 9999, &error), nullptr) << "no /dev/ttyS9999";
  EXPECT_NE(error.find("/dev/ttyS9999"), std::string::npos) << error;
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// ---------------------------------------------------------------------------
// Waits and signals.

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int read_end() const { return fds_[0]; }
  void Write(const char* text) { EXPECT_GT(write(fds_[1], text, strlen(text)), 0); }
  // The -1 keeps the destructor from closing the number a second time, when it might already
  // belong to another descriptor.
  void CloseWriteEnd() {
    close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(WaitReadable, ReportsTheReadyOrHungUpDescriptor) {
  Pipe quiet, talking, closing;
  talking.Write("x");
  // The -1 entry is passed over but keeps its place, so the result is 2, the index in this array.
  const int fds[] = {quiet.read_end(), -1, talking.read_end()};
  EXPECT_EQ(WaitReadable(fds, DeadlineIn(kPatienceMs)), 2);
  EXPECT_EQ(WaitReadable(fds, MonotonicNow() - 1), 2) << "a passed deadline still reports";
  closing.CloseWriteEnd();
  const int hung_up[] = {quiet.read_end(), closing.read_end()};
  // Nothing was written to `closing`; end of file alone must count as ready. With no deadline, a
  // missed hang-up would leave the test waiting.
  EXPECT_EQ(WaitReadable(hung_up, kNoDeadline), 1);
}

TEST(WaitReadable, ReturnsMinusOneAtTheDeadline) {
  Pipe quiet;
  const int fds[] = {quiet.read_end()};
  EXPECT_EQ(WaitReadable(fds, DeadlineIn(20)), -1);
  EXPECT_EQ(WaitReadable(fds, MonotonicNow() - 1), -1);
  // With no descriptors the call is simply a sleep until the deadline.
  EXPECT_EQ(WaitReadable({}, DeadlineIn(1)), -1);
}

// A null new action makes sigaction a plain query. Only the handler is compared, not the flags or
// the mask.
bool SameAction(int signal_number, void (*handler)(int)) {
  struct sigaction now {};
  sigaction(signal_number, nullptr, &now);
  return now.sa_handler == handler;
}

TEST(SignalWatch, HangUpAndTerminateRaiseItAndActionsComeBack) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    struct sigaction before {};
    sigaction(signal_number, nullptr, &before);
    struct sigaction pipe_before {};
    sigaction(SIGPIPE, nullptr, &pipe_before);
    {
      SignalWatch watch;
      EXPECT_FALSE(watch.Raised());
      EXPECT_TRUE(SameAction(SIGPIPE, SIG_IGN));
      // If the watch had not taken over the signal, its default action would end the test program
      // here.
      ASSERT_EQ(kill(getpid(), signal_number), 0);
      EXPECT_TRUE(WaitFor(watch.descriptor()));
      EXPECT_TRUE(watch.Raised());
      // Asking Raised() must not use up the event, so that later waits on the same descriptor also
      // end at once.
      EXPECT_TRUE(WaitFor(watch.descriptor())) << "stays readable";
    }
    EXPECT_TRUE(SameAction(signal_number, before.sa_handler));
    EXPECT_TRUE(SameAction(SIGPIPE, pipe_before.sa_handler));
  }
}

TEST(SignalWatch, NestedWatchTakesTheSignalsUntilItEnds) {
  SignalWatch outer;
  {
    SignalWatch inner;
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    EXPECT_TRUE(WaitFor(inner.descriptor()));
    EXPECT_FALSE(outer.Raised());
  }
  // The inner watch must hand the signals back to the outer one, not to the default action, which
  // would end the program.
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  EXPECT_TRUE(WaitFor(outer.descriptor()));
}

TEST(SignalWatch, TerminateEndsTheLinkAndABlockedWrite) {
  TestCaller caller(TestCaller::Kind::kSocketPair);
  SignalWatch watch;
  auto link = Open("fd:" + std::to_string(caller.door_descriptor()));
  ASSERT_NE(link, nullptr);
  // The watch is declared before the link and so outlives it, keeping this descriptor valid for
  // the link's whole life.
  link->SetEndDescriptor(watch.descriptor());
  EXPECT_TRUE(link->Carrier());
  // The caller reads nothing, so this write fills the socket and waits
  // until the signal arrives. Should it not give up, the caller hangs up
  // after a while so the test ends (and fails).
  std::promise<void> written;
  bool caller_had_to_hang_up = false;
  std::thread stopper([&] {
    // Gives the write time to fill the socket and block before the signal comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(getpid(), SIGTERM);
    if (written.get_future().wait_for(std::chrono::milliseconds(kPatienceMs)) !=
        std::future_status::ready) {
      caller_had_to_hang_up = true;
      caller.HangUp();
    }
  });
  // 16 << 20 is 16,777,216 bytes, far more than a socket pair normally buffers.
  link->WriteBlock(std::string(16 << 20, 'x'));
  // Releases the stopper thread; joining before this would leave it waiting until its patience
  // ended. The join in turn makes the plain bool readable here without a race.
  written.set_value();
  stopper.join();
  EXPECT_FALSE(caller_had_to_hang_up);
  EXPECT_TRUE(watch.Raised());
  EXPECT_FALSE(link->Carrier());
}

// ---------------------------------------------------------------------------
// The local keyboard's raw mode.

TEST(RawMode, TerminalDeliversKeysUnechoedUntilRestored) {
  TestCaller caller(TestCaller::Kind::kPty);
  const int keyboard = caller.door_descriptor();
  const termios found = SettingsOf(keyboard);
  {
    RawMode raw(keyboard);
    EXPECT_TRUE(raw.active());
    const termios settings = SettingsOf(keyboard);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON), 0u);
    // Unlike a link's set-up, which turns output processing off, this mode changes input handling
    // only.
    EXPECT_EQ(settings.c_oflag, found.c_oflag) << "the screen keeps its line ends";

    char key = 0;
    caller.Send("a");  // no line end: only raw input delivers it
    ASSERT_TRUE(WaitFor(keyboard));
    EXPECT_EQ(read(keyboard, &key, 1), 1);
    EXPECT_EQ(key, 'a');
    caller.Send("\r");
    ASSERT_TRUE(WaitFor(keyboard));
    EXPECT_EQ(read(keyboard, &key, 1), 1);
    EXPECT_EQ(key, '\r') << "CR is not turned into LF";
    // An echoed key would reach the caller ahead of this marker and spoil the comparison.
    ASSERT_EQ(write(keyboard, "#", 1), 1);
    EXPECT_EQ(caller.ReadUntil("#", kPatienceMs), "#") << "the key was not echoed";

    raw.Restore();
    EXPECT_FALSE(raw.active());
    EXPECT_TRUE(SameSettings(SettingsOf(keyboard), found));
    // `again` is destroyed before `raw`, which was already restored by hand. The settings must be
    // right after both destructors, whichever did the work.
    RawMode again(keyboard);
  }
  EXPECT_TRUE(SameSettings(SettingsOf(keyboard), found)) << "destruction restores";
}

// An open pipe and an invalid descriptor must both leave the object inactive rather than fail.
TEST(RawMode, LeavesWhatIsNoTerminalAlone) {
  Pipe pipe;
  RawMode raw(pipe.read_end());
  EXPECT_FALSE(raw.active());
  RawMode closed(-1);
  EXPECT_FALSE(closed.active());
}

}  // namespace
}  // namespace zeb::platform

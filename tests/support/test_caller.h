// The far end of a caller's link, for tests: a pseudo-terminal, a socketpair
// or a loopback TCP connection. The test holds the caller's end; the door
// gets the pty slave's path or the other descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zeb::testing {

class TestCaller {
 public:
  enum class Kind { kPty, kSocketPair, kTcp };

  // Throws std::runtime_error when the pair cannot be made.
  explicit TestCaller(Kind kind);
  ~TestCaller();
  TestCaller(const TestCaller&) = delete;
  TestCaller& operator=(const TestCaller&) = delete;

  Kind kind() const { return kind_; }
  // Pty: the slave's path, for a tty link. Empty for the socket kinds.
  const std::string& slave_path() const { return slave_path_; }
  // The door's end as a descriptor (for fd:N, telnet:N): the socket, or for a
  // pty a slave descriptor opened on first use. Owned here, closed on
  // destruction, like the copy a BBS keeps.
  int door_descriptor();
  // The caller's end: the pty master or the other socket.
  int caller_descriptor() const { return caller_fd_; }

  // Sends bytes from the caller, all of them.
  void Send(std::string_view bytes);
  // What the door sent within `milliseconds`, or until its end closed.
  std::string ReadFor(int milliseconds);
  // Reads until what arrived contains `text`, the door's end closes, or
  // `timeout_milliseconds` pass; returns everything read.
  std::string ReadUntil(std::string_view text, int timeout_milliseconds);
  // Waits for at least one byte (or the end) up to `timeout_milliseconds`
  // and returns what one read gave.
  std::string ReadSome(int timeout_milliseconds);
  // The door's end is gone: end of file (or EIO on a pty master) was read.
  bool ended() const { return ended_; }
  // Reads (and throws away) until the door's end is gone; false at the timeout.
  bool WaitForEnd(int timeout_milliseconds);
  // Closes the caller's end: the caller hangs up.
  void HangUp();

 private:
  Kind kind_;
  int caller_fd_ = -1;
  int door_fd_ = -1;
  std::string slave_path_;
  bool ended_ = false;
};

// Telnet bytes, for building what a caller's client sends.
namespace telnet {
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kNop = 241;
inline constexpr uint8_t kGoAhead = 249;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kTerminalType = 24;
inline constexpr uint8_t kWindowSize = 31;

// IAC verb option.
std::string Command(uint8_t verb, uint8_t option);
// Data with each 0xFF doubled.
std::string Escape(std::string_view data);
}  // namespace telnet

struct TelnetCommand {
  uint8_t verb = 0;  // telnet::kWill .. telnet::kDont
  uint8_t option = 0;
  bool operator==(const TelnetCommand&) const = default;
};

// The tests' own telnet decoder, written apart from the door's so that each
// checks the other: what a client in binary mode makes of the door's bytes.
// A doubled 0xFF is one data byte; negotiations are kept in order; every
// other command and each subnegotiation is dropped. Keeps its place across
// reads.
class TelnetUnframer {
 public:
  // The data among `raw`.
  std::string Data(std::string_view raw);
  // The negotiations seen since the last call.
  std::vector<TelnetCommand> TakeCommands();

 private:
  enum class State { kData, kIac, kVerb, kSub, kSubIac };
  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::vector<TelnetCommand> commands_;
};

// A telnet client on a TestCaller: splits what the door sends into data and
// option commands, and answers like an agreeable client (it grants every
// request and acknowledges every change, answering only changes of state).
class TelnetClient {
 public:
  explicit TelnetClient(TestCaller& caller) : caller_(caller) {}

  void SendData(std::string_view data) { caller_.Send(telnet::Escape(data)); }
  void SendCommand(uint8_t verb, uint8_t option) { caller_.Send(telnet::Command(verb, option)); }
  // Reads, decodes and answers until the data contains `text` (or the
  // timeout, or the end); returns all data received so far.
  std::string ReadUntil(std::string_view text, int timeout_milliseconds);

  // Everything the door sent: data with 0xFF undoubled, and its DO/DONT/
  // WILL/WONT commands in order.
  const std::string& data() const { return data_; }
  const std::vector<TelnetCommand>& commands() const { return commands_; }

 private:
  void Decode(std::string_view raw);
  void Answer(uint8_t verb, uint8_t option);

  TestCaller& caller_;
  TelnetUnframer unframer_;
  std::string data_;
  std::vector<TelnetCommand> commands_;
  bool mine_[256] = {};    // options this client performs
  bool theirs_[256] = {};  // options the door performs
};

}  // namespace zeb::testing

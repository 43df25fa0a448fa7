/*
 * Plays the caller's side of a link to the door and, on request, a telnet client on top of it. The
 * constructor makes both ends; reads go through ReadSome, which waits with poll and records in
 * ended_ that the far side is gone, while the other read methods repeat it against a deadline.
 * TelnetClient feeds those raw bytes to TelnetUnframer, gathers the data, and answers each option
 * command over the same link.
 */
#include "tests/support/test_caller.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

namespace zeb::testing {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + strerror(errno));
}

// The monotonic clock keeps deadlines right when the system's wall clock is changed during a test.
int64_t NowMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

TestCaller::TestCaller(Kind kind) : kind_(kind) {
  switch (kind) {
    // Only the master is opened here. The slave is left to whoever opens slave_path_, or to
    // door_descriptor on its first call. O_NOCTTY keeps the terminal from becoming this process's
    // controlling terminal.
    case Kind::kPty: {
      caller_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (caller_fd_ < 0) Fail("posix_openpt");
      char name[128];
      if (grantpt(caller_fd_) != 0 || unlockpt(caller_fd_) != 0 ||
          ptsname_r(caller_fd_, name, sizeof name) != 0) {
        Fail("pty set-up");
      }
      slave_path_ = name;
      break;
    }
    case Kind::kSocketPair: {
      int ends[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) Fail("socketpair");
      caller_fd_ = ends[0];
      door_fd_ = ends[1];
      break;
    }
    case Kind::kTcp: {
      const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (listener < 0) Fail("socket");
      sockaddr_in address{};
      address.sin_family = AF_INET;
      // The port stays 0, so the kernel picks a free one. getsockname then writes the chosen port
      // back into address, which connect uses below.
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(listener, 1) != 0 ||
          getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        Fail("listen on 127.0.0.1");
      }
      // One thread can do both sides: the kernel completes the connection in the listener's queue,
      // so connect returns before accept4 is called.
      caller_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (caller_fd_ < 0 ||
          connect(caller_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(listener);
        Fail("connect to 127.0.0.1");
      }
      door_fd_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      close(listener);
      if (door_fd_ < 0) Fail("accept");
      break;
    }
  }
}

TestCaller::~TestCaller() {
  if (caller_fd_ >= 0) close(caller_fd_);
  if (door_fd_ >= 0) close(door_fd_);
}

// The descriptor is kept until destruction. While it is open, another process closing its own copy
// does not by itself make the caller's end read as closed.
int TestCaller::door_descriptor() {
  if (door_fd_ < 0 && kind_ == Kind::kPty) {
    door_fd_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (door_fd_ < 0) Fail("open " + slave_path_);
  }
  return door_fd_;
}

void TestCaller::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd polled{caller_fd_, POLLOUT, 0};
    if (poll(&polled, 1, 10'000) <= 0) throw std::runtime_error("the door does not read");
    // A pty is not a socket, so it needs write. For sockets MSG_NOSIGNAL turns a closed peer into
    // an EPIPE error, where a SIGPIPE would end the test process.
    const ssize_t written = kind_ == Kind::kPty
                                ? write(caller_fd_, bytes.data(), bytes.size())
                                : send(caller_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      Fail("send to the door");
    }
    // A write may take only part of the bytes; the loop polls again for the rest, with a new
    // ten-second limit each round.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

// An empty result means a timeout, an end or a link already hung up; ended() tells whether the
// door's side has closed.
std::string TestCaller::ReadSome(int timeout_milliseconds) {
  if (ended_ || caller_fd_ < 0) return {};
  pollfd polled{caller_fd_, POLLIN, 0};
  int ready;
  while ((ready = poll(&polled, 1, timeout_milliseconds)) < 0 && errno == EINTR) {
  }
  if (ready <= 0) return {};
  char buffer[65536];
  const ssize_t count = read(caller_fd_, buffer, sizeof buffer);
  if (count > 0) return std::string(buffer, static_cast<size_t>(count));
  if (count == 0 || errno != EAGAIN) ended_ = true;  // a pty master reads EIO
  return {};
}

std::string TestCaller::ReadFor(int milliseconds) {
  const int64_t deadline = NowMillis() + milliseconds;
  std::string received;
  for (int64_t left = milliseconds; left > 0 && !ended_; left = deadline - NowMillis()) {
    received += ReadSome(static_cast<int>(left));
  }
  return received;
}

std::string TestCaller::ReadUntil(std::string_view text, int timeout_milliseconds) {
  const int64_t deadline = NowMillis() + timeout_milliseconds;
  std::string received;
  for (int64_t left = timeout_milliseconds;
       left > 0 && !ended_ && received.find(text) == std::string::npos;
       left = deadline - NowMillis()) {
    received += ReadSome(static_cast<int>(left));
  }
  return received;
}

bool TestCaller::WaitForEnd(int timeout_milliseconds) {
  const int64_t deadline = NowMillis() + timeout_milliseconds;
  for (int64_t left = timeout_milliseconds; left > 0 && !ended_; left = deadline - NowMillis()) {
    ReadSome(static_cast<int>(left));
  }
  return ended_;
}

void TestCaller::HangUp() {
  if (caller_fd_ >= 0) close(caller_fd_);
  // The -1 keeps the destructor from closing the descriptor again and makes ReadSome return at
  // once.
  caller_fd_ = -1;
}

namespace telnet {

std::string Command(uint8_t verb, uint8_t option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string Escape(std::string_view data) {
  std::string escaped;
  for (char c : data) {
    escaped.push_back(c);
    // The bytes 41 FF 42 become 41 FF FF 42, so the receiver does not take the FF for the start of
    // a command.
    if (static_cast<uint8_t>(c) == kIac) escaped.push_back(c);
  }
  return escaped;
}

}  // namespace telnet

// Searches all data since the client was made, so a text that came earlier ends the call without a
// read.
std::string TelnetClient::ReadUntil(std::string_view text, int timeout_milliseconds) {
  const int64_t deadline = NowMillis() + timeout_milliseconds;
  for (int64_t left = timeout_milliseconds;
       left > 0 && !caller_.ended() && data_.find(text) == std::string::npos;
       left = deadline - NowMillis()) {
    Decode(caller_.ReadSome(static_cast<int>(left)));
  }
  return data_;
}

// A state machine over single bytes, whose state outlives the call, so a command may be cut
// anywhere between reads. FF FD 01 41 yields the command {FD, 01} and the data byte 41.
std::string TelnetUnframer::Data(std::string_view raw) {
  using namespace telnet;
  std::string data;
  for (char c : raw) {
    const auto byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kIac;
        } else {
          data.push_back(c);
        }
        break;
      case State::kIac:
        // Going back to data first is what drops two-byte commands such as kNop. The doubled kIac
        // must be tested before the range check, since 255 is also above kWill.
        state_ = State::kData;
        if (byte == kIac) {
          data.push_back(c);
        } else if (byte >= kWill) {
          verb_ = byte;
          state_ = State::kVerb;
        } else if (byte == kSb) {
          state_ = State::kSub;
        }
        break;
      case State::kVerb:
        state_ = State::kData;
        commands_.push_back(TelnetCommand{verb_, byte});
        break;
      case State::kSub:
        if (byte == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        // Inside a subnegotiation only kIac followed by kSe ends it; a doubled kIac is part of its
        // content.
        state_ = byte == kSe ? State::kData : State::kSub;
        break;
    }
  }
  return data;
}

std::vector<TelnetCommand> TelnetUnframer::TakeCommands() {
  std::vector<TelnetCommand> taken;
  taken.swap(commands_);
  return taken;
}

void TelnetClient::Decode(std::string_view raw) {
  data_ += unframer_.Data(raw);
  // Answers go out after the whole chunk is decoded, in the order the commands came.
  for (const TelnetCommand& command : unframer_.TakeCommands()) {
    commands_.push_back(command);
    Answer(command.verb, command.option);
  }
}

// Answering only changes of state prevents endless replies: a first WILL 1 gets DO 1 and sets
// theirs_[1], and a second WILL 1 gets nothing. All options start off, so a WONT or DONT for an
// untouched option gets no answer either.
void TelnetClient::Answer(uint8_t verb, uint8_t option) {
  using namespace telnet;
  switch (verb) {
    case kWill:
      if (!theirs_[option]) SendCommand(kDo, option);
      theirs_[option] = true;
      break;
    case kWont:
      if (theirs_[option]) SendCommand(kDont, option);
      theirs_[option] = false;
      break;
    case kDo:
      if (!mine_[option]) SendCommand(kWill, option);
      mine_[option] = true;
      break;
    case kDont:
      if (mine_[option]) SendCommand(kWont, option);
      mine_[option] = false;
      break;
    default:
      break;
  }
}

}  // namespace zeb::testing

#include "platform/telnet_relay.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/telnet_codec.h"
#include "platform/wait.h"

namespace zeb::platform {

namespace {

// A direction stops reading while this much waits to be written on.
constexpr size_t kPendingLimit = 64 * 1024;
// After the program ended: how long what it left on the pty is waited for,
// and how long the caller has to take the rest.
constexpr int64_t kDrainNanos = 2'000'000'000;
constexpr int64_t kFlushNanos = 10'000'000'000;
// How long a program whose caller hung up has to end on its SIGHUP.
constexpr int64_t kHangUpGraceNanos = 5'000'000'000;
constexpr int64_t kNoPidfdLookNanos = 50'000'000;

int PollMillis(int64_t deadline) {
  if (deadline == kNoDeadline) return -1;
  const int64_t left = deadline - MonotonicNow();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<int64_t>((left + 999'999) / 1'000'000, 60'000));
}

class Relay {
 public:
  Relay(int master, int socket_fd, int end_fd)
      : master_(master), socket_(socket_fd), end_fd_(end_fd) {}

  ~Relay() { CloseMaster(); }

  // Moves bytes until the program ends, the caller hangs up or the door must
  // end; tells which.
  enum class Outcome { kProgramEnded, kCallerHungUp, kDoorEnding };
  Outcome Run(process_internal::Child& child) {
    while (true) {
      if (child.Ended()) return Outcome::kProgramEnded;
      std::array<pollfd, 4> polled{};
      polled[0] = {master_open_ ? master_ : -1, MasterEvents(), 0};
      polled[1] = {socket_, SocketEvents(), 0};
      polled[2] = {child.wait_descriptor(), POLLIN, 0};
      polled[3] = {end_fd_, POLLIN, 0};
      const int timeout = child.wait_descriptor() < 0 ? kNoPidfdLookNanos / 1'000'000 : -1;
      const int ready = poll(polled.data(), polled.size(), timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return Outcome::kDoorEnding;
      }
      if (polled[3].revents != 0) return Outcome::kDoorEnding;
      if (polled[1].revents & (POLLOUT | POLLERR | POLLHUP)) {
        if (!to_socket_.empty() && !SendToCaller()) return Outcome::kCallerHungUp;
      }
      if (polled[1].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (!ReadFromCaller()) return Outcome::kCallerHungUp;
      }
      if (master_open_ && (polled[0].revents & POLLOUT)) WriteToProgram();
      if (master_open_ && (polled[0].revents & (POLLIN | POLLERR | POLLHUP))) ReadFromProgram();
    }
  }

  // After the program ended: what it left on the pty, then everything to the
  // caller while he takes it.
  void Finish() {
    const int64_t drain_deadline = MonotonicNow() + kDrainNanos;
    while (master_open_ && to_socket_.size() < kPendingLimit) {
      pollfd polled{master_, POLLIN, 0};
      const int ready = poll(&polled, 1, PollMillis(drain_deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      ReadFromProgram();
    }
    const int64_t flush_deadline = MonotonicNow() + kFlushNanos;
    while (!to_socket_.empty()) {
      std::array<pollfd, 2> polled{};
      polled[0] = {socket_, POLLOUT, 0};
      polled[1] = {end_fd_, POLLIN, 0};
      const int ready = poll(polled.data(), polled.size(), PollMillis(flush_deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || polled[1].revents != 0) break;
      if (!SendToCaller()) break;
    }
  }

  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
    master_open_ = false;
  }

 private:
  short MasterEvents() const {
    short events = 0;
    if (to_socket_.size() < kPendingLimit) events |= POLLIN;
    if (!to_pty_.empty()) events |= POLLOUT;
    return events;
  }

  short SocketEvents() const {
    short events = 0;
    if (to_pty_.size() < kPendingLimit) events |= POLLIN;
    if (!to_socket_.empty()) events |= POLLOUT;
    return events;
  }

  void ReadFromProgram() {
    char buffer[4096];
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count > 0) {
      to_socket_ += telnet::Encode(std::string_view(buffer, static_cast<size_t>(count)));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
      // EIO: no program holds the pty any more.
      CloseMaster();
      to_pty_.clear();
    }
  }

  void WriteToProgram() {
    const ssize_t count = write(master_, to_pty_.data(), to_pty_.size());
    if (count > 0) to_pty_.erase(0, static_cast<size_t>(count));
  }

  // False when the caller is gone.
  bool ReadFromCaller() {
    char buffer[4096];
    const ssize_t count = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count > 0) {
      decoder_.Decode(std::string_view(buffer, static_cast<size_t>(count)), to_pty_);
      if (!master_open_) to_pty_.clear();
      return true;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }

  // False when the caller is gone.
  bool SendToCaller() {
    const ssize_t count =
        send(socket_, to_socket_.data(), to_socket_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (count > 0) {
      to_socket_.erase(0, static_cast<size_t>(count));
      return true;
    }
    return count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
  }

  int master_;
  bool master_open_ = true;
  int socket_;
  int end_fd_;
  telnet::Decoder decoder_;
  std::string to_socket_;
  std::string to_pty_;
};

}  // namespace

ProgramEnd RunCommandOnTelnetRelay(std::string_view processor, const std::string& command,
                                   const ProgramSetup& setup, int socket_fd) {
  int master = -1;
  int slave = -1;
  termios raw{};
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return ProgramEnd{};
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  process_internal::InterruptsIgnored interrupts;
  process_internal::Child child(processor, command, setup, slave);
  // Only the program holds the pty's slave now: once it has ended, the
  // master reads end of file.
  close(slave);
  Relay relay(master, socket_fd, setup.end_fd);
  if (!child.started()) return child.end();

  switch (relay.Run(child)) {
    case Relay::Outcome::kProgramEnded:
      relay.Finish();
      break;
    case Relay::Outcome::kCallerHungUp:
      child.MarkCallerHungUp();
      // Closing the master hangs the pty up: the program gets SIGHUP.
      relay.CloseMaster();
      if (!child.WaitUntil(MonotonicNow() + kHangUpGraceNanos)) child.Stop();
      break;
    case Relay::Outcome::kDoorEnding:
      child.MarkEndedByDoor();
      relay.CloseMaster();
      child.Stop();
      break;
  }
  return child.end();
}

}  // namespace zeb::platform

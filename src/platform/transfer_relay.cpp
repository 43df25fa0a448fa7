// The relay of a transfer program: the program runs on one end of a socket
// pair, never on the caller's line itself, and the link moves bytes between
// the other end and the caller. On a pseudo-terminal lrzsz loses the last
// bytes it writes as it exits (its closing "OO"), and the caller's receiver
// then never ends cleanly; a socket keeps them.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/link_common.h"
#include "platform/wait.h"

namespace zeb::platform::link_internal {

namespace {

// A direction stops reading while this much waits to be written on.
constexpr size_t kPendingLimit = 64 * 1024;
// After the program ended: how long a program's end that stays open (a
// program it started still holds it) is read on.
constexpr int64_t kDrainNanos = 2'000'000'000;
// After the program's end closed: how long the caller has to take the rest.
constexpr int64_t kFlushNanos = 10'000'000'000;
// How long a program whose caller hung up has to end on its SIGHUP.
constexpr int64_t kHangUpGraceNanos = 5'000'000'000;
// How often the relay looks at what poll(2) cannot show: DCD on a line
// with modem lines, the end of a program the kernel gives no descriptor for.
constexpr int64_t kLookNanos = 50'000'000;
constexpr int64_t kDcdLookNanos = 1'000'000'000;

// A ZMODEM receiver whose sender lost its closing "OO" (lrzsz's sz on a
// pseudo-terminal does, as it exits) waits for it 30 seconds before it ends.
// The relay stands in: once the caller has sent ZFIN, the program has
// answered with its own and the caller has been quiet this long, the
// program gets the "OO". The file is complete by then; the program only
// waits to end the session.
constexpr int64_t kLostOoNanos = 2'000'000'000;

// Watches one direction for a ZFIN hex header ("**", ZDLE, "B", type 08),
// across reads.
class ZfinWatch {
 public:
  // True when `bytes` complete a ZFIN header.
  bool Saw(std::string_view bytes) {
    static constexpr std::string_view kZfin =
        "**\x18"
        "B08";
    tail_.append(bytes);
    const bool found = tail_.find(kZfin) != std::string::npos;
    if (tail_.size() >= kZfin.size()) tail_.erase(0, tail_.size() - (kZfin.size() - 1));
    return found;
  }

 private:
  std::string tail_;
};

// The relay's stand-in for a lost "OO".
class LostOo {
 public:
  void FromCaller(std::string_view data, int64_t now) {
    if (data.empty()) return;
    if (caller_.Saw(data)) caller_finished_ = true;
    // The caller is talking: no stand-in yet.
    answered_at_ = answered_at_ == kNoDeadline ? kNoDeadline : now;
  }
  void FromProgram(std::string_view bytes, int64_t now) {
    if (program_.Saw(bytes) && caller_finished_ && !given_) answered_at_ = now;
  }
  // When the stand-in is due (kNoDeadline: not now).
  int64_t due() const {
    return answered_at_ == kNoDeadline ? kNoDeadline : answered_at_ + kLostOoNanos;
  }
  // "OO" for the program, once, when it is due.
  std::string Take(int64_t now) {
    if (given_ || answered_at_ == kNoDeadline || now < due()) return {};
    given_ = true;
    answered_at_ = kNoDeadline;
    return "OO";
  }

 private:
  ZfinWatch caller_;
  ZfinWatch program_;
  bool caller_finished_ = false;
  bool given_ = false;
  int64_t answered_at_ = kNoDeadline;
};

int PollMillis(int64_t deadline) {
  if (deadline == kNoDeadline) return -1;
  const int64_t left = deadline - MonotonicNow();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<int64_t>((left + 999'999) / 1'000'000, 60'000));
}

// The door's end of the socket pair; closed on destruction.
class ProgramEndpoint {
 public:
  explicit ProgramEndpoint(int fd) : fd_(fd) {}
  ~ProgramEndpoint() { Close(); }
  ProgramEndpoint(const ProgramEndpoint&) = delete;
  ProgramEndpoint& operator=(const ProgramEndpoint&) = delete;

  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // What the program sent, appended; false once its end is closed.
  bool Read(std::string& into) {
    char buffer[4096];
    const ssize_t count = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count > 0) {
      into.append(buffer, static_cast<size_t>(count));
      return true;
    }
    return count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
  }

  // Sends what the program can take from the front of `bytes`.
  void Write(std::string& bytes) {
    const ssize_t count = send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (count > 0) {
      bytes.erase(0, static_cast<size_t>(count));
    } else if (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      bytes.clear();  // the program no longer reads
    }
  }

 private:
  int fd_;
};

}  // namespace

bool DescriptorLink::RelayReadCaller(std::string& to_program) {
  char buffer[4096];
  pollfd polled{input_fd_, POLLIN, 0};
  if (poll(&polled, 1, 0) <= 0) return !peer_gone_;
  if (polled.revents & POLLNVAL) {
    peer_gone_ = true;
    return false;
  }
  const ssize_t count = input_kind_ == DescriptorKind::kSocket
                            ? recv(input_fd_, buffer, sizeof buffer, MSG_DONTWAIT)
                            : read(input_fd_, buffer, sizeof buffer);
  if (count > 0) {
    TakeTransferInput(std::string_view(buffer, static_cast<size_t>(count)), to_program);
    return true;
  }
  if (count == 0) {
    // A raw tty answers 0 when nothing is there; only with a hang-up is it the end.
    if (input_kind_ == DescriptorKind::kTty && !(polled.revents & (POLLHUP | POLLERR))) return true;
    peer_gone_ = true;
    return false;
  }
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return true;
  peer_gone_ = true;
  return false;
}

bool DescriptorLink::RelayWriteCaller(std::string& to_caller) {
  const ssize_t written = WriteSome(to_caller);
  if (written > 0) {
    to_caller.erase(0, static_cast<size_t>(written));
    return true;
  }
  if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  peer_gone_ = true;
  return false;
}

ProgramEnd DescriptorLink::RunTransfer(std::string_view processor, const std::string& command,
                                       const ProgramSetup& setup) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return ProgramEnd{};
  ProgramEndpoint program_end(pair[0]);
  ProgramSetup program_setup = setup;
  program_setup.input_fd = pair[1];
  program_setup.output_fd = pair[1];

  process_internal::InterruptsIgnored interrupts;
  process_internal::Child child(processor, command, program_setup);
  // Only the program holds the other end now: once it (and whatever it
  // started) has closed it, the door's end reads end of file.
  close(pair[1]);
  if (!child.started()) return child.end();

  SetTransferMode(true);
  // What the link had taken in already belongs to the program.
  std::string to_program = input_.substr(input_position_);
  input_.clear();
  input_position_ = 0;
  std::string to_caller;
  LostOo lost_oo;
  bool spoke_after_end = false;
  bool program_ended = false;
  int64_t drain_deadline = kNoDeadline;
  int64_t flush_deadline = kNoDeadline;
  int64_t next_dcd_look = MonotonicNow() + kDcdLookNanos;
  enum class Stop { kNone, kCallerGone, kDoorEnding } stop = Stop::kNone;

  while (stop == Stop::kNone) {
    if (!program_ended && child.Ended()) {
      program_ended = true;
      drain_deadline = MonotonicNow() + kDrainNanos;
    }
    if (program_end.open() && program_ended && MonotonicNow() >= drain_deadline) {
      program_end.Close();
    }
    if (!program_end.open()) {
      if (to_caller.empty()) break;
      if (flush_deadline == kNoDeadline) flush_deadline = MonotonicNow() + kFlushNanos;
      if (MonotonicNow() >= flush_deadline) break;
    }

    const bool same_fd = input_fd_ == output_fd_;
    std::array<pollfd, 5> polled{};
    polled[0] = {input_fd_, static_cast<short>(to_program.size() < kPendingLimit ? POLLIN : 0), 0};
    if (same_fd && !to_caller.empty()) polled[0].events |= POLLOUT;
    polled[1] = {same_fd ? -1 : output_fd_, static_cast<short>(to_caller.empty() ? 0 : POLLOUT), 0};
    short program_events = 0;
    if (to_caller.size() < kPendingLimit) program_events |= POLLIN;
    if (!to_program.empty()) program_events |= POLLOUT;
    polled[2] = {program_end.fd(), program_events, 0};
    polled[3] = {program_ended ? -1 : child.wait_descriptor(), POLLIN, 0};
    polled[4] = {end_fd_, POLLIN, 0};

    int64_t wake = std::min({drain_deadline, flush_deadline, lost_oo.due()});
    if (program_end.open() && !program_ended && child.wait_descriptor() < 0) {
      wake = std::min(wake, MonotonicNow() + kLookNanos);
    }
    if (input_tty_.has_modem_lines()) wake = std::min(wake, next_dcd_look);
    const int ready = poll(polled.data(), polled.size(), PollMillis(wake));
    if (ready < 0 && errno != EINTR) {
      stop = Stop::kDoorEnding;
      break;
    }
    if (end_fd_ >= 0 && polled[4].revents != 0) {
      peer_gone_ = true;
      stop = Stop::kDoorEnding;
      break;
    }
    if (input_tty_.has_modem_lines() && MonotonicNow() >= next_dcd_look) {
      next_dcd_look = MonotonicNow() + kDcdLookNanos;
      if (DcdLow()) {
        stop = Stop::kCallerGone;
        break;
      }
    }
    if (program_end.open() && !program_ended) to_program += lost_oo.Take(MonotonicNow());
    if (ready <= 0) continue;

    const short caller_out = same_fd ? polled[0].revents : polled[1].revents;
    if ((caller_out & (POLLOUT | POLLERR | POLLHUP)) && !to_caller.empty() &&
        !RelayWriteCaller(to_caller)) {
      stop = Stop::kCallerGone;
      break;
    }
    if (polled[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) {
      std::string data;
      if (!RelayReadCaller(data)) {
        stop = Stop::kCallerGone;
        break;
      }
      if (!answers_.empty()) {
        to_caller += answers_;
        answers_.clear();
      }
      if (program_end.open() && !program_ended) {
        lost_oo.FromCaller(data, MonotonicNow());
        to_program += data;
      } else if (!data.empty()) {
        // The caller's program is still talking to one that has gone.
        spoke_after_end = true;
      }
    }
    if (program_end.open() && (polled[2].revents & POLLOUT)) program_end.Write(to_program);
    if (program_end.open() && (polled[2].revents & (POLLIN | POLLERR | POLLHUP))) {
      std::string bytes;
      const bool open = program_end.Read(bytes);
      lost_oo.FromProgram(bytes, MonotonicNow());
      to_caller += FrameForCaller(bytes);
      if (!open) {
        program_end.Close();
        to_program.clear();
      }
    }
  }

  switch (stop) {
    case Stop::kCallerGone: {
      child.MarkCallerHungUp();
      // As a hung-up line would: SIGHUP to the program and what it started.
      // Its end stays open until all of them have gone, so that what they
      // write on their way out (to the log) comes before the door goes on.
      child.Signal(SIGHUP);
      const int64_t grace = MonotonicNow() + kHangUpGraceNanos;
      while (program_end.open() && MonotonicNow() < grace) {
        pollfd polled{program_end.fd(), POLLIN, 0};
        if (poll(&polled, 1, PollMillis(grace)) <= 0) continue;
        std::string ignored;
        if (!program_end.Read(ignored)) program_end.Close();
      }
      program_end.Close();
      if (!child.WaitUntil(grace)) child.Stop();
      break;
    }
    case Stop::kDoorEnding:
      child.MarkEndedByDoor();
      program_end.Close();
      child.Stop();
      break;
    case Stop::kNone:
      program_end.Close();
      // Its end is closed; the program itself may still be finishing.
      process_internal::WaitForChild(child, end_fd_);
      break;
  }
  SetTransferMode(false);
  ProgramEnd end = child.end();
  end.caller_spoke_after_end = spoke_after_end;
  return end;
}

}  // namespace zeb::platform::link_internal

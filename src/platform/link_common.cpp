#include "platform/link_common.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace zeb::platform {

namespace link_internal {

namespace {

// The buffer stops taking bytes from the descriptor at this size, so a
// flooding caller cannot grow it without end; the rest waits in the kernel.
constexpr size_t kInputLimit = 64 * 1024;
// Writes to a tty go in pieces of this size after poll(2) reports room, so a
// blocking write(2) does not sit waiting for most of a large block.
constexpr size_t kTtyChunk = 256;

int StatusFlags(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags < 0 ? 0 : flags;
}

void RestoreStatusFlags(int fd, int flags) {
  const int now = fcntl(fd, F_GETFL);
  if (now >= 0 && now != flags) fcntl(fd, F_SETFL, flags);
}

// write(2) to a pipe or file whose reader may be gone: SIGPIPE is blocked for
// the call and a SIGPIPE it caused is taken back, so only EPIPE remains.
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  const ssize_t written = write(fd, data, size);
  const int saved_errno = errno;
  if (written < 0 && saved_errno == EPIPE && !was_pending) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe_set, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved_errno;
  return written;
}

bool ParseDescriptor(std::string_view text, int* fd) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const auto result = std::from_chars(text.data(), text.data() + text.size(), *fd);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

DescriptorKind KindOf(int fd) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return DescriptorKind::kClosed;
  if (S_ISSOCK(info.st_mode)) return DescriptorKind::kSocket;
  if (isatty(fd)) return DescriptorKind::kTty;
  return DescriptorKind::kOther;
}

speed_t SpeedOfCode(uint8_t parameter) {
  switch (parameter & 0xE0) {
    case 0x40:
      return B300;
    case 0x60:
      return B600;
    case 0x80:
      return B1200;
    case 0xA0:
      return B2400;
    case 0xC0:
      return B4800;
    case 0xE0:
      return B9600;
    case 0x00:
      return B19200;
    default:  // 0x20
      return B38400;
  }
}

// ---------------------------------------------------------------------------
// TtyLine

bool TtyLine::Attach(int fd) {
  if (!isatty(fd) || tcgetattr(fd, &original_) != 0) return false;
  fd_ = fd;
  int lines = 0;
  modem_lines_ = ioctl(fd, TIOCMGET, &lines) == 0;
  raw_ = original_;
  raw_.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                    IXANY | INPCK | IUCLC | IMAXBEL);
  raw_.c_oflag &= ~OPOST;
  raw_.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
  raw_.c_cflag |= CS8 | CREAD;
  // A modem link uses CTS/RTS flow control only, never XON/XOFF.
  if (modem_lines_) raw_.c_cflag |= CRTSCTS;
  // Reads return at once with what is there; the link waits in poll(2).
  raw_.c_cc[VMIN] = 0;
  raw_.c_cc[VTIME] = 0;
  return true;
}

bool TtyLine::Apply() {
  if (fd_ < 0) return false;
  in_force_ = true;
  return tcsetattr(fd_, TCSANOW, &raw_) == 0;
}

bool TtyLine::SetSpeed(speed_t speed) {
  if (fd_ < 0) return false;
  if (cfsetispeed(&raw_, speed) != 0 || cfsetospeed(&raw_, speed) != 0) return false;
  return !in_force_ || tcsetattr(fd_, TCSANOW, &raw_) == 0;
}

void TtyLine::Restore() {
  if (fd_ < 0 || !in_force_) return;
  in_force_ = false;
  // Fails with EIO once the line is hung up; there is nothing left to restore then.
  tcsetattr(fd_, TCSANOW, &original_);
}

// ---------------------------------------------------------------------------
// DescriptorLink

DescriptorLink::DescriptorLink(const Ends& ends)
    : input_fd_(ends.input_fd),
      output_fd_(ends.output_fd),
      owns_input_(ends.owns_input),
      input_kind_(KindOf(ends.input_fd)),
      output_kind_(KindOf(ends.output_fd)),
      input_flags_(StatusFlags(ends.input_fd)),
      output_flags_(StatusFlags(ends.output_fd)) {
  if (input_kind_ == DescriptorKind::kTty && input_tty_.Attach(input_fd_)) {
    set_up_ = input_tty_.Apply();
  }
  // Every text is sent as one block and the next waits for it to leave:
  // Nagle's delay would hold each small block back (refused on non-TCP sockets).
  const int on = 1;
  if (output_kind_ == DescriptorKind::kSocket) {
    setsockopt(output_fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  if (output_fd_ != input_fd_ && output_kind_ == DescriptorKind::kTty) {
    struct stat in_info {
    }, out_info{};
    const bool same_terminal =
        input_kind_ == DescriptorKind::kTty && fstat(input_fd_, &in_info) == 0 &&
        fstat(output_fd_, &out_info) == 0 && in_info.st_rdev == out_info.st_rdev;
    if (!same_terminal && output_tty_.Attach(output_fd_)) {
      set_up_ = output_tty_.Apply() && set_up_;
    }
  }
}

DescriptorLink::~DescriptorLink() {
  Release();
  if (owns_input_) close(input_fd_);
}

bool DescriptorLink::EndRaised() const {
  if (end_fd_ < 0) return false;
  pollfd polled{end_fd_, POLLIN, 0};
  return poll(&polled, 1, 0) > 0 && polled.revents != 0;
}

bool DescriptorLink::DcdLow() {
  int lines = 0;
  if (ioctl(input_fd_, TIOCMGET, &lines) != 0) return true;
  return (lines & TIOCM_CAR) == 0;
}

void DescriptorLink::Fill() {
  if (released_ || peer_gone_) return;
  if (input_position_ > 0) {
    input_.erase(0, input_position_);
    input_position_ = 0;
  }
  char buffer[4096];
  while (Pending() < kInputLimit) {
    pollfd polled{input_fd_, POLLIN, 0};
    const int ready = poll(&polled, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (polled.revents & POLLNVAL) {
      peer_gone_ = true;
      break;
    }
    const ssize_t count = input_kind_ == DescriptorKind::kSocket
                              ? recv(input_fd_, buffer, sizeof buffer, MSG_DONTWAIT)
                              : read(input_fd_, buffer, sizeof buffer);
    if (count > 0) {
      TakeInput(std::string_view(buffer, static_cast<size_t>(count)));
      continue;
    }
    if (count == 0) {
      // A raw tty answers 0 when nothing is there; only with a hang-up is it the end.
      if (input_kind_ == DescriptorKind::kTty && !(polled.revents & (POLLHUP | POLLERR))) break;
      peer_gone_ = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    peer_gone_ = true;  // EIO from a hung-up tty, ECONNRESET from a socket
    break;
  }
  if (!answers_.empty()) {
    std::string answers;
    answers.swap(answers_);
    WriteRaw(answers);
  }
}

bool DescriptorLink::Carrier() {
  if (peer_gone_) return false;
  if (EndRaised()) {
    peer_gone_ = true;
    return false;
  }
  Fill();
  if (peer_gone_) return false;
  if (input_tty_.has_modem_lines()) return !DcdLow();
  return true;
}

bool DescriptorLink::ReceiveAvailable() {
  if (Pending() == 0) Fill();
  return Pending() > 0;
}

int DescriptorLink::Receive() {
  if (!ReceiveAvailable()) return -1;
  return static_cast<uint8_t>(input_[input_position_++]);
}

bool DescriptorLink::TransmitEmpty() {
  if (!Carrier()) return true;
  int unsent = 0;
  if (output_kind_ == DescriptorKind::kSocket) {
    // TCP counts unsent bytes only; a UNIX socket knows just the bytes its peer has not read.
    if (ioctl(output_fd_, SIOCOUTQNSD, &unsent) != 0 && ioctl(output_fd_, SIOCOUTQ, &unsent) != 0) {
      unsent = 0;
    }
  } else if (output_kind_ == DescriptorKind::kTty) {
    if (ioctl(output_fd_, TIOCOUTQ, &unsent) != 0) unsent = 0;
  }
  return unsent == 0;
}

ssize_t DescriptorLink::WriteSome(std::string_view bytes) {
  switch (output_kind_) {
    case DescriptorKind::kSocket:
      return send(output_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    case DescriptorKind::kTty:
      return write(output_fd_, bytes.data(), std::min(bytes.size(), kTtyChunk));
    default:
      return WriteWithoutSigpipe(output_fd_, bytes.data(),
                                 std::min(bytes.size(), static_cast<size_t>(PIPE_BUF)));
  }
}

void DescriptorLink::WriteRaw(std::string_view bytes) {
  while (!bytes.empty() && !peer_gone_) {
    pollfd polled[2] = {{output_fd_, POLLOUT, 0}, {end_fd_, POLLIN, 0}};
    // Wakes once a second to look at DCD: a stalled modem link shows no
    // other sign of a lost carrier.
    const timespec second{1, 0};
    const int ready = ppoll(polled, end_fd_ >= 0 ? 2 : 1, &second, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      peer_gone_ = true;
      break;
    }
    if (end_fd_ >= 0 && polled[1].revents != 0) {
      peer_gone_ = true;
      break;
    }
    if (ready == 0) {
      if (input_tty_.has_modem_lines() && DcdLow()) break;
      continue;
    }
    if (polled[0].revents & POLLNVAL) {
      peer_gone_ = true;
      break;
    }
    const ssize_t written = WriteSome(bytes);
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    } else {
      peer_gone_ = true;  // EPIPE, ECONNRESET, EIO after a hang-up
    }
  }
}

void DescriptorLink::WriteBlock(std::string_view bytes) { WriteRaw(bytes); }

void DescriptorLink::SetDtr(bool raise) {
  if (input_tty_.has_modem_lines()) {
    int dtr = TIOCM_DTR;
    ioctl(input_fd_, raise ? TIOCMBIS : TIOCMBIC, &dtr);
    return;
  }
  if (raise) return;
  // Without modem lines, lowering DTR ends the link: the carrier reads lost at
  // once, so a hang-up never sends "+++" and "ATH0" into the caller's screen.
  if (input_kind_ == DescriptorKind::kSocket || output_kind_ == DescriptorKind::kSocket) {
    // The BBS holds its own copy of the socket: only shutdown(2) ends the connection.
    if (input_kind_ == DescriptorKind::kSocket) shutdown(input_fd_, SHUT_RDWR);
    if (output_kind_ == DescriptorKind::kSocket) shutdown(output_fd_, SHUT_RDWR);
  }
  peer_gone_ = true;
}

void DescriptorLink::PurgeInput() {
  if (input_tty_.attached() && !released_) tcflush(input_fd_, TCIFLUSH);
  // What a socket already holds is read away (telnet still answers it).
  Fill();
  input_.clear();
  input_position_ = 0;
}

void DescriptorLink::PurgeOutput() {
  if (output_kind_ == DescriptorKind::kTty) tcflush(output_fd_, TCOFLUSH);
}

bool DescriptorLink::SetLine(uint8_t parameter) {
  const speed_t speed = SpeedOfCode(parameter);
  bool ok = true;
  if (input_tty_.attached()) ok = input_tty_.SetSpeed(speed);
  if (output_tty_.attached()) ok = output_tty_.SetSpeed(speed) && ok;
  return ok;
}

void DescriptorLink::Release() {
  if (released_) return;
  released_ = true;
  output_tty_.Restore();
  input_tty_.Restore();
  RestoreStatusFlags(input_fd_, input_flags_);
  if (output_fd_ != input_fd_) RestoreStatusFlags(output_fd_, output_flags_);
}

bool DescriptorLink::Reacquire() {
  if (fcntl(input_fd_, F_GETFD) < 0 || fcntl(output_fd_, F_GETFD) < 0) return false;
  released_ = false;
  bool ok = true;
  if (input_tty_.attached()) ok = input_tty_.Apply();
  if (output_tty_.attached()) ok = output_tty_.Apply() && ok;
  return ok;
}

}  // namespace link_internal

std::unique_ptr<LinkDevice> OpenLinkDevice(std::string_view zeb_link, int port_index,
                                           std::string* error) {
  using namespace link_internal;
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (zeb_link.empty()) {
    if (port_index < 0) {
      *error = "no serial port for port " + std::to_string(port_index);
      return nullptr;
    }
    return OpenTtyLink("/dev/ttyS" + std::to_string(port_index), error);
  }
  if (zeb_link == "stdio") return OpenStdioLink(error);
  const bool is_fd = zeb_link.starts_with("fd:");
  const bool is_telnet = zeb_link.starts_with("telnet:");
  if (is_fd || is_telnet) {
    int fd = -1;
    if (!ParseDescriptor(zeb_link.substr(zeb_link.find(':') + 1), &fd)) {
      *error = "bad descriptor number in " + std::string(zeb_link);
      return nullptr;
    }
    return is_fd ? OpenFdLink(fd, error) : OpenTelnetLink(fd, error);
  }
  return OpenTtyLink(std::string(zeb_link), error);
}

}  // namespace zeb::platform

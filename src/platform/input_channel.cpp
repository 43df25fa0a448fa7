#include "platform/input_channel.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace zeb::platform {

InputChannel InputChannel::StandardInput() { return InputChannel(STDIN_FILENO); }

InputChannel::ReadResult InputChannel::ReadWaiting(std::span<uint8_t> buffer) const {
  if (fd_ < 0) return {Status::kEnd, 0};
  if (buffer.empty()) return {Status::kNothing, 0};
  pollfd polled{fd_, POLLIN, 0};
  int ready;
  while ((ready = poll(&polled, 1, 0)) < 0) {
    if (errno != EINTR) return {Status::kEnd, 0};
  }
  if (ready == 0) return {Status::kNothing, 0};
  if ((polled.revents & POLLNVAL) != 0) return {Status::kEnd, 0};
  // Readable, hung up or in error: the read says which. Once poll(2) has
  // reported it, the read returns what is there at once.
  for (;;) {
    const ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n > 0) return {Status::kData, static_cast<size_t>(n)};
    if (n == 0) return {Status::kEnd, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Status::kNothing, 0};
    return {Status::kEnd, 0};
  }
}

bool InputChannel::IsTerminal() const { return fd_ >= 0 && isatty(fd_) == 1; }

}  // namespace zeb::platform

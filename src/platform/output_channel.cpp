/*
 * Writes straight to a descriptor without buffering; the descriptor is borrowed and never closed
 * here.
 */
#include "platform/output_channel.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace zeb::platform {

OutputChannel OutputChannel::StandardOutput() { return OutputChannel(STDOUT_FILENO); }

OutputChannel OutputChannel::StandardError() { return OutputChannel(STDERR_FILENO); }

bool OutputChannel::Write(std::string_view bytes) const {
  size_t done = 0;
  // If 4 of 10 bytes are taken, the next round offers the other 6; empty input succeeds without a
  // system call.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor someone else left non-blocking: wait until it takes more.
      struct pollfd pfd = {fd_, POLLOUT, 0};
      if (::poll(&pfd, 1, -1) >= 0 || errno == EINTR) continue;
    }
    // Part of the bytes may already be out by now.
    return false;
  }
  return true;
}

bool OutputChannel::IsTerminal() const { return ::isatty(fd_) == 1; }

}  // namespace zeb::platform

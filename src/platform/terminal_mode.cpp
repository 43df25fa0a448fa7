/*
 * Switches a terminal's input to byte-by-byte reading and keeps the former settings, which
 * Restore() or the destructor puts back.
 */
#include "platform/terminal_mode.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

namespace zeb::platform {

RawMode::RawMode(int fd) : fd_(fd), saved_(std::make_unique<termios>()) {
  if (fd_ < 0 || !isatty(fd_) || tcgetattr(fd_, saved_.get()) != 0) return;
  termios raw = *saved_;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  active_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
}

RawMode::~RawMode() { Restore(); }

void RawMode::Restore() {
  if (!active_) return;
  // Cleared first, so a second call, such as the destructor's after Restore(), changes nothing.
  active_ = false;
  while (tcsetattr(fd_, TCSANOW, saved_.get()) != 0 && errno == EINTR) {
  }
}

}  // namespace zeb::platform

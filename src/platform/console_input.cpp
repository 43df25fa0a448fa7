/*
 * Serves one input descriptor as waiting bytes, single bytes or whole lines. ReadByte and ReadLine
 * share one buffer: they empty it, wait in WaitForInput, then refill it through FillBuffer and
 * ReadWaiting. ReadWaiting hands out that buffer's leftovers first, so the three calls can be
 * mixed without losing or reordering bytes. Once the end is met ended_ stays set, yet buffered
 * bytes are still delivered before it is reported. The descriptor is borrowed and is not closed
 * here.
 */
#include "platform/console_input.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <utility>

#include "platform/terminal_mode.h"

namespace zeb::platform {

ConsoleInput::ConsoleInput(int fd, Mode mode) : fd_(fd), ended_(fd < 0) {
  if (mode != Mode::kRawKeys) return;
  // Set up before the terminal turns raw, so there is no moment with a raw terminal and no watch.
  signals_ = std::make_unique<SignalWatch>();
  if (IsTerminal()) raw_mode_ = std::make_unique<RawMode>(fd_);
}

ConsoleInput ConsoleInput::StandardInput(Mode mode) { return ConsoleInput(STDIN_FILENO, mode); }

ConsoleInput::~ConsoleInput() { Restore(); }

ConsoleInput::ConsoleInput(ConsoleInput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      ended_(std::exchange(other.ended_, true)),
      raw_mode_(std::move(other.raw_mode_)),
      signals_(std::move(other.signals_)),
      buffer_(other.buffer_),
      next_(std::exchange(other.next_, 0)),
      count_(std::exchange(other.count_, 0)) {}

ConsoleInput& ConsoleInput::operator=(ConsoleInput&& other) noexcept {
  if (this != &other) {
    Restore();
    fd_ = std::exchange(other.fd_, -1);
    ended_ = std::exchange(other.ended_, true);
    raw_mode_ = std::move(other.raw_mode_);
    signals_ = std::move(other.signals_);
    buffer_ = other.buffer_;
    next_ = std::exchange(other.next_, 0);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

void ConsoleInput::Restore() {
  // raw_mode_ is kept, so the destructor calls this again after a caller's own Restore():
  // RawMode::Restore() has to bear repeated calls.
  if (raw_mode_) raw_mode_->Restore();
}

bool ConsoleInput::IsTerminal() const { return fd_ >= 0 && isatty(fd_) == 1; }

ConsoleInput::ReadResult ConsoleInput::ReadWaiting(std::span<uint8_t> buffer) {
  // Answered here because read(2) with size 0 returns 0, which would pass for the end of the input
  // below.
  if (buffer.empty()) return {ended_ ? Status::kEnd : Status::kNothing, 0};
  if (next_ < count_) {
    // Bytes a line or byte read took in already come first.
    size_t n = 0;
    while (n < buffer.size() && next_ < count_) buffer[n++] = buffer_[next_++];
    return {Status::kData, n};
  }
  if (ended_) return {Status::kEnd, 0};
  pollfd polled{fd_, POLLIN, 0};
  int ready;
  while ((ready = poll(&polled, 1, 0)) < 0) {
    if (errno != EINTR) {
      ended_ = true;
      return {Status::kEnd, 0};
    }
  }
  if (ready == 0) return {Status::kNothing, 0};
  if ((polled.revents & POLLNVAL) != 0) {
    ended_ = true;
    return {Status::kEnd, 0};
  }
  // Readable, hung up or in error: the read says which. Once poll(2) has
  // reported it, the read returns what is there at once.
  for (;;) {
    const ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n > 0) return {Status::kData, static_cast<size_t>(n)};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {Status::kNothing, 0};
    ended_ = true;
    return {Status::kEnd, 0};
  }
}

// True means look again, not that bytes are there: a signal may have set ended_, so callers test
// it before they refill.
bool ConsoleInput::WaitForInput(int64_t deadline_monotonic_ns) {
  const int fds[2] = {fd_, signals_ ? signals_->descriptor() : -1};
  const int ready = WaitReadable(fds, deadline_monotonic_ns);
  if (ready < 0) {
    // Without a deadline only a failing poll(2) gets here: no more input.
    if (deadline_monotonic_ns != kNoDeadline) return false;
    ended_ = true;
  }
  if (signals_ && signals_->Raised()) ended_ = true;
  return true;
}

bool ConsoleInput::FillBuffer() {
  // Called only with the buffer used up (next_ == count_), so ReadWaiting goes to the descriptor
  // instead of copying buffer_ onto itself.
  const ReadResult result = ReadWaiting(buffer_);
  if (result.status != Status::kData) return false;
  next_ = 0;
  count_ = result.count;
  return true;
}

int ConsoleInput::ReadByte(int64_t deadline_monotonic_ns) {
  for (;;) {
    if (next_ < count_) return buffer_[next_++];
    if (ended_) return kEnd;
    if (!WaitForInput(deadline_monotonic_ns)) return kTimedOut;
    if (!ended_) FillBuffer();
  }
}

std::optional<std::string> ConsoleInput::ReadLine(size_t max_chars) {
  std::string line;
  bool any = false;
  for (;;) {
    while (next_ < count_) {
      const char c = static_cast<char>(buffer_[next_++]);
      any = true;
      if (c == '\n') {
        // With max_chars 3, "ab" CR is within the limit and the CR is popped; "abc" CR holds 4 and
        // the cut below drops it. In "ab" CR "X" the CR is the answer's third character and stays.
        if (!line.empty() && line.back() == '\r' && line.size() <= max_chars) line.pop_back();
        if (line.size() > max_chars) line.resize(max_chars);
        return line;
      }
      // One character past the limit is kept, so a CR before the line end
      // can still be told from a character of the answer.
      if (line.size() <= max_chars) line.push_back(c);
    }
    if (ended_) break;
    if (WaitForInput(kNoDeadline) && !ended_) FillBuffer();
  }
  if (!any) return std::nullopt;
  if (line.size() > max_chars) line.resize(max_chars);
  return line;
}

}  // namespace zeb::platform

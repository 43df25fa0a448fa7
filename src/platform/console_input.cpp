/*
 * Turns a descriptor into single bytes: ReadByte serves its buffer first, then waits on the input
 * and the signal watch together, and refills. Once ended_ is set it stays set, so later calls
 * return kEnd without waiting.
 */
#include "platform/console_input.h"

#include "platform/terminal_mode.h"

namespace zeb::platform {

ConsoleInput::ConsoleInput(InputChannel in)
    : in_(in), terminal_(in.IsTerminal()), signals_(std::make_unique<SignalWatch>()) {
  if (in_.descriptor() < 0) ended_ = true;
  if (terminal_) raw_mode_ = std::make_unique<RawMode>(in_.descriptor());
}

// Works without a move constructor because the returned object is built in place.
ConsoleInput ConsoleInput::StandardInput() { return ConsoleInput(InputChannel::StandardInput()); }

ConsoleInput::~ConsoleInput() { Restore(); }

void ConsoleInput::Restore() {
  if (raw_mode_) raw_mode_->Restore();
}

int ConsoleInput::ReadByte(int64_t deadline_monotonic_ns) {
  for (;;) {
    if (next_ < count_) return buffer_[next_++];
    if (ended_) return kEnd;
    const int fds[2] = {in_.descriptor(), signals_ ? signals_->descriptor() : -1};
    const int ready = WaitReadable(fds, deadline_monotonic_ns);
    if (ready < 0) {
      // Without a deadline only a failing poll(2) gets here: no more input.
      if (deadline_monotonic_ns != kNoDeadline) return kTimedOut;
      ended_ = true;
      continue;
    }
    // Checked before the input, so a signal wins over bytes that arrive with it.
    if (signals_ && signals_->Raised()) {
      ended_ = true;
      continue;
    }
    const InputChannel::ReadResult result = in_.ReadWaiting(buffer_);
    switch (result.status) {
      case InputChannel::Status::kData:
        next_ = 0;
        count_ = result.count;
        break;
      case InputChannel::Status::kEnd:
        ended_ = true;
        break;
      // Waits again; the deadline is absolute, so it does not grow.
      case InputChannel::Status::kNothing:
        break;
    }
  }
}

}  // namespace zeb::platform

/*
 * Turns bytes from the local console into plain keys. ReadMore collects raw bytes without
 * blocking, Decode moves them to the key queue and drops the escape sequences of function and
 * cursor keys, and KeyWaiting and ReadKey serve the queue. Raw mode starts at the first use of a
 * terminal and ends with Restore or the destructor. Input that is no terminal passes through
 * undecoded.
 */
#include "door/run/local_keyboard.h"

#include <array>
#include <utility>

#include "platform/terminal_mode.h"
#include "platform/wait.h"

namespace zeb {

namespace {

constexpr unsigned char kEsc = 0x1B;
// How long the rest of an escape sequence may take to arrive.
constexpr int64_t kSequenceWaitNs = 50'000'000;

}  // namespace

LocalKeyboard::LocalKeyboard() : LocalKeyboard(platform::ConsoleInput::StandardInput()) {}

LocalKeyboard::LocalKeyboard(platform::ConsoleInput in)
    : in_(std::move(in)), present_(in_.descriptor() >= 0), terminal_(in_.IsTerminal()) {}

LocalKeyboard LocalKeyboard::None() { return LocalKeyboard(platform::ConsoleInput(-1)); }

LocalKeyboard::~LocalKeyboard() { Restore(); }

LocalKeyboard::LocalKeyboard(LocalKeyboard&& other) noexcept
    : in_(std::move(other.in_)),
      present_(std::exchange(other.present_, false)),
      terminal_(other.terminal_),
      ended_(other.ended_),
      raw_mode_(std::move(other.raw_mode_)),
      raw_(std::move(other.raw_)),
      keys_(std::move(other.keys_)) {}

LocalKeyboard& LocalKeyboard::operator=(LocalKeyboard&& other) noexcept {
  if (this != &other) {
    // Ends this object's raw mode while in_ is still the console it was started on.
    Restore();
    in_ = std::move(other.in_);
    present_ = std::exchange(other.present_, false);
    terminal_ = other.terminal_;
    ended_ = other.ended_;
    raw_mode_ = std::move(other.raw_mode_);
    raw_ = std::move(other.raw_);
    keys_ = std::move(other.keys_);
  }
  return *this;
}

void LocalKeyboard::Activate() {
  // Safe to repeat while raw mode is on. After Restore the next KeyWaiting, descriptor or Purge
  // switches it on again.
  if (!present_ || !terminal_ || raw_mode_) return;
  raw_mode_ = std::make_unique<platform::RawMode>(in_.descriptor());
}

void LocalKeyboard::Restore() { raw_mode_.reset(); }

bool LocalKeyboard::ReadMore() {
  if (!present_ || ended_) return false;
  std::array<uint8_t, 256> buffer;
  const platform::ConsoleInput::ReadResult result = in_.ReadWaiting(buffer);
  switch (result.status) {
    case platform::ConsoleInput::Status::kData:
      raw_.append(reinterpret_cast<const char*>(buffer.data()), result.count);
      return true;
    case platform::ConsoleInput::Status::kNothing:
      return false;
    case platform::ConsoleInput::Status::kEnd:
      // End of input is remembered, so later calls return false without reading.
      ended_ = true;
      return false;
  }
  return false;
}

bool LocalKeyboard::WaitForMore() {
  // Set once before the loop, so repeated wake-ups share the same 50 ms.
  const int64_t deadline = platform::MonotonicNow() + kSequenceWaitNs;
  const int fd = in_.descriptor();
  while (!ended_) {
    if (platform::WaitReadable({&fd, 1}, deadline) < 0) return false;
    if (ReadMore()) return true;
  }
  return false;
}

void LocalKeyboard::Decode() {
  size_t i = 0;
  while (i < raw_.size()) {
    const auto byte = static_cast<unsigned char>(raw_[i]);
    if (!terminal_ || byte != kEsc) {
      keys_ += raw_[i++];
      continue;
    }
    // ESC: the Escape key, unless "[" or "O" follows.
    if (i + 1 == raw_.size() && !WaitForMore()) {
      keys_ += raw_[i++];
      continue;
    }
    // ESC then "x" gives two keys, 27 and "x": the index moves past ESC alone and the next turn
    // takes the "x".
    if (i + 1 == raw_.size() || (raw_[i + 1] != '[' && raw_[i + 1] != 'O')) {
      keys_ += raw_[i++];
      continue;
    }
    const bool linux_console_key = raw_[i + 1] == '[';
    size_t j = i + 2;
    bool first = true;
    // For ESC [ 1 5 ~ the loop steps over "1" and "5", ends at "~" and adds no key.
    for (;;) {
      if (j == raw_.size() && !WaitForMore()) {
        // Unfinished: the sequence is dropped.
        j = raw_.size();
        break;
      }
      const auto c = static_cast<unsigned char>(raw_[j]);
      if (first && linux_console_key && c == '[') {
        // ESC [ [ A: its letter is the final byte.
        first = false;
        ++j;
        continue;
      }
      first = false;
      // Parameter and intermediate bytes, such as digits and ";", belong to the sequence.
      if (c >= 0x20 && c <= 0x3F) {
        ++j;
        continue;
      }
      // A final byte ends the sequence; anything else breaks it off and is
      // a key of its own.
      if (c >= 0x40 && c <= 0x7E) ++j;
      break;
    }
    i = j;
  }
  raw_.clear();
}

bool LocalKeyboard::KeyWaiting() {
  Activate();
  // Reads once the queue is empty. A cursor key alone leaves it empty after decoding, so the
  // answer is still false.
  if (keys_.empty() && ReadMore()) Decode();
  return !keys_.empty();
}

int LocalKeyboard::ReadKey() {
  if (!KeyWaiting()) return -1;
  // Unsigned, so that bytes from 0x80 up stay positive and -1 can mean no key.
  const auto key = static_cast<unsigned char>(keys_.front());
  keys_.erase(0, 1);
  return key;
}

int LocalKeyboard::descriptor() {
  Activate();
  // After end of input the descriptor would stay readable and turn a blocking wait into a busy
  // loop; -1 takes it out of the wait.
  return present_ && !ended_ ? in_.descriptor() : -1;
}

void LocalKeyboard::Purge() {
  Activate();
  keys_.clear();
  // Drains what has already arrived without decoding it, until nothing is waiting or the input
  // ends.
  while (ReadMore()) {
  }
  raw_.clear();
}

}  // namespace zeb

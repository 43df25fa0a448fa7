/*
 * Turns a raw byte stream into keys and lines, and sends text out. NextByte is the filter in the
 * middle: it draws bytes through RawByte, drops the key sequences of a terminal and the LF of a CR
 * LF, and latches the end of the input. ReadKey and ReadLine both read through it, so they can be
 * mixed freely and share the put-back byte and the CR state.
 */
#include "zebuedit/console.h"

#include <cstdarg>

#include "platform/wait.h"
#include "shared/text.h"

namespace zeb {

namespace {

constexpr int kEscape = 0x1B;
constexpr int kCtrlC = 0x03;
constexpr int kBackspace = 0x08;
constexpr int kDelete = 0x7F;
// A terminal sends a key's sequence in one piece; its rest arrives within
// this time or not at all.
constexpr int64_t kSequenceWaitNs = 50'000'000;

}  // namespace

Console::Console(platform::ConsoleInput& input, platform::OutputChannel output)
    : input_(input), output_(output), terminal_(input.IsTerminal()) {}

void Console::Print(std::string_view text) { output_.Write(text); }

void Console::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  Print(text);
}

int Console::RawByte(int64_t deadline_monotonic_ns) {
  // The slot holds one byte and is emptied before returning, so a byte put back is read once more
  // and not again.
  if (put_back_ >= 0) {
    const int byte = put_back_;
    put_back_ = -1;
    return byte;
  }
  return input_.ReadByte(deadline_monotonic_ns);
}

int Console::NextByte() {
  // The end is sticky: after Ctrl-C later reads return here without touching the input.
  if (ended_) return -1;
  for (;;) {
    int byte = RawByte(platform::kNoDeadline);
    if (after_cr_) {
      // Cleared whatever the byte is, so just an LF directly after the CR is skipped; CR LF LF
      // still gives an empty second line.
      after_cr_ = false;
      if (byte == '\n') continue;
    }
    if (byte < 0 || (terminal_ && byte == kCtrlC)) {
      ended_ = true;
      return -1;
    }
    if (!terminal_ || byte != kEscape) return byte;
    // ESC [ or ESC O starts a key's sequence, which ends with a byte from
    // 0x40 to 0x7E; the Linux console's F1 to F5 (ESC [ [ A) have one more.
    const int64_t deadline = platform::MonotonicNow() + kSequenceWaitNs;
    const int second = RawByte(deadline);
    // Esc pressed alone comes through here, once the wait runs out; a byte that came in time is
    // kept for the next read.
    if (second != '[' && second != 'O') {
      if (second >= 0) put_back_ = second;
      return kEscape;
    }
    int next = RawByte(deadline);
    if (second == '[' && next == '[') next = RawByte(deadline);
    while (next >= 0x20 && next < 0x40) next = RawByte(deadline);
    if (next == platform::ConsoleInput::kEnd) {
      ended_ = true;
      return -1;
    }
    // A byte that cannot end a sequence, such as a control character, belongs to the next key. ESC
    // [ 1 ; 5 C ends at C (0x43) and leaves nothing over.
    if (next >= 0 && (next < 0x40 || next > 0x7E)) put_back_ = next;
  }
}

std::optional<char> Console::ReadKey() {
  const int byte = NextByte();
  if (byte < 0) return std::nullopt;
  if (byte == '\r') after_cr_ = !terminal_;
  return static_cast<char>(byte);
}

std::string Console::ReadLine() {
  std::string line;
  for (;;) {
    const int byte = NextByte();
    if (byte < 0) return line;
    if (byte == '\r' || byte == '\n') {
      after_cr_ = byte == '\r' && !terminal_;
      if (terminal_) Print("\n");
      return line;
    }
    if (!terminal_) {
      // An overlong line is still read up to its end, so its tail is not taken for the next line.
      if (line.size() < kMaxLineLength) line.push_back(static_cast<char>(byte));
      continue;
    }
    if (byte == kBackspace || byte == kDelete) {
      if (!line.empty()) {
        line.pop_back();
        Print("\b \b");
      }
    } else if (byte >= 0x20 && line.size() < kMaxLineLength) {
      line.push_back(static_cast<char>(byte));
      Print(std::string_view(&line.back(), 1));
    }
  }
}

}  // namespace zeb

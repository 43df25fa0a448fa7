// The sysop's console for ZEBUEDIT: text out, single keys and lines in.
//
// Keys are read without echo; the program shows the keys it accepts itself.
// Lines are echoed on a terminal as they are typed (Backspace rubs out the
// last character, Enter ends the line and moves to the next); from a pipe or
// file nothing is echoed and a line ends at LF, CR or CR LF. On a terminal
// the escape sequences of cursor and function keys are swallowed whole and
// Ctrl-C ends the input. When the input has ended a key read gives nothing
// and a line read gives what was typed so far.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/console_input.h"
#include "platform/output_channel.h"

namespace zeb {

class Console {
 public:
  // The longest line kept; further characters of a line are dropped.
  static constexpr size_t kMaxLineLength = 128;

  Console(platform::ConsoleInput& input, platform::OutputChannel output);

  void Print(std::string_view text);
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The next key, or nothing when the input has ended.
  std::optional<char> ReadKey();
  // One line without its line end.
  std::string ReadLine();
  // Whether the input has ended: no more keys will come.
  bool ended() const { return ended_; }

 private:
  // The next byte with the terminal's escape sequences removed, or -1 at
  // the end of the input.
  int NextByte();
  // A raw byte, one put back first; ConsoleInput's codes otherwise.
  int RawByte(int64_t deadline_monotonic_ns);

  platform::ConsoleInput& input_;
  platform::OutputChannel output_;
  bool terminal_;
  bool ended_ = false;
  int put_back_ = -1;
  // A line ended at CR: an LF right after it belongs to the same line end.
  bool after_cr_ = false;
};

}  // namespace zeb

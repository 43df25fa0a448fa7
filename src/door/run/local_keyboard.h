// The sysop's keyboard: standard input.
//
// On a terminal the keyboard is raw and unechoed from its first use until
// Restore() (or destruction); a use after Restore() makes it raw again, so
// the terminal can be handed to a program the door runs and taken back.
// Function and cursor keys produce nothing: a terminal sends them as escape
// sequences, and an ESC followed by "[" or "O" starts one, which is swallowed
// through its final byte (0x40 to 0x7E, after any bytes 0x20 to 0x3F; the
// Linux console's F1 to F5, ESC [ [ A to E, have one byte more). Bytes
// of a sequence that are not there yet are waited for briefly (terminals
// send a sequence in one piece); a sequence that stays unfinished is dropped.
// Any other ESC is the Escape key, 27.
// When standard input is no terminal, its bytes are the keys as they are,
// and its end means no more keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/console_input.h"

namespace zeb {

namespace platform {
class RawMode;
}

class LocalKeyboard {
 public:
  // Standard input. Nothing is done to it before its first use.
  LocalKeyboard();
  explicit LocalKeyboard(platform::ConsoleInput in);
  // No local keyboard at all (the caller is on standard input).
  static LocalKeyboard None();

  ~LocalKeyboard();
  LocalKeyboard(LocalKeyboard&& other) noexcept;
  // Restores the terminal of the keyboard replaced.
  LocalKeyboard& operator=(LocalKeyboard&& other) noexcept;
  LocalKeyboard(const LocalKeyboard&) = delete;
  LocalKeyboard& operator=(const LocalKeyboard&) = delete;

  // Whether a key is waiting; reads what has been typed.
  bool KeyWaiting();
  // The next key, 0 to 255, or -1 when none is waiting.
  int ReadKey();
  // The descriptor to wait on for keys, or -1 when there is no keyboard or
  // its input has ended. Keys already read may wait without the descriptor
  // being readable: ask KeyWaiting() before waiting on it.
  int descriptor();
  // Throws away the keys typed ahead.
  void Purge();
  // Puts the terminal's settings back.
  void Restore();
  // Takes the keyboard over (raw and unechoed on a terminal) before the
  // first key is asked for, so nothing typed early is cooked by the terminal.
  void Activate();

 private:
  // Reads what is waiting into raw_; false when nothing was.
  bool ReadMore();
  // Waits a short time for more bytes of an escape sequence.
  bool WaitForMore();
  // Turns raw_ into keys_.
  void Decode();

  platform::ConsoleInput in_{-1};
  bool present_ = false;
  bool terminal_ = false;
  bool ended_ = false;
  std::unique_ptr<platform::RawMode> raw_mode_;
  std::string raw_;   // bytes read and not decoded yet
  std::string keys_;  // decoded keys, oldest first
};

}  // namespace zeb

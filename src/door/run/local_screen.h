// The sysop's screen: standard output.
//
// Four kinds, chosen when the screen is made:
// - a status terminal (a terminal of at least 25 rows): rows 1 to 24 are a
//   scroll region for the text and row 25 holds the status line. At its
//   first output the screen is scrolled clear (what was on it goes to the
//   terminal's scrollback) and the region is set. The screen follows the
//   cursor row from the bytes it writes; before text is written while the
//   cursor stands on the status row (a text file moved it there), the text
//   area scrolls up one line and the cursor moves into it, and a scroll
//   region that a text reset is set again before the next text.
// - a plain terminal (one too small for the status row, or of unknown size):
//   the text only.
// - a transcript (standard output is no terminal): the bytes as they are.
// - none (the caller is on standard input and output): nothing is written.
// On a terminal whose locale is UTF-8, code page 437 bytes 0x80 to 0xFF are
// shown as their UTF-8 characters; everything else goes out as it is.
#pragma once

#include <string>
#include <string_view>

#include "platform/output_channel.h"

namespace zeb {

class LocalScreen {
 public:
  enum class Kind { kNone, kTranscript, kPlainTerminal, kStatusTerminal };

  // The kind from the channel and the locale of the environment.
  explicit LocalScreen(platform::OutputChannel out);
  // The same, with the character set given instead of taken from the locale.
  LocalScreen(platform::OutputChannel out, bool utf8);
  // No local screen at all.
  static LocalScreen None();

  // Restores the terminal.
  ~LocalScreen();
  LocalScreen(LocalScreen&& other) noexcept;
  // Restores the terminal of the screen replaced.
  LocalScreen& operator=(LocalScreen&& other) noexcept;
  LocalScreen(const LocalScreen&) = delete;
  LocalScreen& operator=(const LocalScreen&) = delete;

  Kind kind() const { return kind_; }

  // Writes text as it is (messages for the local screen only).
  void Write(std::string_view text);
  // Displays text the caller sees too, keeping the status row free.
  void Display(std::string_view text);
  // Shows `line` on the status row and puts the cursor back; re-asserts the
  // scroll region. Only a status terminal shows it.
  void ShowStatusLine(std::string_view line);
  // Held output: every piece is kept and written in large pieces by Flush
  // (and once 16 KiB have gathered) instead of at once; off by default. The
  // bytes and their order are the same either way.
  void SetHeld(bool held);
  // Writes what is held.
  void Flush();

  // Gives the whole terminal back: the scroll region is reset, the status row
  // cleared, the cursor left where the text stands, the colours reset. Later
  // output is plain text. Called on the way out and by the destructor.
  void Restore();

 private:
  static constexpr int kStatusRow = 25;
  static constexpr int kLastTextRow = 24;

  struct Cursor {
    int row = 1;     // 1 to rows_
    int column = 0;  // 0 to columns_ (columns_ means a wrap is pending)
  };
  enum class Parse { kGround, kEscape, kEscapeOneMore, kCsi, kString, kStringEscape };

  LocalScreen() = default;
  void TakeFrom(LocalScreen& other);

  void Emit(std::string_view text);
  void Start(std::string& out);
  void KeepStatusRowFree(std::string& out);
  void Track(unsigned char byte);
  void TrackCsi(char final_byte);
  void LineDown();
  void AppendShown(std::string& out, unsigned char byte) const;
  // Writes `bytes` now, or holds them.
  void Send(std::string_view bytes);

  platform::OutputChannel out_{-1};
  Kind kind_ = Kind::kNone;
  bool utf8_ = false;
  int rows_ = 0;
  int columns_ = 80;

  // Status terminal only.
  bool started_ = false;
  bool region_set_ = false;  // rows 1 to 24 are the terminal's scroll region
  Cursor cursor_;
  Cursor saved_cursor_;       // ESC 7 / ESC 8
  Cursor ansi_saved_cursor_;  // CSI s / CSI u
  Parse parse_ = Parse::kGround;
  std::string csi_;
  bool held_ = false;
  std::string pending_;  // held bytes not yet written  // parameter and intermediate bytes of the
                         // CSI sequence being read
};

}  // namespace zeb

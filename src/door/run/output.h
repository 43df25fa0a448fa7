// Formatted output with text macros, to the caller and the local screen.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace zeb {

struct Door;

inline constexpr size_t kPrintLimit = 511;

// Formats as printf, expands the macros, sends the text to the caller and
// shows it on the local screen. Texts are cut to 511 characters.
void Print(Door& door, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One character to the caller and the local screen (echoes, line ends).
void PutChar(Door& door, char c);
// Carriage return and line feed through PutChar.
void NewLine(Door& door);

// A text of at most kPrintLimit characters, held in place.
struct PrintText {
  char data[kPrintLimit];
  size_t size = 0;
  std::string_view view() const { return std::string_view(data, size); }
};

// printf formatting and macro expansion of a text into `text`: the
// formatted text is cut to 511 characters, its macros expanded, and the
// result cut to 511 characters again.
void FormatExpanded(Door& door, PrintText& text, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Expands the text macros in place.
void ExpandMacros(Door& door, std::string& text);

// The current date or time in the form of `mode` (1-5 as FormatDateTime);
// mode 6 gives the six stamp bytes as characters. Any other mode: empty.
std::string FormatNow(Door& door, int mode);

// Colour string 0 from the signed colour byte of the caller's users record:
// the plain reset when the byte names none of the colours.
std::string BaseColourString(int8_t colour_byte);

// Output to the caller held back and written in a few large pieces rather
// than text by text and byte by byte: when the door waits (for a key, for
// the output to drain, in a pause), before a program runs, when the link is
// handed back, at the end, and while the door works at least every
// kHeldOutputNanos. The local screen holds its own bytes the same way. The
// caller and the screen get the same bytes in the same order as without it.
inline constexpr int64_t kHeldOutputNanos = 100'000'000;
inline constexpr size_t kMostHeldOutput = 16384;

struct HeldOutput {
  bool on = false;
  std::string link;        // for the caller, not yet written
  bool holding = false;    // bytes are held (for the caller or the screen)
  int64_t held_since = 0;  // monotonic time of the oldest of them
};

// Turns held output on for the caller and the local screen.
void HoldOutput(Door& door);
// Writes what is held for the caller and the local screen.
void FlushOutput(Door& door);
// Bytes for the caller alone (the local screen does not show them).
void SendToCaller(Door& door, std::string_view bytes);

// The progress spinner of long operations: calls since its last move and
// the next position of its cycle, kept for the whole run.
struct Spinner {
  uint8_t count = 0;
  uint8_t position = 0;
};

// Moves the progress spinner (door.spinner) one step on every (count + 1)-th
// call.
void AdvanceSpinner(Door& door, uint8_t count);

}  // namespace zeb

// Formatted output with text macros, to the caller and the local screen.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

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

// printf formatting and macro expansion of a text, cut to 511 characters.
std::string FormatExpanded(Door& door, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

// Expands the text macros in place.
void ExpandMacros(Door& door, std::string& text);

// The current date or time in the form of `mode` (1-5 as FormatDateTime);
// mode 6 gives the six stamp bytes as characters. Any other mode: empty.
std::string FormatNow(Door& door, int mode);

// Colour string 0 from the signed colour byte of the caller's users record:
// the plain reset when the byte names none of the colours.
std::string BaseColourString(int8_t colour_byte);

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

// Text helpers shared by the door and its companion programs. Texts are byte
// strings in the PC character set; case changes touch ASCII letters only, as
// DOS does.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zeb {

// printf into a std::string, any length.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

std::string UpperCase(std::string_view text);
char UpperChar(char c);

// Removes leading blanks, then trailing blanks and line feeds. Tabs and
// carriage returns stay.
void TrimBlanks(std::string& text);
// The same cut of a view.
std::string_view TrimmedBlanks(std::string_view text);

// Replaces every occurrence of `pattern` (case-sensitive), searching again
// from the beginning after each replacement. A replacement that contains the
// pattern is applied in one left-to-right pass instead, so it cannot loop.
void ReplaceAll(std::string_view pattern, std::string_view replacement, std::string& text);

// The part of a path after the later of its last backslash and last colon.
std::string FileNamePart(std::string_view path);

// First letter and every letter after a blank upper case, the others lower.
void CapitalizeWords(std::string& text);

// A decimal number as C's atol reads it: leading blanks and tabs skipped, one
// sign, digits up to the first non-digit, 0 without digits. Saturates instead
// of overflowing.
int64_t ReadDecimal(std::string_view text);

// A file's bytes as a DOS program reads them in text mode: the text ends at
// the first Ctrl-Z (0x1A), each CR LF is one line feed, every other byte (a
// lone CR included) stays.
std::string DosText(std::string_view bytes);

// The lines of a text as fgets reads them: each through its line feed, or
// `max_chars` characters of it (the rest of a longer line comes as the next
// line); the last line may lack its line feed.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : rest_(text) {}
  // The next line into `line`; false at the end of the text.
  bool Next(std::string& line, size_t max_chars);

 private:
  std::string_view rest_;
};

// ReadDecimal cut to 16 bits the way a DOS int holds it (wraps modulo 65536).
int16_t ReadInt16(std::string_view text);

// Upper-cases the ASCII letters among the first `count` bytes, in place.
// Every byte is written, changed or not: a loop without a branch, which the
// compiler turns into vector instructions (inline, so a constant count
// needs no loop at all).
inline void UpcaseField(size_t count, uint8_t* field) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = field[i];
    field[i] = static_cast<uint8_t>(b - (static_cast<uint8_t>(b - 'a') < 26 ? 'a' - 'A' : 0));
  }
}

}  // namespace zeb

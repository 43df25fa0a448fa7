// UTF-8 text brought down to code page 437, the BBS's character set: a
// character that code page 437 holds takes its byte there (é is 0x82), any
// other its nearest ASCII form (€ is "EUR", “ is ", Ł is "L") or "?". The
// byte 0xE3 is the line end of a QWK text, so π, its character, is
// written "pi".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zeb {

// True when the text is valid UTF-8 (no overlong forms, no surrogates,
// nothing beyond U+10FFFF) and holds at least one character beyond ASCII.
// With `qwk_lines` the byte 0xE3 counts as a line end, not as UTF-8.
bool IsUtf8WithNonAscii(std::string_view text, bool qwk_lines);

struct Cp437Text {
  std::string text;
  size_t replaced = 0;  // characters code page 437 does not hold
};
// Converts the UTF-8 characters of the text; a byte that starts no valid
// sequence is kept as it is (it is taken for code page 437 already). With
// `qwk_lines` the byte 0xE3 is kept as the line end. A byte-order mark is
// dropped without being counted.
Cp437Text Utf8ToCp437(std::string_view text, bool qwk_lines);

// The code page 437 byte of a Unicode character from U+0080 up, or 0 when
// code page 437 does not hold it.
unsigned char Cp437ByteOf(char32_t c);

}  // namespace zeb

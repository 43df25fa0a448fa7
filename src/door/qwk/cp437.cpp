#include "door/qwk/cp437.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace zeb {

namespace {

constexpr uint8_t kQwkLineEndByte = 0xE3;
constexpr char32_t kPi = 0x03C0;

// The Unicode characters of code page 437's bytes 0x80 to 0xFF.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The base letters of U+0100 to U+017F (Latin Extended-A).
constexpr std::string_view kLatinExtendedA =
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "IiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "OoOoRrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";

struct Nearest {
  char32_t c;
  std::string_view ascii;
};
// Nearest ASCII forms of characters code page 437 lacks, beyond the letters
// of Latin Extended-A.
constexpr Nearest kNearest[] = {
    {0x00A6, "|"},   {0x00A7, "S"},  {0x00A8, "\""},  {0x00A9, "(C)"}, {0x00AD, "-"},
    {0x00AE, "(R)"}, {0x00AF, "-"},  {0x00B3, "3"},   {0x00B4, "'"},   {0x00B6, "P"},
    {0x00B8, ","},   {0x00B9, "1"},  {0x00BE, "3/4"}, {0x00C0, "A"},   {0x00C1, "A"},
    {0x00C2, "A"},   {0x00C3, "A"},  {0x00C8, "E"},   {0x00CA, "E"},   {0x00CB, "E"},
    {0x00CC, "I"},   {0x00CD, "I"},  {0x00CE, "I"},   {0x00CF, "I"},   {0x00D0, "D"},
    {0x00D2, "O"},   {0x00D3, "O"},  {0x00D4, "O"},   {0x00D5, "O"},   {0x00D7, "x"},
    {0x00D8, "O"},   {0x00D9, "U"},  {0x00DA, "U"},   {0x00DB, "U"},   {0x00DD, "Y"},
    {0x00DE, "TH"},  {0x00E3, "a"},  {0x00F0, "d"},   {0x00F5, "o"},   {0x00F8, "o"},
    {0x00FD, "y"},   {0x00FE, "th"}, {0x0132, "IJ"},  {0x0133, "ij"},  {0x0152, "OE"},
    {0x0153, "oe"},  {0x02C6, "^"},  {0x02DC, "~"},   {0x03C0, "pi"},  {0x2002, " "},
    {0x2003, " "},   {0x2009, " "},  {0x200A, " "},   {0x200B, ""},    {0x2010, "-"},
    {0x2011, "-"},   {0x2012, "-"},  {0x2013, "-"},   {0x2014, "-"},   {0x2015, "-"},
    {0x2018, "'"},   {0x2019, "'"},  {0x201A, "'"},   {0x201B, "'"},   {0x201C, "\""},
    {0x201D, "\""},  {0x201E, "\""}, {0x201F, "\""},  {0x2020, "+"},   {0x2022, "*"},
    {0x2026, "..."}, {0x202F, " "},  {0x2030, "%o"},  {0x2032, "'"},   {0x2033, "\""},
    {0x2039, "<"},   {0x203A, ">"},  {0x2044, "/"},   {0x20AC, "EUR"}, {0x2122, "(TM)"},
    {0x2190, "<-"},  {0x2192, "->"}, {0x2212, "-"},   {0x2260, "!="},
};

// Decodes one UTF-8 character at `at`; its length in `length`. Nothing
// when the bytes there start no valid sequence.
std::optional<char32_t> DecodeOne(std::string_view text, size_t at, size_t& length) {
  const uint8_t lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  char32_t c = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, lowest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t b = static_cast<uint8_t>(text[at + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

}  // namespace

unsigned char Cp437ByteOf(char32_t c) {
  for (size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == c) return static_cast<unsigned char>(0x80 + i);
  }
  return 0;
}

namespace {

// Where the first byte beyond ASCII (line ends apart, with `qwk_lines`)
// stands, or a little before it: the start of the eight bytes that hold it.
// The size of the text when there is none.
size_t BeyondAsciiFrom(std::string_view text, bool qwk_lines) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t line_ends = 0x0101010101010101ULL * kQwkLineEndByte;
  size_t at = 0;
  for (; at + sizeof(uint64_t) <= text.size(); at += sizeof(uint64_t)) {
    uint64_t eight = 0;
    std::memcpy(&eight, text.data() + at, sizeof eight);
    uint64_t high = eight & kHigh;
    if (high != 0 && qwk_lines) {
      // The high bits of the bytes that are not line ends.
      const uint64_t other = eight ^ line_ends;
      high &= (((other & kLow) + kLow) | other) & kHigh;
    }
    if (high != 0) return at;
  }
  for (size_t i = at; i < text.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x80 && !(qwk_lines && byte == kQwkLineEndByte)) return at;
  }
  return text.size();
}

}  // namespace

bool IsUtf8WithNonAscii(std::string_view text, bool qwk_lines) {
  bool beyond_ascii = false;
  // Most texts are ASCII: one pass over them. Before the first byte beyond
  // ASCII each byte is a character of its own, so the walk below starts
  // there.
  for (size_t at = BeyondAsciiFrom(text, qwk_lines); at < text.size();) {
    // Eight ASCII bytes at a time: none of them starts a sequence.
    uint64_t eight = 0;
    if (at + sizeof eight <= text.size()) {
      std::memcpy(&eight, text.data() + at, sizeof eight);
      if ((eight & 0x8080808080808080ULL) == 0) {
        at += sizeof eight;
        continue;
      }
    }
    if (qwk_lines && static_cast<uint8_t>(text[at]) == kQwkLineEndByte) {
      ++at;
      continue;
    }
    size_t length = 1;
    const std::optional<char32_t> c = DecodeOne(text, at, length);
    if (!c) return false;
    if (*c >= 0x80) beyond_ascii = true;
    at += length;
  }
  return beyond_ascii;
}

Cp437Text Utf8ToCp437(std::string_view text, bool qwk_lines) {
  Cp437Text out;
  out.text.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const uint8_t byte = static_cast<uint8_t>(text[at]);
    size_t length = 1;
    const std::optional<char32_t> c =
        qwk_lines && byte == kQwkLineEndByte ? std::nullopt : DecodeOne(text, at, length);
    if (!c || *c < 0x80) {
      out.text += static_cast<char>(byte);
      at += c ? length : 1;
      continue;
    }
    at += length;
    if (*c == 0xFEFF) continue;
    if (const unsigned char cp = Cp437ByteOf(*c); cp != 0 && *c != kPi) {
      out.text += static_cast<char>(cp);
      continue;
    }
    ++out.replaced;
    if (*c >= 0x0100 && *c <= 0x017F && *c != 0x0132 && *c != 0x0133 && *c != 0x0152 &&
        *c != 0x0153) {
      out.text += kLatinExtendedA[*c - 0x0100];
      continue;
    }
    std::string_view ascii = "?";
    for (const Nearest& n : kNearest) {
      if (n.c == *c) ascii = n.ascii;
    }
    out.text += ascii;
  }
  return out;
}

}  // namespace zeb

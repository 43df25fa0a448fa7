#include "shared/text.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

namespace zeb {

std::string FormatV(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    // The buffer holds length + 1 bytes: std::string keeps room for the zero.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

namespace {

char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperChar(c);
  return result;
}

std::string_view TrimmedBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  text.remove_prefix(first);
  return text.substr(0, text.find_last_not_of(" \n") + 1);
}

void TrimBlanks(std::string& text) { text = std::string(TrimmedBlanks(text)); }

void ReplaceAll(std::string_view pattern, std::string_view replacement, std::string& text) {
  if (pattern.empty()) return;
  if (replacement.find(pattern) != std::string_view::npos) {
    // Searching again from the beginning would find the replacement itself
    // for ever: one pass from left to right instead.
    size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::string::npos) {
      text.replace(pos, pattern.size(), replacement);
      pos += replacement.size();
    }
    return;
  }
  // Searching again from the beginning after each replacement: the text in
  // front of the replaced occurrence held no occurrence, so a new one can
  // start no earlier than pattern.size() - 1 characters before it.
  size_t pos = 0;
  while ((pos = text.find(pattern, pos)) != std::string::npos) {
    text.replace(pos, pattern.size(), replacement);
    pos = pos >= pattern.size() - 1 ? pos - (pattern.size() - 1) : 0;
  }
}

std::string FileNamePart(std::string_view path) {
  const size_t cut = path.find_last_of("\\:");
  if (cut == std::string_view::npos) return std::string(path);
  return std::string(path.substr(cut + 1));
}

void CapitalizeWords(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const bool word_start = i == 0 || text[i - 1] == ' ';
    text[i] = word_start ? UpperChar(text[i]) : LowerChar(text[i]);
  }
}

int64_t ReadDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated as a negative number so that the most negative value fits.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // value * 10 - digit would fall below kMin: compared with constants, so
    // no digit costs a division.
    if (value < kMin / 10 || (value == kMin / 10 && digit > -(kMin % 10))) {
      saturated = true;
      break;
    }
    value = value * 10 - digit;
  }
  if (negative) return saturated ? kMin : value;
  if (saturated || value == kMin) return std::numeric_limits<int64_t>::max();
  return -value;
}

int16_t ReadInt16(std::string_view text) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(ReadDecimal(text))));
}

std::string DosText(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::string text;
  text.reserve(bytes.size());
  // The CR of each CR LF is dropped; the bytes between go in runs.
  size_t from = 0;
  for (size_t cr = bytes.find('\r'); cr != std::string_view::npos; cr = bytes.find('\r', cr + 1)) {
    if (cr + 1 < bytes.size() && bytes[cr + 1] == '\n') {
      text.append(bytes.substr(from, cr - from));
      from = cr + 1;
    }
  }
  text.append(bytes.substr(from));
  return text;
}

bool TextLines::Next(std::string& line, size_t max_chars) {
  // Up to `max_chars` characters, through the first line feed among them.
  const std::string_view window = rest_.substr(0, max_chars);
  const size_t line_feed = window.find('\n');
  const size_t take = line_feed == std::string_view::npos ? window.size() : line_feed + 1;
  line.assign(rest_.substr(0, take));
  rest_.remove_prefix(take);
  return take != 0;
}

}  // namespace zeb

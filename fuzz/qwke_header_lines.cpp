// The top of a reply's text: DecodeQwkeHeaderLines on any bytes (the text
// start never beyond the text), then the text brought down to code page
// 437 as the import does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "door/qwk/cp437.h"
#include "door/qwk/qwke.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zeb::QwkeHeaderLines lines = zeb::DecodeQwkeHeaderLines(text);
  if (lines.text_start > text.size()) std::abort();
  const zeb::QwkeHeaderLines again = zeb::DecodeQwkeHeaderLines(zeb::EncodeQwkeHeaderLines(lines));
  // A value read back keeps what it was, unless it held a line end.
  if (lines.to && lines.to->find_first_of("\r\n\xE3") == std::string::npos &&
      again.to != lines.to) {
    std::abort();
  }
  const std::string_view rest = text.substr(lines.text_start);
  const bool utf8 = zeb::IsUtf8WithNonAscii(rest, true);
  const zeb::Cp437Text converted = zeb::Utf8ToCp437(rest, true);
  // Valid UTF-8 never leaves a byte it could not place; line ends stay.
  size_t ends_before = 0;
  size_t ends_after = 0;
  for (const char c : rest) ends_before += static_cast<uint8_t>(c) == 0xE3;
  for (const char c : converted.text) ends_after += static_cast<uint8_t>(c) == 0xE3;
  if (ends_before != ends_after) std::abort();
  if (utf8 && converted.replaced > rest.size()) std::abort();
  if (lines.subject && zeb::CutAtWordEdge(*lines.subject, 25).size() > 25) std::abort();
  return 0;
}

// HEADERS.DAT as a reply packet brings it: DecodeHeadersDat on any bytes,
// the long fields of every section, and each section written again and
// read back under its offset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "door/qwk/qwke.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [offset, section] : zeb::DecodeHeadersDat(text)) {
    (void)zeb::LongHeadersOf(section);
    const auto again = zeb::DecodeHeadersDat(zeb::EncodeHeadersDatSection(offset, section));
    if (again.count(offset) != 1) std::abort();
  }
  return 0;
}

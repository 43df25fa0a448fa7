// DORINFO1.DEF and DRST1.DEF, read by ReadDorinfoText and ReadDrstText. The
// input is the first file, a zero byte, then the second (without a zero byte
// the second file is empty).
#include "door/host/drop_files.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view dorinfo = zeb::fuzzing::TakeUntil(rest, '\0');
  if (const auto read = zeb::ReadDorinfoText(dorinfo)) {
    if (read->minutes_left > 2147483647 || read->minutes_left < -2147483647) __builtin_trap();
    if (read->caller.name.size() > zeb::kCallerNameLimit) __builtin_trap();
  }
  (void)zeb::ReadDrstText(rest);
  return 0;
}

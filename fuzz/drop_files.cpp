// DORINFO1.DEF and DRST1.DEF, read by ReadDorinfo and ReadDrst. The input is
// the first file, a zero byte, then the second (without a zero byte the
// second file is empty).
#include "door/host/drop_files.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view dorinfo = zeb::fuzzing::TakeUntil(rest, '\0');
  zeb::fuzzing::WriteScratchFile("RBBS/DORINFO1.DEF", dorinfo);
  zeb::fuzzing::WriteScratchFile("RBBS/DRST1.DEF", rest);
  zeb::fuzzing::FuzzDoor f('1');
  zeb::Door& door = f.door();
  door.config.rbbs_dir = "C:\\RBBS";
  door.config.smart_colours[1] = "\x1b[1;33m";
  door.config.smart_colours[5] = "\x1b[5m";
  f.Run([&] {
    zeb::ReadDorinfo(door);
    zeb::ReadDrst(door);
  });
  return 0;
}

// ZEBU.DEF read by the door's LoadUserPrefs: the search for the caller's
// record, the dates derived from it, the record written back (or a new one
// appended). The input is the file.
#include "door/prefs/user_prefs.h"

#include <cstddef>
#include <cstdint>

#include "door/run/door.h"
#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zeb::fuzzing::WriteScratchFile("ZEBU.DEF", data, size);
  zeb::fuzzing::FuzzDoor f('1');
  zeb::Door& door = f.door();
  door.caller.name = "JOHN SMITH";
  door.caller.security_level = 50;
  door.conferences.Define(0).name = "MAIN";
  f.Run([&] { zeb::LoadUserPrefs(door); });
  return 0;
}

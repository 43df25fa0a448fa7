// ZEB.CFG, CONF lines included, read by LoadConfig on a board whose files
// (message and users files, list files, work directories) exist, so a line
// that names them gets as far as the checks behind the existence tests.
#include <cstddef>
#include <cstdint>

#include "door/host/config.h"
#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"

namespace {

void MakeBoard() {
  using zeb::fuzzing::WriteScratchFile;
  for (const char* name : {"RBBS/MESSAGES", "RBBS/USERS", "RBBS/HAMM.DEF", "RBBS/HAMU.DEF",
                           "RBBS/DIRS.LST", "RBBS/BULLETIN.LST", "RBBS/NEWS.TXT", "PROTO.DEF"}) {
    WriteScratchFile(name, "");
  }
  zeb::fuzzing::MakeScratchDirectory("QWK/1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool board = (MakeBoard(), true);
  (void)board;
  zeb::fuzzing::WriteScratchFile("ZEB.CFG", data, size);
  zeb::fuzzing::FuzzDoor f('1');
  f.Run([&] { zeb::LoadConfig(f.door(), "ZEB.CFG"); });
  return 0;
}

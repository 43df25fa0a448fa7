// ZEBPOST.DAT, the posted-replies file: DecodePostedFile on the bytes, then
// the import's load of the same bytes from the door's directory, which
// rebuilds a damaged file. Every record read must read back the same from
// its own line, and the rebuilt file must read without damage.
#include "door/host/posted_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const zeb::PostedFileContents contents = zeb::DecodePostedFile(bytes);
  std::string again;
  for (const zeb::PostedRecord& record : contents.records) {
    again += zeb::EncodePostedRecord(record);
  }
  const zeb::PostedFileContents reread = zeb::DecodePostedFile(again);
  if (reread.damaged != 0 || reread.records != contents.records) std::abort();

  zeb::fuzzing::WriteScratchFile("ZEBPOST.DAT", bytes);
  zeb::fuzzing::FuzzDoor f('1');
  f.Run([&] {
    zeb::PostedReplies posted;
    posted.Load(f.door(), 90);
  });
  return 0;
}

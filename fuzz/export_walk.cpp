// A conference's message file walked and exported by ExportConference
// (StartMessageWalk, NextMessage, ReadMessageRecord and the message
// conversion). The input's first four bytes choose the caller's selection,
// the packet format, his security level and his last-read pointer; the rest
// is the message file.
#include <cstddef>
#include <cstdint>

#include "door/packet/export.h"
#include "door/run/door.h"
#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  zeb::fuzzing::RemoveScratch("WORK");
  zeb::fuzzing::MakeScratchDirectory("WORK/1");
  zeb::fuzzing::WriteScratchFile("BBS/MESSAGES", data + 4, size - 4);

  zeb::fuzzing::FuzzDoor f('1');
  zeb::Door& door = f.door();
  door.config.work_dir = "C:\\WORK\\1";
  door.config.to_user_file = "WORK\\1\\TO_USER.$$1";
  door.config.sysop_sec = 100;
  door.caller.name = "BOB SMITH";
  door.caller.sysop_name = "JIM BOSS";
  door.caller.security_level = static_cast<int16_t>(data[2] * 2 - 100);
  door.prefs.output_format = data[1] & 1;
  door.fixed_width_mode = (data[1] & 2) != 0;
  zeb::ConferenceEntry& entry = door.conferences.Define(0);
  entry.name = "MAIN";
  entry.message_file = "C:\\BBS\\MESSAGES";
  entry.caller_record = 1;
  entry.last_read = static_cast<int16_t>(data[3] * 40);
  door.prefs.selections[0] = data[0];
  const uint16_t limit = (data[1] & 4) != 0 ? 3 : 65535;
  f.Run([&] {
    zeb::platform::File list =
        door.files.Open(door.config.to_user_file, zeb::platform::OpenMode::kAppendBinary);
    zeb::ExportConference(door, 0, limit, list);
  });
  return 0;
}

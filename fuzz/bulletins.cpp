// The bulletin list read by ReadBulletinList, then by CollectBulletins
// (which copies the bulletins it names from the board). The input is BULLFCK (a count
// or a list file's name) up to a zero byte, then the list file
// C:\BBS\BULLETIN.LST. Bulletins C:\BBS\BULL1 to BULL3 exist (and their
// graphics variants for the first).
#include "door/packet/bulletins.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/run/door.h"
#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"

namespace {

void MakeBulletins() {
  using zeb::fuzzing::WriteScratchFile;
  WriteScratchFile("BBS/BULL1", "Welcome to the board.\r\n");
  WriteScratchFile("BBS/BULL1G", "\x1b[1mWelcome\x1b[0m to the board.\r\n");
  WriteScratchFile("BBS/BULL2", "New rules.\r\n");
  WriteScratchFile("BBS/BULL3", "Meeting on Friday.\r\n");
  WriteScratchFile("BBS/BULLNEWS", "News.\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool bulletins = (MakeBulletins(), true);
  (void)bulletins;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string fck(zeb::fuzzing::TakeUntil(rest, '\0'));
  if (fck.size() > 100) fck.resize(100);
  zeb::fuzzing::RemoveScratch("WORK");
  zeb::fuzzing::MakeScratchDirectory("WORK/1");
  for (const std::string& name : zeb::ReadBulletinList(rest)) {
    if (name.find(' ') != std::string::npos) __builtin_trap();
  }
  zeb::fuzzing::WriteScratchFile("BBS/BULLETIN.LST", rest);

  zeb::fuzzing::FuzzDoor f('1');
  zeb::Door& door = f.door();
  door.config.work_dir = "C:\\WORK\\1";
  door.config.bull_prefix = "C:\\BBS\\BULL";
  door.config.bull_fck = fck;
  door.prefs.bulletins = 1;
  door.prefs.output_format = size % 2;
  door.last_on_date = "12-10-26";
  door.caller.graphics_mode = size % 3;
  f.Run([&] { zeb::CollectBulletins(door); });
  return 0;
}

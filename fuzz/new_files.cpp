// The BBS's file directories: each line of the directory file read by
// PlainLineIsNew, ReadFmsHeader and ReadFmsLine, then the files scanned by
// ScanNewFiles. The input's first byte
// chooses FMSDIR (even: one FMS directory C:\BBS\DIR.FMS; odd: the list file
// "@C:\BBS\DIRS.LST"), then come the list file up to a zero byte and the
// directory file. A list or a CH() chain may name C:\BBS\DIR.FMS,
// C:\BBS\OTHER.DIR (the directory file again) or files that do not exist.
#include "door/packet/new_files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/run/door.h"
#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"
#include "shared/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view list = zeb::fuzzing::TakeUntil(rest, '\0');
  const std::string_view date = (mode & 4) != 0 ? "12-10-26" : "01-01-80";
  const zeb::FmsReader reader{date, static_cast<int16_t>((mode >> 3) * 8), int16_t{100}};
  const std::string text = zeb::DosText(rest);
  zeb::TextLines lines(text);
  std::string line;
  while (lines.Next(line, 4096)) {
    (void)zeb::PlainLineIsNew(line, date);
    (void)zeb::ReadFmsHeader(line);
    const zeb::FmsLine read = zeb::ReadFmsLine(line, (mode & 1) != 0, reader);
    if (read.text.size() > line.size()) __builtin_trap();
  }
  zeb::fuzzing::RemoveScratch("WORK");
  zeb::fuzzing::MakeScratchDirectory("WORK/1");
  zeb::fuzzing::WriteScratchFile("BBS/DIRS.LST", list);
  zeb::fuzzing::WriteScratchFile("BBS/DIR.FMS", rest);
  zeb::fuzzing::WriteScratchFile("BBS/OTHER.DIR", rest);

  zeb::fuzzing::FuzzDoor f('1');
  zeb::Door& door = f.door();
  door.config.work_dir = "C:\\WORK\\1";
  door.config.fms_dir = (mode & 1) != 0 ? "@C:\\BBS\\DIRS.LST" : "C:\\BBS\\DIR.FMS";
  door.prefs.new_files = 1;
  door.prefs.output_format = (mode >> 1) & 1;
  door.new_files_date = std::string(date);
  door.caller.security_level = static_cast<int16_t>((mode >> 3) * 8);
  f.Run([&] { zeb::ScanNewFiles(door); });
  return 0;
}

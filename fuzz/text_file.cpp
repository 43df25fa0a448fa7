// A sysop's text file shown to the caller by DisplayTextFile: its variant
// chosen by the graphics mode, its lines with their macros and colour codes,
// the paging at the caller's page length with its more prompt, and the {NS,
// {CS and {PB directives. The input's first byte chooses the graphics mode,
// the page length and the keys typed at prompts; the rest is the file.
#include "door/terminal/text_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/run/door.h"
#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string_view kKeys[] = {"", "\r\r\r\r", "YYYYNC\r", "nnS\x1b"};
  const uint8_t choice = data[0];
  const int graphics = choice % 3;
  // The file under the name the mode looks for first.
  static const char* const kNames[] = {"TEXT/WELCOME", "TEXT/WELCOMEG", "TEXT/WELCOMEC"};
  zeb::fuzzing::RemoveScratch("TEXT");
  zeb::fuzzing::WriteScratchFile(kNames[graphics], data + 1, size - 1);

  zeb::fuzzing::FuzzDoor f('1');
  zeb::Door& door = f.door();
  door.caller.name = "JOHN SMITH";
  door.caller.security_level = 50;
  door.caller.graphics_mode = graphics;
  door.page_length = static_cast<uint16_t>((choice >> 2) & 7) * 3;
  door.conferences.Define(0).name = "MAIN";
  f.TypeKeys(kKeys[(choice >> 5) & 3]);
  f.Run([&] { zeb::DisplayTextFile(door, "TEXT\\WELCOME"); });
  return 0;
}

// zebdrop's reading of the BBS's drop file: a DOOR32.SYS or a DORINFO file
// of 12 or 13 lines, told apart by its contents or named by --from, and the
// two drop files written from it. The input's first byte chooses the
// source's name, --from and --alias; the rest is the source file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/scratch.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "zebdrop/zebdrop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kSources[] = {"DOOR32.SYS", "DORINFO1.DEF", "dorinfoB.def", "drop.txt"};
  static const char* const kFrom[] = {nullptr, "--from=door32", "--from=dorinfo", nullptr};
  const std::string source = kSources[data[0] & 3];
  zeb::fuzzing::RemoveScratch("OUT");
  zeb::fuzzing::MakeScratchDirectory("OUT");
  zeb::fuzzing::WriteScratchFile(source, data + 1, size - 1);
  std::vector<std::string> args = {source, "--out-dir=OUT"};
  if (const char* from = kFrom[(data[0] >> 2) & 3]) args.emplace_back(from);
  if ((data[0] & 0x10) != 0) args.emplace_back("--alias");
  zeb::platform::FileSystem fs = zeb::fuzzing::ScratchFileSystem();
  const zeb::platform::OutputChannel null_channel(zeb::fuzzing::NullDescriptor());
  zeb::RunZebDrop(fs, args, null_channel, null_channel);
  return 0;
}

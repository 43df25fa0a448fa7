// The old ZEBU.DEF (320-byte records) converted by UpgradePrefsFile, then by
// ZEBUPGR (the sysop names it at the prompt). The input is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/support/scratch.h"
#include "platform/console_input.h"
#include "platform/output_channel.h"
#include "zebupgr/zebupgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<std::vector<uint8_t>> upgraded =
      zeb::UpgradePrefsFile(std::span<const uint8_t>(data, size));
  if (upgraded && (upgraded->size() % zeb::kPrefsRecordSize != 0 ||
                   upgraded->size() / zeb::kPrefsRecordSize != size / zeb::kOldPrefsRecordSize)) {
    __builtin_trap();
  }
  zeb::fuzzing::RemoveScratch("$$TMP$$.$$$");
  zeb::fuzzing::WriteScratchFile("ZEBU.DEF", data, size);
  const int fd = zeb::fuzzing::PipeOf("ZEBU.DEF\n");
  if (fd < 0) return 0;
  {
    zeb::platform::FileSystem files = zeb::fuzzing::ScratchFileSystem();
    zeb::platform::ConsoleInput input{fd};
    zeb::RunZebUpgr(files, input, zeb::platform::OutputChannel(zeb::fuzzing::NullDescriptor()));
  }
  close(fd);
  return 0;
}

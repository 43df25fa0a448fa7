// CONFMAIL.DEF converted by CM2ZEB into CONF lines appended to ZEB.CFG. The
// input is the three levels' answers (lines) up to a zero byte, then the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cm2zeb/cm2zeb.h"
#include "fuzz/support/scratch.h"
#include "platform/console_input.h"
#include "platform/output_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view levels = zeb::fuzzing::TakeUntil(rest, '\0');
  zeb::fuzzing::WriteScratchFile("CONFMAIL.DEF", rest);
  zeb::fuzzing::WriteScratchFile("ZEB.CFG", "BBSID=MYBBS\r\n");
  const int fd = zeb::fuzzing::PipeOf("CONFMAIL.DEF\nZEB.CFG\n" + std::string(levels));
  if (fd < 0) return 0;
  {
    zeb::platform::FileSystem files = zeb::fuzzing::ScratchFileSystem();
    zeb::platform::ConsoleInput input{fd};
    zeb::RunCm2Zeb(files, input, zeb::platform::OutputChannel(zeb::fuzzing::NullDescriptor()));
  }
  close(fd);
  return 0;
}

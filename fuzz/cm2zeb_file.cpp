// CONFMAIL.DEF read by ReadConfmail, then converted by CM2ZEB into CONF lines
// appended to ZEB.CFG. The input is the three levels' answers (lines) up to a
// zero byte, then the file.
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
  const zeb::ConfmailList list = zeb::ReadConfmail(rest);
  if (list.invalid_line && *list.invalid_line != static_cast<int>(list.entries.size()) + 1) {
    __builtin_trap();
  }
  for (const zeb::ConfmailEntry& entry : list.entries) {
    (void)zeb::ConfLine(0, entry.short_name, entry.message_file, entry.users_file, {});
  }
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

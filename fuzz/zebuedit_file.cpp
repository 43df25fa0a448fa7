// ZEBU.DEF in ZEBUEDIT: the input is the sysop's keys up to a zero byte,
// then the file. Keys that begin with "/" make their first line the command
// line (the pack option /P<days>); otherwise the menu runs on the keys.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/scratch.h"
#include "platform/clock.h"
#include "platform/console_input.h"
#include "platform/output_channel.h"
#include "zebuedit/console.h"
#include "zebuedit/user_file_editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view keys = zeb::fuzzing::TakeUntil(rest, '\0');
  zeb::fuzzing::WriteScratchFile("ZEBU.DEF", rest);
  std::vector<std::string> args;
  if (keys.starts_with("/")) args.emplace_back(zeb::fuzzing::TakeUntil(keys, '\n'));

  const int fd = zeb::fuzzing::PipeOf(keys);
  if (fd < 0) return 0;
  {
    // 2026-12-20 15:30:00 UTC.
    zeb::platform::ManualClock clock(1797780600);
    zeb::platform::FileSystem files = zeb::fuzzing::ScratchFileSystem();
    zeb::platform::ConsoleInput input{fd, zeb::platform::ConsoleInput::Mode::kRawKeys};
    zeb::Console console(input, zeb::platform::OutputChannel(zeb::fuzzing::NullDescriptor()));
    zeb::RunZebuedit(args, console, files, clock);
  }
  close(fd);
  return 0;
}

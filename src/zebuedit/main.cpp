// ZEBUEDIT: maintenance of the door's user preferences file at the sysop's
// console.
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console_input.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "shared/program_info.h"
#include "zebuedit/console.h"
#include "zebuedit/user_file_editor.h"

int main(int argc, char** argv) {
  // With an argc of 0 there is no program name to skip, and starting at argv + 1 would put the
  // start past the end.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const zeb::platform::OutputChannel out = zeb::platform::OutputChannel::StandardOutput();
  if (const auto text = zeb::HelpOrVersionText(args, "zebuedit", zeb::kZebueditUsageText)) {
    out.Write(*text);
    return 0;
  }
  // Asked for after the help and version answer, so those return without raw key input.
  zeb::platform::ConsoleInput input =
      zeb::platform::ConsoleInput::StandardInput(zeb::platform::ConsoleInput::Mode::kRawKeys);
  // The console keeps a reference to the input, which must therefore outlive it.
  zeb::Console console(input, out);
  zeb::platform::FileSystem files;
  zeb::platform::SystemClock clock;
  return zeb::RunZebuedit(args, console, files, clock);
}

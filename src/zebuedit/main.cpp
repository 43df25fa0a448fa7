// ZEBUEDIT: maintenance of the door's user preferences file at the sysop's
// console.
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console_input.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "zebuedit/console.h"
#include "zebuedit/user_file_editor.h"

// The console keeps a reference to the input, so the input is declared first and outlives it.
int main(int argc, char** argv) {
  zeb::platform::ConsoleInput input = zeb::platform::ConsoleInput::StandardInput();
  zeb::Console console(input, zeb::platform::OutputChannel::StandardOutput());
  zeb::platform::FileSystem files;
  zeb::platform::SystemClock clock;
  // Skips the program name; with an argc of 0 the range is empty and the vector has no elements.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zeb::RunZebuedit(args, console, files, clock);
}

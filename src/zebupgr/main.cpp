/*
 * Shows the help or version text when the arguments ask for it, and otherwise runs the upgrade
 * with standard input and output and returns its exit code.
 */
#include <string>
#include <vector>

#include "platform/console_input.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "shared/program_info.h"
#include "zebupgr/zebupgr.h"

int main(int argc, char** argv) {
  // With argc 0 the range is empty, rather than starting one past its end.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const zeb::platform::OutputChannel out = zeb::platform::OutputChannel::StandardOutput();
  if (const auto text = zeb::HelpOrVersionText(args, "zebupgr", zeb::kZebUpgrUsageText)) {
    out.Write(*text);
    return 0;
  }
  zeb::platform::FileSystem fs;
  zeb::platform::ConsoleInput input = zeb::platform::ConsoleInput::StandardInput();
  return zeb::RunZebUpgr(fs, input, out);
}

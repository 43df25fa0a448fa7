/*
 * Answers a help or version request and exits with 0, or else runs the conversion on standard
 * input and output and returns its exit code.
 */
#include <string>
#include <vector>

#include "cm2zeb/cm2zeb.h"
#include "platform/console_input.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "shared/program_info.h"

int main(int argc, char** argv) {
  // With argc 0 this gives an empty list, not a reversed range.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const zeb::platform::OutputChannel out = zeb::platform::OutputChannel::StandardOutput();
  if (const auto text = zeb::HelpOrVersionText(args, "cm2zeb", zeb::kCm2ZebUsageText)) {
    out.Write(*text);
    return 0;
  }
  zeb::platform::FileSystem fs;
  zeb::platform::ConsoleInput input = zeb::platform::ConsoleInput::StandardInput();
  return zeb::RunCm2Zeb(fs, input, out);
}

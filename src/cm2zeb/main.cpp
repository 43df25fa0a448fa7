/*
 * Connects the converter to the process's standard input and output and returns its result as the
 * exit code.
 */
#include "cm2zeb/cm2zeb.h"
#include "platform/file_system.h"
#include "platform/input_channel.h"
#include "platform/line_input.h"
#include "platform/output_channel.h"

int main() {
  zeb::platform::FileSystem fs;
  zeb::platform::LineInput input(zeb::platform::InputChannel::StandardInput());
  return zeb::RunCm2Zeb(fs, input, zeb::platform::OutputChannel::StandardOutput());
}

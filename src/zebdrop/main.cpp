/*
 * Hands the arguments, without the program name, to RunZebDrop and makes its result the exit
 * status.
 */
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "zebdrop/zebdrop.h"

int main(int argc, char** argv) {
  zeb::platform::FileSystem fs;
  const std::vector<std::string> args(argv + 1, argv + argc);
  return zeb::RunZebDrop(fs, args, zeb::platform::OutputChannel::StandardOutput(),
                         zeb::platform::OutputChannel::StandardError());
}

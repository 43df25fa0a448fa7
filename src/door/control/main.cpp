/*
 * Turns the command line into a Door, runs it, and makes the door's exit code the program's.
 */
#include "door/control/door.h"
#include "door/control/exit.h"
#include "door/control/session.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"

int main(int argc, char** argv) {
  const auto command_line = zeb::ParseCommandLine(argc, argv);
  if (!command_line) {
    zeb::platform::OutputChannel::StandardOutput().Write(zeb::kUsageText);
    return zeb::kExitError;
  }
  zeb::platform::SystemClock clock;
  zeb::Door door(command_line->node_character, clock, zeb::platform::FileSystem(),
                 zeb::platform::OutputChannel::StandardOutput());
  door.config_file_name = command_line->config_file_name;
  try {
    zeb::RunDoor(door);
  } catch (const zeb::DoorExit& exit) {
    // Returning the code, instead of ending the process here, lets door and then clock be
    // destroyed in the normal way.
    return exit.code;
  }
}

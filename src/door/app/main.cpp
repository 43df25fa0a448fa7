#include <string>
#include <vector>

#include "door/app/session.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "platform/wait.h"
#include "shared/program_info.h"

namespace {

// True when the caller's link is standard input or output itself: the local keyboard
// would then read the caller's bytes and the local screen would write into his link.
bool LinkUsesStandardStreams(const std::string& zeb_link) {
  return zeb_link == "stdio" || zeb_link == "fd:0" || zeb_link == "fd:1" ||
         zeb_link == "telnet:0" || zeb_link == "telnet:1";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto text = zeb::HelpOrVersionText(args, "zeb", zeb::kUsageText)) {
    zeb::platform::OutputChannel::StandardOutput().Write(*text);
    return zeb::kExitNormal;
  }
  const auto command_line = zeb::ParseCommandLine(argc, argv);
  if (!command_line) {
    zeb::platform::OutputChannel::StandardOutput().Write(zeb::kUsageText);
    return zeb::kExitError;
  }
  // SIGHUP and SIGTERM end the call the way a lost carrier does.
  zeb::platform::SignalWatch signals;
  zeb::platform::SystemClock clock;
  zeb::Door door(command_line->node_character, clock, zeb::platform::FileSystem(),
                 zeb::platform::OutputChannel::StandardOutput());
  door.config_file_name = command_line->config_file_name;
  if (LinkUsesStandardStreams(zeb::platform::GetEnvironment("ZEB_LINK").value_or(""))) {
    // Standard input and output are the caller's: no local screen or keyboard.
    door.screen = zeb::LocalScreen::None();
    door.keyboard = zeb::LocalKeyboard::None();
  }
  door.end_descriptor = signals.descriptor();
  zeb::HoldOutput(door);
  try {
    zeb::RunDoor(door);
  } catch (const zeb::DoorExit& exit) {
    return exit.code;
  }
}

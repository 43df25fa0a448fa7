#include "door/control/session.h"

#include "door/control/door.h"
#include "door/control/exit.h"
#include "door/host/config.h"
#include "shared/text.h"

namespace zeb {

std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv) {
  if (argc < 2 || argv[1][0] == '\0') return std::nullopt;
  // The node character names files and the work directory: only a digit or
  // a letter can do that safely.
  const char node = UpperChar(argv[1][0]);
  if (!((node >= '0' && node <= '9') || (node >= 'A' && node <= 'Z'))) return std::nullopt;
  return CommandLine{node, argc >= 3 ? std::string(argv[2]) : std::string("ZEB.CFG")};
}

namespace {

// What the door cannot run without, checked once the configuration is read.
void CheckStartupConfig(Door& door) {
  if (door.conferences.Find(0) == nullptr) {
    door.screen.Write(Format("\n\xFE Conference 0 Not Defined in %s - ZEB Aborted.\n",
                             UpperCase(door.config_file_name).c_str()));
    EndBeforeCall(kExitError);
  }
  if (door.config.bbs_id.empty()) {
    door.screen.Write(Format("\n\xFE BBSID Not Set in %s - ZEB Aborted.\n",
                             UpperCase(door.config_file_name).c_str()));
    EndBeforeCall(kExitError);
  }
}

}  // namespace

void StartSession(Door& door) {
  LoadConfig(door, door.config_file_name);
  CheckStartupConfig(door);
}

void RunDoor(Door& door) {
  StartSession(door);
  ExitDoor(door, kExitNormal, "%s", "");
}

}  // namespace zeb

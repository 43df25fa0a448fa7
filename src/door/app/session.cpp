#include "door/app/session.h"

#include "door/app/main_menu.h"
#include "door/host/config.h"
#include "door/host/drop_files.h"
#include "door/host/users_file.h"
#include "door/prefs/user_prefs.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "door/run/locking.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/run/serial_link.h"
#include "door/run/status_line.h"
#include "door/run/ticks.h"
#include "door/run/work_dir.h"
#include "door/terminal/text_file.h"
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

// What the caller's main users record says about the call: single-key
// answers, the page length and, for colour callers, the base colour.
void TakeCallerSettings(Door& door) {
  const BbsUserRecord& record = door.main_user_record;
  door.turbo_keys = (record[user_offset::kFlags] & kTurboKeysBit) != 0;
  door.page_length = record[user_offset::kPageLength];
  if (door.caller.graphics_mode == 2) {
    door.colour_strings[0] = BaseColourString(static_cast<int8_t>(record[user_offset::kColour]));
  }
}

}  // namespace

void StartSession(Door& door) {
  door.keyboard.Activate();
  LoadConfig(door, door.config_file_name);
  CheckStartupConfig(door);
  ReadDorinfo(door);
  ReadDrst(door);
  // Nothing the door writes in its work directory may follow a link an
  // unpacked archive or an earlier call left there.
  if (!door.config.work_dir.empty()) door.files.RefuseLinksIn(door.config.work_dir);
  OpenSerialLink(door);
  // A remote call starts with nothing of an earlier one (which may have
  // been killed before its clean-up); in local mode the files there are
  // the sysop's own.
  if (door.Remote()) EmptyWorkDir(door);
  InitLocking(door);

  LogLine(door, 1, "ZEB v1.11 Up and Running w/o Too Many Bugs.");
  LogLine(door, 1, "Online with {FN {LN ({TR Mins Left).");

  LookUpCaller(door);
  TakeCallerSettings(door);

  DrawStatusLine(door);
  Print(door, "\r\n{C0ZEB %s - The QWK Offline Mail Door for RBBS-PC\r\n", kVersion);
  DelayTicks(door, kTicksTwoSeconds);
  NewLine(door);
  DisplayTextFile(door, "TEXT\\WELCOME");
  ScanConferences(door);
  LoadUserPrefs(door);
}

void RunDoor(Door& door) {
  StartSession(door);
  MainMenu(door);
  ExitDoor(door, kExitNormal, "%s", "");
}

}  // namespace zeb

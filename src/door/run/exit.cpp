/*
 * Ends a run of the door. ExitDoor and ExitDoorWithDetail format the reason and pass it to EndRun,
 * which reports it by kind, gives back what the run holds and throws DoorExit. The reports come
 * first because they still need the open link.
 */
#include "door/run/exit.h"

#include <cstdarg>
#include <cstdio>

#include "door/run/door.h"
#include "door/run/locking.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/run/serial_link.h"
#include "door/run/ticks.h"
#include "door/run/work_dir.h"
#include "shared/text.h"

namespace zeb {

namespace {

[[noreturn]] void EndRun(Door& door, int kind, const char* reason, const std::string& detail) {
  if (kind == kExitError) {
    if (door.Remote()) Print(door, "\r\n\r\nZEB System Error... Returning to the BBS.\r\n");
    door.screen.Write(Format("\n\xFE %s - ZEB Aborted.\n", reason));
    door.screen.Write(detail);
    LogLine(door, 1, "! %s.", reason);
    LogLine(door, 1, "Abnormal Termination.\n");
  } else if (kind == kExitCallEnded) {
    Print(door, "\r\n\r\n%s... Returning to the BBS.\r\n", reason);
    LogLine(door, 1, "%s - Returning to the BBS.\n", reason);
  }

  // Kept in a variable because the work directory is dealt with after the link is released, when
  // Remote() may answer differently.
  const bool remote = door.Remote();
  if (remote) {
    // Lets the last output drain before the link is handed back.
    DelayTicks(door, kTicksTwoSeconds);
    ReleaseSerialLink(door);
  }
  ReleaseAllLocks(door);
  if (remote) CleanWorkDir(door);
  door.files.Delete(door.config.to_user_file);
  door.keyboard.Restore();
  door.screen.Restore();
  throw DoorExit{kind};
}

}  // namespace

void ExitDoor(Door& door, int kind, const char* format, ...) {
  // Room for 127 characters and the terminator; vsnprintf cuts a longer reason there.
  char reason[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  EndRun(door, kind, reason, "");
}

void ExitDoorWithDetail(Door& door, const std::string& detail, const char* format, ...) {
  char reason[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  EndRun(door, kExitError, reason, detail);
}

// Skips EndRun, so nothing is shown, logged or released.
void EndBeforeCall(int code) { throw DoorExit{code}; }

}  // namespace zeb

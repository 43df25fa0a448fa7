/*
 * Turns a resource number into a system lock and counts holds per door, so a nested request costs
 * no further system call. InitLocking opens the files that carry the locks and has to run before
 * the first LockResource. LockResource and UnlockResource then move door.lock_holds up and down
 * and call the platform on the steps from 0 to 1 and from 1 to 0. ReleaseAllLocks drops what is
 * left and sets the mode to kNone, after which both calls just redraw the status line.
 */
#include "door/run/locking.h"

#include <cstdint>
#include <string>

#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "door/run/log.h"
#include "door/run/status_line.h"
#include "platform/locks.h"
#include "shared/text.h"

namespace zeb {

namespace {

// Bytes per resource in the flag file. Resource 2 starts at 2 * 2 = 4 and covers bytes 4 and 5,
// the last of the six that InitShare writes.
constexpr int64_t kRangeLength = 2;

bool ValidResource(int resource) {
  return resource >= 0 && resource < static_cast<int>(kLockNames.size());
}

std::string FlagFileName(const Door& door) {
  return Format("%s\\IBMFLAGS", door.config.rbbs_dir.c_str());
}

std::string SemaphoreName(const Door& door, int resource) {
  return Format("%s\\%s.SEM", door.config.rbbs_dir.c_str(), kLockNames[resource]);
}

// Takes the system's lock of a resource; false when the system refused.
bool TakePlatformLock(Door& door, int resource) {
  // Any mode but kShare goes on to the semaphore file, so callers rule out kNone first.
  if (door.config.lock_mode == LockMode::kShare) {
    return platform::LockRange(door.lock_flag_file, resource * kRangeLength, kRangeLength) ==
           platform::LockResult::kGranted;
  }
  return platform::LockWholeFile(door.semaphore_files[resource]) == platform::LockResult::kGranted;
}

bool GivePlatformLock(Door& door, int resource) {
  if (door.config.lock_mode == LockMode::kShare) {
    return platform::UnlockRange(door.lock_flag_file, resource * kRangeLength, kRangeLength);
  }
  return platform::UnlockWholeFile(door.semaphore_files[resource]);
}

// The reason an exit gives when the system refuses a lock request.
[[noreturn]] void LockRefused(Door& door, int resource, const char* verb) {
  if (door.config.lock_mode == LockMode::kShare) {
    ExitDoor(door, kExitError, "Error %s IBM Flag File", verb);
  }
  ExitDoor(door, kExitError, "Error %s Semaphore %s", verb, SemaphoreName(door, resource).c_str());
}

void InitShare(Door& door) {
  std::string name = FlagFileName(door);
  if (!FileExists(door, name)) {
    platform::File created = OpenShared(door, name, platform::OpenMode::kWriteBinary, false);
    const uint8_t zeros[6] = {};
    // A short write counts as a failed creation, the same as a failed open.
    if (!created || created.Write(zeros, sizeof zeros) != sizeof zeros) {
      ExitDoorWithDetail(door, WhereLookedText(door, name), "Error Creating IBM Flag File");
    }
  }
  door.lock_flag_file = OpenShared(door, name, platform::OpenMode::kUpdateBinary, false);
  if (!door.lock_flag_file) {
    ExitDoorWithDetail(door, WhereLookedText(door, name), "Error Opening IBM Flag File");
  }
}

void InitDesqview(Door& door) {
  for (int resource = 0; resource < static_cast<int>(kLockNames.size()); ++resource) {
    std::string name = SemaphoreName(door, resource);
    // Appending creates the file when it is missing and never empties it; a
    // file that cannot be written still serves when it can be read.
    platform::File file = OpenShared(door, name, platform::OpenMode::kAppendBinary, false);
    if (!file) file = OpenShared(door, name, platform::OpenMode::kReadBinary, false);
    if (!file) {
      // One failure gives up all three: if USER cannot be opened, MESSAGE and MISC are closed
      // again, so the door never locks some resources and not others.
      for (platform::File& open : door.semaphore_files) open.Close();
      door.config.lock_mode = LockMode::kNone;
      const std::string reason = Format("Error Creating Semaphore %s", name.c_str());
      door.screen.Write(Format("\xFE %s - Locking Unavailable.\n", reason.c_str()));
      LogLine(door, 1, "! %s.", reason.c_str());
      return;
    }
    door.semaphore_files[resource] = std::move(file);
  }
}

}  // namespace

void InitLocking(Door& door) {
  switch (door.config.lock_mode) {
    case LockMode::kShare:
      InitShare(door);
      break;
    case LockMode::kDesqview:
      InitDesqview(door);
      break;
    case LockMode::kNone:
      break;
  }
}

void LockResource(Door& door, int resource) {
  if (ValidResource(resource) && door.config.lock_mode != LockMode::kNone) {
    int& holds = door.lock_holds[resource];
    // The count rises after the grant. Two takes in a row go from 0 to 1 with a system call and
    // from 1 to 2 without one.
    if (holds == 0 && !TakePlatformLock(door, resource)) LockRefused(door, resource, "Locking");
    ++holds;
  }
  DrawStatusLine(door);
}

void UnlockResource(Door& door, int resource) {
  if (ValidResource(resource) && door.config.lock_mode != LockMode::kNone) {
    int& holds = door.lock_holds[resource];
    if (holds == 1 && !GivePlatformLock(door, resource)) {
      // Cleared before the exit, because ReleaseAllLocks runs on the way out and would ask for the
      // same release again if it still saw a hold.
      holds = 0;
      LockRefused(door, resource, "Unlocking");
    }
    if (holds > 0) --holds;
  }
  DrawStatusLine(door);
}

void ReleaseAllLocks(Door& door) {
  for (const int resource : {kLockMessage, kLockUser, kLockMisc}) {
    // Closing the files below gives back whatever a refused release left.
    if (door.lock_holds[resource] > 0 && door.config.lock_mode != LockMode::kNone) {
      // One release is enough however deep the holds are nested, since the system was asked once.
      GivePlatformLock(door, resource);
    }
    door.lock_holds[resource] = 0;
  }
  door.lock_flag_file.Close();
  for (platform::File& file : door.semaphore_files) file.Close();
  // From here on a request cannot reach the closed files.
  door.config.lock_mode = LockMode::kNone;
}

}  // namespace zeb

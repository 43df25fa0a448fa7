#include "door/run/work_dir.h"

#include "door/run/door.h"
#include "shared/text.h"

namespace zeb {

// No WORKDIR means the door's own directory: it is never emptied.
void CleanWorkDir(Door& door) {
  if (door.config.work_dir.empty()) return;
  door.files.RemoveEntries(door.config.work_dir, platform::FileSystem::Removal::kFiles);
}

void EmptyWorkDir(Door& door) {
  if (door.config.work_dir.empty()) return;
  door.files.RemoveEntries(door.config.work_dir, platform::FileSystem::Removal::kEverything);
}

std::string WorkPath(const Door& door, std::string_view name) {
  return UpperCase(door.config.work_dir + "\\" + std::string(name));
}

}  // namespace zeb

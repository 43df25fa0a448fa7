#include "door/run/work_dir.h"

#include "door/run/door.h"
#include "shared/text.h"

namespace zeb {

void CleanWorkDir(Door& door) {
  const std::string& dir = door.config.work_dir;
  for (const std::string& name : door.files.FindFiles(dir + "\\*.*")) {
    door.files.Delete(dir + "\\" + name);
  }
}

std::string WorkPath(const Door& door, std::string_view name) {
  return UpperCase(door.config.work_dir + "\\" + std::string(name));
}

}  // namespace zeb

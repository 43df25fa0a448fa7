#include "door/run/work_dir.h"

#include "door/run/door.h"

namespace zeb {

void CleanWorkDir(Door& door) {
  const std::string& dir = door.config.work_dir;
  for (const std::string& name : door.files.FindFiles(dir + "\\*.*")) {
    door.files.Delete(dir + "\\" + name);
  }
}

}  // namespace zeb

#include "door/run/checked_file.h"

#include "door/run/door.h"
#include "door/run/exit.h"
#include "shared/text.h"

namespace zeb {

platform::File OpenShared(Door& door, std::string& name, platform::OpenMode mode, bool fatal) {
  name = UpperCase(name);
  platform::File file = door.files.Open(name, mode);
  if (!file && fatal) ExitDoor(door, kExitError, "Error Opening File %s", name.c_str());
  return file;
}

void WriteChecked(Door& door, const void* buffer, size_t size, size_t count, platform::File& file) {
  const size_t wanted = size * count;
  if (file.Write(buffer, wanted) < wanted) ExitDoor(door, kExitError, "Error Writing to Disk");
}

}  // namespace zeb

/*
 * Opens, writes, replaces and looks up files through door.files, turning a failure either into the
 * end of the door or into a result the caller tests. OpenShared takes the detail for its fatal
 * error from WhereLookedText, while ReplaceWhole answers false and leaves the decision to its
 * caller.
 */
#include "door/run/checked_file.h"

#include "door/run/door.h"
#include "door/run/exit.h"
#include "shared/text.h"

namespace zeb {

std::string WhereLookedText(Door& door, std::string_view name) {
  const platform::FileSystem::Whereabouts where = door.files.Locate(name);
  if (where.drive != 0 && !where.drive_directory) {
    return Format("  ZEB_DRIVE_%c is not set.\n", where.drive);
  }
  if (!where.host_path) return "";
  if (where.drive == 0) return Format("  Linux path tried: %s.\n", where.host_path->c_str());
  return Format("  Linux path tried: %s (ZEB_DRIVE_%c=%s).\n", where.host_path->c_str(),
                where.drive, where.drive_directory->c_str());
}

platform::File OpenShared(Door& door, std::string& name, platform::OpenMode mode, bool fatal,
                          int64_t* length) {
  // The caller's own string changes, so the error below shows the upper-case name that was tried.
  name = UpperCase(name);
  platform::File file = door.files.Open(name, mode, length);
  if (!file && fatal) {
    ExitDoorWithDetail(door, WhereLookedText(door, name), "Error Opening File %s", name.c_str());
  }
  return file;
}

void WriteChecked(Door& door, const void* buffer, size_t size, size_t count, platform::File& file) {
  const size_t wanted = size * count;
  if (file.Write(buffer, wanted) < wanted) ExitDoor(door, kExitError, "Error Writing to Disk");
}

bool ReplaceWhole(Door& door, const std::string& temp_name, const std::string& name,
                  std::string_view text) {
  platform::File temp = door.files.CreateFresh(temp_name);
  if (!temp) return false;
  // The text must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file; a short write skips the sync and counts as failed.
  const bool written = temp.Write(text.data(), text.size()) == text.size() && temp.Sync();
  temp.Close();
  if (!written || !door.files.Replace(temp_name, name)) {
    door.files.Delete(temp_name);
    return false;
  }
  return true;
}

bool FileExists(Door& door, std::string_view name) { return door.files.IsOrdinaryFile(name); }

bool DirectoryExists(Door& door, std::string& name) {
  if (name.size() >= 2 && name[1] == ':' && name.size() <= 3) {
    name.resize(2);
    return door.files.HasAnyEntry(name);
  }
  // A directory search never finds a name that ends in a separator.
  if (name.empty() || name.back() == '\\' || name.back() == '/') return false;
  return door.files.IsDirectory(name);
}

}  // namespace zeb

#include "door/prefs/user_prefs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "door/host/conference.h"
#include "door/host/users_file.h"
#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "door/run/locking.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/terminal/prompts.h"
#include "door/terminal/text_file.h"
#include "platform/file.h"
#include "shared/last_call_date.h"
#include "shared/user_prefs_record.h"

namespace zeb {

namespace {

constexpr int64_t kRecordSize = static_cast<int64_t>(kPrefsRecordSize);

// Opens ZEBU.DEF for reading and writing; a missing file is created empty.
// The open never empties a file, so one that another node has just made
// keeps its records.
platform::File OpenPrefsFile(Door& door) {
  std::string name = kPrefsFileName;
  return OpenShared(door, name, platform::OpenMode::kUpdateOrCreateBinary, true);
}

// The record count of the open file, as far as record indexes reach; a
// trailing partial record does not count.
int64_t RecordCount(const platform::File& file) {
  const int64_t length = file.Length();
  if (length < 0) return 0;
  return std::min(length / kRecordSize, kPrefsPositionLimit);
}

// The position of the first of the `count` records whose name is exactly
// `name`, the record left in `bytes`; -1 when there is none.
int64_t FindRecord(platform::File& file, std::string_view name, int64_t count,
                   PrefsRecordBytes& bytes) {
  if (count == 0 || !file.Seek(0)) return -1;
  for (int64_t position = 0; position < count; ++position) {
    if (file.Read(bytes.data(), bytes.size()) != bytes.size()) return -1;
    const char* stored = reinterpret_cast<const char*>(bytes.data() + prefs_offset::kName);
    if (std::string_view(stored, strnlen(stored, prefs_offset::kNameWidth)) == name) {
      return position;
    }
  }
  return -1;
}

// Writes the caller's record at its record index. A new record that does
// not reach the file whole is cut off again before the door ends, so the
// file keeps whole records only.
void WriteRecord(Door& door, platform::File& file) {
  const PrefsRecordBytes bytes = EncodePrefsRecord(door.prefs);
  const int64_t offset = door.prefs.record_index * kRecordSize;
  const int64_t length = file.Length();
  if (!file.Seek(offset)) ExitDoor(door, kExitError, "Error Writing to Disk");
  if (file.Write(bytes.data(), bytes.size()) != bytes.size()) {
    if (offset + kRecordSize > length) file.Truncate(offset);
    ExitDoor(door, kExitError, "Error Writing to Disk");
  }
}

// Writes the caller's record where it lies now, with MISC held: ZEBU.DEF is
// opened again by its name (ZEBUEDIT may have replaced the file since it was
// read), and while the record at the caller's position still holds his name
// it goes there; otherwise (ZEBUEDIT deleted or packed records) where a
// search by name finds it, and when it is gone, at the end as a new
// caller's. False when it was gone and no position is left.
bool WriteRecordWhereItLies(Door& door) {
  std::string name = kPrefsFileName;
  platform::File file = OpenShared(door, name, platform::OpenMode::kUpdateBinary, true);
  const int64_t count = RecordCount(file);
  PrefsRecordBytes bytes{};
  int64_t position = door.prefs.record_index;
  const bool in_place =
      position < count &&
      file.ReadAt(position * kRecordSize, bytes.data(), bytes.size()) == bytes.size() &&
      std::string_view(reinterpret_cast<const char*>(bytes.data() + prefs_offset::kName),
                       strnlen(reinterpret_cast<const char*>(bytes.data() + prefs_offset::kName),
                               prefs_offset::kNameWidth)) == door.caller.name;
  if (!in_place) {
    position = FindRecord(file, door.caller.name, count, bytes);
    if (position < 0) {
      if (count >= kPrefsPositionLimit) return false;
      position = count;
    }
  }
  door.prefs.record_index = static_cast<uint16_t>(position);
  WriteRecord(door, file);
  return true;
}

// Saves the record under one hold of MISC; when no position is left for it
// the preferences last this call only.
void SaveRecord(Door& door) {
  LockResource(door, kLockMisc);
  const bool saved = WriteRecordWhereItLies(door);
  UnlockResource(door, kLockMisc);
  if (!saved) {
    door.prefs_in_file = false;
    LogLine(door, 1, "! %s Full - Record Not Saved.", kPrefsFileName);
  }
}

// A first record for the caller: every packet part, ZIP, the protocol of
// the caller's BBS record, QWK, "New Mail" in each conference he belongs to
// and may read.
UserPrefsRecord NewRecord(const Door& door, const platform::CalendarTime& today) {
  UserPrefsRecord record;
  record.name = door.caller.name;
  record.bulletins = 1;
  record.new_files = 1;
  record.news = 1;
  record.archiver = 1;
  const char protocol = static_cast<char>(door.main_user_record[user_offset::kProtocol]);
  record.protocol = protocol == ' ' ? 'N' : protocol;
  record.output_format = 0;
  record.expert = 0;
  SetLastCallDate(record, DayOf(today));
  for (int i = 0; i < static_cast<int>(kConferenceSlots); ++i) {
    const ConferenceEntry* entry = door.conferences.Find(i);
    const bool member = entry != nullptr && entry->caller_record != 0;
    if (member && ConferenceAccess(door, i, AccessKind::kAvailable)) {
      record.selections[i] = kSelectSince;
    }
  }
  return record;
}

}  // namespace

void LoadUserPrefs(Door& door) {
  const platform::CalendarTime today = door.clock.LocalTime(door.clock.Now());

  LockResource(door, kLockMisc);
  platform::File file = OpenPrefsFile(door);
  const int64_t count = RecordCount(file);
  PrefsRecordBytes bytes{};
  const int64_t position = FindRecord(file, door.caller.name, count, bytes);
  const bool found = position >= 0;
  if (found) {
    door.prefs = DecodePrefsRecord(bytes);
    // The record is written back where it was found, whatever its index
    // says: a stale index would put it over another caller's record.
    door.prefs.record_index = static_cast<uint16_t>(position);
    door.prefs_in_file = true;
  } else {
    // The new record goes to the end of the file while MISC is still held,
    // so no other node can take the same position.
    door.prefs = NewRecord(door, today);
    door.prefs_in_file = count < kPrefsPositionLimit;
    if (door.prefs_in_file) {
      door.prefs.record_index = static_cast<uint16_t>(count);
      WriteRecord(door, file);
    }
  }
  UnlockResource(door, kLockMisc);

  if (!found) {
    LogLine(door, 1, "  ZEB User Record Not Found, New One Created.");
    if (!door.prefs_in_file) LogLine(door, 1, "! %s Full - Record Not Saved.", kPrefsFileName);
    DisplayTextFile(door, "TEXT\\NEWUSER");
  } else {
    for (int i = 0; i < static_cast<int>(kConferenceSlots); ++i) {
      if (!ConferenceAccess(door, i, AccessKind::kActive)) door.prefs.selections[i] = 0;
    }
    if (!IsValidLastCall(LastCallDate(door.prefs), DayOf(today))) {
      SetLastCallDate(door.prefs, DayOf(today));
    }
  }

  door.last_on_date = FormatShortDate(LastCallDate(door.prefs));
  door.new_files_date = door.last_on_date;
  SetLastCallDate(door.prefs, DayOf(today));

  file.Close();
  if (found) SaveRecord(door);
  door.prefs_unchanged = door.prefs;
}

void SaveUserPrefsIfChanged(Door& door) {
  if (!door.prefs_in_file ||
      EncodePrefsRecord(door.prefs) == EncodePrefsRecord(door.prefs_unchanged)) {
    return;
  }
  const int answer = PromptKey(door, "YN", false,
                               "Your ZEB Configuration Has Changed.\r\n"
                               "Save It Now ({C5[Y]{C0,{C4N{C0)");
  NewLine(door);
  if (answer == 'N') return;

  SaveRecord(door);
  door.prefs_unchanged = door.prefs;
  Print(door, "Configuration Saved.\r\n\r\n");
  LogLine(door, 2, "  Saved Configuration.");
}

}  // namespace zeb

#include "door/host/users_file.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "door/host/conference.h"
#include "door/host/message_base.h"
#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "door/run/locking.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "shared/dates.h"
#include "shared/text.h"

namespace zeb {

namespace {

// Record numbers are 16-bit throughout (the conference entry keeps one).
constexpr uint32_t kMostUserRecords = 65535;
// The user count of a checkpoint keeps four digits after its blank.
constexpr int64_t kMostUserCount = 9999;

uint32_t RecordCountOf(int64_t length) {
  if (length <= 0) return 0;
  return static_cast<uint32_t>(
      std::min<int64_t>(length / static_cast<int64_t>(kUserRecordSize), kMostUserRecords));
}

uint32_t RecordCount(const platform::File& file) { return RecordCountOf(file.Length()); }

bool ReadUserRecord(platform::File& file, uint32_t record_number, BbsUserRecord& record) {
  return file.ReadAt(static_cast<int64_t>(record_number - 1) * kUserRecordSize, record.data(),
                     record.size()) == record.size();
}

void WriteUserRecord(Door& door, platform::File& file, uint32_t record_number,
                     const BbsUserRecord& record) {
  if (!file.Seek(static_cast<int64_t>(record_number - 1) * kUserRecordSize)) {
    ExitDoor(door, kExitError, "Error Writing to Disk");
  }
  WriteChecked(door, record.data(), record.size(), 1, file);
}

bool IsFreeSlot(const BbsUserRecord& record) {
  return std::all_of(record.begin() + user_offset::kName,
                     record.begin() + user_offset::kName + user_offset::kNameWidth,
                     [](uint8_t b) { return b == ' '; });
}

bool HoldsName(const BbsUserRecord& record, const std::string& key) {
  return std::equal(key.begin(), key.end(), record.begin() + user_offset::kName,
                    [](char k, uint8_t r) { return static_cast<uint8_t>(k) == r; });
}

// More than 95 % of the slots taken once one more user is added.
bool WouldBeTooFull(platform::File& file, uint32_t record_count) {
  if (!file.Seek(0)) return true;
  uint32_t occupied = 0;
  BbsUserRecord record;
  for (uint32_t i = 0; i < record_count && file.Read(record.data(), record.size()) == record.size();
       ++i) {
    if (!IsFreeSlot(record)) ++occupied;
  }
  return (static_cast<uint64_t>(occupied) + 1) * 100 > static_cast<uint64_t>(record_count) * 95;
}

void PutText(BbsUserRecord& record, size_t offset, const std::string& text) {
  std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Puts the received stamp into the headers the to-you list file names.
void StampReceived(Door& door) {
  std::string list_name = door.config.to_user_file;
  platform::File list = OpenShared(door, list_name, platform::OpenMode::kReadBinary, false);
  if (!list) return;
  const std::array<uint8_t, 6> stamp = ReceivedStamp(door.clock.LocalTime(door.clock.Now()));
  ToUserRecord entry;
  int open_conference = -1;
  platform::File messages;
  while (list.Read(entry.data(), entry.size()) == entry.size()) {
    const int conference = ToUserConference(entry);
    const ConferenceEntry* conf = door.conferences.Find(conference);
    if (conf == nullptr) continue;
    if (conference != open_conference) {
      messages.Close();
      std::string name = conf->message_file;
      messages = OpenShared(door, name, platform::OpenMode::kUpdateBinary, true);
      open_conference = conference;
    }
    // One positioned read of the header and one positioned write of the
    // stamp: the rest of the file is never read.
    const int64_t position = ToUserPosition(entry);
    BbsMessageHeader header;
    if (messages.ReadAt(position, header.data(), header.size()) != header.size()) continue;
    // Only a header gets the stamp, so a file changed since the packet was
    // made never has six bytes written into a message's text.
    if (!IsMessageHeader(header.data())) continue;
    // The stamp alone is written: another node may change the header's
    // other fields meanwhile (a kill), and that must not be undone.
    const int64_t at = position + static_cast<int64_t>(header_offset::kReceived);
    if (messages.WriteAt(at, stamp.data(), stamp.size()) != stamp.size()) {
      ExitDoor(door, kExitError, "Error Writing to Disk");
    }
  }
}

}  // namespace

ToUserRecord MakeToUserRecord(uint16_t conference, uint32_t position) {
  ToUserRecord record;
  PutU16(record.data() + to_user_offset::kConference, conference);
  PutU16(record.data() + to_user_offset::kPosition, static_cast<uint16_t>(position & 0xFFFF));
  PutU16(record.data() + to_user_offset::kPosition + 2, static_cast<uint16_t>(position >> 16));
  return record;
}

uint16_t ToUserConference(const ToUserRecord& record) {
  return GetU16(record.data() + to_user_offset::kConference);
}

uint32_t ToUserPosition(const ToUserRecord& record) {
  return GetU16(record.data() + to_user_offset::kPosition) |
         (static_cast<uint32_t>(GetU16(record.data() + to_user_offset::kPosition + 2)) << 16);
}

UserProbe HashUserName(std::string_view name, uint32_t record_count) {
  UserProbe probe;
  if (name.empty() || record_count == 0) return probe;
  auto code = [&](size_t i) -> uint32_t {
    return i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
  };
  const size_t n = name.size();
  const size_t middle = (n + 1) / 2;  // 1-based
  probe.step = (10 * code(1) + 7) % record_count;
  probe.first = ((code(0) * 10 + code(middle - 1)) * 10 + code(n - 1)) % record_count + 1;
  return probe;
}

uint16_t FindBbsUser(Door& door, platform::File& file, UserSearch mode, std::string_view name,
                     int conference, BbsUserRecord& record) {
  return FindBbsUser(door, file, RecordCount(file), mode, name, conference, record);
}

uint16_t FindBbsUser(Door& door, platform::File& file, uint32_t record_count, UserSearch mode,
                     std::string_view name, int conference, BbsUserRecord& record) {
  if (name.size() > user_offset::kNameWidth) return 0;
  const std::string upper = UpperCase(name);
  std::string search = upper.compare(0, 5, "SYSOP") == 0 ? UpperCase(door.config.sysop_pw) : upper;
  search.erase(search.find_last_not_of(' ') + 1);
  if (search.empty() || search.size() > user_offset::kNameWidth) return 0;
  std::string key = search;
  key.resize(user_offset::kNameWidth, ' ');

  if (mode == UserSearch::kFindName && upper == door.caller.name) {
    const ConferenceEntry* entry = door.conferences.Find(conference);
    if (entry != nullptr && entry->caller_record != 0 && entry->caller_record <= record_count &&
        ReadUserRecord(file, entry->caller_record, record) && HoldsName(record, key)) {
      return entry->caller_record;
    }
  }
  if (record_count == 0) return 0;

  const UserProbe probe = HashUserName(search, record_count);
  // The probes run through one cycle of record_count / gcd(step, record_count)
  // positions; after that they would only read the same records again.
  const uint32_t probes = record_count / std::gcd(probe.step, record_count);
  uint32_t h = probe.first;
  for (uint32_t i = 0; i < probes; ++i) {
    // Record 0 does not exist: a miss.
    if (h != 0) {
      if (!ReadUserRecord(file, h, record)) return 0;
      if (IsFreeSlot(record)) {
        return mode == UserSearch::kFindFreeSlot ? static_cast<uint16_t>(h) : 0;
      }
      if (HoldsName(record, key)) {
        return mode == UserSearch::kFindName ? static_cast<uint16_t>(h) : 0;
      }
    }
    h += probe.step;
    if (h > record_count - 1) h -= record_count;
  }
  return 0;
}

void LookUpCaller(Door& door) {
  std::string name =
      door.conferences.Find(0) != nullptr ? door.conferences.Find(0)->users_file : "";
  int64_t length = 0;
  platform::File file = OpenShared(door, name, platform::OpenMode::kReadBinary, true, &length);
  BbsUserRecord record{};
  const uint16_t found = FindBbsUser(door, file, RecordCountOf(length), UserSearch::kFindName,
                                     door.caller.name, 0, record);
  file.Close();
  if (found == 0) {
    ExitDoor(door, kExitError, "User '%s' Not Found in Main Users File", door.caller.name.c_str());
  }
  door.main_user_record = record;
}

void ScanConferences(Door& door) {
  Print(door, "Scanning Conferences  ");
  for (int i = 0; i <= door.conferences.highest(); ++i) {
    AdvanceSpinner(door, 5);
    ConferenceEntry* entry = door.conferences.Find(i);
    if (entry == nullptr) continue;

    std::string users_name = entry->users_file;
    int64_t length = 0;
    platform::File users =
        OpenShared(door, users_name, platform::OpenMode::kReadBinary, true, &length);
    BbsUserRecord record{};
    const uint16_t found = FindBbsUser(door, users, RecordCountOf(length), UserSearch::kFindName,
                                       door.caller.name, i, record);
    if (found != 0) {
      entry->caller_record = found;
      entry->last_read = static_cast<int16_t>(GetU16(record.data() + user_offset::kLastRead));
      entry->last_read_at_start = entry->last_read;
    }
    users.Close();

    std::string messages_name = entry->message_file;
    platform::File messages =
        OpenShared(door, messages_name, platform::OpenMode::kReadBinary, true);
    BbsCheckpointRecord checkpoint;
    checkpoint.fill(' ');
    messages.ReadAt(0, checkpoint.data(), checkpoint.size());
    entry->highest_message = ReadInt16(std::string_view(
        reinterpret_cast<const char*>(checkpoint.data()) + checkpoint_offset::kHighMsgNumber,
        checkpoint_offset::kHighMsgNumberWidth));
  }
  Print(door, "\b\b... Done.\r\n");
}

bool AutoAddToConference(Door& door, int conference) {
  ConferenceEntry* entry = door.conferences.Find(conference);
  if (entry == nullptr) return false;
  Print(door, "Adding You to %s...", entry->name.c_str());
  LogLine(door, 1, "  Auto-Adding User to the %s Conference.", entry->name.c_str());
  // MESSAGE before USER, as every holder takes them: two nodes never wait
  // for each other.
  LockResource(door, kLockMessage);
  LockResource(door, kLockUser);

  std::string users_name = entry->users_file;
  platform::File users = OpenShared(door, users_name, platform::OpenMode::kUpdateBinary, true);
  BbsUserRecord record{};
  const uint16_t slot =
      FindBbsUser(door, users, UserSearch::kFindFreeSlot, door.caller.name, conference, record);
  if (slot == 0 || WouldBeTooFull(users, RecordCount(users))) {
    // The caller may have been added meanwhile (by the sysop, or on another
    // node): then he is a member, and there is nothing to add.
    const uint16_t present = slot == 0 ? FindBbsUser(door, users, UserSearch::kFindName,
                                                     door.caller.name, conference, record)
                                       : 0;
    users.Close();
    if (present != 0) {
      UnlockResource(door, kLockUser);
      UnlockResource(door, kLockMessage);
      entry->caller_record = present;
      entry->last_read = static_cast<int16_t>(GetU16(record.data() + user_offset::kLastRead));
      entry->last_read_at_start = entry->last_read;
      Print(door, " Done.\r\n");
      return true;
    }
    LogLine(door, 1, "! No Room for User.");
    Print(door, " Sorry, No Room Available.\r\n");
    UnlockResource(door, kLockUser);
    UnlockResource(door, kLockMessage);
    return false;
  }
  record = door.main_user_record;
  PutU16(record.data() + user_offset::kLastRead, 0);
  record[user_offset::kFlags] &= static_cast<uint8_t>(~kMailWaitingBit);
  WriteUserRecord(door, users, slot, record);
  users.Close();

  std::string messages_name = entry->message_file;
  platform::File messages =
      OpenShared(door, messages_name, platform::OpenMode::kUpdateBinary, true);
  BbsCheckpointRecord checkpoint;
  if (messages.Read(checkpoint.data(), checkpoint.size()) == checkpoint.size()) {
    using namespace checkpoint_offset;
    const int64_t count = ReadTextNumber(checkpoint.data() + kUserCount, kUserCountWidth);
    // At 9999 the count stays: a fifth digit would not fit after the blank.
    const std::string text = Format(" %-4i", static_cast<int>(std::min(count + 1, kMostUserCount)));
    std::copy_n(text.begin(), kUserCountWidth, checkpoint.begin() + kUserCount);
    if (!messages.Seek(0)) ExitDoor(door, kExitError, "Error Writing to Disk");
    WriteChecked(door, checkpoint.data(), checkpoint.size(), 1, messages);
  }
  messages.Close();

  UnlockResource(door, kLockUser);
  UnlockResource(door, kLockMessage);
  entry->caller_record = slot;
  entry->last_read = 0;
  entry->last_read_at_start = 0;
  Print(door, " Done.\r\n");
  return true;
}

void UpdateLastRead(Door& door, bool after_download) {
  Print(door, "Updating Last Read Pointers  ");
  LogLine(door, 2, "  Last Read Pointers Updated.");
  LockResource(door, kLockUser);

  const platform::CalendarTime now = door.clock.LocalTime(door.clock.Now());
  const std::string today = FormatDateTime(now, 2);
  const std::string time_of_day = FormatDateTime(now, 3);
  for (int i = 0; i <= door.conferences.highest(); ++i) {
    AdvanceSpinner(door, 5);
    ConferenceEntry* entry = door.conferences.Find(i);
    if (entry == nullptr) continue;
    const bool active = ConferenceAccess(door, i, AccessKind::kActive);
    if (i != 0 && !active) continue;

    std::string users_name = entry->users_file;
    platform::File users = OpenShared(door, users_name, platform::OpenMode::kUpdateBinary, true);
    BbsUserRecord record{};
    const uint16_t found =
        FindBbsUser(door, users, UserSearch::kFindName, door.caller.name, i, record);
    if (active) {
      if (after_download) entry->last_read = entry->packed_up_to;
      PutU16(record.data() + user_offset::kLastRead, static_cast<uint16_t>(entry->last_read));
    }
    if (after_download) {
      std::fill_n(record.begin() + user_offset::kLastOn, user_offset::kLastOnWidth, ' ');
      PutText(record, user_offset::kLastOnDate, today);
      PutText(record, user_offset::kLastOnTime, time_of_day);
      if (i == 0) {
        record[user_offset::kYear] = static_cast<uint8_t>(ReadDecimal(today.substr(6, 2)));
        record[user_offset::kMonth] = static_cast<uint8_t>(ReadDecimal(today.substr(0, 2)));
        record[user_offset::kDay] = static_cast<uint8_t>(ReadDecimal(today.substr(3, 2)));
        door.last_on_date = today;
        door.new_files_date = today;
      }
    }
    record[user_offset::kFlags] &= static_cast<uint8_t>(~kMailWaitingBit);
    if (found != 0) WriteUserRecord(door, users, found, record);
  }

  if (after_download && door.config.mark_as_read) StampReceived(door);
  UnlockResource(door, kLockUser);
  Print(door, "\b\b... Done.\r\n\r\n");
}

}  // namespace zeb

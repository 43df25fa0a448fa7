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

// Record numbers start at 1. A 0 would wrap round in the unsigned subtraction, so callers rule it
// out first. A short read counts as failure.
bool ReadUserRecord(platform::File& file, uint32_t record_number, BbsUserRecord& record) {
  return file.ReadAt(static_cast<int64_t>(record_number - 1) * kUserRecordSize, record.data(),
                     record.size()) == record.size();
}

// Writes all 128 bytes, so the caller must pass a complete record and hold USER, or another node's
// change to the same record could be overwritten. Record 3 goes to byte 256.
void WriteUserRecord(Door& door, platform::File& file, uint32_t record_number,
                     const BbsUserRecord& record) {
  if (!file.Seek(static_cast<int64_t>(record_number - 1) * kUserRecordSize)) {
    ExitDoor(door, kExitError, "Error Writing to Disk");
  }
  WriteChecked(door, record.data(), record.size(), 1, file);
}

// Every one of the 31 name bytes must be blank. A deleted name starting with a zero byte is
// therefore not free, and searches go on past it.
bool IsFreeSlot(const BbsUserRecord& record) {
  return std::all_of(record.begin() + user_offset::kName,
                     record.begin() + user_offset::kName + user_offset::kNameWidth,
                     [](uint8_t b) { return b == ' '; });
}

// More than 95 % of the slots taken once one more user is added.
bool WouldBeTooFull(platform::File& file, uint32_t record_count) {
  // A file that cannot be rewound counts as full, so that nobody is added to it.
  if (!file.Seek(0)) return true;
  uint32_t occupied = 0;
  BbsUserRecord record;
  for (uint32_t i = 0; i < record_count && file.Read(record.data(), record.size()) == record.size();
       ++i) {
    if (!IsFreeSlot(record)) ++occupied;
  }
  // With 40 records the limit is 38 users: 37 occupied gives 3800 against 3800 and passes, 38
  // gives 3900 and is too full.
  return (static_cast<uint64_t>(occupied) + 1) * 100 > static_cast<uint64_t>(record_count) * 95;
}

// Does no bounds check and adds no padding, so the text must fit its field and old contents beyond
// its end remain.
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

// The position is stored as two 16-bit halves, the low one first: 0x00012380 becomes 0x2380 and
// then 0x0001.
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

// The high half is widened before the shift, because a 16-bit value would be promoted to a signed
// int and 0x8000 shifted by 16 does not fit there.
uint32_t ToUserPosition(const ToUserRecord& record) {
  return GetU16(record.data() + to_user_offset::kPosition) |
         (static_cast<uint32_t>(GetU16(record.data() + to_user_offset::kPosition + 2)) << 16);
}

// Gives first 0 and step 0 for an empty name or an empty file, which also keeps the remainders
// below from dividing by zero. Characters past the end of the name count as 0, so a one-letter
// name has a step of 7 modulo the record count.
UserProbe HashUserName(std::string_view name, uint32_t record_count) {
  UserProbe probe;
  if (name.empty() || record_count == 0) return probe;
  auto code = [&](size_t i) -> uint32_t {
    return i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
  };
  const size_t n = name.size();
  const size_t middle = (n + 1) / 2;  // 1-based
  // "JOHN SMITH" in 40 records: the second character, 79, gives 797 % 40 = 37 as the step. The
  // first, fifth and last characters, 74, 32 and 72, give 7792 % 40 + 1 = 33 as the first record.
  probe.step = (10 * code(1) + 7) % record_count;
  probe.first = ((code(0) * 10 + code(middle - 1)) * 10 + code(n - 1)) % record_count + 1;
  return probe;
}

namespace {

// A name as the search compares it: upper case, blank-padded to the name
// field; `size` counts the characters before the padding.
struct SearchKey {
  UserNameField field{};
  size_t size = 0;
  bool is_caller = false;

  std::string_view Name() const {
    return std::string_view(reinterpret_cast<const char*>(field.data()), size);
  }
};

// False when the name can find nothing: longer than the field, or empty
// (a name beginning with SYSOP when SYSOPPW is not set).
bool MakeSearchKey(const Door& door, std::string_view name, SearchKey& key) {
  if (name.size() > user_offset::kNameWidth) return false;
  std::array<char, user_offset::kNameWidth> upper;
  for (size_t i = 0; i < name.size(); ++i) upper[i] = UpperChar(name[i]);
  const std::string_view upper_name(upper.data(), name.size());
  key.is_caller = upper_name == door.caller.name;
  // Trailing blanks are cut before upper-casing: only a blank becomes one.
  std::string_view source =
      upper_name.starts_with("SYSOP") ? std::string_view(door.config.sysop_pw) : upper_name;
  source = source.substr(0, source.find_last_not_of(' ') + 1);
  if (source.empty() || source.size() > user_offset::kNameWidth) return false;
  key.size = source.size();
  key.field.fill(' ');
  for (size_t i = 0; i < source.size(); ++i) {
    key.field[i] = static_cast<uint8_t>(UpperChar(source[i]));
  }
  return true;
}

bool HoldsKey(const BbsUserRecord& record, const SearchKey& key) {
  return std::equal(key.field.begin(), key.field.end(), record.begin() + user_offset::kName);
}

// The search, reading record k with read(k, record) (false: not there).
template <typename ReadRecord>
uint16_t SearchUsers(Door& door, uint32_t record_count, UserSearch mode, std::string_view name,
                     int conference, BbsUserRecord& record, ReadRecord read) {
  SearchKey key;
  if (!MakeSearchKey(door, name, key)) return 0;

  if (mode == UserSearch::kFindName && key.is_caller) {
    const ConferenceEntry* entry = door.conferences.Find(conference);
    if (entry != nullptr && entry->caller_record != 0 && entry->caller_record <= record_count &&
        read(entry->caller_record, record) && HoldsKey(record, key)) {
      return entry->caller_record;
    }
  }
  if (record_count == 0) return 0;

  const UserProbe probe = HashUserName(key.Name(), record_count);
  // The probes run through one cycle of record_count / gcd(step, record_count)
  // positions; after that they would only read the same records again.
  const uint32_t probes = record_count / std::gcd(probe.step, record_count);
  uint32_t h = probe.first;
  for (uint32_t i = 0; i < probes; ++i) {
    // Record 0 does not exist: a miss.
    if (h != 0) {
      if (!read(h, record)) return 0;
      if (IsFreeSlot(record)) {
        return mode == UserSearch::kFindFreeSlot ? static_cast<uint16_t>(h) : 0;
      }
      if (HoldsKey(record, key)) {
        return mode == UserSearch::kFindName ? static_cast<uint16_t>(h) : 0;
      }
    }
    h += probe.step;
    if (h > record_count - 1) h -= record_count;
  }
  return 0;
}

}  // namespace

uint16_t FindBbsUser(Door& door, platform::File& file, UserSearch mode, std::string_view name,
                     int conference, BbsUserRecord& record) {
  return FindBbsUser(door, file, RecordCount(file), mode, name, conference, record);
}

uint16_t FindBbsUser(Door& door, platform::File& file, uint32_t record_count, UserSearch mode,
                     std::string_view name, int conference, BbsUserRecord& record) {
  return SearchUsers(
      door, record_count, mode, name, conference, record,
      [&file](uint32_t k, BbsUserRecord& into) { return ReadUserRecord(file, k, into); });
}

uint16_t FindBbsUser(Door& door, std::span<const uint8_t> file_bytes, UserSearch mode,
                     std::string_view name, int conference, BbsUserRecord& record) {
  const uint32_t record_count = RecordCountOf(static_cast<int64_t>(file_bytes.size()));
  return SearchUsers(door, record_count, mode, name, conference, record,
                     [file_bytes](uint32_t k, BbsUserRecord& into) {
                       std::copy_n(
                           file_bytes.begin() + static_cast<std::ptrdiff_t>(k - 1) *
                                                    static_cast<std::ptrdiff_t>(kUserRecordSize),
                           kUserRecordSize, into.begin());
                       return true;
                     });
}

namespace {

// The whole users file is read for the searches of many names when it is
// at most this many bytes for each name to be searched (a search reads
// about five records otherwise), and at most kMostImageBytes.
constexpr int64_t kImageBytesPerName = 16 * 1024;
constexpr int64_t kMostImageBytes = 1024 * 1024;

// The records found are read again in one read when they lie within this
// many bytes of the users file.
constexpr size_t kFoundSpanBytes = 64 * 1024;

// Keeps `name` in `found` as found at `record`, with the name field `read`
// holds there.
FoundUsers::iterator KeepFound(FoundUsers& found, const std::string& name, uint16_t record,
                               const BbsUserRecord& read) {
  const auto at = found.try_emplace(name).first;
  at->second.record = record;
  std::copy_n(read.begin() + user_offset::kName, user_offset::kNameWidth, at->second.name.begin());
  return at;
}

}  // namespace

void AddresseeNotes::Note(std::string_view name) {
  if (name.empty()) return;
  const auto known = found.find(name);
  if (known != found.end()) {
    if (!known->second.noted) {
      known->second.noted = true;
      noted.push_back(known);
    }
  } else if (unsearched.find(name) == unsearched.end()) {
    unsearched.emplace(name);
  }
}

std::vector<AddresseeRecord> FindAddressees(Door& door, platform::File& users, int conference,
                                            AddresseeNotes& notes, AddresseeRead how) {
  // Taken out first: a door ended from in here does not come back for them.
  const std::set<std::string, std::less<>> names = std::move(notes.unsearched);
  notes.unsearched.clear();
  std::vector<AddresseeRecord> found;
  found.reserve(notes.noted.size() + names.size());
  for (const FoundUsers::iterator& known : notes.noted) {
    known->second.noted = false;
    found.push_back({known->second.record, known->second.name, &known->first});
  }
  notes.noted.clear();

  int64_t length = -1;
  if (how == AddresseeRead::kChosen) {
    const auto unknown = static_cast<int64_t>(names.size());
    length = unknown == 0 ? 0 : users.Length();
    how = length > 0 && length <= kMostImageBytes && length <= unknown * kImageBytesPerName
              ? AddresseeRead::kWholeFile
              : AddresseeRead::kRecords;
  }
  // The file as one read without the lock sees it: no weaker than reading
  // its records one after another without the lock.
  std::vector<uint8_t> image;
  bool image_read = false;
  BbsUserRecord read{};
  for (const std::string& name : names) {
    uint16_t record = 0;
    if (how == AddresseeRead::kWholeFile) {
      if (!image_read) {
        if (length < 0) length = users.Length();
        const int64_t bytes = std::clamp<int64_t>(
            length, 0, static_cast<int64_t>(kMostUserRecords * kUserRecordSize));
        image.resize(static_cast<size_t>(bytes) / kUserRecordSize * kUserRecordSize);
        image.resize(users.ReadAt(0, image.data(), image.size()));
        image_read = true;
      }
      record = FindBbsUser(door, image, UserSearch::kFindName, name, conference, read);
    } else {
      record = FindBbsUser(door, users, UserSearch::kFindName, name, conference, read);
    }
    if (record == 0) continue;
    const auto at = KeepFound(notes.found, name, record, read);
    found.push_back({record, at->second.name, &at->first});
  }
  // By record; of the names that lead to one record, the first in byte
  // order stands for it.
  std::sort(found.begin(), found.end(), [](const AddresseeRecord& a, const AddresseeRecord& b) {
    return a.record != b.record ? a.record < b.record : *a.searched < *b.searched;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const AddresseeRecord& a, const AddresseeRecord& b) {
                            return a.record == b.record;
                          }),
              found.end());
  return found;
}

void FlagAddressees(Door& door, platform::File& users, int conference,
                    const std::vector<AddresseeRecord>& found, AddresseeNotes& notes) {
  if (found.empty()) return;
  LockResource(door, kLockUser);
  // The records found, read in one go when they lie close together (the
  // flag writes below touch none but their own record's byte).
  const uint16_t first = found.front().record;
  const size_t span_size = (found.back().record - first + 1) * kUserRecordSize;
  std::vector<uint8_t> span;
  if (found.size() > 1 && span_size <= kFoundSpanBytes) {
    span.resize(span_size);
    span.resize(
        users.ReadAt(static_cast<int64_t>(first - 1) * kUserRecordSize, span.data(), span.size()));
  }
  for (const AddresseeRecord& addressee : found) {
    uint16_t number = addressee.record;
    const UserNameField* name = &addressee.name;
    BbsUserRecord record{};
    const auto read = [&] { return ReadUserRecord(users, number, record); };
    const auto holds = [&] {
      return std::equal(name->begin(), name->end(), record.begin() + user_offset::kName);
    };
    const size_t at = static_cast<size_t>(number - first) * kUserRecordSize;
    bool ok = false;
    if (at + record.size() <= span.size()) {
      std::copy_n(span.begin() + static_cast<std::ptrdiff_t>(at), record.size(), record.begin());
      ok = holds();
    } else {
      ok = read() && holds();
    }
    if (!ok) {
      // The record no longer holds the name found there earlier: the name
      // is looked for again.
      const std::string searched = *addressee.searched;
      notes.found.erase(searched);
      BbsUserRecord again{};
      const uint16_t moved =
          FindBbsUser(door, users, UserSearch::kFindName, searched, conference, again);
      if (moved == 0) continue;
      number = moved;
      name = &KeepFound(notes.found, searched, moved, again)->second.name;
      ok = read() && holds();
    }
    if (!ok || (record[user_offset::kFlags] & kMailWaitingBit) != 0) continue;
    const int64_t position = static_cast<int64_t>(number - 1) * kUserRecordSize;
    const uint8_t flags = record[user_offset::kFlags] | kMailWaitingBit;
    if (users.WriteAt(position + static_cast<int64_t>(user_offset::kFlags), &flags, 1) != 1) {
      ExitDoor(door, kExitError, "Error Writing to Disk");
    }
  }
  UnlockResource(door, kLockUser);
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
  // Every conference's files are looked up as one step.
  const platform::FileSystem::Step step(door.files);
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

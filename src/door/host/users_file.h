// RBBS-PC users files: one per conference, hashed tables of 128-byte records.
//
// Record k (from 1) lies at (k - 1) * 128; the record count is the file's
// length / 128. The door reads and writes only these fields and copies the
// rest unchanged:
//   offset width field
//      0    31  user name, upper case, blank-padded; 31 blanks: a free slot
//     50     2  last-read message number, 16-bit little-endian
//     52     1  default protocol letter, a blank for none
//     53     1  colour choice (signed)
//     57     1  flags: value 2 mail waiting, value 8 single-key input
//     60     1  lines per screen page
//    105    14  last download «MM-DD-YY HH:MM» (date 105, blank 113, time 114)
//    119     1  year of that date within its century
//    120     1  month of that date
//    121     1  day of that date
//
// A name is searched by hashing: the first probe and the step come from its
// first, second, middle and last characters (bytes 0 to 255); probes go on
// until the name or a free slot is met, and a deleted user (a name beginning
// with a zero byte) or a NEWUSER placeholder is passed over like any other
// user, so chains stay unbroken.
//
// The to-you list file (TO_USER.$$ and the node character, in the current
// directory) is a plain run of 6-byte records, one for each message to the
// caller that went into the packet:
//      0     2  conference number, 16-bit little-endian
//      2     4  byte position of the message's header in that conference's
//               message file, 32-bit little-endian: (record number - 1) * 128
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/run/caller_info.h"
#include "platform/file.h"

namespace zeb {

struct Door;

namespace user_offset {
inline constexpr size_t kName = 0;
inline constexpr size_t kNameWidth = 31;
inline constexpr size_t kLastRead = 50;
inline constexpr size_t kProtocol = 52;
inline constexpr size_t kColour = 53;
inline constexpr size_t kFlags = 57;
inline constexpr size_t kPageLength = 60;
inline constexpr size_t kLastOn = 105;
inline constexpr size_t kLastOnWidth = 14;
inline constexpr size_t kLastOnDate = 105;
inline constexpr size_t kLastOnTime = 114;
inline constexpr size_t kYear = 119;
inline constexpr size_t kMonth = 120;
inline constexpr size_t kDay = 121;
}  // namespace user_offset

static_assert(user_offset::kName + user_offset::kNameWidth <= user_offset::kLastRead);
static_assert(user_offset::kLastRead + 2 == user_offset::kProtocol);
static_assert(user_offset::kProtocol + 1 == user_offset::kColour);
static_assert(user_offset::kLastOnDate + 9 == user_offset::kLastOnTime);
static_assert(user_offset::kLastOn + user_offset::kLastOnWidth == user_offset::kYear);
static_assert(user_offset::kYear + 1 == user_offset::kMonth);
static_assert(user_offset::kMonth + 1 == user_offset::kDay);
static_assert(user_offset::kDay < kUserRecordSize);

// Bits of the flag byte at offset 57.
inline constexpr uint8_t kMailWaitingBit = 2;
inline constexpr uint8_t kTurboKeysBit = 8;

inline constexpr size_t kToUserRecordSize = 6;
using ToUserRecord = std::array<uint8_t, kToUserRecordSize>;

namespace to_user_offset {
inline constexpr size_t kConference = 0;
inline constexpr size_t kPosition = 2;
}  // namespace to_user_offset

static_assert(to_user_offset::kPosition + 4 == kToUserRecordSize);

ToUserRecord MakeToUserRecord(uint16_t conference, uint32_t position);
uint16_t ToUserConference(const ToUserRecord& record);
uint32_t ToUserPosition(const ToUserRecord& record);

// Where the search for a name starts in a file of `record_count` records:
// the first record number probed and the step between probes.
struct UserProbe {
  uint32_t first = 0;
  uint32_t step = 0;
};
UserProbe HashUserName(std::string_view name, uint32_t record_count);

enum class UserSearch {
  kFindName,     // the record holding the name
  kFindFreeSlot  // the free slot where the name would be added
};

// Searches an open users file (the one of `conference`) for `name` (upper
// case). kFindName: the name's record number, or 0. kFindFreeSlot: the free
// slot on the name's chain, or 0 when the name is already there or no free
// slot was met. Leaves the record it read last in `record`.
//
// A name beginning with "SYSOP" is searched under SYSOPPW. A name longer
// than 31 characters, an empty search name (SYSOPPW not set) and an empty
// file find nothing. When the name is the caller's and the conference entry
// knows the caller's record, that record is read instead of searching, as
// long as it still holds the name. The search stops once its probes come
// round to the first one again, so a file without free slots ends it too.
uint16_t FindBbsUser(Door& door, platform::File& file, UserSearch mode, std::string_view name,
                     int conference, BbsUserRecord& record);
// The same in a file of `record_count` records, as its length when it was
// just opened gives them.
uint16_t FindBbsUser(Door& door, platform::File& file, uint32_t record_count, UserSearch mode,
                     std::string_view name, int conference, BbsUserRecord& record);

// The same in a users file's bytes from its start, as one read gave them
// (the record count is their length / 128, at most 65535): it finds what
// the search in the file would have found at the moment of that read, and
// reads nothing more.
uint16_t FindBbsUser(Door& door, std::span<const uint8_t> file_bytes, UserSearch mode,
                     std::string_view name, int conference, BbsUserRecord& record);

// ------------------------------------------- mail-waiting bits of addressees

using UserNameField = std::array<uint8_t, user_offset::kNameWidth>;

// A name found in a users file: the record and the name field the search
// found there; `noted` while it waits for the next update.
struct FoundUser {
  uint16_t record = 0;
  UserNameField name{};
  bool noted = false;
};
using FoundUsers = std::map<std::string, FoundUser, std::less<>>;

// The addressees of the replies posted to one conference, for the
// mail-waiting bits in its users file. A name is searched for once in the
// import: found, it is kept with its record; not found, it is searched for
// again at the next update it is noted for.
struct AddresseeNotes {
  FoundUsers found;
  // The names found before and noted since the last update, each once.
  std::vector<FoundUsers::iterator> noted;
  // The names noted since the last update that were not found before.
  std::set<std::string, std::less<>> unsearched;

  // Notes a name (an empty one is left out).
  void Note(std::string_view name);
  bool empty() const { return noted.empty() && unsearched.empty(); }
};

// A record to flag: the name field found there and the name searched for
// (a key of AddresseeNotes::found).
struct AddresseeRecord {
  uint16_t record = 0;
  UserNameField name{};
  const std::string* searched = nullptr;
};

enum class AddresseeRead {
  kChosen,     // the whole file in one read when it is small beside the names
               // to be searched, otherwise record by record
  kRecords,    // each search reads its probes from the file
  kWholeFile,  // one read of the file, and every search in memory
};

// Takes the names noted out of `notes` and looks for those not found before
// in the open users file of `conference`, without the lock; a name found is
// kept in notes.found. Returns the records of the names, by record number;
// names that lead to one record (the sysop's) give it once. Read whole, the
// file is seen as one read without the lock sees it, which is no weaker
// than its records read one after another.
std::vector<AddresseeRecord> FindAddressees(Door& door, platform::File& users, int conference,
                                            AddresseeNotes& notes,
                                            AddresseeRead how = AddresseeRead::kChosen);

// Sets the mail-waiting bit of the records found, under one hold of the
// USER lock: each record is read again (a change another node made since the
// search is kept), and when it still holds the name found there and its bit
// is not set yet, the flag byte alone is written. A record that no longer
// holds the name has the name looked for again in the file (and
// notes.found updated). Ends the door when a write fails.
void FlagAddressees(Door& door, platform::File& users, int conference,
                    const std::vector<AddresseeRecord>& found, AddresseeNotes& notes);

// Finds the caller in the main users file (conference 0) and keeps the
// record in door.main_user_record; ends the door when the caller is not
// there.
void LookUpCaller(Door& door);

// Fills the run-time fields of every conference entry: membership, last
// read, and the highest message number from the message file.
void ScanConferences(Door& door);

// Adds the caller to a conference's users file (a copy of the main record,
// last read 0, mail waiting clear) and counts the user in the message file's
// checkpoint. Takes MESSAGE, then USER. False, with "No Room", when there is
// no free slot or the file would be more than 95 % occupied.
bool AutoAddToConference(Door& door, int conference);

// Writes the last-read pointers of the active conferences back and clears
// the mail-waiting bit, under USER. After a download it first takes the
// packed-up-to numbers as last read, stamps the download date and time, and
// with MARKASREAD stamps the messages of the to-you list file as received.
void UpdateLastRead(Door& door, bool after_download);

}  // namespace zeb

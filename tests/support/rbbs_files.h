// Builders for RBBS-PC's own files, written from the file formats alone (not
// from the door's code), so tests hold the door against the files RBBS-PC
// makes: users files with every user placed where RBBS-PC's hashed search
// looks, and message files with a checkpoint record, header groups and text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeb::testing {

inline constexpr size_t kRbbsRecordSize = 128;
using RbbsRecord = std::array<uint8_t, kRbbsRecordSize>;

// ---------------------------------------------------------------- users files

// The fields of a users record the door uses; every other byte of the
// record gets a pattern drawn from the name, so a copy of a record can be
// told from a record built anew.
struct UserFields {
  std::string name;  // upper case
  uint16_t last_read = 0;
  char protocol = ' ';
  int8_t colour = 0;
  uint8_t flags = 0;  // byte 57: 2 mail waiting, 8 single-key input
  uint8_t page_length = 23;
};

RbbsRecord MakeUserRecord(const UserFields& user);
// A free slot: 128 blanks.
RbbsRecord FreeUserSlot();
// A deleted user: the name's first byte set to zero.
RbbsRecord DeletedUser(std::string_view former_name);
// RBBS-PC's placeholder for a user being added.
RbbsRecord NewUserPlaceholder();

// The name field of a record, without its trailing blanks.
std::string UserName(const RbbsRecord& record);
uint16_t UserLastRead(const RbbsRecord& record);

// The hashed search: where it starts and how it steps, for a name in a
// file of `record_count` records.
struct ProbeStart {
  uint32_t first = 0;
  uint32_t step = 0;
};
ProbeStart FirstProbe(std::string_view name, uint32_t record_count);
// The record numbers the search probes, in order; 0 stands for a probe that
// falls on record 0, which does not exist (a miss).
std::vector<uint32_t> ProbeSequence(std::string_view name, uint32_t record_count, size_t probes);
// The same from a given start.
std::vector<uint32_t> ProbeSequenceFrom(ProbeStart start, uint32_t record_count, size_t probes);

class UsersFileBuilder {
 public:
  // A file of free slots.
  explicit UsersFileBuilder(uint32_t record_count);

  // Adds the user where RBBS-PC would: the first free slot on the name's
  // probe chain. Returns its record number; 0 when the chain has no free
  // slot.
  uint32_t Add(const UserFields& user);
  // Places the user so that the search meets it at probe `probe` (1 = the
  // first): free slots on the chain before it are taken by `fillers` in
  // turn (other users, deleted users, placeholders; the default is other
  // users). Returns its record number; 0 when that cannot be done (the
  // chain repeats a record before it gets there).
  uint32_t AddAtProbe(const UserFields& user, size_t probe, std::vector<RbbsRecord> fillers = {});
  // Takes every free slot with other users: a file the search can never
  // end in a free slot.
  void FillFreeSlots();

  void Put(uint32_t record_number, const RbbsRecord& record);
  const RbbsRecord& Get(uint32_t record_number) const;
  uint32_t record_count() const { return static_cast<uint32_t>(records_.size()); }
  std::string Bytes() const;

 private:
  bool IsFree(uint32_t record_number) const;
  RbbsRecord Filler();

  std::vector<RbbsRecord> records_;
  int fillers_made_ = 0;
};

// Reads record `record_number` (from 1) out of a file's bytes; blanks when
// the file is shorter.
RbbsRecord RecordOf(const std::string& file_bytes, uint32_t record_number);

// -------------------------------------------------------------- message files

struct FixtureMessage {
  int number = 1;
  std::string from = "JOHN SMITH";
  // One header per addressee: the header group.
  std::vector<std::string> to = {"ALL"};
  std::string subject = "HELLO";
  std::string date = "12-20-26";
  std::string time = "15:30:00";
  bool is_private = false;
  std::string password;
  uint8_t active = 0xE1;
  int16_t read_security = 0;
  std::vector<std::string> lines = {"Hello there."};
  // The header-count byte: the binary count of headers, or a blank as in
  // files that do not keep the count.
  bool blank_header_count = false;
  std::optional<uint8_t> header_count_byte;        // written instead, when given
  std::optional<int> block_count;                  // written instead of the true count
  std::optional<std::array<uint8_t, 6>> received;  // blanks when not given
};

// The 128-byte text records of lines: each line ends in 0xE3, the last one
// too; the last record is padded with blanks.
std::vector<RbbsRecord> TextRecords(const std::vector<std::string>& lines);

class MessageFileBuilder {
 public:
  MessageFileBuilder() = default;

  // Appends a message; returns the record number of its first header.
  uint32_t Add(const FixtureMessage& message);
  // Appends a record as it is (a stray record between messages).
  uint32_t AddRecord(const RbbsRecord& record);
  // Blank records after the messages, as in a file made to a fixed size.
  void SetSpareRecords(uint32_t count) { spare_ = count; }
  // The checkpoint's user_count field, five characters as they stand.
  void SetUserCountField(std::string_view text) { user_count_ = std::string(text); }
  // Overrides the checkpoint's high_msg_number (else the highest added).
  void SetHighMessage(int number) { high_override_ = number; }
  // Overrides first_header_record and next_free_record.
  void SetWalkRange(uint32_t first_header, uint32_t next_free) {
    walk_override_ = {first_header, next_free};
  }

  // The record number the next message would get.
  uint32_t NextFreeRecord() const { return static_cast<uint32_t>(records_.size()) + 2; }
  std::string Bytes() const;

 private:
  std::vector<RbbsRecord> records_;  // from record 2
  uint32_t spare_ = 0;
  int high_ = 0;
  std::optional<int> high_override_;
  std::string user_count_ = " 1   ";
  std::optional<std::pair<uint32_t, uint32_t>> walk_override_;
};

// Text numbers as RBBS-PC keeps them: read after leading blanks, up to the
// first non-digit.
long FieldNumber(const RbbsRecord& record, size_t offset, size_t width);
std::string FieldText(const RbbsRecord& record, size_t offset, size_t width);

}  // namespace zeb::testing

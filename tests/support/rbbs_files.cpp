/*
 * Builds and reads users and message files as rows of 128-byte records in memory, numbered from 1.
 * A users file starts as free slots, and a hash of the name gives the chain of records on which a
 * user is placed. A message file grows by appending: each message adds its headers and then its
 * text. Its checkpoint record is made last, in Bytes, from what was added and what was overridden.
 * The builders touch no disk and hand back the bytes.
 */
#include "tests/support/rbbs_files.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace zeb::testing {

namespace {

// Users record.
constexpr size_t kNameWidth = 31;
constexpr size_t kLastReadAt = 50;
constexpr size_t kProtocolAt = 52;
constexpr size_t kColourAt = 53;
constexpr size_t kFlagsAt = 57;
constexpr size_t kPageLengthAt = 60;

// Checkpoint record.
constexpr size_t kHighAt = 0;
constexpr size_t kUserCountAt = 56;
constexpr size_t kFirstHeaderAt = 67;
constexpr size_t kNextFreeAt = 74;
constexpr size_t kLastRecordAt = 81;

// Header.
constexpr size_t kStatusAt = 0;
constexpr size_t kNumberAt = 1;
constexpr size_t kFromAt = 5;
constexpr size_t kToAt = 36;
constexpr size_t kTimeAt = 58;
constexpr size_t kCountAt = 66;
constexpr size_t kDateAt = 67;
constexpr size_t kSubjectAt = 75;
constexpr size_t kPasswordAt = 100;
constexpr size_t kActiveAt = 115;
constexpr size_t kBlocksAt = 116;
constexpr size_t kSecurityAt = 120;
constexpr size_t kReceivedAt = 122;

RbbsRecord Blanks() {
  RbbsRecord record;
  record.fill(' ');
  return record;
}

// Writes text into a field, cut to its width, blank-padded.
void PutField(RbbsRecord& record, size_t offset, size_t width, std::string_view text) {
  // Each byte of the field is written, so whatever stood there is blanked out; MakeUserRecord
  // relies on this, as it fills the record with a pattern first.
  for (size_t i = 0; i < width; ++i) {
    record[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
  }
}

std::string Printf(const char* format, long value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

RbbsRecord MakeUserRecord(const UserFields& user) {
  RbbsRecord record;
  // A pattern of the name's bytes, so every record's other bytes differ.
  uint32_t seed = 7;
  for (char c : user.name) seed = seed * 31 + static_cast<unsigned char>(c);
  // Pattern bytes run from 0x40 to 0x7E, so none is a blank or zero; the real fields are written
  // over them afterwards, and that order must stay.
  for (size_t i = 0; i < record.size(); ++i) {
    record[i] = static_cast<uint8_t>(0x40 + (seed + i * 13) % 0x3F);
  }
  PutField(record, 0, kNameWidth, user.name);
  // Low byte first: 300 is 0x012C, stored as 0x2C and then 0x01.
  record[kLastReadAt] = static_cast<uint8_t>(user.last_read & 0xFF);
  record[kLastReadAt + 1] = static_cast<uint8_t>(user.last_read >> 8);
  record[kProtocolAt] = static_cast<uint8_t>(user.protocol);
  record[kColourAt] = static_cast<uint8_t>(user.colour);
  record[kFlagsAt] = user.flags;
  record[kPageLengthAt] = user.page_length;
  return record;
}

RbbsRecord FreeUserSlot() { return Blanks(); }

RbbsRecord DeletedUser(std::string_view former_name) {
  RbbsRecord record = MakeUserRecord({std::string(former_name)});
  // Zero is not a blank, so IsFree takes the slot as used and a probe chain runs on past it.
  record[0] = 0;
  return record;
}

RbbsRecord NewUserPlaceholder() { return MakeUserRecord({"NEWUSER"}); }

std::string UserName(const RbbsRecord& record) {
  std::string name(record.begin(), record.begin() + kNameWidth);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

uint16_t UserLastRead(const RbbsRecord& record) {
  return static_cast<uint16_t>(record[kLastReadAt] | (record[kLastReadAt + 1] << 8));
}

// The second character gives the step; the first, middle and last give the start. BOB among 100
// records has the codes 66, 79, 66: the step is (790 + 7) % 100 = 97, and the start is (6600 + 790
// + 66) % 100 + 1 = 57.
ProbeStart FirstProbe(std::string_view name, uint32_t record_count) {
  // The characters as BASIC's ASC gives them (0 to 255); the one after the
  // end of a one-character name counts as 0.
  if (name.empty() || record_count == 0) throw std::invalid_argument("no name or no records");
  std::vector<long> c;
  for (char ch : name) c.push_back(static_cast<unsigned char>(ch));
  const long n = static_cast<long>(c.size());
  const long second = n > 1 ? c[1] : 0;
  // The middle character sits at position LEN / 2 + 0.1, rounded: ceil(n / 2).
  const long middle = (n + 1) / 2;
  ProbeStart start;
  start.step = static_cast<uint32_t>((second * 10 + 7) % record_count);
  // The + 1 puts the start in 1 to record_count. The step lies in 0 to record_count - 1; with a
  // step of 0, a start below record_count is probed over and over.
  start.first =
      static_cast<uint32_t>((100 * c[0] + 10 * c[middle - 1] + c[n - 1]) % record_count + 1);
  return start;
}

std::vector<uint32_t> ProbeSequence(std::string_view name, uint32_t record_count, size_t probes) {
  return ProbeSequenceFrom(FirstProbe(name, record_count), record_count, probes);
}

std::vector<uint32_t> ProbeSequenceFrom(ProbeStart start, uint32_t record_count, size_t probes) {
  std::vector<uint32_t> sequence;
  long h = start.first;
  for (size_t i = 0; i < probes; ++i) {
    sequence.push_back(static_cast<uint32_t>(h));
    h += start.step;
    // One subtraction is enough, as h and the step together stay below twice record_count. BOB
    // goes 57, then 154 - 100 = 54, then 151 - 100 = 51. A sum equal to record_count becomes 0, so
    // the last record can be met only at the first probe.
    if (h > static_cast<long>(record_count) - 1) h -= record_count;
  }
  return sequence;
}

UsersFileBuilder::UsersFileBuilder(uint32_t record_count)
    : records_(record_count, FreeUserSlot()) {}

bool UsersFileBuilder::IsFree(uint32_t record_number) const {
  const RbbsRecord& r = records_.at(record_number - 1);
  return std::all_of(r.begin(), r.begin() + kNameWidth, [](uint8_t b) { return b == ' '; });
}

RbbsRecord UsersFileBuilder::Filler() {
  char name[32];
  std::snprintf(name, sizeof name, "FILLER USER %d", ++fillers_made_);
  return MakeUserRecord({name});
}

uint32_t UsersFileBuilder::Add(const UserFields& user) {
  // Tries as many probes as there are records. Names are not compared, so the same user added
  // twice can take two slots.
  for (uint32_t h : ProbeSequence(user.name, record_count(), record_count())) {
    if (h != 0 && IsFree(h)) {
      Put(h, MakeUserRecord(user));
      return h;
    }
  }
  return 0;
}

// Checks first and writes after: a target of 0, or one met earlier on the chain, is found before
// any Put, so a call that returns 0 leaves the file as it was. The chain needs a last element, so
// probe must be at least 1.
uint32_t UsersFileBuilder::AddAtProbe(const UserFields& user, size_t probe,
                                      std::vector<RbbsRecord> fillers) {
  const std::vector<uint32_t> chain = ProbeSequence(user.name, record_count(), probe);
  const uint32_t target = chain.back();
  if (target == 0) return 0;
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    if (chain[i] == target) return 0;
  }
  size_t next_filler = 0;
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    // Slots already taken are left alone and use up no filler; two fillers over three free slots
    // go in as first, second, first.
    if (chain[i] == 0 || !IsFree(chain[i])) continue;
    if (fillers.empty()) {
      Put(chain[i], Filler());
    } else {
      Put(chain[i], fillers[next_filler++ % fillers.size()]);
    }
  }
  Put(target, MakeUserRecord(user));
  return target;
}

void UsersFileBuilder::FillFreeSlots() {
  for (uint32_t h = 1; h <= record_count(); ++h) {
    if (IsFree(h)) Put(h, Filler());
  }
}

void UsersFileBuilder::Put(uint32_t record_number, const RbbsRecord& record) {
  // For record 0 the unsigned subtraction wraps to a huge index, and at() throws
  // std::out_of_range.
  records_.at(record_number - 1) = record;
}

const RbbsRecord& UsersFileBuilder::Get(uint32_t record_number) const {
  return records_.at(record_number - 1);
}

std::string UsersFileBuilder::Bytes() const {
  std::string bytes;
  for (const RbbsRecord& r : records_) bytes.append(r.begin(), r.end());
  return bytes;
}

RbbsRecord RecordOf(const std::string& file_bytes, uint32_t record_number) {
  RbbsRecord record = Blanks();
  const size_t at = static_cast<size_t>(record_number - 1) * kRbbsRecordSize;
  if (at < file_bytes.size()) {
    // A record that the file cuts short keeps its blanks after the bytes that are there.
    const size_t n = std::min(kRbbsRecordSize, file_bytes.size() - at);
    std::copy_n(file_bytes.begin() + static_cast<std::ptrdiff_t>(at), n, record.begin());
  }
  return record;
}

// Lines are joined before they are cut, so they run across record borders. A line of 127
// characters and its end fill one record; one of 128 puts the end at the start of a second. No
// lines give no records.
std::vector<RbbsRecord> TextRecords(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\xE3';
  }
  std::vector<RbbsRecord> records;
  for (size_t at = 0; at < text.size(); at += kRbbsRecordSize) {
    RbbsRecord record = Blanks();
    const size_t n = std::min(kRbbsRecordSize, text.size() - at);
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), n, record.begin());
    records.push_back(record);
  }
  return records;
}

uint32_t MessageFileBuilder::Add(const FixtureMessage& m) {
  const std::vector<RbbsRecord> text = TextRecords(m.lines);
  const size_t headers = m.to.size();
  // Headers and text together: two addressees and one text record give 3. An override changes just
  // the number written, not the records appended.
  const int blocks = m.block_count.value_or(static_cast<int>(headers + text.size()));
  const uint32_t first = NextFreeRecord();
  for (size_t i = 0; i < headers; ++i) {
    RbbsRecord h = Blanks();
    h[kStatusAt] = m.is_private ? '*' : ' ';
    PutField(h, kNumberAt, 4, Printf("%-4ld", m.number));
    PutField(h, kFromAt, 31, m.from);
    PutField(h, kToAt, 22, m.to[i]);
    PutField(h, kTimeAt, 8, m.time);
    h[kCountAt] = m.header_count_byte.value_or(
        m.blank_header_count ? static_cast<uint8_t>(' ') : static_cast<uint8_t>(headers));
    PutField(h, kDateAt, 8, m.date);
    PutField(h, kSubjectAt, 25, m.subject);
    PutField(h, kPasswordAt, 15, m.password);
    h[kActiveAt] = m.active;
    // RBBS-PC writes the count as BASIC's STR$ does: a blank, then the digits.
    PutField(h, kBlocksAt, 4, Printf(blocks > 999 ? "%-4ld" : " %-3ld", blocks));
    // Masking each half keeps the bits of a negative level: -1 gives 0xFF twice.
    h[kSecurityAt] = static_cast<uint8_t>(m.read_security & 0xFF);
    h[kSecurityAt + 1] = static_cast<uint8_t>((m.read_security >> 8) & 0xFF);
    if (m.received) std::copy(m.received->begin(), m.received->end(), h.begin() + kReceivedAt);
    records_.push_back(h);
  }
  records_.insert(records_.end(), text.begin(), text.end());
  high_ = std::max(high_, m.number);
  return first;
}

uint32_t MessageFileBuilder::AddRecord(const RbbsRecord& record) {
  records_.push_back(record);
  return NextFreeRecord() - 1;
}

std::string MessageFileBuilder::Bytes() const {
  RbbsRecord checkpoint = Blanks();
  const uint32_t next_free = NextFreeRecord();
  // The checkpoint itself is record 1: with two records added and five spare, next_free is 4 and
  // last is 3 + 5 = 8, the number of records in the file.
  const uint32_t last = next_free - 1 + spare_;
  const uint32_t first = walk_override_ ? walk_override_->first : 2;
  const uint32_t free_at = walk_override_ ? walk_override_->second : next_free;
  PutField(checkpoint, kHighAt, 8, Printf("%-8ld", high_override_.value_or(high_)));
  PutField(checkpoint, kUserCountAt, 5, user_count_);
  PutField(checkpoint, kFirstHeaderAt, 7, Printf("%-7ld", first));
  PutField(checkpoint, kNextFreeAt, 7, Printf("%-7ld", free_at));
  PutField(checkpoint, kLastRecordAt, 7, Printf("%-7ld", last));
  std::string bytes(checkpoint.begin(), checkpoint.end());
  for (const RbbsRecord& r : records_) bytes.append(r.begin(), r.end());
  const RbbsRecord blank = Blanks();
  for (uint32_t i = 0; i < spare_; ++i) bytes.append(blank.begin(), blank.end());
  return bytes;
}

// A field with no digit after its blanks gives 0, and a sign is no digit, so negative numbers are
// not read.
long FieldNumber(const RbbsRecord& record, size_t offset, size_t width) {
  size_t i = 0;
  while (i < width && record[offset + i] == ' ') ++i;
  long value = 0;
  while (i < width && record[offset + i] >= '0' && record[offset + i] <= '9') {
    value = value * 10 + (record[offset + i] - '0');
    ++i;
  }
  return value;
}

std::string FieldText(const RbbsRecord& record, size_t offset, size_t width) {
  return std::string(record.begin() + static_cast<std::ptrdiff_t>(offset),
                     record.begin() + static_cast<std::ptrdiff_t>(offset + width));
}

}  // namespace zeb::testing

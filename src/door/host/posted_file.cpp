#include "door/host/posted_file.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>

#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/log.h"
#include "shared/text.h"

namespace zeb {

namespace {

static_assert(sizeof(sha256_ctx) <= 128 && alignof(sha256_ctx) <= 8);

sha256_ctx* ContextIn(unsigned char* storage) {
  return std::launder(reinterpret_cast<sha256_ctx*>(storage));
}

}  // namespace

Sha256::Sha256() { sha256_init(new (context_) sha256_ctx); }
Sha256::~Sha256() = default;

void Sha256::Add(const void* data, size_t size) {
  sha256_update(ContextIn(context_), size, static_cast<const uint8_t*>(data));
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  sha256_digest(ContextIn(context_), digest.size(), digest.data());  // also starts afresh
  return digest;
}

Sha256Digest Sha256Of(const void* data, size_t size) {
  Sha256 hash;
  hash.Add(data, size);
  return hash.Finish();
}

std::string HexText(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

namespace {

uint64_t FirstEightBytes(const Sha256Digest& digest) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | digest[i];
  return value;
}

}  // namespace

uint64_t ContentHash(const uint8_t* records, size_t size) {
  return FirstEightBytes(Sha256Of(records, size));
}

void ContentHashes(const uint8_t* a_records, size_t a_size, const uint8_t* b_records, size_t b_size,
                   uint64_t& a_hash, uint64_t& b_hash) {
  Sha256Digest a{};
  Sha256Digest b{};
  Sha256Two(a_records, a_size, b_records, b_size, a, b);
  a_hash = FirstEightBytes(a);
  b_hash = FirstEightBytes(b);
}

int32_t DayNumber(int year, int month, int day) {
  // Days from civil (proleptic Gregorian), 1970-01-01 is day 0.
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

namespace {

struct CivilDate {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
};

// Civil from days, the inverse of DayNumber.
CivilDate CivilDateOf(int32_t day) {
  const int32_t z = day + 719468;
  const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int32_t day_of_era = z - era * 146097;
  const int32_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int32_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int32_t mp = (5 * day_of_year + 2) / 153;
  const int32_t d = day_of_year - (153 * mp + 2) / 5 + 1;
  const int32_t m = mp < 10 ? mp + 3 : mp - 9;
  return {year_of_era + era * 400 + (m <= 2), m, d};
}

// The 8 characters of a day's YYYYMMDD at `out`, as "%04d%02d%02d" writes
// them, without printf (this runs for every line written); false when the
// year has not four digits.
bool PutDay(char* out, int32_t day) {
  const CivilDate date = CivilDateOf(day);
  if (date.year < 0 || date.year > 9999) return false;
  const int32_t parts[3] = {date.year, date.month, date.day};
  const int widths[3] = {4, 2, 2};
  std::fill_n(out, 8, '0');
  size_t end = 0;
  for (int k = 0; k < 3; ++k) {
    end += static_cast<size_t>(widths[k]);
    int32_t value = parts[k];
    for (size_t at = end; value != 0; value /= 10) out[--at] = static_cast<char>('0' + value % 10);
  }
  return true;
}

}  // namespace

std::string DayText(int32_t day) {
  char text[32];
  if (PutDay(text, day)) return std::string(text, 8);
  const CivilDate date = CivilDateOf(day);
  std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(date.year),
                static_cast<int>(date.month), static_cast<int>(date.day));
  return text;
}

namespace {

constexpr size_t kCheckDigits = 8;

bool ReadHex(std::string_view text, uint8_t* out, size_t size) {
  if (text.size() != size * 2) return false;
  for (size_t i = 0; i < size; ++i) {
    uint8_t byte = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = text[2 * i + k];
      byte <<= 4;
      if (c >= '0' && c <= '9') {
        byte |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        byte |= c - 'a' + 10;
      } else {
        return false;
      }
    }
    out[i] = byte;
  }
  return true;
}

template <typename Number>
bool ReadDecimal(std::string_view text, Number& value) {
  if (text.empty() || text.size() > 18) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

std::optional<PostedRecord> DecodeLine(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (fields.size() < 10) {
    const size_t blank = line.find(' ', start);
    fields.push_back(line.substr(start, blank == std::string_view::npos ? blank : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  if (fields.size() != 9) return std::nullopt;
  PostedRecord record;
  if (fields[0] == "W") {
    record.kind = PostedKind::kWritten;
  } else if (fields[0] == "C") {
    record.kind = PostedKind::kConfirmed;
  } else {
    return std::nullopt;
  }
  int32_t date = 0;
  if (fields[1].size() != 8 || !ReadDecimal(fields[1], date)) return std::nullopt;
  record.day = DayNumber(date / 10000, date / 100 % 100, date % 100);
  if (!ReadHex(fields[2], record.fingerprint.data(), record.fingerprint.size())) {
    return std::nullopt;
  }
  int64_t content_bytes = 0;
  uint8_t content[8];
  if (!ReadDecimal(fields[3], record.conference) ||
      !ReadDecimal(fields[4], record.message_number) || !ReadDecimal(fields[5], record.record) ||
      !ReadDecimal(fields[6], content_bytes) || content_bytes > UINT32_MAX ||
      !ReadHex(fields[7], content, sizeof content)) {
    return std::nullopt;
  }
  record.blocks = static_cast<uint32_t>(content_bytes);
  for (uint8_t b : content) record.content = record.content << 8 | b;
  // One way to write a record: what does not read back as itself (a date
  // that is no date, a number with leading zeros) is damaged, and so is a
  // line whose check does not match.
  const std::string again = EncodePostedRecord(record);
  if (again.compare(0, again.size() - 2, line) != 0) return std::nullopt;
  return record;
}

}  // namespace

namespace {

// Writes the decimal digits of a number that is not negative; past them.
char* PutDecimal(char* out, uint64_t value) {
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// A number as printf's "%i" writes it, a minus sign included.
char* PutSigned(char* out, int64_t value) {
  if (value >= 0) return PutDecimal(out, static_cast<uint64_t>(value));
  *out++ = '-';
  return PutDecimal(out, static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
}

char* PutHex(char* out, const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < size; ++i) {
    *out++ = kDigits[bytes[i] >> 4];
    *out++ = kDigits[bytes[i] & 15];
  }
  return out;
}

constexpr size_t kLongestLine = kLongestPostedLine;

// Writes the line of a record at `line` up to its check, built field by
// field (this runs twice for every reply posted): the text of the format
// "%c %s %s %i %i %lld %u %s ". `day_digits` are the day's YYYYMMDD when
// known. Returns its length.
size_t PutRecordFields(char* line, const PostedRecord& record, const char* day_digits) {
  uint8_t content[8];
  for (int i = 0; i < 8; ++i) content[i] = static_cast<uint8_t>(record.content >> (56 - 8 * i));
  char* out = line;
  *out++ = static_cast<char>(record.kind);
  *out++ = ' ';
  if (day_digits != nullptr) {
    out = std::copy_n(day_digits, 8, out);
  } else if (PutDay(out, record.day)) {
    out += 8;
  } else {
    const std::string day = DayText(record.day);
    out = std::copy(day.begin(), day.end(), out);
  }
  *out++ = ' ';
  out = PutHex(out, record.fingerprint.data(), record.fingerprint.size());
  *out++ = ' ';
  out = PutSigned(out, record.conference);
  *out++ = ' ';
  out = PutSigned(out, record.message_number);
  *out++ = ' ';
  out = PutSigned(out, record.record);
  *out++ = ' ';
  out = PutDecimal(out, record.blocks);
  *out++ = ' ';
  out = PutHex(out, content, sizeof content);
  *out++ = ' ';
  return static_cast<size_t>(out - line);
}

// Ends the line of `length` characters at `line` with its check, the
// digest of those characters, and the line end; returns its length.
size_t PutCheck(char* line, size_t length, const Sha256Digest& check) {
  char* out = PutHex(line + length, check.data(), kCheckDigits / 2);
  *out++ = '\r';
  *out++ = '\n';
  return static_cast<size_t>(out - line);
}

void AppendPostedRecord(std::string& lines, const PostedRecord& record,
                        const char* day_digits = nullptr) {
  char line[kLongestLine];
  const size_t fields = PutRecordFields(line, record, day_digits);
  lines.append(line, PutCheck(line, fields, Sha256Of(line, fields)));
}

}  // namespace

std::string EncodePostedRecord(const PostedRecord& record) {
  std::string line;
  AppendPostedRecord(line, record);
  return line;
}

PostedFileContents DecodePostedFile(std::string_view bytes) {
  PostedFileContents contents;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\n', start);
    std::string_view line = bytes.substr(start, end == std::string_view::npos ? end : end - start);
    if (end == std::string_view::npos) contents.ends_inside_line = true;
    start = end == std::string_view::npos ? bytes.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::optional<PostedRecord> record =
        contents.ends_inside_line ? std::nullopt : DecodeLine(line);
    if (record) {
      contents.records.push_back(*record);
    } else {
      ++contents.damaged;
    }
  }
  return contents;
}

namespace {

// Superseded lines beyond which a load rewrites the file.
constexpr size_t kSupersededLimit = 4096;

}  // namespace

size_t PostedReplies::SlotOf(const Sha256Digest& fingerprint) const {
  size_t hash = 0;
  for (size_t i = 0; i < sizeof hash; ++i) hash = hash << 8 | fingerprint[i];
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  while (slots_[at] != 0 && records_[slots_[at] - 1].fingerprint != fingerprint) {
    at = (at + 1) & mask;
  }
  return at;
}

void PostedReplies::Reserve() {
  const size_t wanted = (records_.size() + 1) * 2;
  if (wanted <= slots_.size()) return;
  size_t size = std::max<size_t>(slots_.size(), 64);
  while (size < wanted) size *= 2;
  slots_.assign(size, 0);
  for (size_t k = 0; k < records_.size(); ++k) {
    slots_[SlotOf(records_[k].fingerprint)] = static_cast<uint32_t>(k + 1);
  }
}

size_t PostedReplies::Keep(const PostedRecord& record) {
  Reserve();
  const size_t at = SlotOf(record.fingerprint);
  if (slots_[at] != 0) {
    records_[slots_[at] - 1] = record;
    return slots_[at] - 1;
  }
  // The records would fill the memory long before their places outgrow 32
  // bits.
  records_.push_back(record);
  slots_[at] = static_cast<uint32_t>(records_.size());
  return records_.size() - 1;
}

const char* PostedReplies::DayDigits(int32_t day) {
  if (day_known_ && day_ == day) return day_digits_;
  if (!PutDay(day_digits_, day)) {
    day_known_ = false;
    return nullptr;
  }
  day_ = day;
  day_known_ = true;
  return day_digits_;
}

void PostedReplies::Append(std::string& lines, const PostedRecord& record) {
  AppendPostedRecord(lines, record, DayDigits(record.day));
}

const PostedRecord* PostedReplies::Find(const Sha256Digest& fingerprint) const {
  if (slots_.empty()) return nullptr;
  const uint32_t slot = slots_[SlotOf(fingerprint)];
  return slot == 0 ? nullptr : &records_[slot - 1];
}

void PostedReplies::Load(Door& door, int keep_days) {
  records_.clear();
  slots_.clear();
  confirmations_.clear();
  file_.Close();
  cut_ = false;
  write_failed_ = false;
  std::string name = kPostedFileName;
  std::string bytes;
  if (FileExists(door, name)) {
    platform::File file = OpenShared(door, name, platform::OpenMode::kReadBinary, false);
    const int64_t length = file ? file.Length() : -1;
    if (length < 0) {
      LogLine(door, 1, "! Error Reading %s: Replies Not Checked.", kPostedFileName);
      return;
    }
    bytes.resize(static_cast<size_t>(length));
    bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  }
  const PostedFileContents contents = DecodePostedFile(bytes);
  for (const PostedRecord& record : contents.records) Keep(record);
  cut_ = contents.ends_inside_line;

  const platform::CalendarTime now = door.clock.LocalTime(door.clock.Now());
  const int32_t oldest = DayNumber(now.year, now.month, now.day) - std::max(keep_days, 0);
  const bool aged = std::any_of(records_.begin(), records_.end(),
                                [&](const PostedRecord& r) { return r.day < oldest; });
  const size_t superseded = contents.records.size() - records_.size();
  const bool damaged = contents.damaged > 0;
  if (damaged) {
    LogLine(door, 1, "! %s Damaged: %zu Line%s Dropped.", kPostedFileName, contents.damaged,
            contents.damaged == 1 ? "" : "s");
  }
  if (damaged || aged || superseded > kSupersededLimit) {
    if (Rebuild(door, oldest)) {
      if (damaged) LogLine(door, 1, "  %s Rebuilt.", kPostedFileName);
    } else {
      LogLine(door, 1, "! Error Rebuilding %s.", kPostedFileName);
    }
  }
}

// Writes the records kept (the last line of each fingerprint, none older
// than `oldest_day`) into a new file and puts it in the old one's place in
// one rename, after it is on the disk: whenever the door stops, the name
// holds the old file or the whole new one.
bool PostedReplies::Rebuild(Door& door, int32_t oldest_day) {
  std::vector<PostedRecord> kept;
  std::string text;
  for (const PostedRecord& record : records_) {
    if (record.day < oldest_day) continue;
    kept.push_back(record);
    Append(text, record);
  }
  if (!ReplaceWhole(door, std::string("ZEBPOST.$$") + door.node_character, kPostedFileName, text)) {
    return false;
  }
  records_.clear();
  slots_.clear();
  for (const PostedRecord& record : kept) Keep(record);
  cut_ = false;
  return true;
}

bool PostedReplies::WriteLines(Door& door, const std::string& lines) {
  if (!file_) {
    std::string name = kPostedFileName;
    file_ = OpenShared(door, name, platform::OpenMode::kAppendBinary, false);
  }
  platform::File& file = file_;
  // A line cut short at the end of the file (a disk that was full) is ended
  // first, so that the new line stands on its own.
  const std::string text = cut_ ? "\r\n" + lines : lines;
  const bool whole = file && file.Write(text.data(), text.size()) == text.size();
  if (whole) {
    cut_ = false;
  } else if (file) {
    cut_ = true;  // part of it may be there
  }
  if (!whole && !write_failed_) {
    write_failed_ = true;
    LogLine(door, 1, "! Error Writing to %s: Replies Posted Without Their Fingerprints.",
            kPostedFileName);
  }
  return whole;
}

size_t PostedReplies::Plan(const PostedRecord& record) {
  PostedRecord planned = record;
  planned.kind = PostedKind::kConfirmed;
  return Keep(planned);
}

bool PostedReplies::AppendAhead(Door& door, const std::vector<PostedRecord>& records) {
  std::string lines = std::move(confirmations_);
  confirmations_.clear();
  made_.resize(records.size());
  next_made_ = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    // The W line and the C line that follows it once the reply is posted
    // differ in their first character: both are made here, and their
    // checks worked out side by side.
    MadeLine& confirmed = made_[k];
    confirmed.record = records[k];
    confirmed.record.kind = PostedKind::kWritten;
    char written[kLongestLine];
    const size_t fields =
        PutRecordFields(written, confirmed.record, DayDigits(confirmed.record.day));
    confirmed.record.kind = PostedKind::kConfirmed;
    std::copy_n(written, fields, confirmed.text);
    confirmed.text[0] = static_cast<char>(PostedKind::kConfirmed);
    Sha256Digest written_check{};
    Sha256Digest confirmed_check{};
    Sha256Two(written, fields, confirmed.text, fields, written_check, confirmed_check);
    lines.append(written, PutCheck(written, fields, written_check));
    confirmed.length = PutCheck(confirmed.text, fields, confirmed_check);
  }
  return WriteLines(door, lines);
}

void PostedReplies::NoteConfirmed(const PostedRecord& record) {
  PostedRecord confirmed = record;
  confirmed.kind = PostedKind::kConfirmed;
  Keep(confirmed);
  Append(confirmations_, confirmed);
}

void PostedReplies::NotePosted(const PostedRecord& record) {
  PostedRecord confirmed = record;
  confirmed.kind = PostedKind::kConfirmed;
  if (next_made_ < made_.size() && made_[next_made_].record == confirmed) {
    const MadeLine& line = made_[next_made_++];
    confirmations_.append(line.text, line.length);
    return;
  }
  Append(confirmations_, confirmed);
}

void PostedReplies::AppendConfirmations(Door& door) {
  if (confirmations_.empty()) return;
  const std::string lines = std::move(confirmations_);
  confirmations_.clear();
  WriteLines(door, lines);
}

}  // namespace zeb

// The posted-replies file ZEBPOST.DAT in the door's directory: one record for
// every reply the door posted, shared by all nodes under the MISC lock, so
// that a reply packet uploaded twice, or again after a call that broke off
// in the middle of its import, posts each reply once.
//
// The file is text, one record a line, CR LF at the end of each:
//
//   K YYYYMMDD <fingerprint> <conference> <number> <record> <blocks> <content> <check>
//
//   K            W: written before the reply's records went into the message
//                file; C: the reply is known to be posted
//   YYYYMMDD     the day of the import
//   fingerprint  64 lower-case hex digits, the reply's SHA-256 fingerprint
//   conference   the conference number, decimal
//   number       the message number it was given, decimal
//   record       the record number of its header in the message file
//   blocks       the records written for it, header included
//   content      16 hex digits: the first 8 bytes of the SHA-256 of those
//                records as written
//   check        8 hex digits: the first 4 bytes of the SHA-256 of the line
//                up to and including the blank before this field
//
// Fields are separated by one blank; numbers have no leading zeros or signs.
// A line that breaks any of this is damaged and read as if it were not there.
// The last line of a fingerprint wins: W then C is a posted reply; a W with
// no C after it is checked against the message file by the import: it
// counts as posted only when the checkpoint covers its records and they hold
// what was written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace zeb {

struct Door;

inline constexpr const char* kPostedFileName = "ZEBPOST.DAT";
// Days a record is kept when nothing else is configured.
inline constexpr int kDefaultPostedDays = 90;

using Sha256Digest = std::array<uint8_t, 32>;

// SHA-256, fed in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(const void* data, size_t size);
  void Add(std::string_view text) { Add(text.data(), text.size()); }
  // The digest of everything added; the hasher starts afresh after it.
  Sha256Digest Finish();

 private:
  // Room for nettle's context, so that a hash costs no allocation.
  alignas(8) unsigned char context_[128];
};

Sha256Digest Sha256Of(const void* data, size_t size);
// The digests of two texts, worked out side by side: on a processor with
// SHA instructions the two cost little more than one.
void Sha256Two(const void* a_data, size_t a_size, const void* b_data, size_t b_size,
               Sha256Digest& a_digest, Sha256Digest& b_digest);
std::string HexText(const uint8_t* bytes, size_t size);

enum class PostedKind : char { kWritten = 'W', kConfirmed = 'C' };

struct PostedRecord {
  PostedKind kind = PostedKind::kWritten;
  int32_t day = 0;  // days since 1970-01-01
  Sha256Digest fingerprint{};
  int conference = 0;
  int message_number = 0;
  int64_t record = 0;
  uint32_t blocks = 0;
  uint64_t content = 0;
  bool operator==(const PostedRecord&) const = default;
};

// The line of a record, CR LF included.
std::string EncodePostedRecord(const PostedRecord& record);
// The longest such line: kind, day (of at most 13 characters, a sign
// included), fingerprint, three numbers of at most 20 characters, one of
// 10, the content, the check, the blanks and the line end.
inline constexpr size_t kLongestPostedLine = 2 + 14 + 65 + 3 * 21 + 11 + 17 + 8 + 2;

struct PostedFileContents {
  std::vector<PostedRecord> records;  // in the file's order
  size_t damaged = 0;                 // lines dropped as damaged
  bool ends_inside_line = false;      // the last line has no line end
};

// Reads the bytes of a posted-replies file; never fails.
PostedFileContents DecodePostedFile(std::string_view bytes);

// Days since 1970-01-01 of a calendar date, and back as YYYYMMDD.
int32_t DayNumber(int year, int month, int day);
std::string DayText(int32_t day);

// The first 8 bytes of the SHA-256 of the records as written, as one number.
uint64_t ContentHash(const uint8_t* records, size_t size);
// Those of two messages' records, worked out side by side.
void ContentHashes(const uint8_t* a_records, size_t a_size, const uint8_t* b_records, size_t b_size,
                   uint64_t& a_hash, uint64_t& b_hash);

// The door's view of the file during one import: read once when the import
// has taken the MESSAGE and MISC locks (every writer of the file holds both,
// so the view stays true while they are held), appended to a batch of
// lines at a time. A file that cannot be read or written never stops the
// import: the log says so and the replies are posted without the check.
class PostedReplies {
 public:
  // Reads the file; rebuilds it when it is damaged, or holds records older
  // than `keep_days`, or mostly superseded lines.
  void Load(Door& door, int keep_days);

  // The last record of the fingerprint, if any.
  const PostedRecord* Find(const Sha256Digest& fingerprint) const;

  // Keeps the record of a reply the import is about to post, as posted: a
  // later reply with its fingerprint is posted by then. Its content hash
  // may come later, with SetPlannedContent and the place this returns.
  size_t Plan(const PostedRecord& record);
  void SetPlannedContent(size_t place, uint64_t content) { records_[place].content = content; }
  // Appends the C lines noted so far and a W line of each record, in one
  // write. False when the lines did not reach the file whole. The C lines
  // of the records are made with them, for NotePosted.
  bool AppendAhead(Door& door, const std::vector<PostedRecord>& records);
  // Appends C lines of the records noted with NoteConfirmed, in one write.
  void AppendConfirmations(Door& door);
  void NoteConfirmed(const PostedRecord& record);
  // Notes the C line of a reply kept with Plan and now posted (the view
  // holds it as posted already).
  void NotePosted(const PostedRecord& record);

  size_t size() const { return records_.size(); }

 private:
  size_t Keep(const PostedRecord& record);
  bool Rebuild(Door& door, int32_t oldest_day);
  void Append(std::string& lines, const PostedRecord& record);
  // The YYYYMMDD of a day, or null when its year has not four digits; the
  // last day asked for is kept.
  const char* DayDigits(int32_t day);
  bool WriteLines(Door& door, const std::string& lines);

  // The slot of a fingerprint in slots_, or the free slot where it goes.
  size_t SlotOf(const Sha256Digest& fingerprint) const;
  // Makes room for one record more in slots_.
  void Reserve();

  std::vector<PostedRecord> records_;
  // The place in records_ of each fingerprint, plus one (0: a free slot),
  // an open-addressed table on the fingerprint's first eight bytes (as good
  // a hash as any), at most half full, its size a power of two.
  std::vector<uint32_t> slots_;
  std::string confirmations_;
  // The C lines made with the last W lines written, in their order, and
  // the next one NotePosted may use.
  struct MadeLine {
    PostedRecord record;
    size_t length = 0;
    char text[kLongestPostedLine];
  };
  std::vector<MadeLine> made_;
  size_t next_made_ = 0;
  int32_t day_ = 0;
  bool day_known_ = false;
  char day_digits_[8] = {};
  // Open for appending from the first append to the end of the import.
  platform::File file_;
  // The file's last line has no line end: the next write starts a line first.
  bool cut_ = false;
  bool write_failed_ = false;
};

}  // namespace zeb

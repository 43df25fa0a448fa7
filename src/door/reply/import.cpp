#include "door/reply/import.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "door/host/conference.h"
#include "door/host/config.h"
#include "door/host/message_base.h"
#include "door/host/posted_file.h"
#include "door/host/receipt_file.h"
#include "door/host/users_file.h"
#include "door/qwk/cp437.h"
#include "door/qwk/qwk_format.h"
#include "door/qwk/qwke.h"
#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "door/run/locking.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/run/work_dir.h"
#include "door/transfer/command.h"
#include "shared/print_format.h"
#include "shared/text.h"
#include "shared/user_prefs_record.h"

namespace zeb {
namespace {

// The addressee's name for the mail-waiting bit: this many characters.
constexpr size_t kAddresseeWidth = 24;
// The four characters of a posted header's message number and block count.
constexpr int kHighestPostable = 9999;

// The archiver index (ARC 0, ZIP 1, LZH 2, ARJ 3) the first bytes of a
// packet name, or -1. A test needs every byte it looks at.
int ArchiverBySignature(const uint8_t* bytes, size_t length) {
  if (length >= 2 && bytes[0] == 0x50 && bytes[1] == 0x4B) return 1;
  if (length >= 7 && bytes[2] == '-' && bytes[6] == '-') return 2;
  if (length >= 2 && bytes[0] == 0x60 && bytes[1] == 0xEA) return 3;
  if (length >= 1 && bytes[0] == 0x1A) return 0;
  return -1;
}

// A text of the reply packet made safe to show: cut at a zero byte, control
// characters and macro braces turned into blanks, trailing blanks removed.
std::string Shown(const uint8_t* field, size_t width) {
  std::string text;
  for (size_t i = 0; i < width && field[i] != 0; ++i) {
    const char c = static_cast<char>(field[i]);
    text += (field[i] < 0x20 || c == '{') ? ' ' : c;
  }
  TrimBlanks(text);
  return text;
}

// Copies a text field of at most `width` bytes: a zero byte ends the copy
// and blanks fill the rest, so RBBS-PC never meets a zero in a name.
void CopyField(uint8_t* target, const uint8_t* source, size_t width) {
  size_t i = 0;
  for (; i < width && source[i] != 0; ++i) target[i] = source[i];
  for (; i < width; ++i) target[i] = ' ';
}

void PutText(uint8_t* target, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) target[i] = i < text.size() ? text[i] : ' ';
}

// The text as TrimBlanks leaves it (leading blanks, trailing blanks and
// line feeds removed), without a copy.
std::string_view TrimmedView(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\n')) --end;
  return text.substr(begin, end - begin);
}

bool Digits(const uint8_t* field, size_t count) {
  return std::all_of(field, field + count, [](uint8_t b) { return b >= '0' && b <= '9'; });
}
int TwoDigits(const uint8_t* field) { return (field[0] - '0') * 10 + (field[1] - '0'); }

// MM-DD-YY with a real month and day.
bool ValidDate(const uint8_t* date) {
  if (!Digits(date, 2) || date[2] != '-' || !Digits(date + 3, 2) || date[5] != '-' ||
      !Digits(date + 6, 2)) {
    return false;
  }
  const int month = TwoDigits(date);
  const int day = TwoDigits(date + 3);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// HH:MM on a 24-hour clock.
bool ValidTime(const uint8_t* time) {
  return Digits(time, 2) && time[2] == ':' && Digits(time + 3, 2) && TwoDigits(time) < 24 &&
         TwoDigits(time + 3) < 60;
}

// The reply message file read through a window: both walks go through it
// from start to end, so most headers and texts come out of memory instead
// of a read each.
class ReplyReader {
 public:
  explicit ReplyReader(platform::File& file) : file_(file) {}

  // Reads `size` bytes at `position`; the count read, short at the end of
  // the file.
  size_t ReadAt(int64_t position, uint8_t* out, size_t size) {
    if (size > kWindowSize) return file_.ReadAt(position, out, size);
    if (position < start_ || position + static_cast<int64_t>(size) > start_ + filled_) {
      window_.resize(kWindowSize);
      start_ = position;
      filled_ = static_cast<int64_t>(file_.ReadAt(position, window_.data(), kWindowSize));
    }
    const size_t count = static_cast<size_t>(
        std::clamp<int64_t>(start_ + filled_ - position, 0, static_cast<int64_t>(size)));
    std::memcpy(out, window_.data() + (position - start_), count);
    return count;
  }

 private:
  static constexpr size_t kWindowSize = 64 * 1024;
  platform::File& file_;
  std::vector<uint8_t> window_;
  int64_t start_ = 0;
  int64_t filled_ = 0;
};

struct Reply {
  BbsRecordBytes header{};
  uint32_t record = 0;  // record number of its header in the reply file
  int conference = 0;
  uint32_t block_count = 1;  // records, header included; at least 1
  bool control = false;      // addressed to the door itself
};

// Reads and prepares the reply whose header is record `record`; false when
// the header cannot be read whole. With `control_only` a reply that is not
// a control message gets its block count alone (all the pass over the
// control messages needs of it).
bool ReadReply(Door& door, ReplyReader& file, uint32_t record, Reply& reply,
               bool control_only = false) {
  reply = Reply();
  reply.record = record;
  const int64_t position = static_cast<int64_t>(record - 1) * kBbsRecordSize;
  if (file.ReadAt(position, reply.header.data(), kBbsRecordSize) != kBbsRecordSize) return false;
  uint8_t* h = reply.header.data();
  UpcaseField(qwk_offset::kToNameWidth, h + qwk_offset::kToName);
  const int64_t blocks = ReadTextNumber(h + qwk_offset::kBlockCount, qwk_offset::kBlockCountWidth);
  reply.block_count = static_cast<uint32_t>(std::clamp<int64_t>(blocks, 1, UINT32_MAX));
  reply.control =
      TrimmedView(std::string_view(reinterpret_cast<const char*>(h + qwk_offset::kToName),
                                   qwk_offset::kToNameWidth)) == kProductWord;
  if (control_only && !reply.control) return true;
  UpcaseField(qwk_offset::kFromNameWidth, h + qwk_offset::kFromName);
  UpcaseField(qwk_offset::kSubjectWidth, h + qwk_offset::kSubject);

  // Readers that leave the text field blank or 0 name the conference in the
  // binary word only.
  int64_t conference = ReadTextNumber(h + qwk_offset::kMsgNumber, qwk_offset::kMsgNumberWidth);
  if (conference == 0) {
    const int word = h[qwk_offset::kConference] | (h[qwk_offset::kConference + 1] << 8);
    if (word != 0 && door.conferences.Find(word) != nullptr) conference = word;
  }
  reply.conference = static_cast<int>(std::min<int64_t>(conference, INT32_MAX));
  return true;
}

std::string ReadError(Door& door) {
  return Format("Error Reading File %s", PacketPath(door, "MSG").c_str());
}

// Advances a walk position by a reply; never past the end of the file.
uint32_t NextRecord(const Reply& reply, uint32_t record_count) {
  const uint64_t next = static_cast<uint64_t>(reply.record) + reply.block_count;
  return static_cast<uint32_t>(std::min<uint64_t>(next, static_cast<uint64_t>(record_count) + 1));
}

// ------------------------------------------------ the reader's extension files

// What a reply packet brings beside its reply file: the HEADERS.DAT sections
// by reply offset and the TODOOR.EXT commands.
struct ReplyExtensions {
  std::map<uint64_t, HeadersDatSection> headers;
  std::vector<ToDoorCommand> to_door;
};

// Bytes of an extension file read at most: a packet of a few kilobytes can
// unpack into a file of any size.
constexpr size_t kMaxHeadersDat = 4 * 1024 * 1024;
constexpr size_t kMaxToDoorExt = 64 * 1024;

std::string InWorkDirectory(const std::string& work_dir, std::string_view name) {
  return work_dir.empty() ? std::string(name) : work_dir + "\\" + std::string(name);
}

// The first `limit` bytes of a file the unpack left; empty when there is none.
std::string ReadExtensionFile(Door& door, const std::string& work_dir, std::string_view name,
                              size_t limit) {
  std::string path = InWorkDirectory(work_dir, name);
  platform::File file = OpenShared(door, path, platform::OpenMode::kReadBinary, false);
  if (!file) return std::string();
  std::string text(
      static_cast<size_t>(std::clamp<int64_t>(file.Length(), 0, static_cast<int64_t>(limit) + 1)),
      '\0');
  size_t got = 0;
  while (got < text.size()) {
    const size_t size = file.Read(text.data() + got, text.size() - got);
    if (size == 0) break;
    got += size;
  }
  file.Close();
  if (got > limit) {
    LogLine(door, 1, "! %s Longer Than %zu Bytes: the Rest Ignored.", std::string(name).c_str(),
            limit);
    got = limit;
  }
  text.resize(got);
  return text;
}

ReplyExtensions ReadReplyExtensions(Door& door, const std::string& work_dir) {
  ReplyExtensions extensions;
  extensions.headers =
      DecodeHeadersDat(ReadExtensionFile(door, work_dir, kHeadersDat, kMaxHeadersDat));
  extensions.to_door =
      DecodeToDoorExt(ReadExtensionFile(door, work_dir, kToDoorExt, kMaxToDoorExt));
  return extensions;
}

// The fields a reply is posted under when its packet says more than its
// header: the addressee (whole, for the mail-waiting search), the subject
// (already cut to the header's 25 characters), and the text.
struct PostedFields {
  std::optional<std::string> to;
  std::optional<std::string> subject;
  size_t replaced = 0;  // characters code page 437 does not hold
};

// A header field's bytes up to a zero byte, trailing blanks dropped.
std::string_view FieldText(const uint8_t* field, size_t width) {
  const char* chars = reinterpret_cast<const char*>(field);
  std::string_view text(chars, std::find(chars, chars + width, 0) - chars);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Rewrites the reply's text records in place: the QWKE header lines (and
// the blank line after them) taken out, UTF-8 brought down to code page
// 437, blanks to the end of the last record. The long To and Subject come
// from the reply's HEADERS.DAT section first, then from the header lines;
// a name or subject is converted from UTF-8 when the section says so or
// it is valid UTF-8 holding non-ASCII, and upper-cased like the header's.
PostedFields RewriteReplyText(const Reply& reply, const HeadersDatSection* section,
                              std::vector<uint8_t>& text) {
  PostedFields fields;
  const LongHeaders long_headers = section != nullptr ? LongHeadersOf(*section) : LongHeaders();
  const std::string_view whole(reinterpret_cast<const char*>(text.data()), text.size());
  const QwkeHeaderLines lines = DecodeQwkeHeaderLines(whole);

  auto prepare = [&](const std::optional<std::string>& long_value, size_t offset,
                     size_t width) -> std::optional<std::string> {
    const std::string_view field =
        long_value ? std::string_view(*long_value) : FieldText(reply.header.data() + offset, width);
    const bool convert = long_headers.utf8 || IsUtf8WithNonAscii(field, false);
    if (!long_value && !convert) return std::nullopt;
    std::string value(field);
    if (convert) {
      Cp437Text converted = Utf8ToCp437(value, false);
      fields.replaced += converted.replaced;
      value = std::move(converted.text);
    }
    UpcaseField(value.size(), reinterpret_cast<uint8_t*>(value.data()));
    TrimBlanks(value);
    return value;
  };
  fields.to = prepare(long_headers.to ? long_headers.to : lines.to, qwk_offset::kToName,
                      qwk_offset::kToNameWidth);
  fields.subject = prepare(long_headers.subject ? long_headers.subject : lines.subject,
                           qwk_offset::kSubject, qwk_offset::kSubjectWidth);
  if (fields.subject) *fields.subject = CutAtWordEdge(*fields.subject, qwk_offset::kSubjectWidth);

  std::string_view body = whole.substr(lines.text_start);
  std::string converted_body;
  if (long_headers.utf8 || IsUtf8WithNonAscii(body, true)) {
    Cp437Text converted = Utf8ToCp437(body, true);
    fields.replaced += converted.replaced;
    converted_body = std::move(converted.text);
    body = converted_body;
  }
  if (lines.text_start == 0 && converted_body.empty()) return fields;
  std::vector<uint8_t> rewritten(body.begin(), body.end());
  rewritten.resize((rewritten.size() + kBbsRecordSize - 1) / kBbsRecordSize * kBbsRecordSize, ' ');
  text = std::move(rewritten);
  return fields;
}

// ---------------------------------------------- conference changes by the reader

// ADD: the caller joins the conference when he may and is not a member yet,
// and it is selected with `selection`.
void AddConference(Door& door, int c, uint8_t selection) {
  ConferenceEntry* entry = door.conferences.Find(c);
  if (entry == nullptr || c > door.conferences.highest()) return;
  const std::string name = entry->name;
  if (!ConferenceAccess(door, c, AccessKind::kAvailable)) {
    Print(door, "Conference {C1%i{C0, {C2%s{C0 is Unavailable.\r\n", c, name.c_str());
    return;
  }
  if (entry->caller_record == 0 && !AutoAddToConference(door, c)) return;
  door.prefs.selections[c] = selection;
  Print(door, "Conference {C1%i{C0, {C2%s{C0 Added.\r\n", c, name.c_str());
  LogLine(door, 2, "  Conference %i, %s Auto-Added.", c, name.c_str());
}

void DropConference(Door& door, int c) {
  ConferenceEntry* entry = door.conferences.Find(c);
  if (entry == nullptr || c > door.conferences.highest() || door.prefs.selections[c] == 0) return;
  const std::string name = entry->name;
  door.prefs.selections[c] = 0;
  Print(door, "Conference {C1%i{C0, {C2%s{C0 Dropped.\r\n", c, name.c_str());
  LogLine(door, 2, "  Conference %i, %s Auto-Dropped.", c, name.c_str());
}

void ResetConference(Door& door, int c, int64_t pointer) {
  if (!ConferenceAccess(door, c, AccessKind::kActive)) return;
  door.conferences.Find(c)->last_read =
      static_cast<int16_t>(std::clamp<int64_t>(pointer, 0, INT16_MAX));
}

// Obeys TODOOR.EXT line by line: "AREA n D" as DROP, "AREA n" with a, p or
// g as ADD (p selects the mail to the caller only), "RESET n count" as
// RESET to `count` below the highest message (to the start without a
// count). Lines of another kind, or AREA flags of none of these, are
// ignored; the first of them is logged with their count.
void ApplyToDoorExt(Door& door, const std::vector<ToDoorCommand>& commands) {
  int ignored = 0;
  std::string first_ignored;
  for (const ToDoorCommand& command : commands) {
    const int c = command.conference;
    bool honoured = false;
    if (command.kind == ToDoorCommand::Kind::kArea) {
      if (command.flags.find('D') != std::string::npos) {
        DropConference(door, c);
        honoured = true;
      } else if (command.flags.find_first_of("apg") != std::string::npos) {
        const bool personal = command.flags.find('p') != std::string::npos &&
                              command.flags.find_first_of("ag") == std::string::npos;
        AddConference(door, c, personal ? kSelectSince | kSelectTo : kSelectSince);
        honoured = true;
      }
    } else if (command.kind == ToDoorCommand::Kind::kReset) {
      const ConferenceEntry* entry = door.conferences.Find(c);
      const int64_t highest = entry != nullptr ? entry->highest_message : 0;
      ResetConference(door, c, command.count ? highest - *command.count : 0);
      honoured = true;
    }
    if (!honoured && ignored++ == 0) first_ignored = command.line;
  }
  if (ignored > 0) {
    const std::string shown = Shown(reinterpret_cast<const uint8_t*>(first_ignored.data()),
                                    std::min<size_t>(first_ignored.size(), 60));
    LogLine(door, 1, "! TODOOR.EXT: %i Line%s Ignored, the First: %s", ignored,
            ignored == 1 ? "" : "s", shown.c_str());
  }
}

void HandleControlMessage(Door& door, const Reply& reply) {
  const uint8_t* subject = reply.header.data() + qwk_offset::kSubject;
  const int c = reply.conference;
  if (std::memcmp(subject, "ADD", 3) == 0) {
    AddConference(door, c, kSelectSince);
  } else if (std::memcmp(subject, "DROP", 4) == 0) {
    DropConference(door, c);
  } else if (std::memcmp(subject, "RESET", 5) == 0) {
    ResetConference(door, c, ReadTextNumber(subject + 5, qwk_offset::kSubjectWidth - 5));
  }
}

// A conference's files during the walk, the addressees found in its users
// file, and where its message file stands.
struct ConferenceFiles {
  int number = -1;
  platform::File messages;
  platform::File users;  // opened at the first mail-waiting update
  // The checkpoint as it is once every reply prepared for it is written. It
  // is read once, when the conference is first posted to: every writer of
  // the message files holds the MESSAGE lock, which the walk holds.
  BbsCheckpointRecord checkpoint{};
  bool checkpoint_whole = false;
  // The file's length in records when it was opened.
  int64_t records_at_open = 0;
  // The addressees of the replies posted since the last mail-waiting update,
  // and how many replies that was.
  AddresseeNotes addressees;
  int waiting = 0;
  // When it was last used, counted in uses of any conference.
  uint64_t used = 0;
};

// The conferences posted to keep their files open, at most this many (the
// one used longest ago is closed first; two descriptors each): replies that
// go round up to this many conferences cost no open, close or users-file
// search at each change.
constexpr size_t kKeptConferences = 16;

// A conference's mail-waiting flags are set when its run ends after this
// many replies to it since its last update, when its files are closed, and
// at the end of the walk: replies that alternate between conferences do
// not cost a users-file update at every change (each update reads the
// record of every addressee noted again). A door killed in the walk leaves
// the flags of the replies since the last update unset.
constexpr int kMailWaitingReplies = 256;

// The walk's conferences and the run being shown.
struct OpenConference {
  // The conference of the current run (-1 between runs), its name and the
  // replies posted in it.
  int number = -1;
  std::string short_name;
  int count = 0;
  // The conferences' files.
  std::vector<ConferenceFiles> kept;
  uint64_t uses = 0;
  // The posted-replies file, told of every reply posted; null when replies
  // are not checked.
  PostedReplies* posted = nullptr;
};

ConferenceFiles* KeptFiles(OpenConference& open, int number) {
  for (ConferenceFiles& files : open.kept) {
    if (files.number == number) return &files;
  }
  return nullptr;
}

// Sets the mail-waiting bit of every addressee noted in the conference and
// forgets them. Each name is looked for once in the import, without the
// lock; then the records found are flagged under the USER lock.
void SetMailWaiting(Door& door, ConferenceFiles& conference) {
  conference.waiting = 0;
  if (conference.addressees.empty()) return;
  if (!conference.users) {
    std::string users_name = door.conferences.Find(conference.number)->users_file;
    conference.users = OpenShared(door, users_name, platform::OpenMode::kUpdateBinary, true);
  }
  const std::vector<AddresseeRecord> found =
      FindAddressees(door, conference.users, conference.number, conference.addressees);
  FlagAddressees(door, conference.users, conference.number, found, conference.addressees);
}

// Ends the door on a failed write or read during the walk: the replies
// posted so far get their mail-waiting bits first.
[[noreturn]] void EndWalk(Door& door, OpenConference& open, const char* reason) {
  if (open.posted != nullptr) open.posted->AppendConfirmations(door);
  for (ConferenceFiles& files : open.kept) SetMailWaiting(door, files);
  ExitDoor(door, kExitError, "%s", reason);
}

// Ends the current run: its line on the screen and in the log.
void EndRun(Door& door, OpenConference& open) {
  if (open.number < 0) return;
  ConferenceFiles* files = KeptFiles(open, open.number);
  if (files != nullptr && files->waiting >= kMailWaitingReplies) SetMailWaiting(door, *files);
  Print(door, "{C1%3i {C0Message%s Imported.\r\n", open.count, open.count == 1 ? "" : "s");
  LogLine(door, 2, "    %s: Imported %i Messages.", open.short_name.c_str(), open.count);
  open.number = -1;
}

void StartRun(Door& door, OpenConference& open, int number) {
  open.number = number;
  open.count = 0;
  open.short_name = door.conferences.Find(number)->name;
  Print(door, " Conference {C1%3i{C0, {C2%-8s{C0: ", number, open.short_name.c_str());
}

// The end of the walk: the last run's line, every conference's mail-waiting
// flags and the confirmations of the posted-replies file; then the files
// are closed.
void EndConferences(Door& door, OpenConference& open) {
  EndRun(door, open);
  if (open.posted != nullptr) open.posted->AppendConfirmations(door);
  for (ConferenceFiles& files : open.kept) SetMailWaiting(door, files);
  open.kept.clear();
}

int64_t CheckpointField(const BbsCheckpointRecord& checkpoint, size_t offset, size_t width) {
  return ReadTextNumber(checkpoint.data() + offset, width);
}

// The files of a conference, opened (and its checkpoint and length read)
// when it is not kept yet; the one used longest ago is closed to make room.
ConferenceFiles& Files(Door& door, OpenConference& open, int number) {
  ++open.uses;
  if (ConferenceFiles* kept = KeptFiles(open, number)) {
    kept->used = open.uses;
    return *kept;
  }
  if (open.kept.size() == kKeptConferences) {
    const auto oldest = std::min_element(
        open.kept.begin(), open.kept.end(),
        [](const ConferenceFiles& a, const ConferenceFiles& b) { return a.used < b.used; });
    SetMailWaiting(door, *oldest);
    open.kept.erase(oldest);
  }
  ConferenceFiles& files = open.kept.emplace_back();
  files.used = open.uses;
  files.number = number;
  std::string name = door.conferences.Find(number)->message_file;
  files.messages = OpenShared(door, name, platform::OpenMode::kUpdateBinary, true);
  files.checkpoint.fill(' ');
  files.checkpoint_whole =
      files.messages.ReadAt(0, files.checkpoint.data(), kBbsRecordSize) == kBbsRecordSize;
  const int64_t length = std::max<int64_t>(files.messages.Length(), 0);
  files.records_at_open = (length + kBbsRecordSize - 1) / kBbsRecordSize;
  return files;
}

// Clears the high bytes of the text (the line ends excepted) and the three
// dashes of every line-start tear line, up to the first zero byte.
void StripFidoText(uint8_t* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (text[i] >= 0x80 && text[i] != kLineEnd) text[i] = ' ';
  }
  const size_t end = std::find(text, text + size, 0) - text;
  for (size_t i = 0; i + 3 < end; ++i) {
    if (text[i] == kLineEnd && text[i + 1] == '-' && text[i + 2] == '-' && text[i + 3] == '-') {
      text[i + 1] = text[i + 2] = text[i + 3] = ' ';
    }
  }
}

// One positioned write: the records of a message and the checkpoint each
// reach the file in a single call.
void WriteAt(Door& door, OpenConference& open, ConferenceFiles& files, int64_t position,
             const void* data, size_t size) {
  if (files.messages.WriteAt(position, data, size) != size) {
    EndWalk(door, open, "Error Writing to Disk");
  }
}

// Notes the addressee of a posted reply for the mail-waiting update: the
// first 24 characters of its name, up to a zero byte, trimmed.
void NoteAddressee(ConferenceFiles& files, const uint8_t* to_name) {
  const char* chars = reinterpret_cast<const char*>(to_name);
  const std::string_view name =
      TrimmedView(std::string_view(chars, std::find(chars, chars + kAddresseeWidth, 0) - chars));
  files.addressees.Note(name);
}

// Notes a long addressee's name, whole: the users file is searched for it.
void NoteAddressee(ConferenceFiles& files, std::string_view name) { files.addressees.Note(name); }

struct Refusal {
  std::string to;
  int conference = 0;
  const char* reason = "";
};

// The replies not posted: the first ones by name, the rest counted, so a
// packet of a few kilobytes that unpacks into megabytes of records that post
// nothing cannot flood the caller's line and the log with a line for each.
constexpr size_t kNamedRefusals = 20;
struct Refusals {
  std::vector<Refusal> named;
  long more = 0;
  // The reply whose block count ran past the end of the reply file (the
  // replies after it, if any, went into its text); reason unused.
  std::optional<Refusal> cut_short;
};

// The header a reply is posted under: the number's text (the first
// characters of `number_text`), the caller as sender, the reply's addressee,
// date, time and subject, the privacy marker RBBS-PC keeps, the block count
// of `written` records and the conference's read level.
BbsMessageHeader PostedHeader(Door& door, const BbsRecordBytes& reply_header,
                              const char* number_text, uint64_t written, int16_t read_level) {
  const uint8_t* h = reply_header.data();
  BbsMessageHeader header;
  header.fill(' ');
  const char status = static_cast<char>(h[qwk_offset::kStatus]);
  const bool is_private = status == '*' || status == '+' || status == '~' || status == '`';
  if (is_private) header[header_offset::kStatus] = '*';
  std::memcpy(header.data() + header_offset::kMsgNumber, number_text,
              header_offset::kMsgNumberWidth);
  // The sender is always the caller: a packet cannot post under another name.
  PutText(header.data() + header_offset::kFromName, header_offset::kFromNameWidth,
          door.caller.name);
  CopyField(header.data() + header_offset::kToName, h + qwk_offset::kToName,
            header_offset::kToNameWidth);
  // A date or time no walk could read gives way to the time of the import.
  if (ValidDate(h + qwk_offset::kDate) && ValidTime(h + qwk_offset::kTime)) {
    std::memcpy(header.data() + header_offset::kTime, h + qwk_offset::kTime,
                qwk_offset::kTimeWidth);
    std::memcpy(header.data() + header_offset::kTime + 5, ":00", 3);
    std::memcpy(header.data() + header_offset::kDate, h + qwk_offset::kDate,
                header_offset::kDateWidth);
  } else {
    PutText(header.data() + header_offset::kTime, header_offset::kTimeWidth, FormatNow(door, 4));
    PutText(header.data() + header_offset::kDate, header_offset::kDateWidth, FormatNow(door, 2));
  }
  CopyField(header.data() + header_offset::kSubject, h + qwk_offset::kSubject,
            header_offset::kSubjectWidth);
  PutText(header.data() + header_offset::kPassword, header_offset::kPasswordWidth,
          is_private ? "^READ^" : "^KILL^");
  header[header_offset::kActiveFlag] = kMessageActive;
  char blocks_text[16];
  FormatTo(blocks_text, sizeof blocks_text - 1, written <= 999 ? " %-3i" : "%-4i",
           static_cast<int>(written));
  PutText(header.data() + header_offset::kBlockCount, header_offset::kBlockCountWidth, blocks_text);
  const uint16_t security = static_cast<uint16_t>(read_level);
  header[header_offset::kReadSecurity] = security & 0xFF;
  header[header_offset::kReadSecurity + 1] = security >> 8;
  return header;
}

// What became of the replies besides the refusals: those posted before (by
// an earlier upload of the same packet, or earlier in this one) and the
// lines of the caller's receipt.
struct ReplyOutcomes {
  PostedReplies posted;
  bool checked = false;  // the posted-replies file is in use
  int32_t today = 0;
  std::vector<Refusal> already_named;
  long already_more = 0;
  Receipt receipt;
  bool any = false;  // a reply was seen

  void Note(ReceiptOutcome outcome, int conference, int number, const uint8_t* header,
            const char* reason) {
    any = true;
    if (receipt.lines.size() == kReceiptLineLimit) {
      ++receipt.unlisted;
      return;
    }
    receipt.lines.push_back(
        {outcome, conference, number, Shown(header + qwk_offset::kToName, qwk_offset::kToNameWidth),
         Shown(header + qwk_offset::kSubject, qwk_offset::kSubjectWidth), reason});
  }
};

// The fingerprint of a reply: SHA-256 over the caller's name, the conference
// number, the reply's To and Subject (upper-cased, up to a zero byte, blanks
// at the end cut), its date and time as the reader wrote them, and its text
// as it is posted (blanks and zero bytes at the end cut), each followed by a
// zero byte. A retry or a re-packing of the same reply gives the same
// fingerprint; the same words written again later do not.
Sha256Digest ReplyFingerprint(const Door& door, int conference, const uint8_t* h,
                              const uint8_t* text, size_t text_size) {
  Sha256 hash;
  // The parts before the text are gathered and hashed in one piece.
  char parts[256];
  size_t used = 0;
  auto add = [&](std::string_view part) {
    if (used + part.size() + 1 > sizeof parts) {
      hash.Add(parts, used);
      used = 0;
    }
    if (part.size() + 1 > sizeof parts) {
      hash.Add(part);
      hash.Add("", 1);
      return;
    }
    std::memcpy(parts + used, part.data(), part.size());
    used += part.size();
    parts[used++] = 0;
  };
  add(door.caller.name);
  add(std::to_string(conference));
  add(FieldText(h + qwk_offset::kToName, qwk_offset::kToNameWidth));
  add(FieldText(h + qwk_offset::kSubject, qwk_offset::kSubjectWidth));
  add(std::string_view(reinterpret_cast<const char*>(h + qwk_offset::kDate),
                       qwk_offset::kDateWidth));
  add(std::string_view(reinterpret_cast<const char*>(h + qwk_offset::kTime),
                       qwk_offset::kTimeWidth));
  hash.Add(parts, used);
  size_t end = text_size;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == 0)) --end;
  hash.Add(text, end);
  hash.Add("", 1);
  return hash.Finish();
}

// Whether a reply written before, whose records were never confirmed, is in
// its message file: the checkpoint covers them and they hold what was
// written. An import that stopped between the record of the posted-replies
// file and the checkpoint left a reply that is not posted. Asked only when
// every reply prepared before is written.
bool StillPosted(Door& door, OpenConference& open, const PostedRecord& earlier) {
  if (earlier.record < 2 || earlier.blocks < 1 || earlier.blocks > kHighestPostable) return false;
  platform::File other;
  platform::File* file = nullptr;
  BbsCheckpointRecord checkpoint{};
  if (ConferenceFiles* kept = KeptFiles(open, earlier.conference)) {
    file = &kept->messages;
    checkpoint = kept->checkpoint;
  } else {
    std::string name = door.conferences.Find(earlier.conference)->message_file;
    other = OpenShared(door, name, platform::OpenMode::kReadBinary, false);
    if (!other || other.ReadAt(0, checkpoint.data(), kBbsRecordSize) != kBbsRecordSize) {
      return false;
    }
    file = &other;
  }
  const int64_t next_free = CheckpointField(checkpoint, checkpoint_offset::kNextFreeRecord,
                                            checkpoint_offset::kRecordFieldWidth);
  if (earlier.record + earlier.blocks > next_free) return false;
  std::vector<uint8_t> records(static_cast<size_t>(earlier.blocks) * kBbsRecordSize);
  return file->ReadAt((earlier.record - 1) * static_cast<int64_t>(kBbsRecordSize), records.data(),
                      records.size()) == records.size() &&
         ContentHash(records.data(), records.size()) == earlier.content;
}

// A reply as prepared for posting: what becomes of it, worked out from the
// reply file and the conference's checkpoint, with nothing written or shown
// yet. The import prepares a batch of replies, writes the posted-replies
// lines of all of them in one append, then posts them one by one in order
// (each reply's records in one write, then its checkpoint), showing and
// logging everything as it goes.
struct PreparedReply {
  enum class Kind {
    kRefused,      // not posted, for `reason`
    kAlready,      // posted before, as `earlier`
    kPosted,       // to be posted
    kReadError,    // the reply file could not be read
    kNotPrepared,  // needs the replies before it written first
  };
  Kind kind = Kind::kRefused;
  Reply reply;
  uint32_t next = 0;  // the record after what it took from the reply file
  const char* reason = "";
  // The refusal came after the conference's run began (its message file
  // was needed to decide).
  bool in_run = false;
  PostedRecord earlier;
  // To be posted: the records (header and text), where they go, the
  // checkpoint as it is after them, the message number and the fields the
  // log and the mail-waiting update need.
  std::vector<uint8_t> records;
  std::vector<uint8_t> text;
  BbsCheckpointRecord checkpoint{};
  int64_t position = 0;
  int number = 0;
  PostedRecord record;
  std::optional<std::string> to;
  size_t replaced = 0;
  bool cut_short = false;
  // Its records are in the message file already (written with those of the
  // batch's other replies to its conference).
  bool written_ahead = false;
  // Its place in the posted-replies view.
  size_t planned = 0;
};

// A batch holds at most this many replies, and stops growing once the
// records prepared pass this many bytes: memory stays small however large
// the packet.
constexpr size_t kBatchReplies = 128;
constexpr size_t kBatchBytes = 256 * 1024;
// Bytes of buffer a batch slot keeps from one batch to the next.
constexpr size_t kKeptSlotBytes = 4 * 1024;

// Prepares reply `p.reply`. `alone` is true when no reply prepared before it
// waits to be written.
void PrepareReply(Door& door, OpenConference& open, ReplyReader& replies, uint32_t record_count,
                  const ReplyExtensions& extensions, ReplyOutcomes& outcomes, bool alone,
                  PreparedReply& p) {
  const Reply& reply = p.reply;
  const uint8_t* h = reply.header.data();
  const int c = reply.conference;
  p.next = NextRecord(reply, record_count);
  p.in_run = false;
  p.to.reset();
  p.replaced = 0;
  p.cut_short = false;
  auto refuse = [&](const char* reason) {
    p.kind = PreparedReply::Kind::kRefused;
    p.reason = reason;
  };
  const bool defined = c <= door.conferences.highest() && door.conferences.Find(c) != nullptr;
  if (!defined) return refuse("No Such Conference");
  if (h[qwk_offset::kActiveFlag] != kMessageActive) return refuse("Marked Inactive");
  if (!ConferenceAccess(door, c, AccessKind::kWritable)) return refuse("No Write Access");

  // The text records there are; a reply file that ends early gives what it
  // holds and the walk ends with it. The text is read and made what is
  // posted first, for the fingerprint.
  const uint64_t wanted = reply.block_count - 1;
  const uint64_t present = std::min<uint64_t>(wanted, record_count - reply.record);
  if (present + 1 > kHighestPostable) return refuse("Too Long");
  std::vector<uint8_t>& text = p.text;
  text.resize(present * kBbsRecordSize);
  if (!text.empty() && replies.ReadAt(static_cast<int64_t>(reply.record) * kBbsRecordSize,
                                      text.data(), text.size()) != text.size()) {
    p.kind = PreparedReply::Kind::kReadError;
    return;
  }
  const auto section =
      extensions.headers.find(static_cast<uint64_t>(reply.record - 1) * kQwkBlockSize);
  PostedFields fields = RewriteReplyText(
      reply, section == extensions.headers.end() ? nullptr : &section->second, text);
  const uint64_t written = text.size() / kBbsRecordSize + 1;
  if (written > kHighestPostable) return refuse("Too Long");
  if (door.config.fido_strip) StripFidoText(text.data(), text.size());

  Sha256Digest fingerprint{};
  if (outcomes.checked) {
    fingerprint = ReplyFingerprint(door, c, h, text.data(), text.size());
    const PostedRecord* earlier = outcomes.posted.Find(fingerprint);
    if (earlier != nullptr && earlier->kind != PostedKind::kConfirmed && !alone) {
      p.kind = PreparedReply::Kind::kNotPrepared;
      return;
    }
    if (earlier != nullptr &&
        (earlier->kind == PostedKind::kConfirmed || StillPosted(door, open, *earlier))) {
      p.kind = PreparedReply::Kind::kAlready;
      p.earlier = *earlier;
      return;
    }
  }

  // A conference whose files are not open yet waits for the batch to be
  // written: opening them may close another's, or end the door (a message
  // file that cannot be opened), which happens, as the run starts, after
  // everything before it is posted and shown.
  if (KeptFiles(open, c) == nullptr) {
    if (!alone) {
      p.kind = PreparedReply::Kind::kNotPrepared;
      return;
    }
    EndRun(door, open);
    StartRun(door, open, c);
  }
  ConferenceFiles& files = Files(door, open, c);
  p.in_run = true;
  const int64_t next_free = CheckpointField(files.checkpoint, checkpoint_offset::kNextFreeRecord,
                                            checkpoint_offset::kRecordFieldWidth);
  const int64_t high = CheckpointField(files.checkpoint, checkpoint_offset::kHighMsgNumber,
                                       checkpoint_offset::kHighMsgNumberWidth);
  // A next free record past the end of the file and all this import could
  // add to it is no place to write (it would make a file of gigabytes), and
  // a negative highest number no number to count on from.
  const int64_t reachable = files.records_at_open + static_cast<int64_t>(record_count);
  if (!files.checkpoint_whole || next_free < 2 || next_free - 1 > reachable || high < 0) {
    return refuse("Message File Damaged");
  }
  const int64_t number = high + 1;
  if (number > kHighestPostable) return refuse("Conference Full");

  const ConferenceEntry& entry = *door.conferences.Find(c);
  // The checkpoint's new texts in one go: "%-8i" of the number, then
  // "%-7i%-7i" of next_free_record and last_record. The number has at most
  // four digits, so its text takes exactly 8 columns and its first 4 are
  // the header's "%-4i".
  const int64_t new_next_free = next_free + static_cast<int64_t>(written);
  int64_t last_record = CheckpointField(files.checkpoint, checkpoint_offset::kLastRecord,
                                        checkpoint_offset::kRecordFieldWidth);
  if (new_next_free >= last_record) last_record = new_next_free - 1;
  char checkpoint_text[64];
  FormatTo(checkpoint_text, sizeof checkpoint_text - 1, "%-8i%-7lli%-7lli",
           static_cast<int>(number), static_cast<long long>(new_next_free),
           static_cast<long long>(last_record));
  BbsMessageHeader header =
      PostedHeader(door, reply.header, checkpoint_text, written, entry.read_level);
  // The BBS's header holds 22 characters of the addressee and 25 of the
  // subject: a longer one is cut only here.
  if (fields.to) {
    PutText(header.data() + header_offset::kToName, header_offset::kToNameWidth,
            fields.to->substr(0, header_offset::kToNameWidth));
  }
  if (fields.subject) {
    PutText(header.data() + header_offset::kSubject, header_offset::kSubjectWidth, *fields.subject);
  }

  // The header and the text behind it.
  std::vector<uint8_t>& records = p.records;
  records.resize(written * kBbsRecordSize);
  std::copy(header.begin(), header.end(), records.begin());
  std::copy(text.begin(), text.end(), records.begin() + kBbsRecordSize);

  std::memcpy(files.checkpoint.data() + checkpoint_offset::kHighMsgNumber, checkpoint_text,
              checkpoint_offset::kHighMsgNumberWidth);
  PutText(files.checkpoint.data() + checkpoint_offset::kNextFreeRecord,
          2 * checkpoint_offset::kRecordFieldWidth,
          checkpoint_text + checkpoint_offset::kHighMsgNumberWidth);
  p.kind = PreparedReply::Kind::kPosted;
  p.checkpoint = files.checkpoint;
  p.position = (next_free - 1) * static_cast<int64_t>(kBbsRecordSize);
  p.number = static_cast<int>(number);
  p.to = std::move(fields.to);
  p.replaced = fields.replaced;
  p.cut_short = present < wanted;
  if (p.cut_short) p.next = record_count + 1;
  if (outcomes.checked) {
    PostedRecord& record = p.record;
    record.kind = PostedKind::kWritten;
    record.day = outcomes.today;
    record.fingerprint = fingerprint;
    record.conference = c;
    record.message_number = p.number;
    record.record = next_free;
    record.blocks = static_cast<uint32_t>(written);
    // The content hash comes with those of the batch (HashContents).
    record.content = 0;
    // A later reply with this fingerprint is posted already: this one is
    // written before it.
    p.planned = outcomes.posted.Plan(record);
  }
}

// Writes the records of the batch's replies to be posted ahead of their
// checkpoints: those of one conference lie one after another in its message
// file, so each conference takes one write. Records past the checkpoint are
// nobody's until the checkpoint that covers them is written. A write that
// falls short leaves its replies to be written one by one, so that a full
// disk stops the walk at the reply it would stop at without this.
void WriteRecordsAhead(OpenConference& open, std::vector<PreparedReply>& batch, size_t batch_size,
                       std::vector<uint8_t>& buffer) {
  std::vector<bool> done(batch_size);
  for (size_t k = 0; k < batch_size; ++k) {
    if (done[k] || batch[k].kind != PreparedReply::Kind::kPosted) continue;
    const int c = batch[k].reply.conference;
    std::vector<size_t> run = {k};
    int64_t end = batch[k].position + static_cast<int64_t>(batch[k].records.size());
    for (size_t j = k + 1; j < batch_size; ++j) {
      const PreparedReply& next = batch[j];
      if (next.kind != PreparedReply::Kind::kPosted || next.reply.conference != c) continue;
      if (next.position != end) break;
      run.push_back(j);
      done[j] = true;
      end += static_cast<int64_t>(next.records.size());
    }
    if (run.size() < 2) continue;
    buffer.clear();
    for (const size_t j : run) {
      buffer.insert(buffer.end(), batch[j].records.begin(), batch[j].records.end());
    }
    ConferenceFiles& files = *KeptFiles(open, c);
    if (files.messages.WriteAt(batch[k].position, buffer.data(), buffer.size()) != buffer.size()) {
      continue;
    }
    for (const size_t j : run) batch[j].written_ahead = true;
  }
}

// The content hashes of the batch's replies to be posted, two at a time,
// in their records and the posted-replies view.
void HashContents(std::vector<PreparedReply>& batch, size_t batch_size, PostedReplies& posted) {
  PreparedReply* waiting = nullptr;
  for (size_t k = 0; k < batch_size; ++k) {
    PreparedReply& p = batch[k];
    if (p.kind != PreparedReply::Kind::kPosted) continue;
    if (waiting == nullptr) {
      waiting = &p;
      continue;
    }
    ContentHashes(waiting->records.data(), waiting->records.size(), p.records.data(),
                  p.records.size(), waiting->record.content, p.record.content);
    posted.SetPlannedContent(waiting->planned, waiting->record.content);
    posted.SetPlannedContent(p.planned, p.record.content);
    waiting = nullptr;
  }
  if (waiting != nullptr) {
    waiting->record.content = ContentHash(waiting->records.data(), waiting->records.size());
    posted.SetPlannedContent(waiting->planned, waiting->record.content);
  }
}

// Shows, logs and writes a prepared reply. `batch` holds it and the replies
// prepared with it; `ahead` says whether their posted-replies lines and
// records are in the files yet.
void ApplyReply(Door& door, OpenConference& open, const PreparedReply& p,
                std::vector<PreparedReply>& batch, size_t batch_size, bool& ahead,
                std::vector<uint8_t>& ahead_buffer, Refusals& refusals, ReplyOutcomes& outcomes) {
  const uint8_t* h = p.reply.header.data();
  const int c = p.reply.conference;
  if (p.kind == PreparedReply::Kind::kReadError) EndWalk(door, open, ReadError(door).c_str());
  if (p.in_run && open.number != c) {
    EndRun(door, open);
    StartRun(door, open, c);
  }
  if (p.kind == PreparedReply::Kind::kRefused) {
    outcomes.Note(ReceiptOutcome::kNotPosted, c, 0, h, p.reason);
    if (refusals.named.size() == kNamedRefusals) {
      ++refusals.more;
      return;
    }
    refusals.named.push_back(
        {Shown(h + qwk_offset::kToName, qwk_offset::kToNameWidth), c, p.reason});
    LogLine(door, 1, "! Reply to %s in Conference %i Not Posted: %s.",
            refusals.named.back().to.c_str(), c, p.reason);
    return;
  }
  if (p.kind == PreparedReply::Kind::kAlready) {
    const PostedRecord& earlier = p.earlier;
    if (earlier.kind != PostedKind::kConfirmed) outcomes.posted.NoteConfirmed(earlier);
    outcomes.Note(ReceiptOutcome::kAlreadyPosted, earlier.conference, earlier.message_number, h,
                  "");
    if (outcomes.already_named.size() == kNamedRefusals) {
      ++outcomes.already_more;
    } else {
      outcomes.already_named.push_back(
          {Shown(h + qwk_offset::kToName, qwk_offset::kToNameWidth), c, ""});
      LogLine(door, 1, "  Reply to %s in Conference %i Already Posted.",
              outcomes.already_named.back().to.c_str(), c);
    }
    return;
  }

  if (p.cut_short) {
    LogLine(door, 1, "! Reply Packet Ends Inside a Reply to Conference %i.", c);
    refusals.cut_short = Refusal{Shown(h + qwk_offset::kToName, qwk_offset::kToNameWidth), c, ""};
  }
  if (p.replaced > 0) {
    LogLine(door, 2, "    Reply to %s: %zu Character%s Not in Code Page 437 Replaced.",
            p.to ? Shown(reinterpret_cast<const uint8_t*>(p.to->data()), p.to->size()).c_str()
                 : Shown(h + qwk_offset::kToName, qwk_offset::kToNameWidth).c_str(),
            p.replaced, p.replaced == 1 ? "" : "s");
  }

  // The fingerprints go into the posted-replies file ahead of the messages,
  // with the place and a hash of the records each is about to get: those
  // of every reply of the batch, before the first of them is written. The
  // messages' records go in next, and each message's checkpoint last, one
  // after another: until the checkpoint says so, nobody walks into its
  // records, and a fingerprint whose records the checkpoint does not cover,
  // or which do not hold what was written, counts as not posted.
  if (!ahead) {
    if (outcomes.checked) {
      HashContents(batch, batch_size, outcomes.posted);
      std::vector<PostedRecord> lines;
      for (size_t k = 0; k < batch_size; ++k) {
        if (batch[k].kind == PreparedReply::Kind::kPosted) lines.push_back(batch[k].record);
      }
      outcomes.posted.AppendAhead(door, lines);
    }
    WriteRecordsAhead(open, batch, batch_size, ahead_buffer);
    ahead = true;
  }
  ConferenceFiles& files = *KeptFiles(open, c);
  if (!p.written_ahead) WriteAt(door, open, files, p.position, p.records.data(), p.records.size());
  WriteAt(door, open, files, 0, p.checkpoint.data(), p.checkpoint.size());
  door.conferences.Find(c)->highest_message = static_cast<int16_t>(p.number);
  if (outcomes.checked) outcomes.posted.NotePosted(p.record);
  outcomes.Note(ReceiptOutcome::kPosted, c, p.number, h, "");

  if (p.to) {
    NoteAddressee(files, *p.to);
  } else {
    NoteAddressee(files, h + qwk_offset::kToName);
  }
  ++files.waiting;
  ++open.count;
}

// Posts the replies of the reply file from record 2 on, a batch at a time.
void PostReplies(Door& door, OpenConference& open, ReplyReader& reader, uint32_t record_count,
                 const ReplyExtensions& extensions, Refusals& refusals, ReplyOutcomes& outcomes) {
  std::vector<PreparedReply> batch;
  std::vector<uint8_t> ahead_buffer;
  for (uint32_t r = 2; r <= record_count;) {
    size_t size = 0;
    size_t bytes = 0;
    while (r <= record_count && size < kBatchReplies && bytes < kBatchBytes) {
      if (batch.size() == size) batch.emplace_back();
      PreparedReply& p = batch[size];
      p.written_ahead = false;
      if (!ReadReply(door, reader, r, p.reply)) {
        p.kind = PreparedReply::Kind::kReadError;
        p.in_run = false;
        ++size;
        r = record_count + 1;
        break;
      }
      if (p.reply.control) {
        r = NextRecord(p.reply, record_count);
        continue;
      }
      PrepareReply(door, open, reader, record_count, extensions, outcomes, size == 0, p);
      if (p.kind == PreparedReply::Kind::kNotPrepared) break;
      if (p.kind == PreparedReply::Kind::kPosted) bytes += p.records.size();
      ++size;
      r = p.next;
      if (p.kind == PreparedReply::Kind::kReadError) break;
    }
    bool ahead = false;
    for (size_t k = 0; k < size; ++k) {
      ApplyReply(door, open, batch[k], batch, size, ahead, ahead_buffer, refusals, outcomes);
    }
    // A slot keeps its buffers for the next batch unless a long reply made
    // them large: long replies in every slot would otherwise hold a
    // megabyte each.
    for (size_t k = 0; k < size; ++k) {
      for (std::vector<uint8_t>* buffer : {&batch[k].records, &batch[k].text}) {
        if (buffer->capacity() > kKeptSlotBytes) std::vector<uint8_t>().swap(*buffer);
      }
    }
  }
}

// Reads the posted-replies file for the walk. Its writers hold the MESSAGE
// lock and then MISC, so what is read stays true until the walk is over.
void BeginOutcomes(Door& door, OpenConference& open, ReplyOutcomes& outcomes) {
  LockResource(door, kLockMisc);
  outcomes.posted.Load(door, door.config.posted_days);
  outcomes.checked = true;
  open.posted = &outcomes.posted;
  const platform::CalendarTime now = door.clock.LocalTime(door.clock.Now());
  outcomes.today = DayNumber(now.year, now.month, now.day);
  outcomes.receipt.caller = door.caller.name;
  outcomes.receipt.date = FormatNow(door, 2);
  outcomes.receipt.time = FormatNow(door, 4);
}

// Keeps the caller's receipt of the upload and gives MISC back.
void EndOutcomes(Door& door, ReplyOutcomes& outcomes) {
  if (door.config.receipts && outcomes.any) SaveReceipt(door, outcomes.receipt);
  UnlockResource(door, kLockMisc);
}

void ShowAlreadyPosted(Door& door, const ReplyOutcomes& outcomes) {
  for (const Refusal& already : outcomes.already_named) {
    Print(door, "Reply to %s in Conference %i Already Posted.\r\n", already.to.c_str(),
          already.conference);
  }
  if (outcomes.already_more > 0) {
    Print(door, "%li More Replies Already Posted.\r\n", outcomes.already_more);
    LogLine(door, 1, "  %li More Replies Already Posted.", outcomes.already_more);
  }
}

// The work directory of the reply files, as the door holds it.
std::string WorkDirectoryOf(const std::string& packet_path) {
  const size_t slash = packet_path.rfind('\\');
  return slash == std::string::npos ? std::string() : packet_path.substr(0, slash);
}

std::vector<std::string> WorkFiles(Door& door, const std::string& work_dir) {
  std::vector<std::string> names =
      door.files.FindFiles(work_dir.empty() ? std::string("*.*") : work_dir + "\\*.*");
  for (std::string& name : names) name = UpperCase(name);
  return names;
}

// Deletes the files the unpack command added to the work directory (the
// listing never holds a host name with a backslash, which would read as a
// path out of it).
void RemoveLeftovers(Door& door, const std::string& work_dir,
                     const std::vector<std::string>& before) {
  for (const std::string& name : WorkFiles(door, work_dir)) {
    if (std::find(before.begin(), before.end(), name) != before.end()) continue;
    door.files.Delete(work_dir.empty() ? name : work_dir + "\\" + name);
  }
}

// The BBS id at the start of the reply file's first record: the text up to
// its first blank or zero byte.
std::string PacketBbsId(const BbsRecordBytes& first) {
  std::string id;
  for (uint8_t b : first) {
    if (b == ' ' || b == 0) break;
    id += static_cast<char>(b);
  }
  return id;
}

}  // namespace

void ImportReplies(Door& door, std::string_view protocol_name) {
  const std::string protocol(protocol_name);
  std::string rep_name = PacketPath(door, "REP");
  const std::string work_dir = WorkDirectoryOf(rep_name);
  platform::File rep = OpenShared(door, rep_name, platform::OpenMode::kReadBinary, false);
  if (!rep) {
    if (door.caller.local_mode) {
      Print(door, "No %s.REP File Found in %s.\r\n\r\n", door.config.bbs_id.c_str(),
            work_dir.c_str());
    } else {
      Print(door, "\r\nUpload Aborted.\r\n\r\n");
      LogLine(door, 1, "! Upload Aborted using %s.", protocol.c_str());
    }
    return;
  }
  if (!door.caller.local_mode) {
    Print(door, "\r\nUpload Complete.\r\n\r\n");
    LogLine(door, 1, "  Upload Complete using %s.", protocol.c_str());
  }
  uint8_t signature[20] = {};
  const size_t signature_length = rep.Read(signature, sizeof signature);
  rep.Close();
  const int archiver = ArchiverBySignature(signature, signature_length);
  if (archiver < 0) {
    door.files.Delete(rep_name);
    Print(door, "Reply Created by an Unknown Archiver.\r\n\r\n");
    LogLine(door, 1, "! Unknown Archiver Used for Reply Packet.");
    return;
  }

  Print(door, "Unarchiving Reply Packet... ");
  // An extension file in the work directory before the unpack (the
  // packet's own HEADERS.DAT) is not the reply packet's.
  for (const std::string_view name : {kToDoorExt, kHeadersDat}) {
    door.files.Delete(InWorkDirectory(work_dir, name));
  }
  const std::vector<std::string> before = WorkFiles(door, work_dir);
  std::string command = door.config.archivers[archiver].unpack_command;
  if (ExpandCommand(door, command, 'N', PacketKind::kRep)) RunExternalCommand(door, command);
  door.files.Delete(rep_name);

  std::string msg_name = PacketPath(door, "MSG");
  if (!FileExists(door, msg_name)) {
    RemoveLeftovers(door, work_dir, before);
    Print(door, "Error Extracting Reply Packet.\r\n\r\n");
    LogLine(door, 1, "! Error Extracting Archive with Command '%s'.", command.c_str());
    return;
  }

  platform::File replies = OpenShared(door, msg_name, platform::OpenMode::kReadBinary, true);
  const int64_t length = replies.Length();
  const uint32_t record_count =
      static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(length, 0) / 128, UINT32_MAX - 1));

  // A packet made for another board is not posted here.
  BbsRecordBytes first{};
  first.fill(' ');
  replies.ReadAt(0, first.data(), first.size());
  const std::string packet_id = PacketBbsId(first);
  if (!packet_id.empty() && UpperCase(packet_id) != UpperCase(door.config.bbs_id)) {
    replies.Close();
    const std::string shown = Shown(reinterpret_cast<const uint8_t*>(packet_id.data()),
                                    std::min<size_t>(packet_id.size(), 8));
    Print(door, "Done.\r\n\r\nReply Packet Was Made for %s, Not for This BBS.\r\n\r\n",
          shown.c_str());
    LogLine(door, 1, "! Reply Packet Made for Another BBS (%s).", shown.c_str());
    door.files.Delete(msg_name);
    RemoveLeftovers(door, work_dir, before);
    return;
  }

  Print(door, "Done.\r\n\r\nImporting Replies...\r\n");
  LogLine(door, 2, "  Importing Replies:");
  // Readers put ADD after the replies that need it: the control messages are
  // obeyed first, in a pass of their own.
  const ReplyExtensions extensions = ReadReplyExtensions(door, work_dir);
  LockResource(door, kLockMessage);
  ReplyReader reader(replies);
  Reply reply;
  for (uint32_t r = 2; r <= record_count;) {
    if (!ReadReply(door, reader, r, reply, true)) {
      ExitDoor(door, kExitError, "%s", ReadError(door).c_str());
    }
    if (reply.control) HandleControlMessage(door, reply);
    r = NextRecord(reply, record_count);
  }
  // TODOOR.EXT stands after the reply file in the packet: its changes come
  // after the control messages, and before the posting, so a conference it
  // adds takes the replies written to it.
  ApplyToDoorExt(door, extensions.to_door);
  OpenConference open;
  Refusals refusals;
  ReplyOutcomes outcomes;
  BeginOutcomes(door, open, outcomes);
  {
    // A line for every conference run: written in a few appends.
    const ScopedLogHold hold(door);
    PostReplies(door, open, reader, record_count, extensions, refusals, outcomes);
    replies.Close();
    EndConferences(door, open);
    EndOutcomes(door, outcomes);
  }
  UnlockResource(door, kLockMessage);
  for (const Refusal& refusal : refusals.named) {
    Print(door, "Reply to %s in Conference %i Not Posted: %s.\r\n", refusal.to.c_str(),
          refusal.conference, refusal.reason);
  }
  if (refusals.more > 0) {
    Print(door, "%li More Replies Not Posted.\r\n", refusals.more);
    LogLine(door, 1, "! %li More Replies Not Posted.", refusals.more);
  }
  if (refusals.cut_short) {
    Print(door,
          "Reply to %s in Conference %i Cut Short: Its Block Count Runs Past the End of the "
          "Packet.\r\n",
          refusals.cut_short->to.c_str(), refusals.cut_short->conference);
  }
  ShowAlreadyPosted(door, outcomes);
  LogLine(door, 2, "  Importing Complete.");
  NewLine(door);
  door.files.Delete(msg_name);
  RemoveLeftovers(door, work_dir, before);
}

}  // namespace zeb

#include "door/packet/export.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "door/host/conference.h"
#include "door/host/users_file.h"
#include "door/qwk/qwke.h"
#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "shared/text.h"

namespace zeb {

namespace {

constexpr std::string_view kSeenBy = "SEEN-BY";
constexpr std::string_view kEtAl = "et al.";
// Group headers beyond this record would not fit the window's 16-bit index.
constexpr uint32_t kLastRecordNumber = 65536;

// A host field of `Width` bytes into a header block field, as strncpy
// copies it into a blank field: the text up to a NUL, NUL bytes to the
// width. Most fields hold no NUL: they are found so without a search and
// copied whole.
template <size_t Width>
void PutStrncpyField(uint8_t* to, const uint8_t* from) {
  uint8_t nul = 0;
  for (size_t i = 0; i < Width; ++i) nul |= static_cast<uint8_t>(from[i] == 0);
  if (nul == 0) {
    std::memcpy(to, from, Width);
    return;
  }
  const size_t length = static_cast<size_t>(std::find(from, from + Width, 0) - from);
  std::memcpy(to, from, length);
  std::memset(to + length, 0, Width - length);
}

// A header field as a C string: its bytes up to the first NUL.
std::string FieldString(const uint8_t* field, size_t width) {
  // std::find returns the field's end when there is no NUL, so an unterminated field gives exactly
  // `width` bytes.
  return std::string(field, std::find(field, field + width, 0));
}

bool FieldHoldsName(const uint8_t* field, size_t width, std::string_view name) {
  if (name.empty()) return false;
  if (name.size() > width) name = name.substr(0, width);
  // Most fields differ in their first byte.
  if (field[0] != static_cast<uint8_t>(name[0])) return false;
  if (std::memcmp(field, name.data(), name.size()) != 0) return false;
  return std::all_of(field + name.size(), field + width, [](uint8_t b) { return b == ' '; });
}

// RBBS-PC's own tests before a caller may read a message, and the rule for
// private mail: a read security above the caller's level hides the message
// from everybody; a private message ("*") and one whose password begins with
// "!" go only to its sender or addressee, or to a caller at SYSOPSEC.
bool MayRead(const Door& door, const uint8_t* header, bool caller_is_party) {
  using namespace header_offset;
  // The cast keeps the sign: 0xFFFF is level -1, not 65535, which would hide the message from
  // nearly everybody.
  const int16_t read_security = static_cast<int16_t>(GetU16(header + kReadSecurity));
  if (read_security > door.caller.security_level) return false;
  if (caller_is_party) return true;
  // Without a configured SYSOPSEC nobody passes as sysop here, whatever the security level.
  const bool sysop =
      door.config.sysop_sec.has_value() && door.caller.security_level >= *door.config.sysop_sec;
  if (sysop) return true;
  return header[kStatus] != '*' && header[kPassword] != '!';
}

// False when no line of the text can be one the conversion drops: the text
// holds neither a byte 0x01 nor "SEEN-BY" anywhere. (Two searches through
// the library's vector code: faster than one pass of our own.)
bool MayDropLines(const uint8_t* text, size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(text), size);
  return whole.find('\x01') != std::string_view::npos ||
         whole.find(kSeenBy) != std::string_view::npos;
}

// Writes "et al." one blank after the addressee's name when the name leaves
// room for it (15 characters or fewer), never beyond the field.
void AddEtAl(uint8_t* to_name) {
  using header_offset::kToNameWidth;
  // After the trimming, `end` is one past the name: JOHN SMITH at the field's start gives 10, so
  // the addition begins at 11 and leaves one blank. In a blank field both bounds reach the field's
  // width and nothing is written.
  size_t begin = 0;
  size_t end = kToNameWidth;
  while (begin < end && to_name[begin] == ' ') ++begin;
  while (end > begin && to_name[end - 1] == ' ') --end;
  // Fifteen characters, one blank and the six of "et al." make 22, the width the Text layout gives
  // the addressee.
  if (end - begin > 15) return;
  for (size_t i = 0; i < kEtAl.size() && end + 1 + i < kToNameWidth; ++i) {
    to_name[end + 1 + i] = static_cast<uint8_t>(kEtAl[i]);
  }
}

// A sender's name longer than the packet's 25 characters goes in whole on
// a From: line at the top of the text and into the message's HEADERS.DAT
// section (keyed by its header block's byte offset in MESSAGES.DAT).
std::string LongSenderLines(Door& door, ExportOutput& output, const BbsMessageHeader& header) {
  using namespace header_offset;
  // The name is the field up to a NUL without the blanks after it: longer
  // than the packet's field only when a byte past that width is neither a
  // blank nor after a NUL.
  const uint8_t* field = header.data() + kFromName;
  constexpr size_t kShort = qwk_offset::kFromNameWidth;
  static_assert(kShort < kFromNameWidth);
  uint8_t blank_tail = 1;
  for (size_t i = kShort; i < kFromNameWidth; ++i)
    blank_tail &= static_cast<uint8_t>(field[i] == ' ');
  if (blank_tail != 0) return std::string();
  const uint8_t* end = std::find(field, field + kFromNameWidth, 0);
  while (end != field && end[-1] == ' ') --end;
  if (static_cast<size_t>(end - field) <= qwk_offset::kFromNameWidth) return std::string();
  const std::string from(field, end);
  if (!output.headers.IsOpen()) {
    std::string headers_name = WorkPath(door, std::string(kHeadersDat));
    output.headers.Open(OpenShared(door, headers_name, platform::OpenMode::kAppendText, true));
  }
  HeadersDatSection section;
  section.fields = {{"Sender", from}};
  const std::string text = EncodeHeadersDatSection(
      static_cast<uint64_t>(output.next_block - 1) * kQwkBlockSize, section);
  output.headers.Write(door, text.data(), text.size());
  QwkeHeaderLines lines;
  lines.from = from;
  return EncodeQwkeHeaderLines(lines);
}

// The message's header block: the host fields copied as strncpy copies
// them, blanks elsewhere; no password and no reference.
QwkMessageHeader ExportHeaderBlock(const BbsMessageHeader& header, uint16_t blocks,
                                   uint16_t conference) {
  namespace bbs = header_offset;
  using namespace qwk_offset;
  const bool is_private = header[bbs::kStatus] == '*';
  const bool received = IsReceived(header.data());
  QwkMessageHeader block;
  block.fill(' ');
  block[kStatus] =
      static_cast<uint8_t>(is_private ? (received ? '+' : '*') : (received ? '-' : ' '));
  // Each host field as wide as the packet's field, or cut to it.
  uint8_t* to = block.data();
  const uint8_t* from = header.data();
  static_assert(bbs::kMsgNumberWidth <= kMsgNumberWidth && bbs::kToNameWidth <= kToNameWidth);
  static_assert(bbs::kDateWidth >= kDateWidth && bbs::kTimeWidth >= kTimeWidth &&
                bbs::kFromNameWidth >= kFromNameWidth && bbs::kSubjectWidth >= kSubjectWidth);
  PutStrncpyField<bbs::kMsgNumberWidth>(to + kMsgNumber, from + bbs::kMsgNumber);
  PutStrncpyField<kDateWidth>(to + kDate, from + bbs::kDate);
  PutStrncpyField<kTimeWidth>(to + kTime, from + bbs::kTime);
  PutStrncpyField<bbs::kToNameWidth>(to + kToName, from + bbs::kToName);
  PutStrncpyField<kFromNameWidth>(to + kFromName, from + bbs::kFromName);
  PutStrncpyField<kSubjectWidth>(to + kSubject, from + bbs::kSubject);
  // The count's digits left-justified.
  uint8_t digits[5];
  size_t length = 0;
  for (unsigned rest = blocks; length == 0 || rest != 0; rest /= 10) {
    digits[length++] = static_cast<uint8_t>('0' + rest % 10);
  }
  std::reverse_copy(digits, digits + length, block.data() + kBlockCount);
  block[kActiveFlag] = kQwkActive;
  PutU16(block.data() + kConference, conference);
  return block;
}

void WriteQwkMessage(Door& door, ExportOutput& output, const BbsMessageHeader& header,
                     const MessageGroup& group, uint32_t header_index, bool to_you,
                     const uint8_t* text, size_t text_length) {
  using namespace header_offset;
  const std::string sender_lines = LongSenderLines(door, output, header);
  // Pad the text to whole blocks; a message without text still gets one
  // blank block, since readers take a block count below 2 as a bad header.
  const size_t whole = sender_lines.size() + text_length;
  size_t padded = (whole + kQwkBlockSize - 1) / kQwkBlockSize * kQwkBlockSize;
  if (padded == 0) padded = kQwkBlockSize;
  const uint16_t blocks = static_cast<uint16_t>(padded / kQwkBlockSize + 1);

  const QwkMessageHeader block = ExportHeaderBlock(header, blocks, output.conference);
  output.messages.Write(door, block.data(), block.size());

  const NdxRecord index = MakeNdxRecord(output.next_block, output.conference);
  output.index.Write(door, index.data(), index.size());
  if (to_you) {
    // Opened at the conference's first message to the caller and kept open
    // to its end, so a conference full of personal mail costs one open.
    if (!output.personal.IsOpen()) {
      std::string personal_name = WorkPath(door, "PERSONAL.NDX");
      output.personal.Open(
          OpenShared(door, personal_name, platform::OpenMode::kAppendBinary, true));
    }
    output.personal.Write(door, index.data(), index.size());
    const uint32_t record_number = group.first_header + header_index;
    const ToUserRecord entry =
        MakeToUserRecord(output.conference, (record_number - 1) * kBbsRecordSize);
    output.to_user_list.Write(door, entry.data(), entry.size());
  }

  output.messages.Write(door, sender_lines.data(), sender_lines.size());
  output.messages.Write(door, text, text_length);
  static constexpr std::array<uint8_t, kQwkBlockSize> kBlanks = [] {
    std::array<uint8_t, kQwkBlockSize> blanks{};
    blanks.fill(' ');
    return blanks;
  }();
  output.messages.Write(door, kBlanks.data(), padded - whole);
  output.next_block += blocks;
}

void WriteTextMessage(Door& door, ExportOutput& output, const BbsMessageHeader& header,
                      uint16_t exported_so_far, size_t text_length) {
  using namespace header_offset;
  const char* name = output.short_name.c_str();
  if (exported_so_far == 0) {
    const std::string banner = Format(
        "==[ %s Conference Messages ]============================================\n\n", name);
    output.messages.Write(door, banner.data(), banner.size());
  }
  std::string receipt = "-No-";
  if (IsReceived(header.data())) {
    const uint8_t* r = header.data() + kReceived;
    // The year within its century, whatever century the stamp was made in.
    receipt = Format("%02i-%02i-%02i %02i:%02i:%02i", r[0], r[1], r[2] % 100, r[3], r[4], r[5]);
  }
  const std::string lines = Format(
      "Msg #: %5.5s                            %s Conference\n"
      " From:  %31.31s Sent: %8.8s %5.5s\n"
      "   To:  %22.22s          Rcvd: %-14.14s\n"
      " Subj:  %25.25s\n\n",
      FieldString(header.data() + kStatus, 1 + kMsgNumberWidth).c_str(), name,
      FieldString(header.data() + kFromName, kFromNameWidth).c_str(),
      FieldString(header.data() + kDate, kDateWidth).c_str(),
      FieldString(header.data() + kTime, 5).c_str(),
      FieldString(header.data() + kToName, kToNameWidth).c_str(), receipt.c_str(),
      FieldString(header.data() + kSubject, kSubjectWidth).c_str());
  output.messages.Write(door, lines.data(), lines.size());
  output.messages.Write(door, output.text.data(), text_length);
  output.messages.Write(door, "\n\n", 2);
}

}  // namespace

// ------------------------------------------------------------ BufferedOutput

void BufferedOutput::Open(platform::File file, int64_t length) {
  owned_ = std::move(file);
  file_ = &owned_;
  used_ = 0;
  piece_ = kCapacity - static_cast<size_t>(std::max<int64_t>(length, 0)) % kCapacity;
}

void BufferedOutput::Borrow(platform::File& file) {
  file_ = &file;
  used_ = 0;
  piece_ = kCapacity;
}

void BufferedOutput::WriteOutOfLine(Door& door, const void* data, size_t size) {
  if (pending_ == nullptr) pending_ = std::make_unique_for_overwrite<uint8_t[]>(kCapacity);
  // Each write fills its piece to the brim.
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (used_ + size >= piece_) {
    const size_t part = piece_ - used_;
    std::memcpy(pending_.get() + used_, bytes, part);
    used_ = piece_;
    Flush(door);
    bytes += part;
    size -= part;
  }
  if (size == 0) return;
  std::memcpy(pending_.get() + used_, bytes, size);
  used_ += size;
}

void BufferedOutput::Flush(Door& door) {
  if (used_ == 0) return;
  WriteChecked(door, pending_.get(), 1, used_, *file_);
  // A piece written short (a flush before its end) moves the pieces after
  // it: the next one ends where this one should have.
  piece_ = piece_ > used_ ? piece_ - used_ : kCapacity;
  used_ = 0;
}

// Returns at once when there is no file, which ExportConference relies on: it closes the personal
// index even if no message to the caller opened it. The flush has to come before the file is
// closed, and clearing file_ makes a second call do nothing.
void BufferedOutput::Close(Door& door) {
  if (file_ == nullptr) return;
  Flush(door);
  if (file_ == &owned_) owned_.Close();
  file_ = nullptr;
}

// ------------------------------------------------------------------- helpers

void CreateMessagesDat(Door& door) {
  std::string name = WorkPath(door, "MESSAGES.DAT");
  platform::File file = OpenShared(door, name, platform::OpenMode::kWriteBinary, true);
  const QwkMessageHeader block = MessagesDatFirstBlock();
  WriteChecked(door, block.data(), 1, block.size(), file);
}

// Tells whether a name field holds the caller's name. For a caller whose name begins with SYSOP,
// mail under either SYSOP or the sysop's own name counts. The field must be upcased first, because
// the comparison is exact.
bool MatchesCaller(const Door& door, const uint8_t* field, size_t width) {
  std::string_view caller = door.caller.name;
  if (caller.starts_with("SYSOP")) {
    return FieldHoldsName(field, width, caller.substr(0, 5)) ||
           FieldHoldsName(field, width, door.caller.sysop_name);
  }
  return FieldHoldsName(field, width, caller);
}

size_t ConvertMessageText(uint8_t* text, size_t size, bool text_format) {
  // Most texts hold neither byte 0x01 nor "SEEN-BY" anywhere: then no line
  // is dropped, and only the Text format changes the terminators.
  if (!MayDropLines(text, size)) {
    if (text_format) std::replace(text, text + size, kLineEnd, static_cast<uint8_t>('\n'));
    return size;
  }
  size_t write = 0;
  size_t read = 0;
  while (read < size) {
    const void* found = std::memchr(text + read, kLineEnd, size - read);
    const size_t line_end = found != nullptr ? static_cast<const uint8_t*>(found) - text : size;
    // The line with its terminator; a last line without one is always kept.
    const size_t length = line_end - read + (found != nullptr ? 1 : 0);
    const bool dropped =
        found != nullptr &&
        (text[read] == 0x01 || (line_end - read >= kSeenBy.size() &&
                                std::memcmp(text + read, kSeenBy.data(), kSeenBy.size()) == 0));
    if (!dropped) {
      if (write != read) std::memmove(text + write, text + read, length);
      if (found != nullptr && text_format) text[write + length - 1] = '\n';
      write += length;
    }
    read += length;
  }
  return write;
}

// ------------------------------------------------------------------ the export

uint16_t ExportMessage(Door& door, ExportOutput& output, BbsMessageHeader& header,
                       const MessageGroup& group, uint16_t exported_so_far, uint32_t header_index) {
  using namespace header_offset;
  // From and To come upper-cased: the walk compared them with the caller.
  UpcaseField(kSubjectWidth, header.data() + kSubject);
  const bool to_you = MatchesCaller(door, header.data() + kToName, kToNameWidth);
  if (group.header_count > 1) AddEtAl(header.data() + kToName);

  // The text records, at most as many as the text buffer holds, come from
  // the walk's message window (it has just read the headers before them);
  // records past its end move it on, where the walk goes next anyway, so
  // every byte is read once and in few reads. A text wholly in the window
  // that keeps all its lines in the QWK format is written from the window
  // as it is; any other is copied into the text buffer and converted there.
  const size_t records = std::min<size_t>(group.text_count, kMaxTextRecords);
  const int64_t first_index = static_cast<int64_t>(group.first_text) - 1;
  MessageWindow* window = output.window;
  // The records of the text the window holds from `index` on, and where.
  const auto held = [&](int64_t index, size_t wanted, const uint8_t*& at) -> size_t {
    if (window == nullptr || window->first < 0 || index < window->first || index > window->last) {
      return 0;
    }
    at = window->buffer.data() + static_cast<size_t>(index - window->first) * kBbsRecordSize;
    return std::min<size_t>(wanted, static_cast<size_t>(window->last - index + 1));
  };
  const uint8_t* in_window = nullptr;
  const size_t first_part = records > 0 ? held(first_index, records, in_window) : 0;
  const uint8_t* text = output.text.data();
  size_t length = 0;
  if (first_part == records && !output.text_format &&
      (records == 0 || !MayDropLines(in_window, records * kBbsRecordSize))) {
    if (records > 0) text = in_window;
    length = records * kBbsRecordSize;
  } else {
    size_t got = 0;
    if (first_part > 0) std::memcpy(output.text.data(), in_window, first_part * kBbsRecordSize);
    got = first_part;
    if (got < records && window != nullptr && first_index + static_cast<int64_t>(got) <= 0xFFFF) {
      const int64_t index = first_index + static_cast<int64_t>(got);
      if (ReadMessageRecord(*window, *output.message_file, static_cast<uint16_t>(index)) !=
          nullptr) {
        const uint8_t* at = nullptr;
        const size_t part = held(index, records - got, at);
        std::memcpy(output.text.data() + got * kBbsRecordSize, at, part * kBbsRecordSize);
        got += part;
      }
    }
    size_t bytes = got * kBbsRecordSize;
    if (got < records) {
      // Past the window's reach (the end of the file as it measured it, or
      // past the records it can address): read as the file has them.
      bytes += output.message_file->ReadAt(
          (first_index + static_cast<int64_t>(got)) * static_cast<int64_t>(kBbsRecordSize),
          output.text.data() + bytes, (records - got) * kBbsRecordSize);
    }
    length = ConvertMessageText(output.text.data(), bytes / kBbsRecordSize * kBbsRecordSize,
                                output.text_format);
  }

  if (output.text_format) {
    WriteTextMessage(door, output, header, exported_so_far, length);
    return 0;
  }
  const uint32_t before = output.next_block;
  WriteQwkMessage(door, output, header, group, header_index, to_you, text, length);
  return static_cast<uint16_t>(output.next_block - before);
}

uint16_t ExportConference(Door& door, uint16_t conference, uint16_t limit,
                          platform::File& to_user_list) {
  using namespace header_offset;
  if (!ConferenceAccess(door, conference, AccessKind::kActive)) return 0;
  ConferenceEntry& entry = *door.conferences.Find(conference);

  uint8_t mode = door.prefs.selections[conference];
  if ((mode & kSelectFrom) != 0 && (mode & kSelectTo) != 0) {
    mode = static_cast<uint8_t>((mode & ~(kSelectFrom | kSelectTo)) | kSelectMine);
  }

  std::string message_name = entry.message_file;
  platform::File messages = OpenShared(door, message_name, platform::OpenMode::kReadBinary, true);

  ExportOutput output;
  output.conference = conference;
  output.short_name = entry.name;
  output.text_format = IsTextFormat(door.prefs);
  output.message_file = &messages;
  std::string index_name;
  if (!output.text_format) {
    std::string dat_name = WorkPath(door, "MESSAGES.DAT");
    platform::File dat = OpenShared(door, dat_name, platform::OpenMode::kAppendBinary, true);
    const int64_t length = std::max<int64_t>(dat.Length(), 0);
    output.messages.Open(std::move(dat), length);
    if (length == 0) {
      const QwkMessageHeader first = MessagesDatFirstBlock();
      output.messages.Write(door, first.data(), first.size());
      output.next_block = 2;
    } else {
      output.next_block = static_cast<uint32_t>(length / kQwkBlockSize) + 1;
    }
    output.to_user_list.Borrow(to_user_list);
    index_name = WorkPath(door, Format("%03i.NDX", conference));
    output.index.Open(OpenShared(door, index_name, platform::OpenMode::kWriteBinary, true));
  } else {
    std::string text_name = WorkPath(door, "MESSAGES.TXT");
    output.messages.Open(OpenShared(door, text_name, platform::OpenMode::kAppendText, true));
  }

  Print(door, " Conference {C1%3i{C0, {C2%-8s{C0:  ", conference, entry.name.c_str());
  entry.packed_up_to = entry.last_read;
  const uint16_t last_read = static_cast<uint16_t>(entry.last_read);
  uint16_t count = 0;
  uint16_t to_you_count = 0;

  MessageWalk walk = StartMessageWalk(messages);
  output.window = &walk.window;
  uint32_t steps_shown = 0;
  MessageGroup group;
  BbsMessageHeader chosen;
  while (count < limit) {
    const bool found = NextMessage(messages, walk, group);
    for (; steps_shown < walk.steps; ++steps_shown) AdvanceSpinner(door, 2);
    if (!found) break;

    bool have_chosen = false;
    bool chosen_to_you = false;
    uint32_t chosen_index = 0;
    for (uint32_t i = 0; i < group.header_count; ++i) {
      const uint32_t record_number = group.first_header + i;
      if (record_number > kLastRecordNumber) break;
      uint8_t* header =
          ReadMessageRecord(walk.window, messages, static_cast<uint16_t>(record_number - 1));
      if (header == nullptr) break;
      UpcaseField(kFromNameWidth, header + kFromName);
      UpcaseField(kToNameWidth, header + kToName);
      const bool to_you = MatchesCaller(door, header + kToName, kToNameWidth);
      const bool from_you = MatchesCaller(door, header + kFromName, kFromNameWidth);
      if (header[kActiveFlag] == kMessageKilled) continue;
      if (!MayRead(door, header, to_you || from_you)) continue;
      uint8_t flags = kSelectAll;
      if (to_you) flags |= kSelectTo | kSelectMine;
      if (from_you) flags |= kSelectFrom | kSelectMine;
      if (group.msg_number > last_read) flags |= kSelectSince;
      if ((flags & mode) != mode) continue;
      // The last matching header addressed to the caller wins; otherwise
      // the first matching one.
      if (to_you || !have_chosen) {
        // A copy: the window may move before the message is written.
        std::copy_n(header, kBbsRecordSize, chosen.begin());
        have_chosen = true;
        chosen_to_you = to_you;
        chosen_index = i;
      }
    }
    if (!have_chosen) continue;

    ExportMessage(door, output, chosen, group, count, chosen_index);
    entry.packed_up_to = static_cast<int16_t>(group.msg_number);
    ++count;
    if (chosen_to_you) ++to_you_count;
  }

  Print(door, "\b{C1%3i {C0Message%s Exported", count, count == 1 ? "" : "s");
  LogLine(door, 2, "    %s: %i Exported.", entry.name.c_str(), count);
  if (to_you_count != 0) {
    Print(door, " ({C1%i{C0 to You).\r\n", to_you_count);
  } else {
    Print(door, ".\r\n");
  }

  output.messages.Close(door);
  messages.Close();
  if (!output.text_format) {
    output.index.Close(door);
    output.personal.Close(door);
    output.headers.Close(door);
    output.to_user_list.Close(door);
    if (count == 0) door.files.Delete(index_name);
  }
  return count;
}

}  // namespace zeb

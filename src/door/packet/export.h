// The export of a conference's selected mail into the work directory.
//
// QWK format: each message becomes a header block and text blocks of
// MESSAGES.DAT (128-byte blocks numbered from 1; block 1 names the producer),
// a record in the conference's nnn.NDX and, when it is addressed to the
// caller, a record in PERSONAL.NDX and in the to-you list file. Text format:
// a readable entry of MESSAGES.TXT.
//
// QWK message header block (every byte not listed is a blank):
//   offset width field
//      0     1  status       " " public, "-" public received, "*" private,
//                            "+" private received
//      1     7  msg_number   the host's 4 characters, then 3 blanks
//      8     8  date         MM-DD-YY
//     16     5  time         HH:MM
//     21    25  to_name      the host's 22 characters, then 3 blanks
//     46    25  from_name    the first 25 of the host's 31 characters
//     71    25  subject
//     96    12  password     blanks
//    108     8  reference    blanks
//    116     6  block_count  "%-4i", header block included, then 2 blanks
//    122     1  active_flag  0xE1
//    123     2  conference   16-bit little-endian
//    125     3               blanks
// The text follows in whole blocks, blank-padded, its lines ended by 0xE3;
// a message without text gets one blank block, so no count is below 2. A
// sender's name longer than 25 characters stands whole on a "From:" line
// and a blank line before the text, and in the message's HEADERS.DAT
// section ("Sender:").
//
// Index record (nnn.NDX, PERSONAL.NDX), 5 bytes: the block number of the
// message's header block as a Microsoft Binary Format single (byte 3 the
// exponent, byte 2 the sign and the seven high mantissa bits, bytes 0-1 the
// low mantissa bits), then the low 8 bits of the conference number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/host/message_base.h"
#include "door/qwk/qwk_format.h"
#include "door/run/work_dir.h"
#include "platform/file.h"

namespace zeb {

struct Door;

// Text records one message brings into the packet at most: the text buffer.
inline constexpr size_t kMaxTextRecords = 128;
inline constexpr size_t kTextBufferSize = kMaxTextRecords * kBbsRecordSize;
static_assert(kTextBufferSize == 16384);

// Selection bits beyond those of the preferences record: the export's own
// "to or from the caller", which stands for From and To chosen together.
inline constexpr uint8_t kSelectMine = 16;

// Creates MESSAGES.DAT in the work directory (emptying it when it exists)
// with its first block; fatal when it cannot be written.
void CreateMessagesDat(Door& door);

// True when a header name field of `width` bytes (31 for from_name, 22 for
// to_name) holds the caller's name and nothing but blanks after it. A name
// longer than the field matches on its first `width` characters, as RBBS-PC
// matches the caller. A caller whose name begins with "SYSOP" counts as
// "SYSOP" and also matches the sysop's own name. Fields are upper-cased
// before they are tested.
bool MatchesCaller(const Door& door, const uint8_t* field, size_t width);

// One output file of the export. The bytes are collected and reach the file
// in pieces of up to 64 KiB through WriteChecked ("Error Writing to Disk" on
// a short write), so a message costs no system call of its own. The pieces
// end at multiples of 64 KiB in the file: writes of whole pages cost the
// kernel less than writes that begin and end inside one. Bytes not
// yet written when the object goes away without Close are dropped: that
// happens only when the door is ending anyway.
class BufferedOutput {
 public:
  static constexpr size_t kCapacity = 65536;

  BufferedOutput() = default;
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

  // Takes the file over; Close closes it. `length`: the bytes the file
  // holds already, when the writes go to its end.
  void Open(platform::File file, int64_t length = 0);
  // Writes into a file that stays its owner's; Close only flushes.
  void Borrow(platform::File& file);
  bool IsOpen() const { return file_ != nullptr && file_->IsOpen(); }
  void Write(Door& door, const void* data, size_t size) {
    if (pending_ != nullptr && used_ + size < piece_) {
      std::memcpy(pending_.get() + used_, data, size);
      used_ += size;
      return;
    }
    WriteOutOfLine(door, data, size);
  }
  void Flush(Door& door);
  // Flushes, and closes the file when it was handed over.
  void Close(Door& door);

 private:
  // Write when the bytes fill the buffer or nothing is held yet.
  void WriteOutOfLine(Door& door, const void* data, size_t size);

  platform::File owned_;
  platform::File* file_ = nullptr;
  // kCapacity bytes, allocated at the first write.
  std::unique_ptr<uint8_t[]> pending_;
  size_t used_ = 0;  // bytes of pending_ not yet written
  // The size of the next write: up to the next multiple of kCapacity in
  // the file, so the file grows in whole pieces of the page cache.
  size_t piece_ = kCapacity;
};

// What one conference's export writes into, and how far it has come.
struct ExportOutput {
  uint16_t conference = 0;
  std::string short_name;
  bool text_format = false;
  BufferedOutput messages;      // MESSAGES.DAT, or MESSAGES.TXT in the Text format
  BufferedOutput index;         // nnn.NDX (QWK format)
  BufferedOutput personal;      // PERSONAL.NDX, open from the first message to the caller
  BufferedOutput headers;       // HEADERS.DAT, open from the first sender over 25 characters
  BufferedOutput to_user_list;  // the packet build's to-you list file
  platform::File* message_file = nullptr;  // the conference's message file
  // The walk's window on it, if any; a text that runs past its end moves it.
  MessageWindow* window = nullptr;
  // One message's text records (at most kMaxTextRecords), converted in place.
  std::array<uint8_t, kTextBufferSize> text{};
  uint32_t next_block = 0;  // number of the next block of MESSAGES.DAT
};

// Exports the conference's selected messages, at most `limit` of them:
// QWK format into MESSAGES.DAT (created with its first block when it is
// empty), the conference's NDX file (removed again when nothing was
// exported), PERSONAL.NDX and `to_user_list`; Text format into
// MESSAGES.TXT. A message goes in when one header of its group matches the
// conference's selection and may be read by the caller: not killed, a read
// security not above his level, and, for private mail and a password that
// begins with "!", the caller its sender or addressee or at SYSOPSEC. Of the
// matching headers the last one to the caller is chosen, else the first.
// Sets the conference's packed_up_to, shows the progress line and logs the
// count. Returns the number of messages exported; 0 without a word when the
// conference is not active for the caller.
uint16_t ExportConference(Door& door, uint16_t conference, uint16_t limit,
                          platform::File& to_user_list);

// Writes the message of a header group: `header` is a copy of its chosen
// header with From and To upper-cased (changed here: the subject
// upper-cased, "et al." added when the group has more headers), `header_index` the chosen header's
// place in the group, `exported_so_far` the conference's count before it. Returns the blocks
// written to MESSAGES.DAT, header block included (0 in the Text format).
uint16_t ExportMessage(Door& door, ExportOutput& output, BbsMessageHeader& header,
                       const MessageGroup& group, uint16_t exported_so_far, uint32_t header_index);

// The text conversion, in place over `size` bytes: lines end at 0xE3 (in the
// Text format the 0xE3 becomes a line feed); a line that begins with 0x01 or
// with "SEEN-BY" is dropped with its terminator. Returns the length kept.
size_t ConvertMessageText(uint8_t* text, size_t size, bool text_format);

}  // namespace zeb

// RBBS-PC message files: 128-byte records, numbered from 1.
//
// Record 1 is the checkpoint record. Messages follow, each a run of
// consecutive records: its header group (one header per addressee), then its
// text records, whose lines end in 0xE3. Numbers kept as text are ASCII
// decimal, left-justified and blank-padded; they read as a decimal number
// after optional leading blanks, up to the first non-digit.
//
// Checkpoint record:
//   offset width field
//      0     8  high_msg_number       highest message number, "%-8i"
//     56     5  user_count            " %-4i"
//     67     7  first_header_record   where the walk starts
//     74     7  next_free_record      the walk stops before it
//     81     7  last_record           highest record number of the file
//     88     7  max_messages          kept as it is
//
// Message header:
//      0     1  status          "*" private, " " public
//      1     4  msg_number      0 or blanks: not a header
//      5    31  from_name       blank-padded
//     36    22  to_name         blank-padded
//     58     8  time            HH:MM:SS
//     66     1  header_count    binary count of the header group; a blank
//                               in files that do not keep it
//     67     8  date            MM-DD-YY; dashes at 69 and 72
//     75    25  subject
//    100    15  password        "^READ^" private, "^KILL^" kill-protected
//    115     1  active_flag     0xE1 active, 0xE2 killed
//    116     4  block_count     records of the whole message, headers included;
//                               0 or blanks: not a header
//    120     2  read_security   16-bit little-endian
//    122     6  received        month, day, year within its century, hour,
//                               minute, second; six blanks or a first byte of
//                               0: not received
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/file.h"

namespace zeb {

struct Door;

inline constexpr size_t kBbsRecordSize = 128;
using BbsRecordBytes = std::array<uint8_t, kBbsRecordSize>;
using BbsCheckpointRecord = BbsRecordBytes;
using BbsMessageHeader = BbsRecordBytes;

namespace checkpoint_offset {
inline constexpr size_t kHighMsgNumber = 0;
inline constexpr size_t kHighMsgNumberWidth = 8;
inline constexpr size_t kUserCount = 56;
inline constexpr size_t kUserCountWidth = 5;
inline constexpr size_t kFirstHeaderRecord = 67;
inline constexpr size_t kNextFreeRecord = 74;
inline constexpr size_t kLastRecord = 81;
inline constexpr size_t kMaxMessages = 88;
inline constexpr size_t kRecordFieldWidth = 7;
}  // namespace checkpoint_offset

static_assert(checkpoint_offset::kUserCount + checkpoint_offset::kUserCountWidth <=
              checkpoint_offset::kFirstHeaderRecord);
static_assert(checkpoint_offset::kFirstHeaderRecord + checkpoint_offset::kRecordFieldWidth ==
              checkpoint_offset::kNextFreeRecord);
static_assert(checkpoint_offset::kNextFreeRecord + checkpoint_offset::kRecordFieldWidth ==
              checkpoint_offset::kLastRecord);
static_assert(checkpoint_offset::kMaxMessages + checkpoint_offset::kRecordFieldWidth <=
              kBbsRecordSize);

namespace header_offset {
inline constexpr size_t kStatus = 0;
inline constexpr size_t kMsgNumber = 1;
inline constexpr size_t kMsgNumberWidth = 4;
inline constexpr size_t kFromName = 5;
inline constexpr size_t kFromNameWidth = 31;
inline constexpr size_t kToName = 36;
inline constexpr size_t kToNameWidth = 22;
inline constexpr size_t kTime = 58;
inline constexpr size_t kTimeWidth = 8;
inline constexpr size_t kHeaderCount = 66;
inline constexpr size_t kDate = 67;
inline constexpr size_t kDateWidth = 8;
inline constexpr size_t kDateDash1 = 69;
inline constexpr size_t kDateDash2 = 72;
inline constexpr size_t kSubject = 75;
inline constexpr size_t kSubjectWidth = 25;
inline constexpr size_t kPassword = 100;
inline constexpr size_t kPasswordWidth = 15;
inline constexpr size_t kActiveFlag = 115;
inline constexpr size_t kBlockCount = 116;
inline constexpr size_t kBlockCountWidth = 4;
inline constexpr size_t kReadSecurity = 120;
inline constexpr size_t kReceived = 122;
inline constexpr size_t kReceivedWidth = 6;
}  // namespace header_offset

static_assert(header_offset::kMsgNumber + header_offset::kMsgNumberWidth ==
              header_offset::kFromName);
static_assert(header_offset::kFromName + header_offset::kFromNameWidth == header_offset::kToName);
static_assert(header_offset::kToName + header_offset::kToNameWidth == header_offset::kTime);
static_assert(header_offset::kTime + header_offset::kTimeWidth == header_offset::kHeaderCount);
static_assert(header_offset::kHeaderCount + 1 == header_offset::kDate);
static_assert(header_offset::kDate + header_offset::kDateWidth == header_offset::kSubject);
static_assert(header_offset::kSubject + header_offset::kSubjectWidth == header_offset::kPassword);
static_assert(header_offset::kPassword + header_offset::kPasswordWidth ==
              header_offset::kActiveFlag);
static_assert(header_offset::kActiveFlag + 1 == header_offset::kBlockCount);
static_assert(header_offset::kBlockCount + header_offset::kBlockCountWidth ==
              header_offset::kReadSecurity);
static_assert(header_offset::kReadSecurity + 2 == header_offset::kReceived);
static_assert(header_offset::kReceived + header_offset::kReceivedWidth == kBbsRecordSize);

inline constexpr uint8_t kMessageActive = 0xE1;
inline constexpr uint8_t kMessageKilled = 0xE2;
inline constexpr uint8_t kLineEnd = 0xE3;

// The size of the read buffers of the door's file walks.
inline constexpr size_t kGeneralBufferSize = 8193;

// The message window: 512 records, read in one system call. A walk reads a
// message file in pieces of this size, so a whole download costs few reads.
inline constexpr size_t kWindowRecords = 512;
inline constexpr size_t kWindowSize = kWindowRecords * kBbsRecordSize;
static_assert(kWindowSize == 65536);

// The records of one file that a walk holds in its buffer for
// ReadMessageRecord. Record indexes count from 0 (record number - 1).
struct MessageWindow {
  int32_t first = -1;  // -1 when it holds nothing
  int32_t last = -1;
  int64_t file_length = 0;  // measured when index 0 is requested
  std::array<uint8_t, kWindowSize> buffer{};
};

// A text number field: leading blanks skipped, digits up to the first other
// character; 0 without digits.
int64_t ReadTextNumber(const uint8_t* field, size_t width);

// The record with index `index` (record number - 1) of a file of 128-byte
// records, read through a window of kWindowRecords records. A walk of a file
// starts with index 0, which empties the window and measures the file, so
// records appended since the last walk are seen; later requests inside the
// window read nothing. Null when the record lies (wholly or partly) beyond the
// end of the file as measured. The address stays valid until the next call
// that moves the window; changes made to the record there never reach the
// file.
uint8_t* ReadMessageRecord(MessageWindow& window, platform::File& file, uint16_t index);

// A message found by the walk; record numbers count from 1.
struct MessageGroup {
  uint32_t first_header = 0;  // record number of the first header
  uint32_t header_count = 0;  // headers in the group; 0: never selected
  uint32_t block_count = 0;   // records of the whole message
  uint32_t first_text = 0;    // record number of the first text record
  uint32_t text_count = 0;    // text records
  uint16_t msg_number = 0;    // from the first header
};

// Where a walk stands in a message file.
struct MessageWalk {
  uint32_t record_number = 0;  // next record to look at
  uint32_t next_free_record = 0;
  // Records looked at by NextMessage so far, headers and passed-over records
  // alike (not the look-ahead that sizes a header group): the steps of the
  // walk, which drive the progress spinner.
  uint32_t steps = 0;
  // The walk's own window on the file.
  MessageWindow window;
};

// Starts a walk: reads record 1 (index 0) and takes first_header_record and
// next_free_record from it. A file without a whole checkpoint record yields
// no messages.
MessageWalk StartMessageWalk(platform::File& file);

// Finds the next message at or after the walk's position, below
// next_free_record, passing over records that are not headers one at a time;
// the walk then stands after the message (first header + block_count).
// False when no message is left.
bool NextMessage(platform::File& file, MessageWalk& walk, MessageGroup& group);

// True for a header of a message: a msg_number and a block_count above 0 and
// dashes at offsets 69 and 72.
bool IsMessageHeader(const uint8_t* record);
// True for a record that looks like a header of an active or killed message
// (the dashes and an active flag of 0xE1 or 0xE2).
bool LooksLikeHeader(const uint8_t* record);
// True when the received field says the message was received.
bool IsReceived(const uint8_t* header);
// The received stamp of a moment: month, day, year within its century, hour,
// minute, second.
std::array<uint8_t, 6> ReceivedStamp(const platform::CalendarTime& time);

}  // namespace zeb

#include "door/host/message_base.h"

#include <algorithm>

#include "shared/text.h"

namespace zeb {

namespace {

// The window covers 16-bit record indexes only.
constexpr uint32_t kLastRecordNumber = 65536;

}  // namespace

int64_t ReadTextNumber(const uint8_t* field, size_t width) {
  // The fields of the message files are at most 8 bytes wide: their digits
  // cannot overflow, so they are read here as ReadDecimal reads them, without
  // its checks. Wider ones go to ReadDecimal.
  if (width > 18) return ReadDecimal(std::string_view(reinterpret_cast<const char*>(field), width));
  size_t i = 0;
  while (i < width && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < width && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < width && static_cast<uint8_t>(field[i] - '0') < 10; ++i) {
    value = value * 10 + (field[i] - '0');
  }
  return negative ? -value : value;
}

uint8_t* ReadMessageRecord(MessageWindow& window, platform::File& file, uint16_t index) {
  if (index == 0) {
    window.first = -1;
    window.last = -1;
    window.file_length = std::max<int64_t>(file.Length(), 0);
  }
  if (window.first < 0 || index < window.first || index > window.last) {
    window.first = -1;
    window.last = -1;
    const int64_t position = static_cast<int64_t>(index) * kBbsRecordSize;
    const int64_t count =
        std::min<int64_t>(window.file_length - position, static_cast<int64_t>(kWindowSize));
    if (count < static_cast<int64_t>(kBbsRecordSize)) return nullptr;
    const size_t got = file.ReadAt(position, window.buffer.data(), static_cast<size_t>(count));
    const int32_t records = static_cast<int32_t>(got / kBbsRecordSize);
    if (records == 0) return nullptr;
    window.first = index;
    window.last = index + records - 1;
  }
  return window.buffer.data() + static_cast<size_t>(index - window.first) * kBbsRecordSize;
}

bool IsMessageHeader(const uint8_t* record) {
  using namespace header_offset;
  // A negative block count is no count: the walk would step backwards and
  // find the same message for ever. A negative message number is none
  // either ("-5" would pass for message 65531 and travel as new mail).
  return record[kDateDash1] == '-' && record[kDateDash2] == '-' &&
         ReadTextNumber(record + kBlockCount, kBlockCountWidth) > 0 &&
         ReadTextNumber(record + kMsgNumber, kMsgNumberWidth) > 0;
}

bool LooksLikeHeader(const uint8_t* record) {
  using namespace header_offset;
  return record[kDateDash1] == '-' && record[kDateDash2] == '-' &&
         (record[kActiveFlag] == kMessageActive || record[kActiveFlag] == kMessageKilled);
}

bool IsReceived(const uint8_t* header) {
  const uint8_t* stamp = header + header_offset::kReceived;
  if (stamp[0] == 0) return false;
  return !std::all_of(stamp, stamp + header_offset::kReceivedWidth,
                      [](uint8_t b) { return b == ' '; });
}

std::array<uint8_t, 6> ReceivedStamp(const platform::CalendarTime& time) {
  return {static_cast<uint8_t>(time.month),
          static_cast<uint8_t>(time.day),
          static_cast<uint8_t>(((time.year % 100) + 100) % 100),
          static_cast<uint8_t>(time.hour),
          static_cast<uint8_t>(time.minute),
          static_cast<uint8_t>(time.second)};
}

MessageWalk StartMessageWalk(platform::File& file) {
  MessageWalk walk;
  const uint8_t* checkpoint = ReadMessageRecord(walk.window, file, 0);
  if (checkpoint == nullptr) return walk;
  using namespace checkpoint_offset;
  const int64_t first = ReadTextNumber(checkpoint + kFirstHeaderRecord, kRecordFieldWidth);
  const int64_t next_free = ReadTextNumber(checkpoint + kNextFreeRecord, kRecordFieldWidth);
  walk.record_number = static_cast<uint32_t>(std::clamp<int64_t>(first, 0, kLastRecordNumber + 1));
  walk.next_free_record =
      static_cast<uint32_t>(std::clamp<int64_t>(next_free, 0, kLastRecordNumber + 1));
  return walk;
}

bool NextMessage(platform::File& file, MessageWalk& walk, MessageGroup& group) {
  // Record 1 is the checkpoint, never a message.
  if (walk.record_number < 2) walk.record_number = 2;
  while (walk.record_number < walk.next_free_record && walk.record_number <= kLastRecordNumber) {
    const uint32_t number = walk.record_number;
    ++walk.steps;
    const uint8_t* header = ReadMessageRecord(walk.window, file, static_cast<uint16_t>(number - 1));
    if (header == nullptr) {
      // The file ends before next_free_record says.
      walk.record_number = walk.next_free_record;
      return false;
    }
    // IsMessageHeader's test, with each number read once.
    using namespace header_offset;
    const bool dashes = header[kDateDash1] == '-' && header[kDateDash2] == '-';
    const int64_t blocks = dashes ? ReadTextNumber(header + kBlockCount, kBlockCountWidth) : 0;
    const int64_t msg_number =
        blocks > 0 ? ReadTextNumber(header + kMsgNumber, kMsgNumberWidth) : 0;
    if (msg_number <= 0) {
      ++walk.record_number;
      continue;
    }
    group = MessageGroup();
    group.first_header = number;
    group.msg_number = static_cast<uint16_t>(msg_number);
    group.block_count = static_cast<uint32_t>(blocks);
    const uint8_t count_byte = header[kHeaderCount];
    uint32_t count;
    if (count_byte != ' ') {
      count = count_byte;
    } else {
      // Files that do not keep the count: the group is the run of records
      // that look like headers, the first one included.
      count = 1;
      while (count < group.block_count && number + count < walk.next_free_record &&
             number + count <= kLastRecordNumber) {
        const uint8_t* next =
            ReadMessageRecord(walk.window, file, static_cast<uint16_t>(number + count - 1));
        if (next == nullptr || !LooksLikeHeader(next)) break;
        ++count;
      }
    }
    // A group never takes more records than its message has.
    group.header_count = std::min(count, group.block_count);
    group.first_text = number + group.header_count;
    group.text_count = group.block_count - group.header_count;
    walk.record_number = number + group.block_count;
    return true;
  }
  return false;
}

}  // namespace zeb

// The QWK and REP formats: the 128-byte message block, the NDX index record
// with its MBF number, CONTROL.DAT, DOOR.ID and the packet's file names. Each
// record's layout stands here once, with its encoder and decoder side by
// side; nothing here touches a file or the run.
//
// A message header block (MESSAGES.DAT of a packet, the reply file of a REP):
//   offset width field
//      0     1  status: ' ' public, '-' public read, '*' private, '+' private
//               read
//      1     7  message number (in a REP: the conference number)
//      8     8  date MM-DD-YY
//     16     5  time HH:MM
//     21    25  to
//     46    25  from
//     71    25  subject
//     96    12  password
//    108     8  reference number
//    116     6  block count, the header included, left-justified digits
//    122     1  active flag (0xE1 active)
//    123     2  conference number, 16-bit little-endian
//    125     3  unused
// The message's text follows in blocks of 128 bytes, blank-padded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

inline constexpr size_t kQwkBlockSize = 128;
using QwkMessageHeader = std::array<uint8_t, kQwkBlockSize>;

namespace qwk_offset {
inline constexpr size_t kStatus = 0;
inline constexpr size_t kMsgNumber = 1;
inline constexpr size_t kMsgNumberWidth = 7;
inline constexpr size_t kDate = 8;
inline constexpr size_t kDateWidth = 8;
inline constexpr size_t kTime = 16;
inline constexpr size_t kTimeWidth = 5;
inline constexpr size_t kToName = 21;
inline constexpr size_t kToNameWidth = 25;
inline constexpr size_t kFromName = 46;
inline constexpr size_t kFromNameWidth = 25;
inline constexpr size_t kSubject = 71;
inline constexpr size_t kSubjectWidth = 25;
inline constexpr size_t kPassword = 96;
inline constexpr size_t kPasswordWidth = 12;
inline constexpr size_t kReference = 108;
inline constexpr size_t kReferenceWidth = 8;
inline constexpr size_t kBlockCount = 116;
inline constexpr size_t kBlockCountWidth = 6;
inline constexpr size_t kActiveFlag = 122;
inline constexpr size_t kConference = 123;
inline constexpr size_t kSpare = 125;
inline constexpr size_t kSpareWidth = 3;
}  // namespace qwk_offset

static_assert(qwk_offset::kMsgNumber + qwk_offset::kMsgNumberWidth == qwk_offset::kDate);
static_assert(qwk_offset::kDate + qwk_offset::kDateWidth == qwk_offset::kTime);
static_assert(qwk_offset::kTime + qwk_offset::kTimeWidth == qwk_offset::kToName);
static_assert(qwk_offset::kToName + qwk_offset::kToNameWidth == qwk_offset::kFromName);
static_assert(qwk_offset::kFromName + qwk_offset::kFromNameWidth == qwk_offset::kSubject);
static_assert(qwk_offset::kSubject + qwk_offset::kSubjectWidth == qwk_offset::kPassword);
static_assert(qwk_offset::kPassword + qwk_offset::kPasswordWidth == qwk_offset::kReference);
static_assert(qwk_offset::kReference + qwk_offset::kReferenceWidth == qwk_offset::kBlockCount);
static_assert(qwk_offset::kBlockCount + qwk_offset::kBlockCountWidth == qwk_offset::kActiveFlag);
static_assert(qwk_offset::kActiveFlag + 1 == qwk_offset::kConference);
static_assert(qwk_offset::kConference + 2 == qwk_offset::kSpare);
static_assert(qwk_offset::kSpare + qwk_offset::kSpareWidth == kQwkBlockSize);

// The active flag of a message block.
inline constexpr uint8_t kQwkActive = 0xE1;

// The fields of a message header block. Text fields hold the field's bytes:
// shorter than the field they are padded with blanks when encoded, longer
// they are cut; decoded they are the whole field, padding included.
struct QwkHeader {
  char status = ' ';
  std::string number;
  std::string date;
  std::string time;
  std::string to;
  std::string from;
  std::string subject;
  std::string password;
  std::string reference;
  uint32_t block_count = 0;  // decoded: 0 when the field holds no number
  uint8_t active_flag = kQwkActive;
  uint16_t conference = 0;
};

QwkMessageHeader EncodeQwkHeader(const QwkHeader& header);
QwkHeader DecodeQwkHeader(const QwkMessageHeader& block);

// Block 1 of every MESSAGES.DAT: the producer's words, blank-padded.
inline constexpr std::string_view kProducedBy = "Produced by ZEB v1.11";
QwkMessageHeader MessagesDatFirstBlock();

// An NDX record: the message's block number in MESSAGES.DAT as a Microsoft
// Binary Format single, and the conference number's low byte.
inline constexpr size_t kNdxRecordSize = 5;
using NdxRecord = std::array<uint8_t, kNdxRecordSize>;
using MbfSingle = std::array<uint8_t, 4>;

MbfSingle ToMbfSingle(uint32_t value);
// The whole number an MBF single holds (fractions cut), 0 for a negative or
// out-of-range one.
uint32_t FromMbfSingle(const MbfSingle& mbf);
NdxRecord MakeNdxRecord(uint32_t block_number, uint16_t conference);
struct NdxEntry {
  uint32_t block_number = 0;
  uint8_t conference = 0;
};
NdxEntry DecodeNdxRecord(const NdxRecord& record);

// CONTROL.DAT up to the end of its conference list (the file names of the
// welcome, news and goodbye texts follow it).
struct ControlDat {
  std::string system_name;
  std::string city;
  std::string phone;
  std::string sysop;
  std::string bbs_id;
  std::string date;  // MM-DD-YYYY
  std::string time;  // HH:MM:SS
  std::string caller;
  struct Conference {
    int number = 0;
    std::string name;
  };
  std::vector<Conference> conferences;
};
// The lines, each ended by "\n" (written in text mode, so CR LF on disk).
std::string EncodeControlDat(const ControlDat& control);
// Reads the lines EncodeControlDat writes (CR LF or LF line ends); nothing
// when a line is missing or the conference count is no number.
std::optional<ControlDat> DecodeControlDat(std::string_view text);

// DOOR.ID: "KEY = value" lines; CONTROLTYPE may stand more than once.
struct DoorId {
  std::string door;
  std::string version;
  std::string system;
  std::string control_name;
  std::vector<std::string> control_types;
};
DoorId ThisDoorId();
std::string EncodeDoorId(const DoorId& id);
DoorId DecodeDoorId(std::string_view text);

// The packet's file names: BBSID.QWK (or the archiver's name for a text
// packet), BBSID.REP, and the reply file inside a REP, BBSID.MSG.
std::string PacketFileName(std::string_view bbs_id, std::string_view extension);
std::string ReplyMessageFileName(std::string_view bbs_id);

}  // namespace zeb

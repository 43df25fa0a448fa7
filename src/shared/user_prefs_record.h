// ZEBU.DEF, the door's user preferences file: fixed 1056-byte records.
//
//   offset width field
//      0    31  name, upper case, 0-terminated when shorter than 31
//     31  1000  selection bytes, one per conference 0-999
//   1031     1  bulletins (1 = new bulletins in the packet)
//   1032     1  new files (1 = new-files list in the packet)
//   1033     1  news (1 = news file in the packet)
//   1034     2  archiver index: 0 ARC, 1 ZIP, 2 LZH, 3 ARJ
//   1036     1  protocol letter
//   1037     2  output format: 0 QWK, 1 plain text
//   1039     1  expert (1 = menu text not shown before each prompt)
//   1040     2  record index: this record's own position, from 0
//   1042     1  month of the last call, 1-12
//   1043     1  day of the last call, 1-31
//   1044     1  year of the last call less 1900
//   1045    11  reserved, 0
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zeb {

inline constexpr size_t kPrefsRecordSize = 1056;
inline constexpr size_t kConferenceSlots = 1000;

namespace prefs_offset {
inline constexpr size_t kName = 0;
inline constexpr size_t kNameWidth = 31;
inline constexpr size_t kSelections = 31;
inline constexpr size_t kBulletins = 1031;
inline constexpr size_t kNewFiles = 1032;
inline constexpr size_t kNews = 1033;
inline constexpr size_t kArchiver = 1034;
inline constexpr size_t kProtocol = 1036;
inline constexpr size_t kOutputFormat = 1037;
inline constexpr size_t kExpert = 1039;
inline constexpr size_t kRecordIndex = 1040;
inline constexpr size_t kMonth = 1042;
inline constexpr size_t kDay = 1043;
inline constexpr size_t kYear = 1044;
inline constexpr size_t kReserved = 1045;
inline constexpr size_t kReservedWidth = 11;
}  // namespace prefs_offset

static_assert(prefs_offset::kSelections + kConferenceSlots == prefs_offset::kBulletins);
static_assert(prefs_offset::kReserved + prefs_offset::kReservedWidth == kPrefsRecordSize);

// Bits of a selection byte.
inline constexpr uint8_t kSelectAll = 1;
inline constexpr uint8_t kSelectSince = 2;
inline constexpr uint8_t kSelectFrom = 4;
inline constexpr uint8_t kSelectTo = 8;

using PrefsRecordBytes = std::array<uint8_t, kPrefsRecordSize>;

// One record decoded.
struct UserPrefsRecord {
  std::string name;
  std::array<uint8_t, kConferenceSlots> selections{};
  uint8_t bulletins = 0;
  uint8_t new_files = 0;
  uint8_t news = 0;
  uint16_t archiver = 0;
  char protocol = ' ';
  uint16_t output_format = 0;
  uint8_t expert = 0;
  uint16_t record_index = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t year = 0;  // less 1900
  std::array<uint8_t, prefs_offset::kReservedWidth> reserved{};

  bool operator==(const UserPrefsRecord&) const = default;
};

// The output format word's low byte decides, the byte the menu toggles: 0 is
// the QWK packet, any other value the text format. Records converted from
// the older file hold 0x0101 for text.
inline bool IsTextFormat(const UserPrefsRecord& record) {
  return (record.output_format & 0xFF) != 0;
}

UserPrefsRecord DecodePrefsRecord(const PrefsRecordBytes& bytes);
PrefsRecordBytes EncodePrefsRecord(const UserPrefsRecord& record);

// Little-endian field helpers for fixed records.
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace zeb

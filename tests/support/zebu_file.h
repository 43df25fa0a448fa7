// ZEBU.DEF, the door's preferences file, built from its record layouts alone
// (not from the programs' own encoders), so tests hold the door, zebuedit and
// zebupgr against the bytes a sysop's file holds: today's 1056-byte records
// (1000 conferences and the date of the last call) and the 320-byte records
// of versions 1.00 and 1.01 (256 conferences, no date).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zeb::testing {

inline constexpr size_t kZebuRecordSize = 1056;
inline constexpr size_t kOldZebuRecordSize = 320;

struct ZebuFields {
  std::string name;                        // upper case; cut at 31 bytes
  std::map<int, uint8_t> selections = {};  // conference -> selection byte; the others 0
  uint8_t bulletins = 0;
  uint8_t new_files = 0;
  uint8_t news = 0;
  uint16_t archiver = 0;  // 0 ARC, 1 ZIP, 2 LZH, 3 ARJ
  char protocol = ' ';
  uint16_t output_format = 0;  // 0 QWK, 1 plain text
  uint8_t expert = 0;
  // The last call (today's records only); the year less 1900.
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t year = 0;
  // The record index the record says it has; else its position in the file.
  std::optional<uint16_t> record_index = std::nullopt;
  // The bytes after the fields (11 reserved bytes today, 22 unused ones in an
  // old record), all set to this.
  uint8_t filler = 0;
};

// One record as the file holds it, at position `position` (from 0).
std::string ZebuRecord(const ZebuFields& fields, uint16_t position);
std::string OldZebuRecord(const ZebuFields& fields, uint16_t position);

// A whole file: the records in order, each at its position.
std::string ZebuFile(const std::vector<ZebuFields>& records);
std::string OldZebuFile(const std::vector<ZebuFields>& records);

}  // namespace zeb::testing

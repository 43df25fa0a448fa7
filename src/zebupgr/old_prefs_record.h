// ZEBU.DEF as versions 1.00 and 1.01 wrote it: fixed 320-byte records for
// 256 conferences. Read only by the upgrade; the fields mean what the fields
// of the same names mean in the current record (shared/user_prefs_record.h).
//
//   offset width field
//      0    31  name, 0-terminated when shorter than 31
//     31   256  selection bytes, one per conference 0-255
//    287     1  bulletins
//    288     1  new files
//    289     1  news
//    290     2  archiver index
//    292     1  protocol letter
//    293     2  output format
//    295     1  expert
//    296     2  record index: this record's own position, from 0
//    298    22  not carried over
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zeb {

inline constexpr size_t kOldPrefsRecordSize = 320;
inline constexpr size_t kOldConferenceSlots = 256;

namespace old_prefs_offset {
inline constexpr size_t kName = 0;
inline constexpr size_t kNameWidth = 31;
inline constexpr size_t kSelections = 31;
inline constexpr size_t kBulletins = 287;
inline constexpr size_t kNewFiles = 288;
inline constexpr size_t kNews = 289;
inline constexpr size_t kArchiver = 290;
inline constexpr size_t kProtocol = 292;
inline constexpr size_t kOutputFormat = 293;
inline constexpr size_t kExpert = 295;
inline constexpr size_t kRecordIndex = 296;
inline constexpr size_t kUnused = 298;
inline constexpr size_t kUnusedWidth = 22;
}  // namespace old_prefs_offset

static_assert(old_prefs_offset::kSelections + kOldConferenceSlots == old_prefs_offset::kBulletins);
static_assert(old_prefs_offset::kUnused + old_prefs_offset::kUnusedWidth == kOldPrefsRecordSize);

using OldPrefsRecordBytes = std::array<uint8_t, kOldPrefsRecordSize>;

}  // namespace zeb

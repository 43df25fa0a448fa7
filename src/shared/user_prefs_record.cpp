/*
 * Converts a preferences record between its fixed byte image and the decoded struct, using the
 * same offsets both ways. Field values are copied unchecked, so unexpected numbers and the
 * reserved bytes survive a round trip. Bytes behind the name's terminating zero do not, because
 * encoding starts from a zeroed image.
 */
#include "shared/user_prefs_record.h"

#include <algorithm>
#include <cstring>

namespace zeb {

UserPrefsRecord DecodePrefsRecord(const PrefsRecordBytes& bytes) {
  namespace o = prefs_offset;
  UserPrefsRecord r;
  const auto* name = reinterpret_cast<const char*>(bytes.data() + o::kName);
  // The width bounds the scan, since a name of 31 characters has no zero to stop at.
  r.name.assign(name, strnlen(name, o::kNameWidth));
  std::copy_n(bytes.begin() + o::kSelections, kConferenceSlots, r.selections.begin());
  r.bulletins = bytes[o::kBulletins];
  r.new_files = bytes[o::kNewFiles];
  r.news = bytes[o::kNews];
  r.archiver = GetU16(bytes.data() + o::kArchiver);
  r.protocol = static_cast<char>(bytes[o::kProtocol]);
  r.output_format = GetU16(bytes.data() + o::kOutputFormat);
  r.expert = bytes[o::kExpert];
  r.record_index = GetU16(bytes.data() + o::kRecordIndex);
  r.month = bytes[o::kMonth];
  r.day = bytes[o::kDay];
  r.year = bytes[o::kYear];
  std::copy_n(bytes.begin() + o::kReserved, o::kReservedWidth, r.reserved.begin());
  return r;
}

PrefsRecordBytes EncodePrefsRecord(const UserPrefsRecord& r) {
  namespace o = prefs_offset;
  PrefsRecordBytes bytes{};
  // A longer name is cut to 31 bytes; a shorter one such as JOHN leaves the 27 zeros behind it
  // from the initialization above.
  std::copy_n(r.name.begin(), std::min(r.name.size(), o::kNameWidth), bytes.begin() + o::kName);
  std::copy_n(r.selections.begin(), kConferenceSlots, bytes.begin() + o::kSelections);
  bytes[o::kBulletins] = r.bulletins;
  bytes[o::kNewFiles] = r.new_files;
  bytes[o::kNews] = r.news;
  PutU16(bytes.data() + o::kArchiver, r.archiver);
  bytes[o::kProtocol] = static_cast<uint8_t>(r.protocol);
  PutU16(bytes.data() + o::kOutputFormat, r.output_format);
  bytes[o::kExpert] = r.expert;
  PutU16(bytes.data() + o::kRecordIndex, r.record_index);
  bytes[o::kMonth] = r.month;
  bytes[o::kDay] = r.day;
  bytes[o::kYear] = r.year;
  std::copy_n(r.reserved.begin(), o::kReservedWidth, bytes.begin() + o::kReserved);
  return bytes;
}

}  // namespace zeb

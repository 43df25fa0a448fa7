// ZEBU.DEF as ZEBUEDIT uses it: whole records read and written by position.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "shared/user_prefs_record.h"

namespace zeb {

class PrefsFile {
 public:
  // `file` is open for reading and writing in binary mode.
  explicit PrefsFile(platform::File file) : file_(std::move(file)) {}

  // Whole records in the file; a trailing part record does not count.
  int32_t RecordCount() const;

  // False when the record is not there whole.
  bool Read(int32_t position, UserPrefsRecord& record);
  // False when the record did not reach the file whole.
  bool Write(int32_t position, const UserPrefsRecord& record);
  // Cuts the file to `record_count` records.
  bool Truncate(int32_t record_count);

 private:
  static int64_t Offset(int32_t position) {
    return static_cast<int64_t>(position) * static_cast<int64_t>(kPrefsRecordSize);
  }

  platform::File file_;
};

}  // namespace zeb

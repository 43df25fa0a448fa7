#include "zebuedit/prefs_file.h"

namespace zeb {

int32_t PrefsFile::RecordCount() const {
  const int64_t length = file_.Length();
  if (length <= 0) return 0;
  return static_cast<int32_t>(length / static_cast<int64_t>(kPrefsRecordSize));
}

bool PrefsFile::Read(int32_t position, UserPrefsRecord& record) {
  PrefsRecordBytes bytes;
  if (position < 0 || !file_.Seek(Offset(position))) return false;
  if (file_.Read(bytes.data(), bytes.size()) != bytes.size()) return false;
  record = DecodePrefsRecord(bytes);
  return true;
}

bool PrefsFile::Write(int32_t position, const UserPrefsRecord& record) {
  const PrefsRecordBytes bytes = EncodePrefsRecord(record);
  if (position < 0 || !file_.Seek(Offset(position))) return false;
  return file_.Write(bytes.data(), bytes.size()) == bytes.size();
}

bool PrefsFile::Truncate(int32_t record_count) { return file_.Truncate(Offset(record_count)); }

}  // namespace zeb

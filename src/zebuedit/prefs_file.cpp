/*
 * Reads and writes fixed-size records by position, and replaces the whole file through a temporary
 * one. A rewrite is created beside the old file, filled through records() and then committed; one
 * destroyed without a commit deletes its temporary file.
 */
#include "zebuedit/prefs_file.h"

namespace zeb {

int32_t PrefsFile::RecordCount() const {
  const int64_t length = file_.Length();
  if (length <= 0) return 0;
  return static_cast<int32_t>(length / static_cast<int64_t>(kPrefsRecordSize));
}

bool PrefsFile::ReadBytes(int32_t position, PrefsRecordBytes& bytes) {
  if (position < 0 || !file_.Seek(Offset(position))) return false;
  // A short read counts as a failure, though the buffer may then be partly filled; Read decodes
  // nothing in that case and leaves its record as it was.
  return file_.Read(bytes.data(), bytes.size()) == bytes.size();
}

bool PrefsFile::Read(int32_t position, UserPrefsRecord& record) {
  PrefsRecordBytes bytes;
  if (!ReadBytes(position, bytes)) return false;
  record = DecodePrefsRecord(bytes);
  return true;
}

bool PrefsFile::WriteBytes(int32_t position, const PrefsRecordBytes& bytes) {
  if (position < 0 || !file_.Seek(Offset(position))) return false;
  return file_.Write(bytes.data(), bytes.size()) == bytes.size();
}

bool PrefsFile::Write(int32_t position, const UserPrefsRecord& record) {
  return WriteBytes(position, EncodePrefsRecord(record));
}

bool PrefsFile::Truncate(int32_t record_count) { return file_.Truncate(Offset(record_count)); }

PrefsRewrite::PrefsRewrite(platform::FileSystem& files, const PrefsFile& old)
    : files_(files), records_(files.CreateFresh(kEditorTempFileName)) {
  if (!records_.file()) return;
  ownership_ = platform::CopyOwnership(old.file(), records_.file());
  // Without the old permission bits the door might not open the new file.
  ok_ = ownership_.mode;
}

PrefsRewrite::~PrefsRewrite() {
  if (committed_ || !records_.file()) return;
  // Lets go of the open file before its name is deleted.
  records_ = PrefsFile(platform::File());
  files_.Delete(kEditorTempFileName);
}

bool PrefsRewrite::Commit(PrefsFile& old) {
  // The order matters: the data is flushed before the rename, so the real name does not come to
  // stand for records that are still unwritten.
  if (!ok_ || !records_.Sync() || !files_.Replace(kEditorTempFileName, kEditorPrefsFileName)) {
    return false;
  }
  // Tells the destructor to leave the file alone, as records_ is moved away next.
  committed_ = true;
  old = std::move(records_);
  return true;
}

}  // namespace zeb

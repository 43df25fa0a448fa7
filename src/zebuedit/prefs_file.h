// ZEBU.DEF as ZEBUEDIT uses it: whole records read and written by position.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "platform/file_system.h"
#include "shared/user_prefs_record.h"

namespace zeb {

inline constexpr char kEditorPrefsFileName[] = "ZEBU.DEF";
// The new ZEBU.DEF of a delete or a pack, beside the old one until it takes
// its place.
inline constexpr char kEditorTempFileName[] = "ZEBU.$$$";

class PrefsFile {
 public:
  // `file` is open for reading and writing in binary mode.
  explicit PrefsFile(platform::File file) : file_(std::move(file)) {}

  // Whole records in the file; a trailing part record does not count.
  int32_t RecordCount() const;

  // False when the record is not there whole.
  bool Read(int32_t position, UserPrefsRecord& record);
  bool ReadBytes(int32_t position, PrefsRecordBytes& bytes);
  // False when the record did not reach the file whole.
  bool Write(int32_t position, const UserPrefsRecord& record);
  bool WriteBytes(int32_t position, const PrefsRecordBytes& bytes);
  // Cuts the file to `record_count` records.
  bool Truncate(int32_t record_count);
  // Flushes what was written to the disk.
  bool Sync() { return file_.Sync(); }

  const platform::File& file() const { return file_; }

 private:
  static int64_t Offset(int32_t position) {
    return static_cast<int64_t>(position) * static_cast<int64_t>(kPrefsRecordSize);
  }

  platform::File file_;
};

// A new ZEBU.DEF written whole under a temporary name beside the old one,
// then renamed over it in one step: wherever the program stops, ZEBU.DEF is
// the old file or the new one, each whole. The new file takes the old one's
// owner, group and permission bits, so a door that runs as another user keeps
// its access (owner and group only when the sysop may give them, as root
// may).
class PrefsRewrite {
 public:
  // Starts the new file beside `old`; see ok().
  PrefsRewrite(platform::FileSystem& files, const PrefsFile& old);
  // Removes the new file unless it took the old one's place.
  ~PrefsRewrite();
  PrefsRewrite(const PrefsRewrite&) = delete;
  PrefsRewrite& operator=(const PrefsRewrite&) = delete;

  // False when the new file could not be made.
  bool ok() const { return ok_; }
  // The new file, filled by position from 0 on.
  PrefsFile& records() { return records_; }
  // Flushes the new file and renames it over ZEBU.DEF; `old` then is the new
  // file. False when ZEBU.DEF stays the old file.
  bool Commit(PrefsFile& old);
  // Whether the new file has the old one's owner and group too.
  bool ownership_kept() const { return ownership_.all(); }

 private:
  platform::FileSystem& files_;
  PrefsFile records_;
  platform::OwnershipCopied ownership_;
  bool ok_ = false;
  bool committed_ = false;
};

}  // namespace zeb

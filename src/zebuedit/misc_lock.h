// The MISC lock that the door holds while it reads or writes ZEBU.DEF. When
// ZEBUEDIT runs in the door's directory (ZEB.CFG beside ZEBU.DEF), it takes
// the same lock by the same method (FILELOCK: SHARE, the bytes 2-3 of
// RBBSDIR\IBMFLAGS; DESQview, the file RBBSDIR\MISC.SEM) around each change
// to the file, so a delete or pack waits for a door's save and the reverse.
#pragma once

#include <string>

#include "platform/file.h"
#include "platform/file_system.h"

namespace zeb {

class MiscLock {
 public:
  // Reads FILELOCK and RBBSDIR from ZEB.CFG in the current directory. Without
  // the file, or without FILELOCK, nothing is ever locked.
  explicit MiscLock(platform::FileSystem& files);

  // Waits until the lock is held; false when the lock file cannot be opened
  // or the system refused (the change then goes ahead unlocked, as without
  // ZEB.CFG). Holds nest: only the first take and the last give reach the
  // system.
  bool Take();
  void Give();

 private:
  enum class Method { kNone, kShare, kDesqview };
  bool TakeFromSystem();
  platform::FileSystem& files_;
  Method method_ = Method::kNone;
  std::string rbbs_dir_;
  platform::File file_;
  int holds_ = 0;
};

// Holds the lock for as long as it lives.
class MiscHold {
 public:
  explicit MiscHold(MiscLock* lock) : lock_(lock) {
    if (lock_ != nullptr && !lock_->Take()) lock_ = nullptr;
  }
  ~MiscHold() {
    if (lock_ != nullptr) lock_->Give();
  }
  MiscHold(const MiscHold&) = delete;
  MiscHold& operator=(const MiscHold&) = delete;

 private:
  MiscLock* lock_;
};

}  // namespace zeb

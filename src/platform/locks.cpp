/*
 * Turns lock calls into fcntl and flock requests on an open file's descriptor. Range calls go
 * through SetRangeLock, whole-file calls through SetWholeLock, and both repeat a request that a
 * signal interrupted. No state is kept here: the kernel holds the locks, and errno decides between
 * kBusy and kFailed.
 */
#include "platform/locks.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

namespace zeb::platform {

namespace {

// Open-file-description locks: owned by the open file, queued by the kernel.
LockResult SetRangeLock(const File& file, short type, int64_t start, int64_t length, bool wait) {
  // To fcntl a length of 0 means everything up to the end of the file, and a negative one the
  // bytes before start, so both are refused here.
  if (!file || start < 0 || length <= 0) return LockResult::kFailed;
  for (;;) {
    struct flock request = {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = start;
    request.l_len = length;
    request.l_pid = 0;  // required by open-file-description locks
    if (::fcntl(file.descriptor(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &request) == 0) {
      return LockResult::kGranted;
    }
    // A signal interrupts the wait; the request goes on (the wait has no
    // time-out).
    if (errno == EINTR) continue;
    // POSIX allows either errno for a conflict.
    if (!wait && (errno == EAGAIN || errno == EACCES)) return LockResult::kBusy;
    return LockResult::kFailed;
  }
}

LockResult SetWholeLock(const File& file, int operation) {
  if (!file) return LockResult::kFailed;
  for (;;) {
    if (::flock(file.descriptor(), operation) == 0) return LockResult::kGranted;
    if (errno == EINTR) continue;
    // LOCK_NB comes only from TryLockWholeFile, so the waiting form never answers kBusy.
    if ((operation & LOCK_NB) != 0 && errno == EWOULDBLOCK) return LockResult::kBusy;
    return LockResult::kFailed;
  }
}

}  // namespace

LockResult LockRange(const File& file, int64_t start, int64_t length) {
  return SetRangeLock(file, F_WRLCK, start, length, true);
}

LockResult TryLockRange(const File& file, int64_t start, int64_t length) {
  return SetRangeLock(file, F_WRLCK, start, length, false);
}

bool UnlockRange(const File& file, int64_t start, int64_t length) {
  return SetRangeLock(file, F_UNLCK, start, length, false) == LockResult::kGranted;
}

LockResult LockWholeFile(const File& file) { return SetWholeLock(file, LOCK_EX); }

LockResult TryLockWholeFile(const File& file) { return SetWholeLock(file, LOCK_EX | LOCK_NB); }

bool UnlockWholeFile(const File& file) {
  return SetWholeLock(file, LOCK_UN) == LockResult::kGranted;
}

}  // namespace zeb::platform

// Locks between processes on open files: byte ranges, for lock flag files
// that several nodes share, and whole-file locks, which serve as named
// semaphores.
//
// Both kinds belong to the open file (the open file description), not to
// the process: two opens of the same file conflict even within one process,
// a lock goes away when the file is closed, and the kernel drops every lock
// of a process that dies, however it dies. A waiting request is queued by
// the kernel and sleeps until the holder lets go; nothing spins.
//
// The files the programs open are not inherited by the programs they start
// (they are opened close-on-exec), so a started program never keeps a lock
// alive.
#pragma once

#include <cstdint>

#include "platform/file.h"

namespace zeb::platform {

enum class LockResult {
  kGranted,
  kBusy,   // another open file holds a conflicting lock (try forms only)
  kFailed  // the system refused the request for another reason
};

// An exclusive lock on `length` bytes from `start`. Waits while another open
// file holds any of them. The file must be open for writing.
LockResult LockRange(const File& file, int64_t start, int64_t length);
// The same without waiting: kBusy when another open file holds any of the
// bytes.
LockResult TryLockRange(const File& file, int64_t start, int64_t length);
// Gives the bytes back; true when the system accepted it (also when they
// were not locked).
bool UnlockRange(const File& file, int64_t start, int64_t length);

// An exclusive lock on the whole file, independent of the byte-range locks
// above. Waits while another open file holds it. Any open mode will do.
LockResult LockWholeFile(const File& file);
LockResult TryLockWholeFile(const File& file);
bool UnlockWholeFile(const File& file);

}  // namespace zeb::platform

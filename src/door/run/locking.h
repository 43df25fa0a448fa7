// Locking between nodes: three named resources, taken around the writes to
// files that other nodes write too.
//
//   0 MESSAGE  the BBS message files     bytes 0-1 of IBMFLAGS
//   1 MISC     the door's ZEBU.DEF       bytes 2-3
//   2 USER     the BBS users files       bytes 4-5
//
// FILELOCK chooses the method. SHARE: two-byte ranges of the flag file
// IBMFLAGS in RBBSDIR, kept open for the run. DESQview: the multitasker's
// named semaphores stand as exclusive locks on the files MESSAGE.SEM,
// MISC.SEM and USER.SEM in RBBSDIR. Either way a waiting node sleeps in the
// kernel's queue until the holder lets go, and the locks of a node that dies
// vanish with it. Without FILELOCK nothing is locked.
//
// Requests nest: only the first take and the last release reach the
// system; door.lock_holds keeps the counts, which the status line shows.
// Waits have no time-out. Every holder takes MESSAGE before USER, so two
// nodes can never wait for each other.
//
// Under DOS the lock mode also chose the sharing mode of the door's opens;
// on Linux any number of processes may open a file at the same time, so
// there is nothing to choose and OpenShared is the same in every mode.
#pragma once

#include <array>

namespace zeb {

struct Door;

enum LockResourceNumber { kLockMessage = 0, kLockMisc = 1, kLockUser = 2 };
inline constexpr std::array<const char*, 3> kLockNames = {"MESSAGE", "MISC", "USER"};

// Prepares the configured method: SHARE creates IBMFLAGS (6 zero bytes) when
// it is missing and opens it, ending the door when it cannot; DESQview opens
// (creating) the semaphore files and falls back to no locking, with a word
// on the console and in the log, when it cannot.
void InitLocking(Door& door);

// Returns when the resource is held; then redraws the status line.
void LockResource(Door& door, int resource);
// Gives one hold back; then redraws the status line. Releasing a resource
// that is not held does nothing.
void UnlockResource(Door& door, int resource);
// Gives back every resource still held (MESSAGE, USER, MISC), closes the lock
// files and turns locking off. Called on every way out of the door.
void ReleaseAllLocks(Door& door);

}  // namespace zeb

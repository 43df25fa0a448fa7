// The watcher that ends a started program's process group when the door is
// gone, however it went (SIGKILL included).
//
// A started program leads a process group of its own (or a session), so the
// kill a BBS sends to the door's group never reaches it, and neither
// PR_SET_PDEATHSIG (it reaches the direct child alone, not what the command
// processor starts) nor the door's own clean-up (which a SIGKILL never runs)
// can end it. So the program, once its group is made and before it starts
// the command, starts a watcher: a small process of that same group that
// holds the read end of a pipe whose only write end the door keeps. The
// kernel closes that end when the door ends by any means; the watcher then
// kills its whole group, itself included, at once. The door closes the end
// itself once the program has ended, which clears away anything the program
// left running in its group.
//
// The watcher is made by a fork of a fork, the middle process exiting at
// once, so the command processor never sees it as a child of its own (a
// script's `wait` would otherwise wait for it). It ignores every signal that
// can be ignored, so the SIGTERM of an orderly stop leaves it watching
// through the grace time, and it is the last of its group to go: its group's
// number can never be given to an unrelated group while it lives.
#pragma once

#include <sys/types.h>

namespace zeb::platform::process_internal {

// The pipe between the door and the watcher of one program, and the pipe on
// which the watcher's process number comes back.
struct WatchPipes {
  int lifeline_read = -1;
  int lifeline_write = -1;
  int report_read = -1;
  int report_write = -1;
  // Makes both pipes (close-on-exec); false when the system refused.
  bool Open();
  void CloseAll();
};

// In the program's process between fork and exec, after it made its group:
// starts the watcher. Only async-signal-safe calls. Closes the program's
// copies of the pipes' write ends it must not keep.
void StartWatcherInChild(const WatchPipes& pipes);

// In the door after the fork: closes the ends it does not keep and reads
// the watcher's process number (-1 when none was started).
pid_t CollectWatcher(WatchPipes& pipes);

// True when a process of group `group` is still alive (not a zombie), the
// watcher `watcher` not counted.
bool GroupHasOthers(pid_t group, pid_t watcher);

}  // namespace zeb::platform::process_internal

// Programs the door starts: a command line run through the command processor
// with chosen standard streams and starting directory, waited for until it
// ends. No program of a group of its own outlives the door, whatever ends
// the door (process_watch.h).
//
// While a program runs the door itself ignores SIGINT and SIGQUIT (a Ctrl-C
// typed on the console is meant for the program), and the program gets the
// default action for every signal, an empty signal mask and no descriptors
// but its three standard streams. Unless one of those streams is the door's
// controlling terminal, the program leads a process group of its own, and
// stopping it stops everything it started (a transfer program under a
// wrapper script would otherwise outlive the door and keep the line).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace zeb::platform {

// A stream given to a program that is no descriptor at all: /dev/null.
inline constexpr int kNullDevice = -1;

struct ProgramSetup {
  // The host directory it starts in; empty: the door's current directory. A
  // directory that cannot be entered means the program is not run.
  std::string directory;
  // Its standard streams (kNullDevice: /dev/null).
  int input_fd = 0;
  int output_fd = 1;
  int error_fd = 2;
  // Readable when the door must end (SIGHUP, SIGTERM): the program is then
  // asked to end with SIGTERM and killed when it does not. -1: none.
  int end_fd = -1;
};

struct ProgramEnd {
  bool started = false;         // the command processor ran at all
  int exit_status = -1;         // its exit status when it exited
  int signal = 0;               // the signal that ended it, if one did
  bool ended_by_door = false;   // stopped because end_fd became readable
  bool caller_hung_up = false;  // the relay lost the caller (a transfer on the link)
  // The relay: the caller's side still sent after the program had gone (its
  // receiver went on talking to a sender that had ended, or the other way).
  bool caller_spoke_after_end = false;
};

// The command processor and its first argument for a command line: the
// program `processor` names (COMSPEC) with "-c", or "sh" along the PATH when
// `processor` is empty or cannot be started.
ProgramEnd RunCommandProcessor(std::string_view processor, const std::string& command,
                               const ProgramSetup& setup);

// A host path as a program started in another directory must be given it:
// relative paths are made absolute from the current directory.
std::string AbsoluteHostPath(std::string_view host_path);

namespace process_internal {

// One started program. Used by the relay, which needs to watch it while it
// moves bytes.
class Child {
 public:
  // Starts `command` through the command processor. With `controlling_tty`
  // set, the program leads a new session with that terminal as its
  // controlling terminal and its standard input and output (setup.input_fd
  // and setup.output_fd are then not used).
  Child(std::string_view processor, const std::string& command, const ProgramSetup& setup,
        int controlling_tty = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // Readable once the program has ended (-1 when the kernel offers no such
  // descriptor: then Ended() must be asked from time to time).
  int wait_descriptor() const { return pidfd_; }
  // Collects the program's end without waiting; true once it has ended.
  bool Ended();
  // SIGTERM, or SIGKILL, to the program (and its process group when it
  // leads a session).
  void Signal(int signal_number);
  // Waits for the end, at most until the monotonic deadline; true when it ended.
  bool WaitUntil(int64_t deadline_monotonic_ns);
  // Asks the program to end (SIGTERM to its group), kills it after a short
  // grace time, collects it; what else of its group outlives it has what is
  // left of the grace time before the SIGKILL of the group.
  void Stop();
  // The end as far as it is known.
  ProgramEnd end() const { return end_; }
  void MarkEndedByDoor() { end_.ended_by_door = true; }
  void MarkCallerHungUp() { end_.caller_hung_up = true; }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool leads_session_ = false;
  // It leads a process group (of its own, or of its session): signals go to
  // the whole group.
  bool leads_group_ = false;
  bool reaped_ = false;
  // The watcher of its group and the door's end of their pipe (-1: none).
  pid_t watcher_ = -1;
  int lifeline_ = -1;
  ProgramEnd end_;
};

// Ignores SIGINT and SIGQUIT for as long as it lives.
class InterruptsIgnored {
 public:
  InterruptsIgnored();
  ~InterruptsIgnored();
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// Waits for the program and for `end_fd`; stops the program when the door
// must end. Returns the program's end.
ProgramEnd WaitForChild(Child& child, int end_fd);

}  // namespace process_internal

}  // namespace zeb::platform

// The one way out of the program.
#pragma once

#include <string>

namespace zeb {

struct Door;

enum ExitKind { kExitNormal = 0, kExitError = 1, kExitCallEnded = 2 };

// Thrown to end the program; caught only by the programs' main functions,
// which return the code. Deliberately not a std::exception.
struct DoorExit {
  int code;
};

// The ordered end: the reason shown and logged by kind, the link released,
// the locks released, the work directory emptied (remote mode) and the
// node's to-you list file deleted; then the program ends with the kind as
// its exit code.
[[noreturn]] void ExitDoor(Door& door, int kind, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ExitDoor with kExitError, and `detail` on the local screen after the
// reason's line (where on Linux a file was looked for, say).
[[noreturn]] void ExitDoorWithDetail(Door& door, const std::string& detail, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Ends the program before the call is set up (nothing to release yet).
[[noreturn]] void EndBeforeCall(int code);

}  // namespace zeb

// The BBS's drop files for the node: DORINFOn.DEF and DRSTn.DEF.
#pragma once

#include <cstddef>

namespace zeb {

struct Door;

inline constexpr size_t kCallerNameLimit = 39;

// Reads DORINFOn.DEF from RBBSDIR into door.caller and continues the console
// progress line. Ends the program when the file is missing or short.
void ReadDorinfo(Door& door);

// Reads the connect speed from line 2 of DRSTn.DEF and ends the progress line.
void ReadDrst(Door& door);

}  // namespace zeb

// The BBS's drop files for the node: DORINFOn.DEF and DRSTn.DEF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "door/run/caller_info.h"

namespace zeb {

struct Door;

inline constexpr size_t kCallerNameLimit = 39;

// What DORINFOn.DEF says: the caller (his connect speed the port speed, no
// logoff moment yet) and the minutes he has left, cut to a 32-bit count.
struct DorinfoFile {
  CallerInfo caller;
  int64_t minutes_left = 0;
};

// Reads DORINFOn.DEF from its bytes (a DOS text file); nothing when it holds
// fewer than its 13 lines.
std::optional<DorinfoFile> ReadDorinfoText(std::string_view bytes);

enum class DrstError { kShort, kInvalidFormat };

// The connect speed from line 2 of DRSTn.DEF given its bytes: the number in
// front of "BPS," "BAUD," "BPS-R," or "BAUD-R,"; an error when the file holds
// fewer than its 5 lines or line 2 has none of these words.
std::variant<uint32_t, DrstError> ReadDrstText(std::string_view bytes);

// Reads DORINFOn.DEF from RBBSDIR into door.caller and continues the console
// progress line. Ends the program when the file is missing or short.
void ReadDorinfo(Door& door);

// Reads the connect speed from line 2 of DRSTn.DEF and ends the progress line.
void ReadDrst(Door& door);

}  // namespace zeb

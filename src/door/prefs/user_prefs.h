// The caller's preferences in ZEBU.DEF, the door's file of 1056-byte records
// in its current directory: found or created at start-up and written back at
// once with today's date; the caller's later changes are saved on request
// when he leaves.
//
// Other nodes use the file at the same time. MISC is held while the caller's
// record is searched for and while it is written, not in between. A new
// caller's record is appended within the search's own hold, so two new
// callers starting together on two nodes never take the same position.
#pragma once

#include <cstdint>

namespace zeb {

struct Door;

inline constexpr const char* kPrefsFileName = "ZEBU.DEF";

// Record positions a record index (16 bits) can name; records beyond are
// never read, and a file this full takes no new record.
inline constexpr int64_t kPrefsPositionLimit = 65536;

// Finds the caller's record (the first whose name is exactly the caller's)
// or appends a new one, derives the last-on and new-files dates from the
// date of the last call, writes the record back with today's date and keeps
// the unchanged copy. Creates ZEBU.DEF when it is missing; ends the door when
// it can be neither opened nor created, or a write falls short.
void LoadUserPrefs(Door& door);

// When the record differs from the unchanged copy, asks the caller whether
// to save it and on yes (or Enter) writes it at its position. Asks nothing
// when the record has no position in the file (LoadUserPrefs found the file
// full, or has not run).
void SaveUserPrefsIfChanged(Door& door);

}  // namespace zeb

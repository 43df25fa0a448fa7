// The status line on the local screen's bottom row.
#pragma once

#include <string>

namespace zeb {

struct Door;

// The 79-character line: node, security level and caller's name, and the
// lock letters when a locking method is in use.
std::string StatusLineText(const Door& door);

// Draws the status line on the bottom row and puts the cursor back. Does
// nothing when the local screen is not a terminal.
void DrawStatusLine(Door& door);

}  // namespace zeb

// The CONF lines of the configuration, and who may use a conference.
#pragma once

#include <string>

#include "door/run/conference_table.h"

namespace zeb {

struct Door;

enum class AccessKind { kAvailable, kActive, kWritable };

// Parses the upper-cased value of a CONF line at `line_number`; ends the
// program with exit code 1 on error.
void ParseConfLine(Door& door, std::string value, int line_number);

// The access tests, with the caller's level, membership and selection.
bool ConferenceAccess(const Door& door, int number, AccessKind kind);

}  // namespace zeb

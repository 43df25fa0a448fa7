// The CONF lines of the configuration, and who may use a conference.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "door/host/config.h"
#include "door/run/conference_table.h"

namespace zeb {

struct Door;

enum class AccessKind { kAvailable, kActive, kWritable };

// Reads the upper-cased value of a CONF line at `line_number` into `table`;
// the error when the line is wrong or names a file that is not there (the
// table then is as it was).
std::optional<ConfigError> ReadConfLine(std::string_view value, int line_number,
                                        const ConfigProbe& probe, ConferenceTable& table);

// The access tests, with the caller's level, membership and selection.
bool ConferenceAccess(const Door& door, int number, AccessKind kind);

}  // namespace zeb

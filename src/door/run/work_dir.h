// The node's work directory, where packets are built and replies unpacked.
#pragma once

#include <string>
#include <string_view>

namespace zeb {

struct Door;

// Deletes every file of the node's work directory but hidden ones, symbolic
// links and names that hold a backslash included, by their host names and
// without following a link.
void CleanWorkDir(Door& door);

// The work directory's name of a file: "%s\\%s" of WORKDIR (with the node)
// and the name, upper-cased.
std::string WorkPath(const Door& door, std::string_view name);

// Empties the node's work directory at the start of a remote call: files,
// links, hidden files and directories of an earlier call that ended without
// its clean-up (a killed door) never reach this caller's packet.
void EmptyWorkDir(Door& door);

}  // namespace zeb

// The node's work directory, where packets are built and replies unpacked.
#pragma once

#include <string>
#include <string_view>

namespace zeb {

struct Door;

// Deletes every ordinary file in the node's work directory.
void CleanWorkDir(Door& door);

// The work directory's name of a file: "%s\\%s" of WORKDIR (with the node)
// and the name, upper-cased.
std::string WorkPath(const Door& door, std::string_view name);

}  // namespace zeb

#pragma once

namespace zeb {

struct Door;

// Deletes every ordinary file in the node's work directory.
void CleanWorkDir(Door& door);

}  // namespace zeb

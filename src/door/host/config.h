// The door's configuration file, ZEB.CFG.
#pragma once

#include <string>
#include <string_view>

#include "door/run/checked_file.h"
#include "door/run/door_config.h"

namespace zeb {

struct Door;

// Every field to its default, the conference table emptied, the locks free.
void SetConfigDefaults(Door& door);

// Reads the configuration file; on any error prints its message on the local
// console and ends the program with exit code 1.
void LoadConfig(Door& door, std::string file_name);


}  // namespace zeb

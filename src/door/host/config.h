// The door's configuration file, ZEB.CFG.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "door/run/conference_table.h"
#include "door/run/door_config.h"

namespace zeb {

struct Door;

// What the configuration's lines ask of the host's files: whether a name is
// an ordinary file, and whether it is a directory (a drive's root name may be
// cut to its drive, as DirectoryExists does).
struct ConfigProbe {
  std::function<bool(std::string_view)> file_exists;
  std::function<bool(std::string&)> directory_exists;
};

// The configuration read from ZEB.CFG.
struct ConfigFile {
  DoorConfig config;
  ConferenceTable conferences;
};

// The first wrong line of ZEB.CFG: the message the door shows for it, and
// the file or directory name when it is one that is not there (the door
// says where it looked for it).
struct ConfigError {
  std::string message;
  std::optional<std::string> missing_name;
};

// The defaults of every field for the node, the conference table empty.
DoorConfig DefaultConfig(char node_character);

// Reads ZEB.CFG from its bytes (a DOS text file), for the node
// `node_character`; the names its lines give are checked with `probe`. The
// configuration, or the error of the first wrong line.
std::variant<ConfigFile, ConfigError> ReadConfig(std::string_view bytes, char node_character,
                                                 const ConfigProbe& probe);

// The door's own answers: FileExists and DirectoryExists on its file layer.
ConfigProbe HostProbe(Door& door);

// Every field to its default, the conference table emptied, the locks free.
void SetConfigDefaults(Door& door);

// Reads the configuration file into the door; on any error prints its
// message on the local console and ends the program with exit code 1.
void LoadConfig(Door& door, std::string file_name);

}  // namespace zeb

// Program entry and the start-up sequence of the door.
#pragma once

#include <optional>
#include <string>

namespace zeb {

struct Door;

inline constexpr const char* kUsageText =
    "Usage: ZEB [Node #] <CFG file name>\n"
    "       Where [Node #] is 1-36, or A-Z (required)\n"
    "       <CFG file name> is ZEB.CFG file name (optional)\n";

struct CommandLine {
  char node_character;
  std::string config_file_name;
};

// The node character (first character of the first argument, upper case)
// and the configuration file name; nothing when the usage text is due.
std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv);

// The start-up sequence; returns when the door is ready for the main menu.
void StartSession(Door& door);

// Start-up, the main menu, and the normal end; always ends by DoorExit.
[[noreturn]] void RunDoor(Door& door);

}  // namespace zeb

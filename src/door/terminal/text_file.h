// The sysop's text files shown to the caller: the menu, welcome and help
// texts and the goodbye file, in their colour or graphics variants.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace zeb {

struct Door;

// Whether a file to show or copy exists under `path` or one of its variants:
// for a base name shorter than 8 characters the colour variant (name + "C")
// for graphics mode 2 and the graphics variant (name + "G") for modes 2 and
// 1, in that order, before the name itself. A variant found replaces `path`.
// Returns the found file's modification time, or nothing when neither the
// file nor a variant exists.
std::optional<platform::FileStamp> FindTextVariant(Door& door, std::string& path);

// Shows a text file line by line with its macros, paging at the caller's
// page length, obeying the {NS, {CS and {PB directives, and stopping at any
// key. Shows nothing when neither the file nor a variant exists.
void DisplayTextFile(Door& door, std::string_view name);

}  // namespace zeb

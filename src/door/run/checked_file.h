// The door's one way to open files, and checked writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace zeb {

struct Door;

// Upper-cases `name` in place and opens it. Files are opened so that other
// nodes can open them at the same time (Linux never denies a second open).
// On failure: with `fatal` the door ends with "Error Opening File %s";
// otherwise an invalid File is returned. `length`, when given, gets the
// file's length as the open found it.
platform::File OpenShared(Door& door, std::string& name, platform::OpenMode mode, bool fatal,
                          int64_t* length = nullptr);

// The local screen's line after an error about a file the door cannot find
// or open: the Linux path it tried and the drive variable behind it, or that
// the drive's variable is not set.
std::string WhereLookedText(Door& door, std::string_view name);

// Writes `count` items of `size` bytes; ends the door with "Error Writing to
// Disk" when fewer were written.
void WriteChecked(Door& door, const void* buffer, size_t size, size_t count, platform::File& file);

// Writes `text` into a new file `temp_name`, flushes it to the disk and puts
// it in the place of `name` in one rename: whenever the door stops, `name`
// holds the old file or the whole new one. False (and the new file removed)
// when any step fails.
bool ReplaceWhole(Door& door, const std::string& temp_name, const std::string& name,
                  std::string_view text);

// True when a directory search for the name finds an ordinary file.
bool FileExists(Door& door, std::string_view name);
// True when the name is an existing directory; «X:» and «X:\» are cut to «X:»
// and count when the drive's root holds any entry.
bool DirectoryExists(Door& door, std::string& name);

}  // namespace zeb

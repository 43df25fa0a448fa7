// The fuzz targets' scratch directory: one per process, made at the first
// use and removed with everything in it when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace zeb::fuzzing {

// The host path of the process's scratch directory.
const std::string& ScratchDir();

// Writes a file below the scratch directory (parent directories made as
// needed), replacing what it held.
void WriteScratchFile(std::string_view relative, std::string_view bytes);
void WriteScratchFile(std::string_view relative, const uint8_t* data, size_t size);
void MakeScratchDirectory(std::string_view relative);
// Removes a file or a directory tree below the scratch directory.
void RemoveScratch(std::string_view relative);

// A file system whose current directory and drive C: are the scratch
// directory; every other drive is unmapped.
platform::FileSystem ScratchFileSystem();

// A descriptor open on /dev/null for the screens of the programs under test.
int NullDescriptor();

// A pipe that holds these bytes (at most 4 KiB of them) and then ends: the
// read end, which the caller closes; -1 when no pipe could be made.
int PipeOf(std::string_view bytes);

// Splits the input at its first `separator` byte: the part before it is
// returned, `rest` is left with what follows (empty when there is none).
std::string_view TakeUntil(std::string_view& rest, char separator);

// A message file holding only its checkpoint record: highest message 9,
// the next message goes to record 2.
std::string EmptyMessageFile();

}  // namespace zeb::fuzzing

// Files of the source tree that tests use: the project's tools and the sample
// door directory that is installed with the door.
#pragma once

#include <string>
#include <string_view>

namespace zeb::testing {

// The repository's top directory.
std::string SourceTree();
// The tools directory (xfer-result, unpack-reply) and one program in it.
std::string ToolsDirectory();
std::string ToolPath(std::string_view name);
// "PATH=<tools directory>:<current PATH>", for a door's environment: the
// sample protocol and archiver commands call the tools by name.
std::string PathWithTools();
// Puts the tools directory first on this process's PATH (once), for tests
// that run the archiver and transfer commands from inside the test.
void UseRepositoryTools();
// The sample door directory (ZEB.CFG, PROTOCOL.DEF, the texts).
std::string SampleDoorDirectory();
// The bytes of the sample PROTOCOL.DEF (lrzsz's ZMODEM, YMODEM-1K and
// XMODEM-CRC, and the no-transfer entry).
std::string SampleProtocols();

}  // namespace zeb::testing

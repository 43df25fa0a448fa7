/*
 * Builds paths from where this source was compiled and puts the tools directory at the front of
 * PATH, either as an environment string or in the running process.
 */
#include "tests/support/source_tree.h"

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace zeb::testing {

std::string SourceTree() {
  // Works on the path text alone: /r/tests/support/../.. folds to /r/ without touching the disk.
  return (std::filesystem::path(__FILE__).parent_path() / "../..").lexically_normal().string();
}

std::string ToolsDirectory() { return SourceTree() + "/tools"; }

std::string ToolPath(std::string_view name) { return ToolsDirectory() + "/" + std::string(name); }

std::string PathWithTools() {
  const char* path = std::getenv("PATH");
  return "PATH=" + ToolsDirectory() + ":" + (path ? path : "");
}

void UseRepositoryTools() {
  const std::string tools = ToolsDirectory();
  const char* path = std::getenv("PATH");
  const std::string current = path ? path : "";
  // Including the colon in the prefix test means a leading /r/tools2 does not pass for /r/tools.
  if (current.rfind(tools + ":", 0) != 0) setenv("PATH", (tools + ":" + current).c_str(), 1);
}

std::string SampleDoorDirectory() { return SourceTree() + "/dist/door"; }

std::string SampleProtocols() { return ReadHostFile(SampleDoorDirectory() + "/PROTOCOL.DEF"); }

}  // namespace zeb::testing

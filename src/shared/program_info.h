// The two questions every program answers before it does anything else:
// --help and --version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

// "<program> (ZEB) <version>\n", the version of the package.
std::string VersionText(std::string_view program);

// When the first argument is --help or --version: the text to write on
// standard output (the usage, or the version line) before ending with exit
// code 0. Nothing otherwise, and the program runs as usual.
std::optional<std::string> HelpOrVersionText(const std::vector<std::string>& args,
                                             std::string_view program, std::string_view usage);

}  // namespace zeb

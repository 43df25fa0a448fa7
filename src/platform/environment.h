// The process environment.
#pragma once

#include <optional>
#include <string>

namespace zeb::platform {

std::optional<std::string> GetEnvironment(const char* name);

}  // namespace zeb::platform

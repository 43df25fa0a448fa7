// What the local screen needs to know about its terminal: the window size
// and whether the locale's character set is UTF-8.
#pragma once

#include <optional>
#include <string_view>

namespace zeb::platform {

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};

// The window size of the terminal on `fd`; nothing when `fd` is no terminal
// or the terminal does not know its size (a pty nobody has sized).
std::optional<TerminalSize> TerminalSizeOf(int fd);

// Whether a locale name such as "en_US.UTF-8" or "de_DE.utf8" names the
// UTF-8 character set (case does not matter).
bool LocaleNameIsUtf8(std::string_view name);

// Whether the character set of the environment's locale is UTF-8: the first
// of LC_ALL, LC_CTYPE and LANG that is set and not empty decides.
bool LocaleIsUtf8();

}  // namespace zeb::platform

/*
 * Reads a terminal's window size and judges from the environment's locale whether text is UTF-8.
 */
#include "platform/terminal_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "platform/environment.h"

namespace zeb::platform {

std::optional<TerminalSize> TerminalSizeOf(int fd) {
  if (fd < 0 || isatty(fd) != 1) return std::nullopt;
  winsize size{};
  // An unsized pty answers with zeros and no error, so zeros count as unknown too.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return TerminalSize{size.ws_row, size.ws_col};
}

bool LocaleNameIsUtf8(std::string_view name) {
  std::string lower;
  // tolower is undefined for negative values, which a plain char above 127 can have.
  for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

bool LocaleIsUtf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::optional<std::string> value = GetEnvironment(variable);
    // The first non-empty value decides even against UTF-8: LC_ALL=C wins over LANG=en_US.UTF-8.
    if (value && !value->empty()) return LocaleNameIsUtf8(*value);
  }
  return false;
}

}  // namespace zeb::platform

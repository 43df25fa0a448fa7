/*
 * Answers --help and --version by looking at the first argument alone, so either one in a later
 * place has no effect; the caller does the writing.
 */
#include "shared/program_info.h"

namespace zeb {

std::string VersionText(std::string_view program) {
  return std::string(program) + " (ZEB) " ZEB_PACKAGE_VERSION "\n";
}

std::optional<std::string> HelpOrVersionText(const std::vector<std::string>& args,
                                             std::string_view program, std::string_view usage) {
  if (args.empty()) return std::nullopt;
  if (args[0] == "--help") return std::string(usage);
  if (args[0] == "--version") return VersionText(program);
  return std::nullopt;
}

}  // namespace zeb

// ZEB.CFG, CONF lines included, read by ReadConfig. The board's files are
// answered from a list of names (any directory part), so a line that names
// them gets as far as the checks behind the existence tests; a drive's root
// counts as a directory, cut to its drive as the door cuts it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/host/config.h"
#include "shared/text.h"

namespace {

bool IsBoardFile(std::string_view name) {
  constexpr std::array<std::string_view, 8> kFiles = {"MESSAGES", "USERS",    "HAMM.DEF",
                                                      "HAMU.DEF", "DIRS.LST", "BULLETIN.LST",
                                                      "NEWS.TXT", "PROTO.DEF"};
  const std::string part = zeb::UpperCase(zeb::FileNamePart(name));
  for (std::string_view file : kFiles) {
    if (part == file) return true;
  }
  return false;
}

bool IsBoardDirectory(std::string& name) {
  if (name.size() >= 2 && name[1] == ':' && name.size() <= 3) {
    name.resize(2);
    return true;
  }
  if (name.empty() || name.back() == '\\' || name.back() == '/') return false;
  const std::string part = zeb::UpperCase(zeb::FileNamePart(name));
  return part == "1" || part == "RBBS" || part == "QWK";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zeb::ConfigProbe probe{IsBoardFile, IsBoardDirectory};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)zeb::ReadConfig(bytes, '1', probe);
  return 0;
}

// TODOOR.EXT as a reply packet brings it: DecodeToDoorExt on any bytes,
// and the commands it reads written again and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "door/qwk/qwke.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<zeb::ToDoorCommand> commands = zeb::DecodeToDoorExt(text);
  std::vector<zeb::ToDoorCommand> known;
  for (const zeb::ToDoorCommand& command : commands) {
    if (command.kind != zeb::ToDoorCommand::Kind::kUnknown) known.push_back(command);
  }
  const std::vector<zeb::ToDoorCommand> again = zeb::DecodeToDoorExt(zeb::EncodeToDoorExt(known));
  if (again.size() != known.size()) std::abort();
  for (size_t i = 0; i < known.size(); ++i) {
    if (again[i].kind != known[i].kind || again[i].conference != known[i].conference ||
        again[i].flags != known[i].flags || again[i].count != known[i].count) {
      std::abort();
    }
  }
  return 0;
}

// The macro expander on hostile names and texts: ExpandMacros and
// FormatExpanded with a caller's and a sysop's name, a colour string and the
// two dates taken from the input, as drop files, the configuration and
// ZEBU.DEF would give them. FormatExpanded's one pass must give what
// formatting, cutting, ExpandMacros and cutting again give, and leave the
// same mode. The input's first three bytes are the node character, the
// minutes left and the modes; then the five values, each ended by a zero
// byte, then the text.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/run/door.h"
#include "door/run/output.h"
#include "fuzz/support/fuzz_door.h"
#include "shared/text.h"

namespace {

std::string Expanded(zeb::Door& door, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

std::string Expanded(zeb::Door& door, const char* format, ...) {
  va_list args;
  va_start(args, format);
  zeb::PrintText text;
  zeb::FormatExpanded(door, text, format, args);
  va_end(args);
  return std::string(text.view());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  auto take = [&rest] {
    const size_t at = rest.find('\0');
    std::string part(rest.substr(0, at));
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    return part;
  };

  zeb::fuzzing::FuzzDoor f(static_cast<char>(data[0]));
  zeb::Door& door = f.door();
  door.caller.name = take();
  door.caller.sysop_name = take();
  door.colour_strings[1] = take();
  door.last_on_date = take();
  door.new_files_date = take();
  door.caller.forced_logoff = zeb::fuzzing::kFuzzNow + (static_cast<int8_t>(data[1]) * 60);
  door.caller.security_level = static_cast<int16_t>(data[1] * 3);
  door.fixed_width_mode = (data[2] & 1) != 0;
  door.turbo_keys = (data[2] & 2) != 0;
  door.prefs.archiver = static_cast<uint16_t>(data[2] >> 4);
  door.prefs.protocol = static_cast<char>(data[2] & 0x0C ? 'Z' : 0);
  door.prefs.output_format = (data[2] >> 3) & 1;

  std::string text(rest);
  zeb::ExpandMacros(door, text);
  const bool fixed_width = (data[2] & 1) != 0;
  door.fixed_width_mode = fixed_width;
  const std::string name = door.caller.name;
  const std::string printed =
      Expanded(door, "%s{C1%s{C0 %-20s", std::string(rest).c_str(), name.c_str(), "{FN");
  if (printed.size() > 511) __builtin_trap();
  const bool mode_after = door.fixed_width_mode;

  door.fixed_width_mode = fixed_width;
  std::string before =
      zeb::Format("%s{C1%s{C0 %-20s", std::string(rest).c_str(), name.c_str(), "{FN");
  if (before.size() > 511) before.resize(511);
  zeb::ExpandMacros(door, before);
  if (before.size() > 511) before.resize(511);
  if (before != printed || door.fixed_width_mode != mode_after) __builtin_trap();
  return 0;
}

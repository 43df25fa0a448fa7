// The XFER file a transfer program leaves: a result rule (field 11 of a
// protocol entry) up to the input's first zero byte, then the file. The
// file is read the way the download's result check reads it: FieldReader
// fields up to the rule's field number, the last compared with the failure
// text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/transfer/protocols.h"
#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const zeb::ResultRule rule = zeb::ParseResultRule(zeb::fuzzing::TakeUntil(rest, '\0'));
  zeb::fuzzing::WriteScratchFile("RBBS/XFER-1.DEF", rest);

  zeb::fuzzing::FuzzDoor f('1');
  zeb::Door& door = f.door();
  door.config.rbbs_dir = "C:\\RBBS";
  zeb::platform::File file =
      door.files.Open(zeb::XferFileName(door), zeb::platform::OpenMode::kReadText);
  if (!file) __builtin_trap();
  zeb::FieldReader reader(file);
  bool failed = false;
  for (int64_t number = 1; number <= rule.field; ++number) {
    const std::optional<std::string> value = reader.Next();
    if (!value) break;
    if (value->size() > zeb::kFieldLimit) __builtin_trap();
    if (number == rule.field) failed = value->starts_with(rule.failure_text);
  }
  (void)failed;
  (void)zeb::ParseEfficiency(rest.substr(0, 16));
  (void)zeb::ProtocolName(rest.substr(0, 600));
  return 0;
}

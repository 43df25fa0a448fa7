// The XFER file a transfer program leaves: a result rule (field 11 of a
// protocol entry) up to the input's first zero byte, then the file, judged by
// XferReportsFailure as the download's result check judges it; the fields
// the FieldReader gives stay within their limit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/transfer/protocols.h"
#include "fuzz/support/scratch.h"
#include "shared/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const zeb::ResultRule rule = zeb::ParseResultRule(zeb::fuzzing::TakeUntil(rest, '\0'));
  (void)zeb::XferReportsFailure(rest, rule);
  zeb::FieldReader reader(zeb::DosText(rest));
  while (const std::optional<std::string> value = reader.Next()) {
    if (value->size() > zeb::kFieldLimit) __builtin_trap();
  }
  (void)zeb::ParseEfficiency(rest.substr(0, 16));
  (void)zeb::ProtocolName(rest.substr(0, 600));
  return 0;
}

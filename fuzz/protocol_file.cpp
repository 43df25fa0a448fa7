// The protocol definitions file: read by ReadProtocolEntries with every
// entry's fields parsed, then by SelectProtocol (the listing pass, the
// caller's choice and the loading pass with the command expansion, which
// need the door). The input's first byte is the caller's stored protocol
// letter (0: none; the high bit chooses the receive command), then the keys
// the caller types up to a zero byte, then the file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "door/transfer/protocols.h"
#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t first = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view keys = zeb::fuzzing::TakeUntil(rest, '\0');
  for (const zeb::ProtocolFields& fields : zeb::ReadProtocolEntries(rest)) {
    (void)zeb::ProtocolName(fields[0]);
    (void)zeb::ParseEfficiency(fields[8]);
    (void)zeb::ParseResultRule(fields[10]);
  }
  zeb::fuzzing::WriteScratchFile("PROTO.DEF", rest);

  zeb::fuzzing::FuzzDoor f('1');
  zeb::Door& door = f.door();
  door.config.proto_def = "C:\\PROTO.DEF";
  door.config.work_dir = "C:\\WORK\\1";
  door.config.bbs_id = "MYBBS";
  door.caller.name = "JOHN SMITH";
  door.caller.security_level = 50;
  door.caller.reliable = (first & 0x40) != 0;
  f.TypeKeys(keys);
  std::optional<char> stored;
  if ((first & 0x3F) != 0) stored = static_cast<char>((first & 0x3F) + 0x40);
  const auto direction =
      (first & 0x80) != 0 ? zeb::TransferDirection::kReceive : zeb::TransferDirection::kSend;
  f.Run([&] {
    zeb::ChosenProtocol chosen;
    zeb::SelectProtocol(door, chosen, direction, stored);
  });
  return 0;
}

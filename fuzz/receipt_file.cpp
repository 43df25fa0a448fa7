// ZEBRCPT.DAT, the pending receipts file: DecodeReceipts on the bytes. What
// it reads must come back the same when written and read again.
#include "door/host/receipt_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<zeb::Receipt> receipts = zeb::DecodeReceipts(bytes);
  if (zeb::DecodeReceipts(zeb::EncodeReceipts(receipts)) != receipts) std::abort();
  return 0;
}

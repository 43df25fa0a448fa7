#include "tests/support/zmodem_receiver.h"

namespace zeb::testing {

namespace {

// A ZFIN hex header: "**", ZDLE, "B", the type "08", flags and CRC.
constexpr std::string_view kZfinStart =
    "**\x18"
    "B08";

}  // namespace

PeerResult ReceiveWithRz(int link_fd, const std::string& directory, LinkFraming framing) {
  return RunTransferPeer("/usr/bin/rz", {"-b", "-y", "-q"}, directory, link_fd,
                         framing == LinkFraming::kTelnet);
}

int ZfinFrames(std::string_view bytes) {
  int count = 0;
  for (size_t at = bytes.find(kZfinStart); at != std::string_view::npos;
       at = bytes.find(kZfinStart, at + kZfinStart.size())) {
    ++count;
  }
  return count;
}

}  // namespace zeb::testing

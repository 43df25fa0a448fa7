// The telnet decoder that the link and the transfer relay share, on the
// bytes a caller's client sends. The input's first byte chooses the line-end
// rule and where the bytes are split between two reads; the rest is what
// arrives. A split must never change what is decoded, and decoding what
// the encoder framed gives the data back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/telnet_codec.h"

namespace telnet = zeb::platform::telnet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const telnet::LineEnds kRules[] = {telnet::LineEnds::kAsSent, telnet::LineEnds::kNvt,
                                            telnet::LineEnds::kEnter, telnet::LineEnds::kAsSent};
  const telnet::LineEnds rule = kRules[data[0] & 3];
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  int negotiations_whole = 0;
  int negotiations_split = 0;

  telnet::Decoder whole([&](uint8_t, uint8_t) { ++negotiations_whole; }, rule);
  const std::string decoded = whole.Decode(raw);

  const size_t cut = raw.empty() ? 0 : (data[0] >> 2) % (raw.size() + 1);
  telnet::Decoder split([&](uint8_t, uint8_t) { ++negotiations_split; }, rule);
  std::string pieces = split.Decode(raw.substr(0, cut));
  split.Decode(raw.substr(cut), pieces);
  if (pieces != decoded || negotiations_split != negotiations_whole) std::abort();
  if (decoded.size() > raw.size()) std::abort();

  telnet::Decoder plain;
  if (plain.Decode(telnet::Encode(raw)) != raw) std::abort();
  return 0;
}

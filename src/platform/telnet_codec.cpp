#include "platform/telnet_codec.h"

namespace zeb::platform::telnet {

void Decoder::Decode(std::string_view raw, std::string& data) {
  data.reserve(data.size() + raw.size());
  for (char c : raw) Take(static_cast<uint8_t>(c), data);
}

void Decoder::Take(uint8_t byte, std::string& data) {
  switch (parse_) {
    case Parse::kData:
      if (byte == kIac) {
        parse_ = Parse::kCommand;
      } else {
        Data(byte, data);
      }
      return;
    case Parse::kCommand:
      AfterIac(byte, data);
      return;
    case Parse::kOption:
      parse_ = Parse::kData;
      if (on_negotiation_) on_negotiation_(verb_, byte);
      return;
    case Parse::kSub:
      if (byte == kIac) parse_ = Parse::kSubCommand;
      return;
    case Parse::kSubCommand:
      if (byte == kSe) {
        parse_ = Parse::kData;
      } else if (byte == kIac) {
        parse_ = Parse::kSub;  // a doubled 0xFF inside the subnegotiation
      } else {
        // A command without the closing SE: the subnegotiation has ended.
        AfterIac(byte, data);
      }
      return;
  }
}

// The byte after IAC.
void Decoder::AfterIac(uint8_t byte, std::string& data) {
  parse_ = Parse::kData;
  if (byte == kIac) {
    Data(byte, data);
  } else if (byte >= kWill) {
    verb_ = byte;
    parse_ = Parse::kOption;
  } else if (byte == kSb) {
    parse_ = Parse::kSub;
  }
  // Every other command is dropped.
}

void Decoder::Data(uint8_t byte, std::string& data) {
  const bool follows_cr = after_cr_;
  after_cr_ = byte == '\r';
  if (follows_cr) {
    if (byte == 0 && line_ends_ != LineEnds::kAsSent) return;
    if (byte == '\n' && line_ends_ == LineEnds::kEnter) return;
  }
  data.push_back(static_cast<char>(byte));
}

std::string Encode(std::string_view data) {
  std::string framed;
  framed.reserve(data.size() + data.size() / 64 + 8);
  for (char c : data) {
    framed.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) framed.push_back(c);
  }
  return framed;
}

}  // namespace zeb::platform::telnet

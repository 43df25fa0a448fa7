// Telnet's framing of a byte stream (RFC 854): 0xFF (IAC) starts a command,
// IAC IAC is one data byte 0xFF, WILL/WONT/DO/DONT carry an option byte, and
// a subnegotiation runs from IAC SB to IAC SE. The decoder takes the data out
// of what a telnet peer sends and reports each option negotiation; the
// encoder frames data for the peer. Both the caller's link and the relay of a
// transfer program use them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zeb::platform::telnet {

inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;

// What becomes of a CR in the data.
enum class LineEnds : uint8_t {
  kAsSent,  // binary data: every byte passes as it came
  kNvt,     // a peer not in binary mode sends a lone CR as CR NUL: the NUL goes
  kEnter,   // a key: CR NUL and CR LF are one Enter, CR
};

class Decoder {
 public:
  // Called with the verb (kWill to kDont) and the option of each negotiation.
  using Negotiation = std::function<void(uint8_t verb, uint8_t option)>;

  explicit Decoder(Negotiation on_negotiation = nullptr, LineEnds line_ends = LineEnds::kAsSent)
      : on_negotiation_(std::move(on_negotiation)), line_ends_(line_ends) {}

  // Takes effect from the next byte on.
  void set_line_ends(LineEnds line_ends) { line_ends_ = line_ends; }

  // Appends the data among `raw` to `data`. Commands other than negotiations
  // (NOP, GA, AYT, BRK, ...) and subnegotiations are dropped. Keeps its place
  // in a command, a subnegotiation or a line end split between two calls.
  void Decode(std::string_view raw, std::string& data);
  std::string Decode(std::string_view raw) {
    std::string data;
    Decode(raw, data);
    return data;
  }

 private:
  enum class Parse : uint8_t { kData, kCommand, kOption, kSub, kSubCommand };

  void Take(uint8_t byte, std::string& data);
  void AfterIac(uint8_t byte, std::string& data);
  void Data(uint8_t byte, std::string& data);

  Negotiation on_negotiation_;
  LineEnds line_ends_;
  Parse parse_ = Parse::kData;
  uint8_t verb_ = 0;
  bool after_cr_ = false;
};

// `data` framed for a telnet peer: every 0xFF doubled.
std::string Encode(std::string_view data);

}  // namespace zeb::platform::telnet

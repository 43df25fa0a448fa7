// An inherited TCP socket speaking telnet: 0xFF is doubled on the way out;
// on the way in, commands and option negotiation are removed (and answered)
// and the caller's Enter, CR NUL or CR LF, becomes one CR.
#include <array>

#include "platform/link_common.h"

namespace zeb::platform::link_internal {

namespace {

constexpr uint8_t kSe = 240;
constexpr uint8_t kSb = 250;
constexpr uint8_t kWill = 251;
constexpr uint8_t kWont = 252;
constexpr uint8_t kDo = 253;
constexpr uint8_t kDont = 254;
constexpr uint8_t kIac = 255;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;

// Options the door performs itself: it echoes, sends no go-aheads and sends
// binary (8-bit) data.
bool WeAccept(uint8_t option) {
  return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}

// Options the caller may perform: binary data, no go-aheads.
bool TheyMayUse(uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

std::string Negotiation(uint8_t verb, uint8_t option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

class TelnetLink final : public DescriptorLink {
 public:
  explicit TelnetLink(int fd)
      : DescriptorLink(Ends{.input_fd = fd, .output_fd = fd, .owns_input = false}) {}

  bool IsTelnet() const override { return true; }

  void WriteBlock(std::string_view bytes) override {
    std::string framed;
    framed.reserve(bytes.size() + 8);
    for (char c : bytes) {
      framed.push_back(c);
      if (static_cast<uint8_t>(c) == kIac) framed.push_back(c);
    }
    WriteRaw(framed);
  }

  // The opening offer: the door echoes and suppresses go-aheads, and both
  // directions go binary.
  void Greet() {
    std::string offer;
    Request(ours_, kWill, kEcho, offer);
    Request(ours_, kWill, kSuppressGoAhead, offer);
    Request(theirs_, kDo, kBinary, offer);
    Request(ours_, kWill, kBinary, offer);
    WriteRaw(offer);
  }

 protected:
  void TakeInput(std::string_view raw) override {
    std::string data;
    for (char c : raw) Decode(static_cast<uint8_t>(c), data);
    AppendReceived(data);
  }

 private:
  // The state of one option on one side. An answer is sent only when a
  // request changes the state, so two parties can never answer each other
  // without end.
  enum class Option : uint8_t { kNo, kYes, kAsked };
  using OptionTable = std::array<Option, 256>;

  enum class Parse { kText, kCommand, kOption, kSub, kSubCommand };

  void Request(OptionTable& table, uint8_t verb, uint8_t option, std::string& out) {
    table[option] = Option::kAsked;
    out += Negotiation(verb, option);
  }

  void Decode(uint8_t byte, std::string& data) {
    switch (parse_) {
      case Parse::kText:
        if (byte == kIac) {
          parse_ = Parse::kCommand;
        } else if (after_cr_ && (byte == 0 || byte == '\n')) {
          after_cr_ = false;
        } else {
          data.push_back(static_cast<char>(byte));
          after_cr_ = byte == '\r';
        }
        return;
      case Parse::kCommand:
        AfterIac(byte, data);
        return;
      case Parse::kOption:
        parse_ = Parse::kText;
        Negotiate(verb_, byte);
        return;
      case Parse::kSub:
        if (byte == kIac) parse_ = Parse::kSubCommand;
        return;
      case Parse::kSubCommand:
        if (byte == kSe) {
          parse_ = Parse::kText;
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
  void AfterIac(uint8_t byte, std::string& data) {
    parse_ = Parse::kText;
    if (byte == kIac) {
      data.push_back(static_cast<char>(kIac));
      after_cr_ = false;
    } else if (byte >= kWill) {
      verb_ = byte;
      parse_ = Parse::kOption;
    } else if (byte == kSb) {
      parse_ = Parse::kSub;
    }
    // Every other command (NOP, GA, AYT, BRK, ...) is dropped.
  }

  void Negotiate(uint8_t verb, uint8_t option) {
    const bool is_will = verb == kWill || verb == kWont;
    const bool wants_on = verb == kWill || verb == kDo;
    OptionTable& table = is_will ? theirs_ : ours_;
    const bool acceptable = is_will ? TheyMayUse(option) : WeAccept(option);
    Option& state = table[option];
    if (wants_on) {
      if (state == Option::kNo) {
        if (acceptable) state = Option::kYes;
        const uint8_t answer = is_will ? (acceptable ? kDo : kDont) : (acceptable ? kWill : kWont);
        QueueAnswer(Negotiation(answer, option));
      } else {
        state = Option::kYes;  // our request granted, or already in force
      }
    } else {
      if (state == Option::kYes) QueueAnswer(Negotiation(is_will ? kDont : kWont, option));
      state = Option::kNo;  // switched off, or our request refused
    }
  }

  Parse parse_ = Parse::kText;
  uint8_t verb_ = 0;
  bool after_cr_ = false;
  OptionTable ours_{};    // options the door performs (answered with WILL/WONT)
  OptionTable theirs_{};  // options the caller performs (answered with DO/DONT)
};

}  // namespace

std::unique_ptr<LinkDevice> OpenTelnetLink(int fd, std::string* error) {
  const DescriptorKind kind = KindOf(fd);
  const std::string name = "descriptor " + std::to_string(fd);
  if (kind == DescriptorKind::kClosed) {
    *error = name + " is not open";
    return nullptr;
  }
  if (kind != DescriptorKind::kSocket) {
    *error = name + " is not a socket";
    return nullptr;
  }
  auto link = std::make_unique<TelnetLink>(fd);
  link->Greet();
  return link;
}

}  // namespace zeb::platform::link_internal

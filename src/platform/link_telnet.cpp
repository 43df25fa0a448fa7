// An inherited TCP socket speaking telnet: 0xFF is doubled on the way out;
// on the way in, commands and option negotiation are removed (and answered)
// and the caller's Enter, CR NUL or CR LF, becomes one CR. A transfer
// program's bytes get the same framing, its data every CR as it came (CR NUL
// made CR when the caller's client does not send binary).
#include <array>

#include "platform/link_common.h"
#include "platform/telnet_codec.h"

namespace zeb::platform::link_internal {

namespace {

using telnet::kBinary;
using telnet::kDo;
using telnet::kDont;
using telnet::kEcho;
using telnet::kIac;
using telnet::kSuppressGoAhead;
using telnet::kWill;
using telnet::kWont;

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

  void WriteBlock(std::string_view bytes) override { WriteRaw(telnet::Encode(bytes)); }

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
    decoder_.Decode(raw, data);
    AppendReceived(data);
  }

  // A transfer's data passes as it came, unless the caller's client refused
  // to send binary: it then sent a lone CR as CR NUL. (A client that never
  // answered is taken to send binary, as a raw connection does.)
  void SetTransferMode(bool on) override {
    if (!on) decoder_.set_line_ends(telnet::LineEnds::kEnter);
  }
  void TakeTransferInput(std::string_view raw, std::string& data) override {
    decoder_.set_line_ends(theirs_[kBinary] == Option::kNo ? telnet::LineEnds::kNvt
                                                           : telnet::LineEnds::kAsSent);
    decoder_.Decode(raw, data);
  }
  std::string FrameForCaller(std::string_view bytes) const override {
    return telnet::Encode(bytes);
  }

 private:
  // The state of one option on one side. An answer is sent only when a
  // request changes the state, so two parties can never answer each other
  // without end.
  enum class Option : uint8_t { kNo, kYes, kAsked };
  using OptionTable = std::array<Option, 256>;

  void Request(OptionTable& table, uint8_t verb, uint8_t option, std::string& out) {
    table[option] = Option::kAsked;
    out += Negotiation(verb, option);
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

  telnet::Decoder decoder_{[this](uint8_t verb, uint8_t option) { Negotiate(verb, option); },
                           telnet::LineEnds::kEnter};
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

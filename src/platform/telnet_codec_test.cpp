#include "platform/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb::platform::telnet {
namespace {

using namespace std::string_literals;

struct Negotiated {
  uint8_t verb;
  uint8_t option;
  bool operator==(const Negotiated&) const = default;
};

std::string Iac(std::initializer_list<int> rest) {
  std::string bytes(1, static_cast<char>(kIac));
  for (int v : rest) bytes.push_back(static_cast<char>(v));
  return bytes;
}

struct DecodeCase {
  const char* what;
  LineEnds line_ends;
  std::string sent;
  std::string data;
  std::vector<Negotiated> negotiations;
};

// Every case is decoded whole and again one byte per read: a command, a
// subnegotiation or a line end split between reads must come out the same.
TEST(TelnetDecoder, TakesTheDataOutOfWhatAPeerSends) {
  constexpr int kNop = 241;
  constexpr int kGoAhead = 249;
  constexpr int kTerminalType = 24;
  const std::vector<DecodeCase> cases = {
      {"a doubled FF is one data byte",
       LineEnds::kAsSent,
       "a" + Iac({kIac}) + "b",
       "a\xFF"
       "b",
       {}},
      {"negotiations are reported in order and removed",
       LineEnds::kAsSent,
       "a" + Iac({kDo, kBinary}) + "b" + Iac({kWont, kEcho}) + Iac({kWill, kTerminalType}),
       "ab",
       {{kDo, kBinary}, {kWont, kEcho}, {kWill, kTerminalType}}},
      {"two-byte commands are dropped",
       LineEnds::kAsSent,
       Iac({kNop}) + "q" + Iac({kGoAhead}) + "r",
       "qr",
       {}},
      {"a subnegotiation is dropped whole, a doubled FF inside it too",
       LineEnds::kAsSent,
       "a" + Iac({kSb, kTerminalType, 0}) + "VT" + Iac({kIac}) + "100" + Iac({kSe}) + "b",
       "ab",
       {}},
      {"a subnegotiation cut short by a negotiation ends there",
       LineEnds::kAsSent,
       Iac({kSb, 31, 0, 80}) + Iac({kWill, kEcho}) + "z",
       "z",
       {{kWill, kEcho}}},
      {"garbage: an unknown command, a stray SE, IAC SE outside a subnegotiation",
       LineEnds::kAsSent,
       "1" + Iac({0}) + "2\xF0" + Iac({kSe}) + "3",
       "12\xF0"
       "3",
       {}},
      {"binary data keeps CR NUL, CR LF and NUL",
       LineEnds::kAsSent,
       "\r\0\r\n\0\n"s,
       "\r\0\r\n\0\n"s,
       {}},
      {"a peer outside binary mode: CR NUL is a CR, CR LF stays",
       LineEnds::kNvt,
       "1\r\0"
       "2\r\n3\0"s,
       "1\r2\r\n3\0"s,
       {}},
      {"keys: CR NUL and CR LF are one Enter, a lone LF and CR CR stay",
       LineEnds::kEnter,
       "1\r\0"
       "2\r\n3\n4\r\r\n"s,
       "1\r2\r3\n4\r\r"s,
       {}},
      {"keys: a command between CR and LF does not end the line end",
       LineEnds::kEnter,
       "\r" + Iac({kNop}) + "\n",
       "\r",
       {}},
      {"keys: a doubled FF after CR is data, the LF after it too",
       LineEnds::kEnter,
       "\r" + Iac({kIac}) + "\n",
       "\r\xFF\n",
       {}},
  };
  for (const DecodeCase& c : cases) {
    for (const bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (byte_by_byte ? ", byte by byte" : ", whole"));
      std::vector<Negotiated> negotiations;
      Decoder decoder(
          [&negotiations](uint8_t verb, uint8_t option) {
            negotiations.push_back({verb, option});
          },
          c.line_ends);
      std::string data;
      if (byte_by_byte) {
        for (char byte : c.sent) decoder.Decode(std::string_view(&byte, 1), data);
      } else {
        decoder.Decode(c.sent, data);
      }
      EXPECT_EQ(data, c.data);
      EXPECT_EQ(negotiations, c.negotiations);
    }
  }
}

TEST(TelnetDecoder, TheLineEndRuleChangesFromTheNextByteOn) {
  Decoder decoder(nullptr, LineEnds::kEnter);
  EXPECT_EQ(decoder.Decode("a\r\n"), "a\r");
  decoder.set_line_ends(LineEnds::kAsSent);
  EXPECT_EQ(decoder.Decode("\r\n\r\0"s), "\r\n\r\0"s);
}

TEST(TelnetCodec, EveryByteValueSurvivesEncodeAndDecode) {
  std::string all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<char>(v));
  all += "\xFF\xFF\xFF";
  const std::string framed = Encode(all);
  EXPECT_EQ(framed.size(), all.size() + 4);
  EXPECT_EQ(Encode("a\xFF"
                   "b"),
            "a\xFF\xFF"
            "b");
  Decoder decoder;
  EXPECT_EQ(decoder.Decode(framed), all);
}

}  // namespace
}  // namespace zeb::platform::telnet

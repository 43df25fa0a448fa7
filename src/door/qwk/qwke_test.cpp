/*
 * Checks the QWKE side files, the header lines inside a message, HEADERS.DAT, the cut at a word
 * edge and the conversion from UTF-8 to code page 437. Most tests run a table of inputs with the
 * expected results; the format tests also encode a value, compare the exact text and read it back.
 * Much of the input is malformed on purpose, because the decoders must skip it or keep it as text
 * and not fail. The loops print the index or the input, which tells which entry broke.
 */
#include "door/qwk/qwke.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "door/qwk/cp437.h"

namespace zeb {
namespace {

// Kept apart from the words around it because a hexadecimal escape takes in every hexadecimal
// digit that follows: "\xE3" directly before a "b" would become one longer escape. The tables
// further down split their literals for the same reason.
const std::string kEnd = "\xE3";

TEST(ToReaderExtTest, RoundTripsAliasAndAreas) {
  ToReaderExt ext;
  ext.alias = "Rawhide Kid";
  ext.areas = {{0, "aX"}, {3, "pR"}, {172, "X"}};
  const std::string text = EncodeToReaderExt(ext);
  EXPECT_EQ(text, "ALIAS Rawhide Kid\nAREA 0 aX\nAREA 3 pR\nAREA 172 X\n");
  const ToReaderExt back = DecodeToReaderExt(text);
  EXPECT_EQ(back.alias, "Rawhide Kid");
  ASSERT_EQ(back.areas.size(), 3u);
  EXPECT_EQ(back.areas[1].number, 3);
  EXPECT_EQ(back.areas[1].flags, "pR");
  // With an empty alias there is no ALIAS line at all, not one with an empty value.
  EXPECT_EQ(EncodeToReaderExt({"", {{5, "a"}}}), "AREA 5 a\n");
}

TEST(ToDoorExtTest, ReadsAreaAndResetAndKeepsEveryOtherLineAsUnknown) {
  // The input mixes both line ends, has blanks and a tab around words, and ends without a line
  // end. Of its eleven lines the empty one gives no command, so ten are expected.
  const std::string text =
      "AREA 23 D\r\n"
      "area 44 gf\r\n"
      "RESET 23 100\n"
      "  RESET\t7  \n"
      "\n"
      "ATTACH FILE.ZIP 3\n"
      "AREA x D\n"
      "AREA 5\n"
      "RESET 5 many\n"
      "AREA 999999 a\n"
      "RESET 1 2 3";
  const std::vector<ToDoorCommand> commands = DecodeToDoorExt(text);
  using Kind = ToDoorCommand::Kind;
  // An unknown command keeps the defaults even when its number could be read: "AREA 5" lacks flags
  // and reports conference 0.
  struct Want {
    Kind kind;
    int conference;
    std::string flags;
    std::optional<int64_t> count;
  };
  const std::vector<Want> want = {
      {Kind::kArea, 23, "D", {}},  {Kind::kArea, 44, "gf", {}}, {Kind::kReset, 23, "", 100},
      {Kind::kReset, 7, "", {}},   {Kind::kUnknown, 0, "", {}}, {Kind::kUnknown, 0, "", {}},
      {Kind::kUnknown, 0, "", {}}, {Kind::kUnknown, 0, "", {}}, {Kind::kUnknown, 0, "", {}},
      {Kind::kUnknown, 0, "", {}},
  };
  // The sizes are asserted because the loop indexes both vectors and must not run past the shorter
  // one.
  ASSERT_EQ(commands.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(commands[i].kind, want[i].kind) << i;
    EXPECT_EQ(commands[i].conference, want[i].conference) << i;
    EXPECT_EQ(commands[i].flags, want[i].flags) << i;
    EXPECT_EQ(commands[i].count, want[i].count) << i;
  }
  // Index 4 and not 5, since the empty line before it was dropped.
  EXPECT_EQ(commands[4].line, "ATTACH FILE.ZIP 3");

  // What the encoder writes reads back the same.
  const std::vector<ToDoorCommand> again = DecodeToDoorExt(EncodeToDoorExt(commands));
  ASSERT_EQ(again.size(), commands.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(again[i].kind, commands[i].kind) << i;
    EXPECT_EQ(again[i].count, commands[i].count) << i;
    EXPECT_EQ(again[i].flags, commands[i].flags) << i;
  }
}

TEST(QwkeHeaderLinesTest, ReadsTheLinesAtTheTopAndWhereTheTextStarts) {
  // {} expects a field that is not there, while "" expects one that is there with no value, as for
  // "Subject:" in the last case. In rest, the whole input means that text_start stayed 0.
  struct Case {
    std::string text;
    std::optional<std::string> to, from, subject;
    std::string rest;  // the text after the header lines
  };
  const std::string body = "The real message." + kEnd;
  const std::vector<Case> cases = {
      // The published example: To and Subject, a blank line, the text.
      {"To: PETER ROCCAZISKINZIDONINGLY" + kEnd +
           "Subject: This is a test of the system, as you can see!" + kEnd + kEnd + body,
       "PETER ROCCAZISKINZIDONINGLY",
       {},
       "This is a test of the system, as you can see!",
       body},
      // CR ends, no blank line, names in any case, blanks around values.
      {"from:   A VERY LONG NAME OF THE SENDER  \rSUBJECT:x\r\n" + body,
       {},
       "A VERY LONG NAME OF THE SENDER",
       "x",
       body},
      // No header lines: a later "To:" is text.
      {body + "To: SOMEBODY" + kEnd, {}, {}, {}, body + "To: SOMEBODY" + kEnd},
      // A line that is not a header line ends them, and stays.
      {"To: X" + kEnd + "Dear X," + kEnd, "X", {}, {}, "Dear X," + kEnd},
      // A header line without its line end is text.
      {"To: NOBODY AT ALL", {}, {}, {}, "To: NOBODY AT ALL"},
      // Names only whole and alone before the colon, which stands on the
      // name's own line.
      {"Subjects: x" + kEnd + body, {}, {}, {}, "Subjects: x" + kEnd + body},
      {"Subject : x" + kEnd + body, {}, {}, {}, "Subject : x" + kEnd + body},
      {"To" + kEnd + ": x" + kEnd, {}, {}, {}, "To" + kEnd + ": x" + kEnd},
      {"Subject:" + kEnd + "TO:Y" + kEnd + "Subjects: z" + kEnd, "Y", {}, "", "Subjects: z" + kEnd},
  };
  for (const Case& c : cases) {
    const QwkeHeaderLines lines = DecodeQwkeHeaderLines(c.text);
    EXPECT_EQ(lines.to, c.to) << c.text;
    EXPECT_EQ(lines.from, c.from) << c.text;
    EXPECT_EQ(lines.subject, c.subject) << c.text;
    // substr throws when text_start lies past the end of the text, so an overrun fails the test as
    // well.
    EXPECT_EQ(c.text.substr(lines.text_start), c.rest) << c.text;
  }

  QwkeHeaderLines from;
  from.from = "A SENDER WHOSE NAME IS 31 CHARS";
  const std::string encoded = EncodeQwkeHeaderLines(from) + body;
  // "From: " has 6 characters and the name 31; with the two line ends that makes 39, so the 40th
  // is the first letter of the body.
  EXPECT_EQ(encoded.substr(0, 40), "From: A SENDER WHOSE NAME IS 31 CHARS" + kEnd + kEnd + "T");
  const QwkeHeaderLines back = DecodeQwkeHeaderLines(encoded);
  EXPECT_EQ(back.from, from.from);
  EXPECT_EQ(encoded.substr(back.text_start), body);
  EXPECT_EQ(EncodeQwkeHeaderLines({}), "");
}

TEST(HeadersDatTest, SectionsByHexOffsetWithBothKindsOfPairs) {
  // The pair under "[not hex]" must vanish and not join section 80 above it. The line without a
  // separator is dropped but leaves its section open.
  const std::string text =
      "[80]\r\n"
      "Utf8: true\r\n"
      "To: A Very Long Recipient Display Name\r\n"
      "Subject: trailing blanks stay  \r\n"
      "\r\n"
      "[not hex]\r\n"
      "To: lost\r\n"
      "[C80]\n"
      "Sender = Somebody Else  \n"
      "WhenWritten: 20260701123000-0400 1a4\n"
      "a line without a pair\n"
      "[100]\n"
      "From: Used When There Is No Sender\n";
  const std::map<uint64_t, HeadersDatSection> sections = DecodeHeadersDat(text);
  ASSERT_EQ(sections.size(), 3u);
  const LongHeaders first = LongHeadersOf(sections.at(0x80));
  EXPECT_TRUE(first.utf8);
  EXPECT_EQ(first.to, "A Very Long Recipient Display Name");
  // The blanks stay because the pair uses a colon; the Sender pair below uses an equals sign and
  // loses them.
  EXPECT_EQ(first.subject, "trailing blanks stay  ");
  // Neither Sender nor From is in this section, so the field stays unset and does not become an
  // empty string.
  EXPECT_FALSE(first.from);
  const LongHeaders second = LongHeadersOf(sections.at(0xC80));
  EXPECT_EQ(second.from, "Somebody Else");
  EXPECT_FALSE(second.utf8);
  EXPECT_EQ(sections.at(0xC80).Field("whenwritten"), "20260701123000-0400 1a4");
  EXPECT_EQ(LongHeadersOf(sections.at(0x100)).from, "Used When There Is No Sender");

  HeadersDatSection section;
  section.fields = {{"Sender", "A SENDER WHOSE NAME IS 31 CHARS"}, {"Utf8", "false"}};
  const std::string encoded = EncodeHeadersDatSection(0x1A80, section);
  EXPECT_EQ(encoded, "[1a80]\nSender: A SENDER WHOSE NAME IS 31 CHARS\nUtf8: false\n\n");
  const std::map<uint64_t, HeadersDatSection> back = DecodeHeadersDat(encoded);
  ASSERT_EQ(back.count(0x1A80), 1u);
  // The fields are a vector of pairs, so this also checks that their order and the spelling of the
  // keys survive.
  EXPECT_EQ(back.at(0x1A80).fields, section.fields);
}

TEST(CutAtWordEdgeTest, CutsAtTheLastBlankThatFits) {
  // All cases use a width of 25. In the first, position 25 falls inside SYSTEM and the last blank
  // before it is at 21, so 21 characters stay. The second is exactly 25 long and is not touched.
  // In the last, the blank at 24 is the edge and the double blanks further left are kept.
  const struct {
    std::string text;
    std::string cut;
  } cases[] = {
      {"THIS IS A TEST OF THE SYSTEM, AS YOU CAN SEE!", "THIS IS A TEST OF THE"},
      {"EXACTLY TWENTY-FIVE CHARS", "EXACTLY TWENTY-FIVE CHARS"},
      {"TWENTY-FIVE CHARACTERS AND MORE", "TWENTY-FIVE CHARACTERS"},
      {"ONEWORDTHATISLONGERTHANTHEFIELD", "ONEWORDTHATISLONGERTHANTH"},
      {"WORDS  THEN A BLANK   AT 25 X", "WORDS  THEN A BLANK   AT"},
  };
  for (const auto& c : cases) EXPECT_EQ(CutAtWordEdge(c.text, 25), c.cut) << c.text;
}

TEST(Cp437Test, Utf8TextComesDownToCodePage437) {
  // replaced counts the characters that had no byte of their own, not the bytes written for them:
  // the euro sign becomes three letters but counts once. The byte-order mark is dropped without
  // being counted.
  const struct {
    std::string utf8;
    std::string cp437;
    size_t replaced;
  } cases[] = {
      {"caf\xC3\xA9", "caf\x82", 0},                    // é held: 0x82
      {"\xC3\x87\xC3\xBF\xC2\xA0", "\x80\x98\xFF", 0},  // Ç ÿ no-break space
      {"\xE2\x95\x94\xE2\x96\x88", "\xC9\xDB", 0},      // ╔ █
      {"5 \xE2\x82\xAC", "5 EUR", 1},                   // €
      {"\xE2\x80\x9CHi\xE2\x80\x9D", "\"Hi\"", 2},      // “ ”
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "L\xA2"
       "dz",
       2},                                                // Łódź
      {"\xCF\x80r\xC2\xB2", "pir\xFD", 1},                // π is the line end's byte
      {"\xE2\x84\xA2\xE4\xB8\xAD", "(TM)?", 2},           // ™ and a CJK character
      {"\xEF\xBB\xBFok", "ok", 0},                        // byte-order mark
      {"line\xE3next \xC3\xA9", "line\xE3next \x82", 0},  // 0xE3 stays the line end
      {"\x82 \xC3", "\x82 \xC3", 0},                      // not UTF-8: kept
  };
  for (const auto& c : cases) {
    // The expected results for true keep 0xE3 as a line end. Pi is therefore spelled out and
    // counted, although the code page has a byte for it.
    const Cp437Text out = Utf8ToCp437(c.utf8, true);
    EXPECT_EQ(out.text, c.cp437) << c.utf8;
    EXPECT_EQ(out.replaced, c.replaced) << c.utf8;
  }
  // The table holds each of the 128 upper bytes once.
  std::set<unsigned char> bytes;
  int held = 0;
  // A result of 0 means that the code page lacks the character. held counts characters and the set
  // counts different bytes, so two characters that shared a byte would leave the set smaller than
  // held.
  for (char32_t c = 0x80; c < 0x2600; ++c) {
    if (const unsigned char b = Cp437ByteOf(c); b != 0) {
      bytes.insert(b);
      ++held;
    }
  }
  EXPECT_EQ(held, 128);
  EXPECT_EQ(bytes.size(), 128u);
}

TEST(Cp437Test, TellsUtf8WithNonAsciiFromOtherText) {
  // A text counts as UTF-8 only when it is valid and has at least one character beyond ASCII. 0xE3
  // is also the first byte of some three-byte sequences, so qwk_lines decides how it is read, and
  // the same bytes can give true with the flag and false without it. A line end alone is no sign
  // of UTF-8.
  const struct {
    std::string text;
    bool qwk_lines;
    bool utf8;
  } cases[] = {
      {"caf\xC3\xA9", false, true},
      {"plain ASCII", false, false},
      {"caf\x82", false, false},           // code page 437 already
      {"\xC0\xAF", false, false},          // overlong
      {"\xED\xA0\x80", false, false},      // surrogate
      {"\xF4\x90\x80\x80", false, false},  // beyond U+10FFFF
      {"\xC3", false, false},              // cut short
      {"a\xE3"
       "b \xC3\xA9\xE3",
       true, true},  // line ends between UTF-8
      {"a\xE3"
       "b \xC3\xA9\xE3",
       false, false},  // 0xE3 b is no sequence
      {"only\xE3lines\xE3", true, false},
      // Past runs of eight ASCII bytes, at and off their edges.
      {"0123456789abcde\xC3\xA9", false, true},
      {"01234567\xC3\xA9 and more text", false, true},
      {"0123456789abcdefghij\x82 then text", false, false},
      {"a whole line of text\xE3then another\xE3", true, false},
      // Line ends in every place of the first eight bytes, then what
      // decides, at and off the next edges.
      {"\xE3\xE3\xE3\xE3\xE3\xE3\xE3\xE3\xC3\xA9", true, true},
      {"\xE3\xE3\xE3\xE3\xE3\xE3\xE3\xE3\xC3\xA9", false, false},
      {"ab\xE3"
       "cdefg\xE3"
       "hijklm\xC3\xA9",
       true, true},
      {"ab\xE3"
       "cdefg\xE3"
       "hijklmn\xC3\xA9",
       true, true},
      {"ab\xE3"
       "cdefg\xE3"
       "hijklmn\xC3",
       true, false},
      {"ab\xE3"
       "cdefg\xE3"
       "hijklmno\x82",
       true, false},
      {"ab\xE3"
       "cdefg\xE3"
       "hijklmnop\xE3\xE3\xC3\xA9\xE3"
       "tail",
       true, true},
      {"0123456\xC3\xA9", false, true},
      {"01234567\xE3", true, false},
      {"0123456789\xE3", false, false},
  };
  // The lengths in the table put the deciding bytes around multiples of eight. After
  // "0123456789abcde" the sequence takes positions 15 and 16 and so lies across an edge, after
  // "01234567" it starts right on one, and after "0123456" it begins in the last place before one.
  // Keep these lengths when changing a case.
  for (const auto& c : cases) EXPECT_EQ(IsUtf8WithNonAscii(c.text, c.qwk_lines), c.utf8) << c.text;
}

}  // namespace
}  // namespace zeb

/*
 * Runs the export against message files built in the fixture's directory and checks the bytes it
 * leaves behind. A test builds host messages, registers them as a conference, calls the export and
 * then reads back MESSAGES.DAT, the index files and the to-you list through decoders written here
 * from the format itself. These decoders do not call the export's own encoding functions, so an
 * error in the encoding cannot cancel itself out in the check. The helpers that need no conference
 * (number conversion, text conversion, name matching, buffered output) are called directly. Within
 * one test the output files accumulate from export to export, so block numbers depend on the order
 * of the calls.
 */
#include "door/packet/export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "door/run/door.h"
#include "shared/text.h"
#include "tests/support/door_fixture.h"
#include "tests/support/rbbs_files.h"

namespace zeb {
namespace {

using testing::DoorFixture;
using testing::FieldNumber;
using testing::FieldText;
using testing::FixtureMessage;
using testing::MessageFileBuilder;
using testing::RbbsRecord;
using testing::RecordOf;

// ------------------------------------------------ decoding what the export wrote

// The MBF single of a whole number, worked out from the format alone: the
// exponent byte is the bit length + 128, the mantissa the bits below the
// leading one, left-aligned in 23 bits.
MbfSingle ReferenceMbf(uint32_t n) {
  // Zero has no leading one bit, so the search below would shift down past bit 0 without finding
  // it; the format writes zero as four zero bytes.
  if (n == 0) return {0, 0, 0, 0};
  // Finds the highest set bit, which is the bit length less one. For n = 3 it stops at 1.
  int top = 31;
  while ((n >> top) == 0) --top;
  // Moves the leading one to bit 23, where the mask removes it, since the format leaves it
  // implied. For n = 3: 3 << 22 is 0xC00000, which masks to 0x400000.
  const uint32_t mantissa =
      (top <= 23 ? n << (23 - top) : n >> (top - 23)) & 0x7FFFFF;  // exact below 2^24
  // The exponent is bit length + 128, hence top + 129. With n = 3 the bytes are 00 00 40 82. The
  // sign bit, the top bit of byte 2, stays clear because the mantissa has only 23 bits.
  return {static_cast<uint8_t>(mantissa & 0xFF), static_cast<uint8_t>((mantissa >> 8) & 0xFF),
          static_cast<uint8_t>(mantissa >> 16), static_cast<uint8_t>(top + 129)};
}

// The value of an MBF single: 0.1mmm... (binary) times 2 to the exponent - 128.
double MbfValue(const uint8_t* b) {
  // An exponent of 0 means the value 0 whatever the mantissa holds; without this test the implied
  // leading one would turn it into a tiny number.
  if (b[3] == 0) return 0;
  // Puts the implied leading one back at bit 23, in the place that the sign bit takes up in byte
  // 2.
  const uint32_t mantissa = ((b[2] & 0x7Fu) << 16) | (b[1] << 8) | b[0] | 0x800000u;
  // The mantissa is held as a 24-bit integer rather than a fraction, so the scale is 128 + 24 =
  // 152. For block 2 the exponent is 0x82 = 130 and the mantissa 2^23, giving 2^23 * 2^-22 = 2.
  const double value = std::ldexp(mantissa, b[3] - 152);
  // The sign is taken from the bit that was masked out of the mantissa above.
  return (b[2] & 0x80) != 0 ? -value : value;
}

// One decoded index record. The conference is a single byte, so conferences that differ by 256
// look the same here; the full 16-bit number stands only in the message header block.
struct IndexEntry {
  uint32_t block;
  uint8_t conference;
  bool operator==(const IndexEntry&) const = default;
};

// Splits an index file into its 5-byte records, in file order. A size that is no multiple of 5 is
// reported as a failure, and the incomplete last record is left out rather than read past the end.
std::vector<IndexEntry> DecodeNdx(const std::string& bytes) {
  EXPECT_EQ(bytes.size() % 5, 0u);
  std::vector<IndexEntry> entries;
  for (size_t at = 0; at + 5 <= bytes.size(); at += 5) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    // The cast cuts off any fraction. Block numbers below 2^24 have none, as the format holds them
    // exactly.
    entries.push_back({static_cast<uint32_t>(MbfValue(b)), b[4]});
  }
  return entries;
}

// One record of the to-you list: the conference, and the byte offset of the chosen header in that
// conference's message file. The offset counts from 0, whereas record numbers count from 1.
struct ToYou {
  uint16_t conference;
  uint32_t position;
  bool operator==(const ToYou&) const = default;
};

// Reads the list's 6-byte records, each a 16-bit conference and a 32-bit position, low byte first.
// As with the index, a size that does not divide evenly fails the test and the remainder is
// skipped.
std::vector<ToYou> DecodeToYou(const std::string& bytes) {
  EXPECT_EQ(bytes.size() % 6, 0u);
  std::vector<ToYou> entries;
  for (size_t at = 0; at + 6 <= bytes.size(); at += 6) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    entries.push_back({static_cast<uint16_t>(b[0] | (b[1] << 8)),
                       static_cast<uint32_t>(b[2] | (b[3] << 8) | (b[4] << 16) | (b[5] << 24))});
  }
  return entries;
}

// One message of MESSAGES.DAT: its header block, where it stands, its text.
struct QwkMessage {
  // Number of the header block, counted from 1, which is the value the index records must carry
  // for this message.
  uint32_t block = 0;
  RbbsRecord header{};
  std::string text;

  // Returns the field at its full width, blanks included, so that a comparison also checks the
  // padding.
  std::string Field(size_t offset, size_t width) const { return FieldText(header, offset, width); }
  char status() const { return static_cast<char>(header[0]); }
  std::string number() const { return Field(1, 7); }
  std::string to() const { return Field(21, 25); }
  std::string from() const { return Field(46, 25); }
  std::string subject() const { return Field(71, 25); }
  long blocks() const { return FieldNumber(header, 116, 6); }
  // Takes both bytes, low byte first, unlike the index record, which keeps only the low one.
  uint16_t conference() const { return static_cast<uint16_t>(header[123] | (header[124] << 8)); }
};

// Walks MESSAGES.DAT from block 2 by the block counts.
std::vector<QwkMessage> DecodeMessagesDat(const std::string& bytes) {
  // The file must consist of whole blocks, since every position in it is worked out from a block
  // number.
  EXPECT_EQ(bytes.size() % 128, 0u);
  std::vector<QwkMessage> messages;
  // Block 1 names the producer and belongs to no message, so the walk starts behind it.
  uint32_t block = 2;
  // Block b begins at byte (b - 1) * 128, so the walk ends when the next block would begin at or
  // past the end of the file.
  while (static_cast<size_t>(block - 1) * 128 < bytes.size()) {
    QwkMessage m;
    m.block = block;
    m.header = RecordOf(bytes, block);
    const long count = m.blocks();
    EXPECT_GE(count, 2) << "block " << block;
    // A count of 0 would keep the walk on the same block for good, and a count below 1 would make
    // the text length below wrap around. A count of 1 has already failed the check above but can
    // still be stepped over.
    if (count < 1) break;
    // The text starts one block after the header, at block * 128. For the message at block 2 with
    // a count of 3 that is bytes 256 to 511.
    m.text = bytes.substr(static_cast<size_t>(block) * 128, static_cast<size_t>(count - 1) * 128);
    messages.push_back(m);
    block += static_cast<uint32_t>(count);
  }
  return messages;
}

// Fills with blanks up to `width`, and also cuts a text that is longer, so a caller who expects
// the whole text must pass a width that holds it.
std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// Writes `text` into record `record_number` (from 1) of a file's bytes.
void Patch(std::string& bytes, uint32_t record_number, size_t offset, std::string_view text) {
  // Overwrites exactly as many bytes as `text` has, leaving the size of the file and the places of
  // the other records unchanged. To clear a whole field the caller has to pad the text to the
  // field's width first.
  bytes.replace((record_number - 1) * 128 + offset, text.size(), text);
}

// Builds a message with one header for each name in `to`, so a longer list makes a header group.
// What is not set here keeps the fixture's defaults, among them the one-line text "Hello there."
// that several tests compare with.
FixtureMessage Msg(int number, std::vector<std::string> to = {"ALL"},
                   std::string from = "JOHN SMITH") {
  FixtureMessage m;
  m.number = number;
  m.to = std::move(to);
  m.from = std::move(from);
  return m;
}

// ------------------------------------------------------------------ the fixture

class ExportTest : public ::testing::Test {
 protected:
  // Sets up the caller that the expectations rest on: BOB SMITH at level 10, with JIM BOSS as the
  // sysop's name. The work directory must exist before an export creates files in it.
  ExportTest() {
    f_.dir().MakeDirectory("WORK/1");
    Door& d = door();
    d.config.work_dir = "C:\\WORK\\1";
    d.config.to_user_file = "TO_USER.$$1";
    d.caller.name = "BOB SMITH";
    d.caller.sysop_name = "JIM BOSS";
    d.caller.security_level = 10;
  }

  Door& door() { return f_.door(); }

  // A conference the caller belongs to, with its message file.
  ConferenceEntry& Conference(int number, const std::string& name, const std::string& bytes,
                              uint8_t selection = kSelectAll, int16_t last_read = 0) {
    // Makes a conference that passes the export's own tests: a caller record other than 0 makes
    // the caller a member, and a selection other than 0 chooses it. Calling it again with the same
    // number replaces the file, selection and last-read number, which the table-driven tests use
    // between cases.
    ConferenceEntry& entry = door().conferences.Define(number);
    entry.name = name;
    entry.message_file = Format("C:\\BBS\\CONF%iM.DEF", number);
    entry.caller_record = 1;
    entry.last_read = last_read;
    door().prefs.selections[number] = selection;
    f_.dir().WriteFile(Format("BBS/CONF%iM.DEF", number), bytes);
    return entry;
  }

  // Runs one conference as the packet build would. The list is opened for appending on every call,
  // so records of earlier conferences stay in it. The default limit is the largest uint16_t, in
  // effect no limit for these files.
  uint16_t Export(int number, uint16_t limit = 65535) {
    platform::File list = door().files.Open("TO_USER.$$1", platform::OpenMode::kAppendBinary);
    return ExportConference(door(), static_cast<uint16_t>(number), limit, list);
  }

  std::string Work(const std::string& name) { return f_.dir().ReadFile("WORK/1/" + name); }
  bool InWork(const std::string& name) { return f_.dir().Exists("WORK/1/" + name); }

  DoorFixture f_;
};

// ------------------------------------------------------------------- the tests

TEST(MbfSingleTest, MatchesAnIndependentConversion) {
  // Byte patterns written out by hand, so that ToMbfSingle and the reference conversion cannot be
  // wrong in the same way without being noticed.
  EXPECT_EQ(ToMbfSingle(2), (MbfSingle{0x00, 0x00, 0x00, 0x82}));
  EXPECT_EQ(ToMbfSingle(3), (MbfSingle{0x00, 0x00, 0x40, 0x82}));
  EXPECT_EQ(ToMbfSingle(4), (MbfSingle{0x00, 0x00, 0x00, 0x83}));
  EXPECT_EQ(ToMbfSingle(0), (MbfSingle{0, 0, 0, 0}));
  // The values lie at and beside powers of two, where the exponent changes, and end at 16777215 =
  // 2^24 - 1, which uses all 24 mantissa bits. Above that, odd numbers can no longer be held
  // exactly.
  for (uint32_t n : {1u, 5u, 127u, 128u, 129u, 1000u, 4097u, 65535u, 65536u, 123457u, 1048577u,
                     8388607u, 8388609u, 16777215u}) {
    const MbfSingle mbf = ToMbfSingle(n);
    EXPECT_EQ(mbf, ReferenceMbf(n)) << n;
    EXPECT_EQ(MbfValue(mbf.data()), n) << n;
  }
  // 1000 has 10 bits, so its exponent is 138 = 0x8A; 1000 << 14 is 0xFA0000, which without the
  // leading one is 0x7A0000. Conference 259 keeps only its low 8 bits, 259 - 256 = 3.
  EXPECT_EQ(MakeNdxRecord(1000, 259), (NdxRecord{0x00, 0x00, 0x7A, 0x8A, 0x03}));
}

TEST(ExportHelpersTest, UpcaseFieldWorkPathAndTextConversion) {
  uint8_t field[] = "abc xyz\x84\xE1{}";
  // A width of 6 ends between the y and the z, so the z must stay small: the width rules, not the
  // end of the string.
  UpcaseField(6, field);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field)), "ABC XYz\x84\xE1{}");
  // The width leaves out the closing NUL. Bytes above 0x7F and the braces, which follow z in
  // ASCII, must come through unchanged.
  UpcaseField(sizeof field - 1, field);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field)), "ABC XYZ\x84\xE1{}");

  DoorFixture f;
  f.door().config.work_dir = "C:\\QWK\\1";
  EXPECT_EQ(WorkPath(f.door(), "personal.ndx"), "C:\\QWK\\1\\PERSONAL.NDX");

  struct Case {
    std::string in;
    std::string qwk;  // what the QWK format keeps; the Text format has LF for 0xE3
  };
  // The cases cover whole and bare SEEN-BY lines, a prefix one letter short, small letters (the
  // test is case-sensitive), empty lines, and 0x01 alone, at the start and inside a line. Some
  // literals are split after \xE3 because a following letter such as f would be read as part of
  // the hexadecimal escape.
  const std::vector<Case> cases = {
      {"one\xE3\x01MSGID: 1:2/3\xE3SEEN-BY: 1/2 3/4\xE3"
       "four SEEN-BY stays\xE3",
       "one\xE3"
       "four SEEN-BY stays\xE3"},
      {"SEEN-BY\xE3SEEN-B\xE3seen-by\xE3", "SEEN-B\xE3seen-by\xE3"},
      {"\xE3\xE3\x01\xE3x\x01\xE3", "\xE3\xE3x\x01\xE3"},
      // A last line without its terminator is kept, whatever it begins with.
      {"a\xE3\x01tail", "a\xE3\x01tail"},
      {"SEEN-BY: 1/1", "SEEN-BY: 1/1"},
      {"plain\xE3text\xE3 ", "plain\xE3text\xE3 "},
  };
  for (const Case& c : cases) {
    for (const bool text_format : {false, true}) {
      // The conversion works in place, so each format needs its own copy of the input.
      std::string buffer = c.in;
      const size_t kept =
          ConvertMessageText(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size(), text_format);
      std::string want = c.qwk;
      // Dropping lines does not depend on the format, so the expected text differs only in its
      // line ends.
      if (text_format) std::replace(want.begin(), want.end(), '\xE3', '\n');
      EXPECT_EQ(buffer.substr(0, kept), want) << c.in << (text_format ? " (text)" : " (QWK)");
    }
  }
}

// The output buffer writes in pieces that end at whole multiples of its
// capacity in the file: pieces of every size, across those ends, from a file
// that holds some bytes already, reach it whole and in order.
TEST(BufferedOutputTest, EveryByteReachesTheFileInOrderAcrossThePieces) {
  DoorFixture f;
  const std::string before(1000, 'b');
  f.dir().WriteFile("OUT.DAT", before);
  std::string want = before;
  BufferedOutput out;
  // The file already holds 1000 bytes and is written at its end, so the length has to be passed
  // for the pieces to end at multiples of the capacity in the file and not in the buffer.
  out.Open(f.door().files.Open("OUT.DAT", platform::OpenMode::kAppendBinary),
           static_cast<int64_t>(before.size()));
  // 1000 bytes plus 1, 127 and 64408 end exactly at 65536, the first piece boundary, and the next
  // write begins just after it. Later sizes cross one boundary each, and the last crosses two. The
  // sum, 388544, is no multiple of the capacity, so the writes stop inside a piece.
  const size_t sizes[] = {0,     1,     127,   BufferedOutput::kCapacity - 1128,
                          1,     70000, 5,     BufferedOutput::kCapacity,
                          16384, 3,     40000, BufferedOutput::kCapacity * 2 + 7};
  for (const size_t size : sizes) {
    // Bytes that differ from their neighbours, so a piece out of place shows.
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(want.size() % 251 + i % 7);
    out.Write(f.door(), bytes.data(), bytes.size());
    want += bytes;
  }
  out.Flush(f.door());
  // Checked before Close, to show that Flush alone brings all the bytes held so far into the file.
  EXPECT_EQ(f.dir().ReadFile("OUT.DAT").size(), want.size());
  const std::string tail(9, 'z');
  // A write after a flush in the middle of a piece must carry on where the file ends, and Close
  // has to write these last 9 bytes itself.
  out.Write(f.door(), tail.data(), tail.size());
  out.Close(f.door());
  want += tail;
  EXPECT_EQ(f.dir().ReadFile("OUT.DAT"), want);
}

TEST(MatchesCallerTest, WholeNameOnlyWithTheSysopAndLongNameRules) {
  DoorFixture f;
  Door& door = f.door();
  door.caller.sysop_name = "JIM BOSS";
  struct Case {
    std::string caller;
    std::string field;
    size_t width;
    bool matches;
  };
  const std::string long_name = "MARGARET ELIZABETH THORNBURY";  // 28 characters
  // Width 9 leaves no blank behind BOB SMITH, so the match must also work when the name fills the
  // field exactly. A caller named SYSOP SMITH counts as plain SYSOP, which is why a field with his
  // own full name does not match.
  const std::vector<Case> cases = {
      {"BOB SMITH", "BOB SMITH", 22, true},
      {"BOB SMITH", "BOB SMITHERS", 22, false},
      {"BOB SMITH", "BOB SMIT", 22, false},
      {"BOB SMITH", " BOB SMITH", 22, false},
      {"BOB SMITH", "BOB SMITH", 9, true},
      {"BOB SMITH", "BOB SMITH", 31, true},
      {"BOB SMITH", "JIM BOSS", 22, false},
      // A name longer than the field: its first characters fill the field.
      {long_name, long_name.substr(0, 22), 22, true},
      {long_name, long_name, 31, true},
      {long_name, long_name.substr(0, 21), 22, false},
      // SYSOP, and names beginning with it, count as SYSOP and the sysop.
      {"SYSOP", "SYSOP", 22, true},
      {"SYSOP", "JIM BOSS", 22, true},
      {"SYSOP", "SYSOPX", 22, false},
      {"SYSOP", "JIM BOSSY", 22, false},
      {"SYSOP SMITH", "SYSOP", 22, true},
      {"SYSOP SMITH", "SYSOP SMITH", 22, false},
      {"SYSOP SMITH", "JIM BOSS", 31, true},
  };
  for (const Case& c : cases) {
    door.caller.name = c.caller;
    const std::string field = Padded(c.field, c.width);
    EXPECT_EQ(MatchesCaller(door, reinterpret_cast<const uint8_t*>(field.data()), c.width),
              c.matches)
        << c.caller << " / " << c.field << " in " << c.width;
  }
  // Without a sysop name the SYSOP caller's second name matches nothing.
  door.caller.name = "SYSOP";
  door.caller.sysop_name.clear();
  // A blank field is the one an empty name would match if it were compared like any other: no
  // characters to differ and only blanks after them.
  const std::string blanks(22, ' ');
  EXPECT_FALSE(MatchesCaller(door, reinterpret_cast<const uint8_t*>(blanks.data()), 22));
}

// Each message covers one rule of the header block: public received (1), private (2), private
// received (3), groups (4 to 6), killed (7), no text (8) and a message behind a record that
// belongs to none (9). Eight of the nine come out.
TEST_F(ExportTest, WritesHeadersIndexesAndToYouRecordsFieldByField) {
  door().config.log_file = "C:\\ZEB.LOG";
  MessageFileBuilder base;
  FixtureMessage m1 = Msg(1, {"all"}, "John Q Public");
  m1.subject = "lower case subject";
  m1.lines = {"Hello there.", "Second line."};
  m1.received = std::array<uint8_t, 6>{12, 20, 26, 15, 30, 0};
  base.Add(m1);
  FixtureMessage m2 = Msg(2, {"BOB SMITH"});
  m2.is_private = true;
  // Three lines of 60 characters with their terminators make 183 bytes, so two text blocks and a
  // count of 3. The next message therefore starts at block 4 + 3 = 7.
  m2.lines = {std::string(60, 'a'), std::string(60, 'b'), std::string(60, 'c')};
  m2.time = "09:05:59";
  m2.date = "01-02-03";
  const uint32_t m2_at = base.Add(m2);
  // Mixed case on purpose: the name still has to match the caller and appear in capitals in the
  // packet.
  FixtureMessage m3 = Msg(3, {"Bob Smith"});
  m3.is_private = true;
  m3.received = std::array<uint8_t, 6>{1, 2, 27, 3, 4, 5};
  const uint32_t m3_at = base.Add(m3);
  // Three headers, the second and third to the caller: the third is chosen.
  const uint32_t m4_at = base.Add(Msg(4, {"TOM JONES", "BOB SMITH", "BOB SMITH"}));
  // The chosen header of a group without the caller is the first; an
  // eight-character name gets "et al.", a sixteen-character one none.
  base.Add(Msg(5, {"BILL BOB", "X Y", "Z"}));
  base.Add(Msg(6, {"ABCDEFGHIJKLMNOP", "Q"}));
  FixtureMessage killed = Msg(7, {"BOB SMITH"});
  killed.active = kMessageKilled;
  base.Add(killed);
  FixtureMessage header_only = Msg(8);
  header_only.lines = {};
  base.Add(header_only);
  // A record that is no header stands between two messages. The walk must step over it and still
  // find message 9.
  RbbsRecord stray;
  stray.fill('z');
  base.AddRecord(stray);
  base.Add(Msg(9));
  std::string bytes = base.Bytes();
  // The headers of a group normally share one sender. Giving the second and third their own names
  // shows through the From field which of them was chosen: CAROL, the last one to the caller.
  Patch(bytes, m4_at + 1, header_offset::kFromName, Padded("ALICE", 31));
  Patch(bytes, m4_at + 2, header_offset::kFromName, Padded("CAROL", 31));
  ConferenceEntry& ham = Conference(3, "HAM", bytes);

  EXPECT_EQ(Export(3), 8);
  // The number of the last message exported, not the count of messages.
  EXPECT_EQ(ham.packed_up_to, 9);

  struct Want {
    char status;
    std::string number;
    std::string to;
    std::string from;
    std::string subject;
    long blocks;
    uint32_t block;
  };
  const std::vector<Want> want = {
      {'-', "1", "ALL", "JOHN Q PUBLIC", "LOWER CASE SUBJECT", 2, 2},
      {'*', "2", "BOB SMITH", "JOHN SMITH", "HELLO", 3, 4},
      {'+', "3", "BOB SMITH", "JOHN SMITH", "HELLO", 2, 7},
      {' ', "4", "BOB SMITH et al.", "CAROL", "HELLO", 2, 9},
      {' ', "5", "BILL BOB et al.", "JOHN SMITH", "HELLO", 2, 11},
      {' ', "6", "ABCDEFGHIJKLMNOP", "JOHN SMITH", "HELLO", 2, 13},
      {' ', "8", "ALL", "JOHN SMITH", "HELLO", 2, 15},
      {' ', "9", "ALL", "JOHN SMITH", "HELLO", 2, 17},
  };
  const std::string dat = Work("MESSAGES.DAT");
  EXPECT_EQ(dat.substr(0, 128), Padded("Produced by ZEB v1.11", 128));
  const std::vector<QwkMessage> got = DecodeMessagesDat(dat);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const QwkMessage& m = got[i];
    const Want& w = want[i];
    SCOPED_TRACE("message " + w.number);
    EXPECT_EQ(m.block, w.block);
    EXPECT_EQ(m.status(), w.status);
    EXPECT_EQ(m.number(), Padded(w.number, 7));
    // Only the second message (index 1) has a date and time of its own. Its 09:05:59 loses the
    // seconds, as the packet's time field is five characters wide.
    EXPECT_EQ(m.Field(8, 8), i == 1 ? "01-02-03" : "12-20-26");
    EXPECT_EQ(m.Field(16, 5), i == 1 ? "09:05" : "15:30");
    EXPECT_EQ(m.to(), Padded(w.to, 25));
    EXPECT_EQ(m.from(), Padded(w.from, 25));
    EXPECT_EQ(m.subject(), Padded(w.subject, 25));
    EXPECT_EQ(m.Field(96, 20), std::string(20, ' '));  // password, reference
    EXPECT_EQ(m.Field(116, 6), Padded(std::to_string(w.blocks), 6));
    EXPECT_EQ(m.header[122], 0xE1);
    EXPECT_EQ(m.conference(), 3);
    EXPECT_EQ(m.Field(125, 3), "   ");
  }
  EXPECT_EQ(got[0].text, Padded("Hello there.\xE3Second line.\xE3", 128));
  EXPECT_EQ(got[1].text, Padded(std::string(60, 'a') + "\xE3" + std::string(60, 'b') + "\xE3" +
                                    std::string(60, 'c') + "\xE3",
                                256));
  EXPECT_EQ(got[6].text, std::string(128, ' ')) << "a message without text gets a blank block";

  const std::string ndx = Work("003.NDX");
  // The length is given because the record begins with NULs, at which a plain literal would end.
  // These are block 2 and conference 3.
  EXPECT_EQ(ndx.substr(0, 5), std::string("\x00\x00\x00\x82\x03", 5));
  std::vector<IndexEntry> index;
  for (const Want& w : want) index.push_back({w.block, 3});
  EXPECT_EQ(DecodeNdx(ndx), index);
  // Messages 2, 3 and 4 are to the caller. The records repeat the block numbers of the
  // conference's own index, 4, 7 and 9.
  EXPECT_EQ(DecodeNdx(Work("PERSONAL.NDX")), (std::vector<IndexEntry>{{4, 3}, {7, 3}, {9, 3}}));
  // The position is that of the chosen header, not of the group: for message 4 it is the third
  // header, record m4_at + 2, less 1 because offsets count from 0.
  EXPECT_EQ(DecodeToYou(f_.dir().ReadFile("TO_USER.$$1")),
            (std::vector<ToYou>{
                {3, (m2_at - 1) * 128}, {3, (m3_at - 1) * 128}, {3, (m4_at + 2 - 1) * 128}}));

  // Ten steps of the walk (nine headers, the stray record): the spinner
  // moves on every third.
  EXPECT_EQ(f_.screen().Text(),
            " Conference   3, HAM     :  \b/\b-\b\\\b  8 Messages Exported (3 to You).\r\n");
  EXPECT_NE(f_.dir().ReadFile("ZEB.LOG").find("    HAM: 8 Exported.\r\n"), std::string::npos);
}

// A host field ends at its first NUL, as strncpy copies it: NULs fill the
// rest of the copied width, blanks the rest of the packet's field.
TEST_F(ExportTest, AHostFieldEndsAtItsFirstNul) {
  MessageFileBuilder base;
  const uint32_t at = base.Add(Msg(1, {"ALL"}, "MARY JONES"));
  std::string bytes = base.Bytes();
  // The length keeps the embedded NUL in the string. The letters behind it must not reach the
  // packet.
  Patch(bytes, at, header_offset::kToName, std::string("AB\0CD", 5));
  Patch(bytes, at, header_offset::kSubject, std::string("HI\0THERE", 8));
  Patch(bytes, at, header_offset::kTime, std::string("1\0:30:00", 8));
  Conference(2, "TWO", bytes);

  EXPECT_EQ(Export(2), 1);
  const std::vector<QwkMessage> got = DecodeMessagesDat(Work("MESSAGES.DAT"));
  ASSERT_EQ(got.size(), 1u);
  // Two letters and 20 NULs fill the 22 characters the host field has, and 3 blanks fill the
  // packet's 25. The subject below is 25 wide on both sides, so no blanks follow its NULs.
  EXPECT_EQ(got[0].to(), "AB" + std::string(20, '\0') + "   ");
  EXPECT_EQ(got[0].subject(), "HI" + std::string(23, '\0'));
  EXPECT_EQ(got[0].Field(16, 5), "1" + std::string(4, '\0'));
  EXPECT_EQ(got[0].from(), Padded("MARY JONES", 25));
  EXPECT_EQ(got[0].Field(116, 6), "2     ");
}

// A packet of several conferences with a mix of selections, built the way
// the packet build does it: MESSAGES.DAT first, then conference after
// conference. What comes out decodes to exactly the selected messages.
TEST_F(ExportTest, APacketOfSeveralConferencesHoldsExactlyTheSelectedMessages) {
  // Created once before the first conference; the exports then find a file that is not empty and
  // append to it, so block numbers run on across conferences.
  CreateMessagesDat(door());
  EXPECT_EQ(Work("MESSAGES.DAT"), Padded("Produced by ZEB v1.11", 128));

  const auto file = [](std::vector<FixtureMessage> messages) {
    MessageFileBuilder builder;
    for (const FixtureMessage& m : messages) builder.Add(m);
    return builder.Bytes();
  };
  FixtureMessage long_one = Msg(41, {"ALL"}, "BOB SMITH");
  // 127 characters and a terminator fill a record, so the text is 384 bytes with nothing to pad.
  // The message takes 1 + 3 = 4 blocks, which puts message 42 at block 12 + 4 = 16.
  long_one.lines.assign(3, std::string(127, 'x'));  // exactly three records
  Conference(0, "MAIN", file({Msg(1, {"BOB SMITH"}), Msg(2)}));
  Conference(3, "NEW", file({Msg(1), Msg(2), Msg(3, {"BOB SMITH"})}), kSelectSince, 1);
  Conference(7, "SALES", file({Msg(1), Msg(2)}), kSelectTo);
  Conference(9, "FROM", file({Msg(5), Msg(6, {"ALL"}, "BOB SMITH")}), kSelectFrom);
  Conference(12, "LAST", file({Msg(40), long_one, Msg(42, {"BOB SMITH"})}),
             kSelectFrom | kSelectTo);
  Conference(15, "OFF", file({Msg(1)}), 0);

  std::vector<uint16_t> counts;
  // Goes through every number up to the highest, including those never defined, which must count 0
  // and leave nothing behind.
  for (int c = 0; c <= door().conferences.highest(); ++c) counts.push_back(Export(c));
  EXPECT_EQ(counts, (std::vector<uint16_t>{2, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 0}));

  struct Entry {
    uint16_t conference;
    std::string number;
    uint32_t block;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> packed;
  for (const QwkMessage& m : DecodeMessagesDat(Work("MESSAGES.DAT"))) {
    std::string number = m.number();
    // The number field is 7 wide and padded with blanks, which are removed to compare the number
    // alone.
    TrimBlanks(number);
    packed.push_back({m.conference(), number, m.block});
  }
  EXPECT_EQ(packed, (std::vector<Entry>{{0, "1", 2},
                                        {0, "2", 4},
                                        {3, "2", 6},
                                        {3, "3", 8},
                                        {9, "6", 10},
                                        {12, "41", 12},
                                        {12, "42", 16}}));
  EXPECT_EQ(DecodeNdx(Work("000.NDX")), (std::vector<IndexEntry>{{2, 0}, {4, 0}}));
  EXPECT_EQ(DecodeNdx(Work("003.NDX")), (std::vector<IndexEntry>{{6, 3}, {8, 3}}));
  EXPECT_EQ(DecodeNdx(Work("009.NDX")), (std::vector<IndexEntry>{{10, 9}}));
  EXPECT_EQ(DecodeNdx(Work("012.NDX")), (std::vector<IndexEntry>{{12, 12}, {16, 12}}));
  EXPECT_FALSE(InWork("007.NDX")) << "no index for a conference without export";
  EXPECT_FALSE(InWork("015.NDX"));
  EXPECT_EQ(DecodeNdx(Work("PERSONAL.NDX")), (std::vector<IndexEntry>{{2, 0}, {8, 3}, {16, 12}}));
  EXPECT_EQ(DecodeToYou(f_.dir().ReadFile("TO_USER.$$1")).size(), 3u);
  EXPECT_EQ(door().conferences.Find(3)->packed_up_to, 3);
  // Conference 7 was walked but had no message to the caller, so its mark stays at the last read
  // number, 0.
  EXPECT_EQ(door().conferences.Find(7)->packed_up_to, 0);

  // The progress lines: one per conference taken, "s" unless the count is 1.
  const std::string screen = f_.screen().Text();
  // Conference 7 was taken and so reports its 0 messages, unlike OFF below, which was not chosen
  // and must not appear at all.
  for (const char* line : {"  2 Messages Exported (1 to You).\r\n", "  0 Messages Exported.\r\n",
                           "  1 Message Exported.\r\n", "  2 Messages Exported (1 to You).\r\n"}) {
    EXPECT_NE(screen.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(screen.find("OFF"), std::string::npos);
}

TEST_F(ExportTest, SelectionModesLastReadAndTheConferenceLimit) {
  MessageFileBuilder base;
  // In order: from the caller, to the caller, neither, to the caller, and both. With 6 as the last
  // read message, each selection picks a different set.
  base.Add(Msg(5, {"ALL"}, "BOB SMITH"));
  base.Add(Msg(6, {"BOB SMITH"}));
  base.Add(Msg(7, {"MARY"}, "JOHN SMITH"));
  base.Add(Msg(8, {"BOB SMITH"}));
  base.Add(Msg(9, {"BOB SMITH"}, "BOB SMITH"));
  const std::string bytes = base.Bytes();
  struct Case {
    uint8_t selection;
    uint16_t limit;
    std::vector<std::string> numbers;
  };
  // From and To narrow the choice even when All is set, and Since combines with them: Since with
  // From leaves only 9, because 5 is from the caller but already read. The limit counts exported
  // messages, so Since with limit 1 gives 7.
  const std::vector<Case> cases = {
      {kSelectAll, 65535, {"5", "6", "7", "8", "9"}},
      {kSelectSince, 65535, {"7", "8", "9"}},  // 6 is the last read
      {kSelectFrom, 65535, {"5", "9"}},
      {kSelectTo, 65535, {"6", "8", "9"}},
      {kSelectFrom | kSelectTo, 65535, {"5", "6", "8", "9"}},
      {kSelectAll | kSelectFrom | kSelectTo, 65535, {"5", "6", "8", "9"}},
      {kSelectSince | kSelectTo, 65535, {"8", "9"}},
      {kSelectSince | kSelectFrom | kSelectTo, 65535, {"8", "9"}},
      {kSelectSince | kSelectFrom, 65535, {"9"}},
      {kSelectAll, 2, {"5", "6"}},
      {kSelectSince, 1, {"7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("selection %i, limit %i", c.selection, c.limit));
    // Emptied for each case, so that the file gets its first block again and the decoded list
    // holds this case's messages only.
    f_.dir().WriteFile("WORK/1/MESSAGES.DAT", "");
    ConferenceEntry& entry = Conference(2, "TWO", bytes, c.selection, 6);
    EXPECT_EQ(Export(2, c.limit), c.numbers.size());
    std::vector<std::string> numbers;
    for (const QwkMessage& m : DecodeMessagesDat(Work("MESSAGES.DAT"))) {
      std::string number = m.number();
      TrimBlanks(number);
      numbers.push_back(number);
    }
    EXPECT_EQ(numbers, c.numbers);
    // With a limit, the mark stops at the last message that went in: 6 for All with limit 2, so
    // that the messages behind it are not passed over.
    EXPECT_EQ(entry.packed_up_to, std::stoi(c.numbers.back()));
  }
  // Nothing exported: packed up to stays at the last read.
  ConferenceEntry& entry = Conference(2, "TWO", bytes, kSelectSince, 9);
  EXPECT_EQ(Export(2), 0);
  EXPECT_EQ(entry.packed_up_to, 9);
}

TEST_F(ExportTest, PrivateMailPasswordsAndReadSecurity) {
  struct Case {
    std::string name;
    std::string from;
    std::string to;
    bool is_private = false;
    std::string password;
    int16_t read_security = 0;
    int16_t level = 10;
    // Unset means that nobody is at SYSOPSEC. The case with level 32767 shows that even the
    // highest level does not open private mail then.
    std::optional<int16_t> sysop_sec;
    bool exported;
    // Stands last with a default, so that only the case with the long name has to give its own
    // caller.
    std::string caller = "BOB SMITH";
  };
  // Privacy and a password with "!" are lifted for the sender, the addressee and a caller at
  // SYSOPSEC. Read security is a test of its own that none of these lifts: 200 against level 100
  // is refused although SYSOPSEC is reached, and equal levels are enough.
  const std::vector<Case> cases = {
      {"private between others", "JOHN", "MARY", true, "^READ^", 0, 10, {}, false},
      {"... SYSOPSEC unset", "JOHN", "MARY", true, "", 0, 32767, {}, false},
      {"... caller below SYSOPSEC", "JOHN", "MARY", true, "", 0, 99, 100, false},
      {"... caller at SYSOPSEC", "JOHN", "MARY", true, "", 0, 100, 100, true},
      {"private from the caller", "BOB SMITH", "MARY", true, "", 0, 10, {}, true},
      {"private to the caller", "JOHN", "BOB SMITH", true, "", 0, 10, {}, true},
      {"private to a longer name", "JOHN", "BOB SMITHERS", true, "", 0, 10, {}, false},
      {"public to a longer name", "JOHN", "BOB SMITHERS", false, "", 0, 10, {}, true},
      {"private to a long name's 22 characters",
       "JOHN",
       "MARGARET ELIZABETH THO",
       true,
       "",
       0,
       10,
       {},
       true,
       "MARGARET ELIZABETH THORNBURY"},
      {"'!' password between others", "JOHN", "MARY", false, "!SECRET", 0, 10, {}, false},
      {"'!' password to the caller", "JOHN", "BOB SMITH", false, "!SECRET", 0, 10, {}, true},
      {"'!' password, caller at SYSOPSEC", "JOHN", "MARY", false, "!SECRET", 0, 50, 50, true},
      {"other password", "JOHN", "MARY", false, "^KILL^", 0, 10, {}, true},
      {"read security above the level", "JOHN", "BOB SMITH", false, "", 11, 10, {}, false},
      {"... even for the sysop", "JOHN", "MARY", false, "", 200, 100, 100, false},
      {"read security at the level", "JOHN", "MARY", false, "", 10, 10, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    door().caller.name = c.caller;
    door().caller.security_level = c.level;
    door().config.sysop_sec = c.sysop_sec;
    FixtureMessage m = Msg(1, {c.to}, c.from);
    m.is_private = c.is_private;
    m.password = c.password;
    m.read_security = c.read_security;
    MessageFileBuilder base;
    base.Add(m);
    Conference(1, "ONE", base.Bytes());
    // MESSAGES.DAT grows from case to case, so only the count returned is compared.
    EXPECT_EQ(Export(1), c.exported ? 1 : 0);
  }
}

TEST_F(ExportTest, KilledHeadersAreNeverChosen) {
  MessageFileBuilder base;
  const uint32_t first = base.Add(Msg(1, {"ALL", "BOB SMITH", "MARY"}));
  const uint32_t second = base.Add(Msg(2, {"BOB SMITH", "ALL"}));
  std::string bytes = base.Bytes();
  const std::string killed(1, static_cast<char>(kMessageKilled));
  // Kills the one header to the caller in the first group. The group still goes out through its
  // first header, but no longer counts as mail to the caller.
  Patch(bytes, first + 1, header_offset::kActiveFlag, killed);
  // With both of its headers killed, the second group has nothing left to choose and is left out.
  Patch(bytes, second, header_offset::kActiveFlag, killed);
  Patch(bytes, second + 1, header_offset::kActiveFlag, killed);
  Conference(4, "FOUR", bytes);

  EXPECT_EQ(Export(4), 1);
  const std::vector<QwkMessage> got = DecodeMessagesDat(Work("MESSAGES.DAT"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].to(), Padded("ALL et al.", 25));
  // The file is only opened at the first message to the caller, so here it must not exist at all.
  EXPECT_FALSE(InWork("PERSONAL.NDX"));
  EXPECT_EQ(f_.dir().ReadFile("TO_USER.$$1"), "");
}

// A header group and a text that run over the end of the message window
// must come out whole.
TEST_F(ExportTest, MessagesAcrossTheWindowEdgeComeOutWhole) {
  constexpr int kWindow = static_cast<int>(kWindowRecords);
  MessageFileBuilder base;
  int n = 0;
  // Messages of two records each up to the first window's last record.
  while (++n <= (kWindow - 2) / 2) base.Add(Msg(n, {"NOBODY"}));
  const int group_number = n;
  FixtureMessage group = Msg(group_number, {"ALL", "TOM", "ANN"}, "MARY JONES");
  group.subject = "across";
  ASSERT_EQ(base.Add(group), static_cast<uint32_t>(kWindow))
      << "the group must start at the window's last record";
  // The second window starts at the group's second header.
  while (++n < group_number + 1 + (kWindow - 4) / 2) base.Add(Msg(n, {"NOBODY"}));
  const int straddling_number = n;
  FixtureMessage straddling = Msg(straddling_number);
  // Three text records behind a header that is itself the window's last record, so none of the
  // text is in the window when the header is read.
  straddling.lines = {std::string(127, 'x'), std::string(127, 'y'), "z"};
  ASSERT_EQ(base.Add(straddling), static_cast<uint32_t>(2 * kWindow))
      << "its text must begin past the second window";
  // Enough behind them that every new window fills the whole buffer.
  const int total = straddling_number + kWindow * 3 / 4;
  while (++n <= total) base.Add(Msg(n, {"NOBODY"}));
  Conference(9, "NINE", base.Bytes());

  EXPECT_EQ(Export(9), total);
  const std::vector<QwkMessage> got = DecodeMessagesDat(Work("MESSAGES.DAT"));
  ASSERT_EQ(got.size(), static_cast<size_t>(total));
  const QwkMessage& across = got[static_cast<size_t>(group_number - 1)];
  EXPECT_EQ(across.to(), Padded("ALL et al.", 25));
  EXPECT_EQ(across.from(), Padded("MARY JONES", 25));
  EXPECT_EQ(across.subject(), Padded("ACROSS", 25));
  EXPECT_EQ(got[static_cast<size_t>(straddling_number - 1)].text,
            std::string(127, 'x') + "\xE3" + std::string(127, 'y') + "\xE3" + Padded("z\xE3", 128));
  for (size_t i = 0; i < got.size(); ++i) {
    // All messages are exported and numbered from 1, so index i holds message i + 1. The two
    // special ones were compared above.
    if (i + 1 != static_cast<size_t>(group_number) &&
        i + 1 != static_cast<size_t>(straddling_number)) {
      ASSERT_EQ(got[i].text, Padded("Hello there.\xE3", 128)) << "message " << i + 1;
    }
  }
}

// Texts of one to seven records over several windows: some begin in one
// window and end in the next, some with a kludge line to drop; every text
// comes out whole.
TEST_F(ExportTest, TextsThatRunOverWindowEndsComeOutWhole) {
  // Rounds a length up to whole blocks: 128 stays 128, 129 becomes 256.
  const auto whole_blocks = [](size_t size) { return (size + 127) / 128 * 128; };
  const std::string kludge = "\x01MSGID: 1:2/3";
  MessageFileBuilder base;
  std::vector<std::string> texts;
  const int total = static_cast<int>(kWindowRecords) * 3 / 2;
  for (int n = 1; n <= total; ++n) {
    FixtureMessage m = Msg(n);
    m.lines.clear();
    std::string text;
    for (int line = 0; line < n % 7 + 1; ++line) {
      // The letter changes with the line and with the message, so a record taken from the wrong
      // place shows in the comparison.
      m.lines.push_back(std::string(127, static_cast<char>('a' + (n + line) % 26)));
      text += m.lines.back() + "\xE3";
    }
    // What the records hold without the kludge line (their blanks after
    // the last line included), in whole blocks.
    size_t held = whole_blocks(text.size());
    if (n % 50 == 0) {
      m.lines.insert(m.lines.begin(), kludge);
      // The kludge line takes 14 bytes with its terminator. Message 50 has two lines, 256 bytes:
      // 270 bytes need three records, and 384 - 14 = 370 remain once the line is dropped.
      held = whole_blocks(kludge.size() + 1 + text.size()) - (kludge.size() + 1);
    }
    text.resize(held, ' ');
    // The blanks left over still count as text. Message 50's 370 bytes are filled up to 384, so it
    // ends with a blank block that the same text without a kludge line would not have.
    texts.push_back(Padded(text, whole_blocks(text.size())));
    base.Add(m);
  }
  Conference(5, "FIVE", base.Bytes());

  EXPECT_EQ(Export(5), total);
  const std::vector<QwkMessage> got = DecodeMessagesDat(Work("MESSAGES.DAT"));
  ASSERT_EQ(got.size(), static_cast<size_t>(total));
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].text, texts[i]) << "message " << i + 1;
  }
}

TEST_F(ExportTest, TheSysopCallerGetsMailToSysopAndToTheSysopsName) {
  door().caller.name = "SYSOP";
  MessageFileBuilder base;
  // SYSOP and the sysop's own name are mail to this caller, the second even when private. SYSOPX
  // is another name, so the private message 3 is refused, while the public message 4 goes out
  // without counting as mail to him.
  base.Add(Msg(1, {"SYSOP"}));
  FixtureMessage to_boss = Msg(2, {"JIM BOSS"});
  to_boss.is_private = true;
  base.Add(to_boss);
  FixtureMessage to_other = Msg(3, {"SYSOPX"});
  to_other.is_private = true;
  base.Add(to_other);
  base.Add(Msg(4, {"SYSOP JONES"}));
  Conference(0, "MAIN", base.Bytes());

  EXPECT_EQ(Export(0), 3);
  EXPECT_EQ(DecodeNdx(Work("PERSONAL.NDX")), (std::vector<IndexEntry>{{2, 0}, {4, 0}}));
  EXPECT_EQ(DecodeToYou(f_.dir().ReadFile("TO_USER.$$1")).size(), 2u);
  EXPECT_TRUE(f_.screen().Text().ends_with("  3 Messages Exported (2 to You).\r\n"));
}

TEST_F(ExportTest, LongTextIsCutTo128RecordsAndKludgeLinesAreDropped) {
  MessageFileBuilder base;
  FixtureMessage kludges = Msg(1);
  kludges.lines = {"first", "\x01MSGID: 1:2/3 4", "SEEN-BY: 1/2 3/4", "fourth SEEN-BY stays"};
  base.Add(kludges);
  FixtureMessage long_one = Msg(2);
  long_one.lines.clear();
  for (int i = 0; i < 130; ++i) {
    long_one.lines.push_back(std::string(127, static_cast<char>('a' + i % 26)));
  }
  // Each line before it fills one record, so this one falls into record 131 and must be cut with
  // the two records before it.
  long_one.lines.push_back("tail");  // 131 text records in the host file
  base.Add(long_one);
  base.Add(Msg(3));
  Conference(5, "FIVE", base.Bytes());

  EXPECT_EQ(Export(5), 3);
  const std::vector<QwkMessage> got = DecodeMessagesDat(Work("MESSAGES.DAT"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, Padded("first\xE3"
                                "fourth SEEN-BY stays\xE3",
                                128));
  // The 128 text blocks and the header block.
  EXPECT_EQ(got[1].blocks(), 129);
  EXPECT_EQ(got[1].text.size(), 128u * 128u);
  // The last block kept is the line with i = 127: 127 % 26 is 23, the letter x.
  EXPECT_EQ(got[1].text.substr(127 * 128),
            std::string(127, static_cast<char>('a' + 127 % 26)) + "\xE3");
  // Message 1 takes 2 blocks from block 2, message 2 takes 129 from block 4, so message 3 starts
  // at 133.
  EXPECT_EQ(DecodeNdx(Work("005.NDX")), (std::vector<IndexEntry>{{2, 5}, {4, 5}, {133, 5}}));
}

TEST_F(ExportTest, ASenderOverTwentyFiveCharactersStandsWholeOnAFromLineAndInHeadersDat) {
  MessageFileBuilder base;
  base.Add(Msg(1, {"ALL"}, "A SENDER WHOSE NAME IS 31 CHARS"));
  base.Add(Msg(2, {"ALL"}, "EXACTLY TWENTY-FIVE CHARS"));
  base.Add(Msg(3, {"ALL"}, "ANOTHER SENDER OF 28 LETTERS"));
  Conference(5, "FIVE", base.Bytes());

  EXPECT_EQ(Export(5), 3);
  const std::vector<QwkMessage> got = DecodeMessagesDat(Work("MESSAGES.DAT"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].from(), "A SENDER WHOSE NAME IS 31");
  // The host's text record behind the two lines: one block more.
  EXPECT_EQ(got[0].blocks(), 3);
  EXPECT_EQ(got[0].text.substr(0, 52),
            "From: A SENDER WHOSE NAME IS 31 CHARS\xE3\xE3"
            "Hello there.\xE3");
  // Exactly 25 characters fit the header field, so there is neither a From line nor a section in
  // HEADERS.DAT.
  EXPECT_EQ(got[1].text, Padded("Hello there.\xE3", 128));
  EXPECT_EQ(got[2].text.substr(0, 36), "From: ANOTHER SENDER OF 28 LETTERS\xE3\xE3");
  // Sections keyed by the byte offset of each header block.
  EXPECT_EQ(Work("HEADERS.DAT"),
            "[80]\r\nSender: A SENDER WHOSE NAME IS 31 CHARS\r\n\r\n"
            "[300]\r\nSender: ANOTHER SENDER OF 28 LETTERS\r\n\r\n");
  EXPECT_EQ(got[2].block, 0x300u / 128 + 1);
  EXPECT_EQ(DecodeNdx(Work("005.NDX")), (std::vector<IndexEntry>{{2, 5}, {5, 5}, {7, 5}}));
}

TEST_F(ExportTest, TextFormatWritesReadableEntriesAndNoIndexes) {
  // Chooses the Text format. The selection and access rules remain those of the QWK format.
  door().prefs.output_format = 1;
  MessageFileBuilder base;
  FixtureMessage first = Msg(1, {"BOB SMITH"});
  first.is_private = true;
  // A stamp written with the year less 1900 still shows two digits.
  first.received = std::array<uint8_t, 6>{12, 20, 126, 9, 5, 7};
  first.lines = {"Hello Bob.", "\x01KLUDGE", "Bye."};
  base.Add(first);
  FixtureMessage second = Msg(12, {"ALL", "MARY"}, "bob smith");
  second.subject = "Re: plans";
  second.lines = {"Noted."};
  base.Add(second);
  Conference(3, "HAM", base.Bytes());
  // A conference that is taken but holds no messages; its heading must not appear in MESSAGES.TXT.
  Conference(4, "QUIET", MessageFileBuilder().Bytes());

  EXPECT_EQ(Export(3), 2);
  EXPECT_EQ(Export(4), 0);
  // The blanks behind the last line of the host's record stay in the text. The first message used
  // 11 + 8 + 5 = 24 bytes of it, the dropped kludge line included.
  const std::string pad1(128 - 24, ' ');
  // "Noted." and its terminator take 7 bytes of the record.
  const std::string pad2(128 - 7, ' ');
  EXPECT_EQ(Work("MESSAGES.TXT"),
            "==[ HAM Conference Messages ]============================================\r\n"
            "\r\n"
            "Msg #: *1                               HAM Conference\r\n"
            " From:  JOHN SMITH                      Sent: 12-20-26 15:30\r\n"
            "   To:  BOB SMITH                       Rcvd: 12-20-26 09:05\r\n"
            " Subj:  HELLO                    \r\n"
            "\r\n"
            "Hello Bob.\r\nBye.\r\n" +
                pad1 + "\r\n\r\n" +
                "Msg #:  12                              HAM Conference\r\n"
                " From:  BOB SMITH                       Sent: 12-20-26 15:30\r\n"
                "   To:  ALL et al.                      Rcvd: -No-          \r\n"
                " Subj:  RE: PLANS                \r\n"
                "\r\n"
                "Noted.\r\n" +
                pad2 + "\r\n\r\n");
  EXPECT_FALSE(InWork("MESSAGES.DAT"));
  EXPECT_FALSE(InWork("003.NDX"));
  EXPECT_FALSE(InWork("004.NDX"));
  EXPECT_FALSE(InWork("PERSONAL.NDX"));
  // The to-you list belongs to the QWK format, so it stays empty although message 1 is to the
  // caller.
  EXPECT_EQ(f_.dir().ReadFile("TO_USER.$$1"), "");
}

TEST_F(ExportTest, ConferencesNotTakenAreSilentAndAMissingFileEndsTheDoor) {
  MessageFileBuilder base;
  base.Add(Msg(1));
  // The file is present and readable, so each 0 below comes from the one condition that is
  // changed; the condition before it is set right again first.
  ConferenceEntry& entry = Conference(6, "SIX", base.Bytes(), 0);
  EXPECT_EQ(Export(6), 0) << "not selected";
  door().prefs.selections[6] = kSelectAll;
  entry.caller_record = 0;
  EXPECT_EQ(Export(6), 0) << "not a member";
  entry.caller_record = 1;
  entry.read_level = 11;
  EXPECT_EQ(Export(6), 0) << "read level above the caller's";
  EXPECT_EQ(Export(8), 0) << "not defined";
  EXPECT_EQ(f_.screen().Text(), "");
  // A conference that is not taken must not create MESSAGES.DAT either.
  EXPECT_FALSE(InWork("MESSAGES.DAT"));

  // Lets the conference through again, so that the export gets as far as opening the message file.
  entry.read_level = 0;
  entry.message_file = "C:\\BBS\\GONE.DEF";
  EXPECT_EQ(f_.ExitCodeOf([&] { Export(6); }), kExitError);
  EXPECT_NE(f_.screen().Text().find("Error Opening File C:\\BBS\\GONE.DEF"), std::string::npos);
}

}  // namespace
}  // namespace zeb

/*
 * Pins the exact bytes of the fixed QWK blocks, index records and control texts, then decodes them
 * to check that both directions agree. The usual path through a test is to fill a struct, encode
 * it, compare the result with literal bytes, decode it, and often encode the decoded value once
 * more. The literals matter because an encoder and a decoder that share one mistake would still
 * pass a plain round trip. The tests share no state.
 */
#include "door/qwk/qwk_format.h"

#include <gtest/gtest.h>

#include <string>

namespace zeb {
namespace {

TEST(QwkHeaderTest, EncodesEveryFieldAtItsOffsetAndDecodesItBack) {
  QwkHeader header;
  header.status = '*';
  header.number = "12";
  header.date = "12-20-26";
  header.time = "23:59";
  header.to = "JOHN SMITH";
  header.from = "A NAME OF EXACTLY 25 CHRS";
  header.subject = "A SUBJECT LONGER THAN ITS FIELD IS";
  header.password = "SECRET";
  header.reference = "7";
  header.block_count = 129;
  // The two bytes differ so that a swapped order shows: the low byte 0x34 must come first in the
  // block.
  header.conference = 0x1234;

  const QwkMessageHeader block = EncodeQwkHeader(header);
  const std::string bytes(block.begin(), block.end());
  // One byte of status, seven of number, eight of date and five of time make the 21 bytes in front
  // of the recipient.
  EXPECT_EQ(bytes.substr(0, 21), "*12     12-20-2623:59");
  EXPECT_EQ(bytes.substr(21, 25), "JOHN SMITH               ");
  EXPECT_EQ(bytes.substr(46, 25), "A NAME OF EXACTLY 25 CHRS");
  // A value longer than its field is cut at 25 characters, even inside a phrase, and raises no
  // error.
  EXPECT_EQ(bytes.substr(71, 25), "A SUBJECT LONGER THAN ITS");
  EXPECT_EQ(bytes.substr(96, 12), "SECRET      ");
  EXPECT_EQ(bytes.substr(108, 8), "7       ");
  EXPECT_EQ(bytes.substr(116, 6), "129   ");
  EXPECT_EQ(block[122], kQwkActive);
  EXPECT_EQ(block[123], 0x34);
  EXPECT_EQ(block[124], 0x12);
  EXPECT_EQ(bytes.substr(125), "   ");

  const QwkHeader back = DecodeQwkHeader(block);
  EXPECT_EQ(back.status, '*');
  // Decoding keeps the padding blanks, so code that compares a decoded field with plain text has
  // to trim it first.
  EXPECT_EQ(back.number, "12     ");
  EXPECT_EQ(back.to, "JOHN SMITH               ");
  EXPECT_EQ(back.subject, "A SUBJECT LONGER THAN ITS");
  EXPECT_EQ(back.block_count, 129u);
  EXPECT_EQ(back.conference, 0x1234);
  EXPECT_EQ(EncodeQwkHeader(back), block);
}

TEST(QwkHeaderTest, ABlockCountThatIsNoNumberDecodesAsZero) {
  for (const char* count : {"      ", "-5    ", "abc   "}) {
    QwkMessageHeader block = EncodeQwkHeader(QwkHeader{});
    // Six characters are copied whatever the string holds, so each one in the list must be at
    // least that long.
    std::copy_n(count, 6, block.begin() + qwk_offset::kBlockCount);
    EXPECT_EQ(DecodeQwkHeader(block).block_count, 0u) << count;
  }
}

TEST(QwkHeaderTest, FirstBlockOfMessagesDatNamesTheProducer) {
  const QwkMessageHeader block = MessagesDatFirstBlock();
  EXPECT_EQ(std::string(block.begin(), block.end()),
            std::string(kProducedBy) + std::string(kQwkBlockSize - kProducedBy.size(), ' '));
}

TEST(NdxRecordTest, BlockNumbersSurviveTheMbfRoundTrip) {
  // Known bytes of MBF singles (as BASIC wrote them), then a sweep.
  EXPECT_EQ(ToMbfSingle(0), (MbfSingle{0, 0, 0, 0}));
  EXPECT_EQ(ToMbfSingle(1), (MbfSingle{0, 0, 0, 0x81}));
  EXPECT_EQ(ToMbfSingle(2), (MbfSingle{0, 0, 0, 0x82}));
  // The last byte is the exponent, 0x81 for 1 and one more for each doubling. 3 is 1.5 * 2, so it
  // has 0x82 and the fraction one half sets 0x40 in the byte before. 100 is 1.5625 * 64, which
  // gives 0x81 + 6 = 0x87 and 0.5625 * 128 = 0x48.
  EXPECT_EQ(ToMbfSingle(3), (MbfSingle{0, 0, 0x40, 0x82}));
  EXPECT_EQ(ToMbfSingle(100), (MbfSingle{0, 0, 0x48, 0x87}));
  // The sweep steps over powers of two, where the exponent changes, and ends at 2^24 - 1, which
  // fills all 24 significant bits of a single.
  for (uint32_t n : {0u, 1u, 2u, 3u, 127u, 128u, 65535u, 65536u, 1000001u, 16777215u}) {
    const NdxEntry entry = DecodeNdxRecord(MakeNdxRecord(n, 0x0105));
    EXPECT_EQ(entry.block_number, n);
    // The record keeps the low byte of the conference, so 0x0105 comes back as 5.
    EXPECT_EQ(entry.conference, 5);
  }
}

TEST(ControlDatTest, EncodesTheLinesReadersCountAndDecodesThemBack) {
  ControlDat control;
  control.system_name = "THE BOARD";
  control.city = "SPRINGFIELD";
  control.phone = "555-1234";
  control.sysop = "JIM BOSS";
  control.bbs_id = "MYBBS";
  control.date = "12-20-2026";
  control.time = "23:59:01";
  control.caller = "JOHN SMITH";
  control.conferences = {{0, "MAIN"}, {7, "HAM RADIO"}};

  const std::string text = EncodeControlDat(control);
  // The line "1  " holds one less than the number of conferences, here two. The encoder adds
  // ",Sysop" and "00000,", and the decoder takes them off again.
  EXPECT_EQ(text,
            "THE BOARD\nSPRINGFIELD\n555-1234\nJIM BOSS,Sysop\n00000,MYBBS\n"
            "12-20-2026,23:59:01\nJOHN SMITH\n\n0\n0\n1  \n0\nMAIN\n7\nHAM RADIO\n");
  const std::optional<ControlDat> back = DecodeControlDat(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->bbs_id, "MYBBS");
  EXPECT_EQ(back->sysop, "JIM BOSS");
  EXPECT_EQ(back->date, "12-20-2026");
  EXPECT_EQ(back->time, "23:59:01");
  EXPECT_EQ(back->caller, "JOHN SMITH");
  ASSERT_EQ(back->conferences.size(), 2u);
  EXPECT_EQ(back->conferences[1].number, 7);
  EXPECT_EQ(back->conferences[1].name, "HAM RADIO");
  EXPECT_EQ(EncodeControlDat(*back), text);

  // With CR LF line ends as on disk, and with an empty list.
  std::string dos;
  for (char c : text) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(DecodeControlDat(dos)->conferences.size(), 2u);
  control.conferences.clear();
  EXPECT_TRUE(DecodeControlDat(EncodeControlDat(control))->conferences.empty());
}

TEST(ControlDatTest, ATextCutShortIsNoControlFile) {
  ControlDat control;
  control.conferences = {{0, "MAIN"}, {1, "SECOND"}};
  const std::string text = EncodeControlDat(control);
  // Seven characters are "SECOND" and its line end, so the text stops after the last conference's
  // number. A number without its name voids the whole result instead of giving a shorter list.
  EXPECT_FALSE(DecodeControlDat(text.substr(0, text.size() - 7)).has_value());
  EXPECT_FALSE(DecodeControlDat("ONE\nTWO\n").has_value());
}

TEST(DoorIdTest, TheDoorsOwnFileRoundTrips) {
  const std::string text = EncodeDoorId(ThisDoorId());
  EXPECT_EQ(text,
            "DOOR = ZEB\nVERSION = v1.11\nSYSTEM = RBBS-PC v17.3x\nCONTROLNAME = ZEB\n"
            "CONTROLTYPE = ADD\nCONTROLTYPE = DROP\nCONTROLTYPE = RESET\n");
  const DoorId back = DecodeDoorId(text);
  EXPECT_EQ(back.door, "ZEB");
  EXPECT_EQ(back.control_name, "ZEB");
  // CONTROLTYPE is a repeated key, one line per type, and the types keep their order.
  EXPECT_EQ(back.control_types, (std::vector<std::string>{"ADD", "DROP", "RESET"}));
  EXPECT_EQ(EncodeDoorId(back), text);
}

TEST(PacketNamesTest, NamesFollowTheBbsId) {
  EXPECT_EQ(PacketFileName("MYBBS", "QWK"), "MYBBS.QWK");
  EXPECT_EQ(PacketFileName("MYBBS", "REP"), "MYBBS.REP");
  EXPECT_EQ(ReplyMessageFileName("MYBBS"), "MYBBS.MSG");
}

}  // namespace
}  // namespace zeb

// The posted-replies and pending receipts files: their lines read back as
// written, every kind of damage is found and only the damaged line lost, and
// a receipt is replaced and removed only as its caller's upload and
// download say.
#include "door/host/posted_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/host/receipt_file.h"
#include "door/run/door.h"
#include "tests/support/door_fixture.h"

namespace zeb {
namespace {

// Neighbouring seeds give different days, numbers, contents and fingerprints, so a line lost or
// out of order shows in a comparison. Even seeds are W records and odd ones C. Seed 1 gives a C
// line with day 20261221, conference 4, number 1001 and content fedcba9876543211, values the
// damage cases further down are built on.
PostedRecord Sample(uint8_t seed) {
  PostedRecord record;
  record.kind = seed % 2 == 0 ? PostedKind::kWritten : PostedKind::kConfirmed;
  record.day = DayNumber(2026, 12, 20) + seed;
  for (size_t i = 0; i < record.fingerprint.size(); ++i) {
    // The cast keeps the low byte: for seed 2 the last place gives 62 + 217 = 279, kept as 23.
    record.fingerprint[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  }
  record.conference = 3 + seed;
  record.message_number = 1000 + seed;
  record.record = 40000 + seed;
  record.blocks = 2 + seed;
  record.content = 0xFEDCBA9876543210ULL ^ seed;
  return record;
}

// Padding takes at least nine bytes, so 119 is the longest text that fits two blocks (119 + 9 =
// 128) and 120 needs a third. Pairing each length with each other one also covers the case where
// one text ends blocks before the other and the longer must go on alone.
TEST(Sha256Test, TwoDigestsWorkedOutSideBySideAreEachAsAlone) {
  // Lengths about the block edges (55 bytes still end in one block, 56 need
  // two), either text the longer, and both of one buffer.
  std::string text(300, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 37 + 11);
  const std::vector<size_t> sizes = {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 191, 300};
  for (const size_t a : sizes) {
    for (const size_t b : sizes) {
      SCOPED_TRACE(std::to_string(a) + " and " + std::to_string(b));
      Sha256Digest a_digest{};
      Sha256Digest b_digest{};
      // The first text is taken from the start of the buffer and the second from its end. They
      // overlap once a + b passes 300, and at 300 and 300 they are the same bytes.
      Sha256Two(text.data(), a, text.data() + 300 - b, b, a_digest, b_digest);
      EXPECT_EQ(a_digest, Sha256Of(text.data(), a));
      EXPECT_EQ(b_digest, Sha256Of(text.data() + 300 - b, b));
      uint64_t a_hash = 0;
      uint64_t b_hash = 0;
      const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
      ContentHashes(bytes, a, bytes, b, a_hash, b_hash);
      EXPECT_EQ(a_hash, ContentHash(bytes, a));
      EXPECT_EQ(b_hash, ContentHash(bytes, b));
    }
  }
  // The digest of "abc", as published.
  Sha256Digest abc{};
  Sha256Digest again{};
  // The same three bytes go in twice. One result is held against the published digest and the
  // other against the first, which ties the pair to the standard and not only to Sha256Of.
  Sha256Two("abc", 3, "abc", 3, abc, again);
  EXPECT_EQ(HexText(abc.data(), abc.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(again, abc);
}

TEST(PostedFileTest, RecordsReadBackAsWrittenAndDaysCountFromTheEpoch) {
  EXPECT_EQ(DayNumber(1970, 1, 1), 0);
  EXPECT_EQ(DayNumber(2000, 3, 1) - DayNumber(2000, 2, 28), 2);  // 2000 is a leap year
  EXPECT_EQ(DayNumber(2100, 3, 1) - DayNumber(2100, 2, 28), 1);  // 2100 is not
  // A step of 17 days is shorter than any month, so each month of the span is tried at least once,
  // the leap Februaries among them.
  for (int32_t day = DayNumber(1999, 12, 1); day < DayNumber(2031, 1, 1); day += 17) {
    const std::string text = DayText(day);
    EXPECT_EQ(DayNumber(std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)),
                        std::stoi(text.substr(6, 2))),
              day)
        << text;
  }
  std::string bytes;
  std::vector<PostedRecord> records;
  for (uint8_t seed = 0; seed < 5; ++seed) {
    records.push_back(Sample(seed));
    bytes += EncodePostedRecord(records.back());
  }
  // Twelve characters take in the kind, the day and the first fingerprint digit, which is 0
  // because seed 0 starts its fingerprint with a zero byte.
  EXPECT_EQ(EncodePostedRecord(Sample(0)).substr(0, 12), "W 20261220 0");
  // Lines exactly as files written by earlier versions hold them (the check
  // is the SHA-256 of the line before it), the smallest and largest values.
  const std::string fingerprint_hex =
      "0009121b242d363f48515a636c757e879099a2abb4bdc6cfd8e1eaf3fc050e17";
  // Conference, message number and content keep their defaults, which the stored line shows as 0,
  // 0 and sixteen zero digits: the content has a fixed width, while the numbers carry no padding.
  PostedRecord least;
  least.kind = PostedKind::kConfirmed;
  least.day = DayNumber(2026, 12, 20);
  for (size_t i = 0; i < least.fingerprint.size(); ++i) {
    least.fingerprint[i] = static_cast<uint8_t>(i * 9);
  }
  least.record = 2;
  least.blocks = 1;
  PostedRecord most = least;
  most.kind = PostedKind::kWritten;
  most.day = DayNumber(1999, 12, 31);
  most.conference = 999;
  most.message_number = 9999;
  // Past the 32-bit range, so the record number must be written and read as 64 bits.
  most.record = 9000000000;
  most.blocks = UINT32_MAX;
  most.content = 0x0123456789ABCDEFULL;
  const std::pair<PostedRecord, std::string> stored[] = {
      {least, "C 20261220 " + fingerprint_hex + " 0 0 2 1 0000000000000000 74d73c69\r\n"},
      {most, "W 19991231 " + fingerprint_hex +
                 " 999 9999 9000000000 4294967295 0123456789abcdef dec599a1\r\n"}};
  for (const auto& [record, line] : stored) {
    // Comparing with a line spelled out here catches a change made to the encoder and the decoder
    // alike, which a round trip would pass although files already on disk would no longer read.
    EXPECT_EQ(EncodePostedRecord(record), line);
    EXPECT_EQ(DecodePostedFile(line).records, std::vector<PostedRecord>{record});
  }
  const PostedFileContents contents = DecodePostedFile(bytes);
  EXPECT_EQ(contents.records, records);
  EXPECT_EQ(contents.damaged, 0u);
  EXPECT_FALSE(contents.ends_inside_line);
}

TEST(PostedFileTest, ADamagedLineIsDroppedAndTheLinesAroundItStay) {
  const std::string good = EncodePostedRecord(Sample(1));
  const std::string line = good.substr(0, good.size() - 2);  // without CR LF
  // Replaces one field of the good line, counted from 0 (kind) to 8 (check), and leaves the others
  // as they were, the check included.
  auto with_field = [&](size_t index, const std::string& value) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t blank; (blank = line.find(' ', start)) != std::string::npos; start = blank + 1) {
      fields.push_back(line.substr(start, blank - start));
    }
    // The last field has no blank after it, so the loop ends before taking it.
    fields.push_back(line.substr(start));
    fields[index] = value;
    std::string changed;
    for (const std::string& f : fields) changed += (changed.empty() ? "" : " ") + f;
    return changed;
  };
  std::string flipped = line;
  // Place 20 lies in the fingerprint, which starts at 11 after the kind, the day and their blanks.
  // The new character is still a valid hex digit, so the line keeps its form and only the check
  // can tell.
  flipped[20] = flipped[20] == '0' ? '1' : '0';
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a fingerprint digit changed", flipped},
      {"an unknown kind", with_field(0, "X")},
      {"no such day", with_field(1, "20270231")},
      {"a leading zero", with_field(3, "04")},
      {"upper-case hex", with_field(7, "FEDCBA9876543211")},
      {"a short fingerprint", with_field(2, std::string(62, 'a'))},
      {"a field too many", line + " 0"},
      {"a field missing", line.substr(0, line.rfind(' '))},
      {"a blank doubled", with_field(4, " 1004")},
      {"a zero byte", std::string(line).replace(10, 1, 1, '\0')},
  };
  const std::string before = EncodePostedRecord(Sample(0));
  const std::string after = EncodePostedRecord(Sample(2));
  for (const auto& [name, damaged] : cases) {
    SCOPED_TRACE(name);
    // The damaged line stands between two good ones, so a decoder that gave up at the damage, or
    // swallowed the next line with it, would lose Sample(2).
    const PostedFileContents contents = DecodePostedFile(before + damaged + "\r\n" + after);
    EXPECT_EQ(contents.damaged, 1u);
    EXPECT_EQ(contents.records, (std::vector<PostedRecord>{Sample(0), Sample(2)}));
  }
  // A line cut short at the end of the file is damaged too; blank lines are
  // nothing.
  const PostedFileContents cut = DecodePostedFile("\r\n" + before + good.substr(0, 50));
  // Fifty characters end inside the fingerprint. The count of one damaged line below also shows
  // that the blank first line was not counted.
  EXPECT_EQ(cut.records, std::vector<PostedRecord>{Sample(0)});
  EXPECT_EQ(cut.damaged, 1u);
  EXPECT_TRUE(cut.ends_inside_line);
}

// Holds one line of each outcome. Only the caller and the first message number vary, so two
// receipts of one caller differ in that number alone, and telling them apart takes a comparison
// down to the lines.
Receipt SampleReceipt(const std::string& caller, int first_number) {
  Receipt receipt;
  receipt.caller = caller;
  receipt.date = "12-20-26";
  receipt.time = "15:30";
  receipt.unlisted = 3;
  receipt.lines = {{ReceiptOutcome::kPosted, 3, first_number, "MARY JONES", "HELLO", ""},
                   {ReceiptOutcome::kAlreadyPosted, 5, 0, "ALL", "FIELD DAY", ""},
                   {ReceiptOutcome::kNotPosted, 7, 0, "BOB", "X", "No Write Access"}};
  return receipt;
}

TEST(PostedFileTest, TheViewHoldsTheLastLineOfEachFingerprintAmongFingerprintsAlike) {
  // 600 fingerprints alike in their first eight bytes (what the view hashes)
  // and 600 that differ there, each written (W) and then confirmed (C).
  testing::DoorFixture f;
  std::string lines;
  std::vector<PostedRecord> confirmed;
  for (int k = 0; k < 1200; ++k) {
    PostedRecord record = Sample(0);
    record.day = DayNumber(2026, 12, 20);
    record.fingerprint.fill(0x5A);
    // The first 600 differ only in bytes 30 and 31, outside the eight that are hashed, so they
    // compete for the same slots. The rest carry k in bytes 0 and 1: k = 600 gives 2 and 88.
    const size_t at = k < 600 ? 30 : 0;
    record.fingerprint[at] = static_cast<uint8_t>(k >> 8);
    record.fingerprint[at + 1] = static_cast<uint8_t>(k);
    record.message_number = k;
    lines += EncodePostedRecord(record);
    record.kind = PostedKind::kConfirmed;
    confirmed.push_back(record);
  }
  // The C lines come after all the W lines, so each must find and replace a record kept long
  // before it. The 2400 lines leave 1200 records.
  for (const PostedRecord& record : confirmed) lines += EncodePostedRecord(record);
  f.dir().WriteFile("ZEBPOST.DAT", lines);
  PostedReplies view;
  view.Load(f.door(), kDefaultPostedDays);
  EXPECT_EQ(view.size(), confirmed.size());
  for (const PostedRecord& record : confirmed) {
    const PostedRecord* found = view.Find(record.fingerprint);
    ASSERT_NE(found, nullptr) << record.message_number;
    EXPECT_EQ(*found, record);
  }
  PostedRecord absent = confirmed.front();
  // Byte 30 is at most 2 among the fingerprints above, so this one is new, yet its first eight
  // bytes are those of the 600 alike. The search has to pass all of them before it may answer that
  // there is none.
  absent.fingerprint[30] = 0xFF;
  EXPECT_EQ(view.Find(absent.fingerprint), nullptr);
  view.Plan(absent);
  ASSERT_NE(view.Find(absent.fingerprint), nullptr);
  EXPECT_EQ(view.Find(absent.fingerprint)->message_number, absent.message_number);
  // The planned record must take a slot of its own and not that of the record it was copied from.
  EXPECT_EQ(view.Find(confirmed.front().fingerprint)->message_number, 0);
  EXPECT_EQ(view.size(), confirmed.size() + 1);
}

TEST(ReceiptFileTest, ReceiptsReadBackAndTextsNeverBreakTheirLines) {
  Receipt odd = SampleReceipt("JOHN SMITH", 10);
  odd.lines[0].subject = "TAB\tAND\rCR";
  const std::vector<Receipt> written = {odd, SampleReceipt("JANE DOE", 20)};
  std::vector<Receipt> read = DecodeReceipts(EncodeReceipts(written));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].lines[0].subject, "TAB AND CR");
  // The tab and the CR became blanks when written. With the original subject put back, the whole
  // receipts can be compared.
  read[0].lines[0].subject = odd.lines[0].subject;
  EXPECT_EQ(read, written);
  // Lines that do not belong anywhere or do not read are skipped.
  const std::string text = "L\tP\t3\t1\tA\tB\t\r\n" + EncodeReceipts({SampleReceipt("X", 1)}) +
                           "L\tQ\t3\t1\tA\tB\t\r\nL\tP\t-3\t1\tA\tB\t\r\nR\t\t01\t02\t0\r\n";
  // Skipped here are an L line before any receipt, an unknown outcome Q, a negative conference and
  // an R line with an empty caller. The receipt among them must come through unchanged.
  EXPECT_EQ(DecodeReceipts(text), std::vector<Receipt>{SampleReceipt("X", 1)});
}

TEST(ReceiptFileTest, OneReceiptACallerRemovedOnlyWhenItIsTheOneDelivered) {
  testing::DoorFixture f;
  Door& door = f.door();
  const Receipt john = SampleReceipt("JOHN SMITH", 10);
  const Receipt jane = SampleReceipt("JANE DOE", 20);
  SaveReceipt(door, john);
  SaveReceipt(door, jane);
  EXPECT_EQ(FindReceipt(door, "JOHN SMITH"), john);
  // A later upload replaces John's receipt; the delivery of the first one
  // then leaves the new one in place.
  const Receipt later = SampleReceipt("JOHN SMITH", 30);
  SaveReceipt(door, later);
  DropReceipt(door, john);
  EXPECT_EQ(FindReceipt(door, "JOHN SMITH"), later);
  DropReceipt(door, later);
  EXPECT_EQ(FindReceipt(door, "JOHN SMITH"), std::nullopt);
  EXPECT_EQ(FindReceipt(door, "JANE DOE"), jane);
  // Reads the file itself, to show that the removals reached the disk and left Jane's receipt
  // alone.
  EXPECT_EQ(DecodeReceipts(f.dir().ReadFile("ZEBRCPT.DAT")), std::vector<Receipt>{jane});
}

}  // namespace
}  // namespace zeb

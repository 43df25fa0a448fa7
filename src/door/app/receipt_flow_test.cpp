// The receipt of the last upload in the caller's next packet: a message of
// its own at the end of MESSAGES.DAT with its index records (or an entry of
// MESSAGES.TXT), only while receipts are on; the download flow removes it
// once the packet was delivered, and only then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/app/mail_flows.h"
#include "door/packet/packet.h"
#include "door/packet/receipt_message.h"
#include "door/qwk/qwk_format.h"
#include "door/run/door.h"
#include "shared/text.h"
#include "tests/support/prompt_fixture.h"
#include "tests/support/rbbs_files.h"

namespace zeb {
namespace {

using testing::FixtureMessage;
using testing::MessageFileBuilder;

// Taking the string by value gives TrimBlanks, which works in place, a copy to cut, so the padded
// header fields can be compared without changing the decoded header.
std::string TrimmedCopy(std::string text) {
  TrimBlanks(text);
  return text;
}

// Every test starts from the same small board: one conference, two messages and one caller. The
// receipt is only filled in here; each test stores it with SaveReceipt before it builds a packet.
class ReceiptMessageTest : public ::testing::Test {
 protected:
  ReceiptMessageTest() {
    f_.dir().MakeDirectory("WORK/1");
    f_.dir().MakeDirectory("BBS");
    DoorConfig& config = door().config;
    config.bbs_id = "TESTBBS";
    config.work_dir = "C:\\WORK\\1";
    config.to_user_file = "TO_USER.$$1";
    // Touch creates an empty file under the packet's name, so a packet counts as made without a
    // real archiver, and the tests read the unpacked files straight from the work directory. The
    // index must match prefs.archiver below.
    config.archivers[1].pack_command = "touch [FILE]";
    door().prefs.archiver = 1;
    door().caller.security_level = 10;
    // Conference 0 with two messages the caller takes.
    ConferenceEntry& entry = door().conferences.Define(0);
    entry.name = "MAIN";
    entry.caller_record = 1;
    MessageFileBuilder builder;
    // The index sizes checked later rest on these two messages: two records without a receipt,
    // three with one.
    for (int i = 1; i <= 2; ++i) {
      FixtureMessage m;
      m.number = i;
      builder.Add(m);
    }
    entry.message_file = "C:\\BBS\\MAINM.DEF";
    entry.users_file = "C:\\BBS\\USERS";
    f_.dir().WriteFile("BBS/MAINM.DEF", builder.Bytes());
    testing::UsersFileBuilder users(10);
    users.Add({"JOHN SMITH"});
    f_.dir().WriteFile("BBS/USERS", users.Bytes());
    door().prefs.selections[0] = kSelectAll;

    receipt_.caller = "JOHN SMITH";
    receipt_.date = "12-19-26";
    receipt_.time = "21:50";
    receipt_.unlisted = 2;
    // One line for each of three outcomes; the refused reply has number 0 and a reason. With the 2
    // unlisted replies they make the 5 that the first line of the text reports.
    receipt_.lines = {{ReceiptOutcome::kPosted, 3, 12, "MARY JONES", "HELLO", ""},
                      {ReceiptOutcome::kAlreadyPosted, 3, 10, "MARY JONES", "AGAIN", ""},
                      {ReceiptOutcome::kNotPosted, 7, 0, "ALL", "SALE", "No Write Access"}};
  }

  Door& door() { return f_.door(); }
  std::string Work(const std::string& name) { return f_.dir().ReadFile("WORK/1/" + name); }

  testing::PromptFixture f_;
  Receipt receipt_;
};

TEST_F(ReceiptMessageTest, TheReceiptIsThePacketsLastMessageFromTheDoorToTheCaller) {
  const std::vector<std::string> expected_lines = {
      "Your reply packet, imported 12-19-26 at 21:50, held 5 replies:",
      "",
      "Posted as #12 in Conference 3: To MARY JONES, Re: HELLO",
      "Already Posted as #10 in Conference 3: To MARY JONES, Re: AGAIN",
      "Not Posted in Conference 7 (No Write Access): To ALL, Re: SALE",
      "2 More Replies Not Listed."};
  EXPECT_EQ(ReceiptTextLines(receipt_), expected_lines);

  SaveReceipt(door(), receipt_);
  std::optional<Receipt> included;
  ASSERT_TRUE(BuildPacket(door(), &included));
  EXPECT_EQ(included, receipt_);
  const std::string dat = Work("MESSAGES.DAT");
  // The two messages of the conference, then the receipt.
  const std::string ndx = Work("000.NDX");
  // This stops the test on a short index, because the copy below steps back one record from the
  // end.
  ASSERT_EQ(ndx.size(), 3 * kNdxRecordSize);
  NdxRecord last{};
  std::copy_n(ndx.end() - kNdxRecordSize, kNdxRecordSize, last.begin());
  const NdxEntry entry = DecodeNdxRecord(last);
  EXPECT_EQ(entry.conference, 0);
  const std::string personal = Work("PERSONAL.NDX");
  // Without this check the unsigned subtraction in the next step could wrap around on a file
  // shorter than one record.
  ASSERT_GE(personal.size(), kNdxRecordSize);
  EXPECT_EQ(personal.substr(personal.size() - kNdxRecordSize), ndx.substr(2 * kNdxRecordSize));

  QwkMessageHeader block{};
  // Block numbers count from 1, so with QWK's 128-byte blocks a message at block 5 starts at byte
  // 512.
  const size_t at = (entry.block_number - 1) * kQwkBlockSize;
  ASSERT_LE(at + kQwkBlockSize, dat.size());
  std::copy_n(dat.begin() + static_cast<std::ptrdiff_t>(at), kQwkBlockSize, block.begin());
  const QwkHeader header = DecodeQwkHeader(block);
  EXPECT_EQ(TrimmedCopy(header.from), "ZEB");
  EXPECT_EQ(TrimmedCopy(header.to), "JOHN SMITH");
  EXPECT_EQ(TrimmedCopy(header.subject), kReceiptSubject);
  EXPECT_EQ(header.status, '*');
  EXPECT_EQ(header.conference, 0);
  // The block count includes the header block, so the receipt must end exactly where the file
  // does, with nothing after it.
  EXPECT_EQ(at + header.block_count * kQwkBlockSize, dat.size());
  std::string text = dat.substr(at + kQwkBlockSize);
  std::vector<std::string> lines;
  // Each 0xE3 byte ends a line. Erasing the line together with its terminator leaves only the
  // padding of the last block in text.
  for (size_t end; (end = text.find('\xE3')) != std::string::npos; text.erase(0, end + 1)) {
    lines.push_back(text.substr(0, end));
  }
  EXPECT_EQ(lines, expected_lines);
  EXPECT_EQ(text.find_first_not_of(' '), std::string::npos);

  // With receipts off, none goes in.
  door().config.receipts = false;
  // The optional still holds the receipt from the first build, so this also shows that BuildPacket
  // clears it.
  ASSERT_TRUE(BuildPacket(door(), &included));
  EXPECT_EQ(included, std::nullopt);
  // Two records again, so the second build replaced the index instead of adding to it.
  EXPECT_EQ(Work("000.NDX").size(), 2 * kNdxRecordSize);
  EXPECT_EQ(Work("MESSAGES.DAT").find("Receipt of Your Replies"), std::string::npos);
}

TEST_F(ReceiptMessageTest, TheTextFormatCarriesItAsAnEntryOfMessagesTxt) {
  door().prefs.output_format = 1;
  SaveReceipt(door(), receipt_);
  ASSERT_TRUE(BuildPacket(door()));
  const std::string text = Work("MESSAGES.TXT");
  EXPECT_NE(text.find("   To:  JOHN SMITH"), std::string::npos) << text;
  EXPECT_NE(text.find("Posted as #12 in Conference 3: To MARY JONES, Re: HELLO\r\n"),
            std::string::npos)
      << text;
}

TEST_F(ReceiptMessageTest, TheDownloadRemovesTheReceiptOnlyWhenThePacketArrived) {
  // Saved once for all three downloads below, so the order matters: the one that removes it has to
  // come last.
  SaveReceipt(door(), receipt_);
  // A packet that was never made was never delivered: the receipt stays.
  door().config.archivers[1].pack_command = "true";
  EXPECT_EQ(f_.ExitCodeOf([&] { DownloadMail(door()); }), std::nullopt);
  EXPECT_EQ(FindReceipt(door(), "JOHN SMITH"), receipt_);
  door().config.archivers[1].pack_command = "touch [FILE]";
  // Nor one a remote caller declined to download.
  f_.ConnectCaller();
  // The answer is queued before the download starts, so it is already waiting when the question
  // comes.
  f_.Send("N\r");
  EXPECT_EQ(f_.ExitCodeOf([&] { DownloadMail(door()); }), std::nullopt) << f_.screen().Take();
  EXPECT_EQ(FindReceipt(door(), "JOHN SMITH"), receipt_);
  // A download that arrives (in local mode every packet made does) takes it.
  door().link.reset();
  door().caller.local_mode = true;
  EXPECT_EQ(f_.ExitCodeOf([&] { DownloadMail(door()); }), std::nullopt);
  EXPECT_EQ(FindReceipt(door(), "JOHN SMITH"), std::nullopt);
}

}  // namespace
}  // namespace zeb

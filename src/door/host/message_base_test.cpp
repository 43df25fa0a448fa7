#include "door/host/message_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/run/door.h"
#include "shared/text.h"
#include "tests/support/door_fixture.h"
#include "tests/support/rbbs_files.h"

namespace zeb {
namespace {

using testing::DoorFixture;
using testing::FixtureMessage;
using testing::MessageFileBuilder;
using testing::RbbsRecord;

class MessageBaseTest : public ::testing::Test {
 protected:
  platform::File Open(const std::string& bytes) {
    f_.dir().WriteFile("MSGS.DEF", bytes);
    return f_.door().files.Open("MSGS.DEF", platform::OpenMode::kReadBinary);
  }

  // Every message the walk finds, in order.
  std::vector<MessageGroup> Walk(const std::string& bytes) {
    platform::File file = Open(bytes);
    MessageWalk walk = StartMessageWalk(file);
    std::vector<MessageGroup> groups;
    MessageGroup group;
    while (NextMessage(file, walk, group)) {
      groups.push_back(group);
      if (groups.size() > 1000) break;
    }
    return groups;
  }

  DoorFixture f_;
};

FixtureMessage Message(int number, std::vector<std::string> lines = {"Hello there."}) {
  FixtureMessage m;
  m.number = number;
  m.lines = std::move(lines);
  return m;
}

RbbsRecord Record(char fill) {
  RbbsRecord r;
  r.fill(static_cast<uint8_t>(fill));
  return r;
}

TEST_F(MessageBaseTest, WindowHoldsFiveHundredTwelveRecordsAndIndexZeroReadsAgain) {
  std::string bytes;
  for (int i = 0; i < 600; ++i) bytes += std::string(128, static_cast<char>('A' + i % 26));
  platform::File file = Open(bytes);
  MessageWindow window;

  uint8_t* first = ReadMessageRecord(window, file, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, window.buffer.data());
  EXPECT_EQ(window.first, 0);
  EXPECT_EQ(window.last, 511);
  EXPECT_EQ(ReadMessageRecord(window, file, 511)[0], 'A' + 511 % 26);

  // Records inside the window come from memory: a change on disk is not seen.
  f_.dir().WriteFile("MSGS.DEF", std::string(128 * 600, 'z'));
  EXPECT_EQ(ReadMessageRecord(window, file, 10)[0], 'A' + 10);
  // Outside it, the window moves to the record asked for and runs to the
  // end of the file as measured.
  EXPECT_EQ(ReadMessageRecord(window, file, 512)[0], 'z');
  EXPECT_EQ(window.first, 512);
  EXPECT_EQ(window.last, 599);
  EXPECT_EQ(ReadMessageRecord(window, file, 600), nullptr);

  // Index 0 measures the file again: records appended since are seen.
  f_.dir().WriteFile("MSGS.DEF", std::string(128 * 601, 'y') + "partial");
  EXPECT_EQ(ReadMessageRecord(window, file, 0)[0], 'y');
  EXPECT_EQ(ReadMessageRecord(window, file, 600)[127], 'y');
  // A record cut short by the end of the file is not a record.
  EXPECT_EQ(ReadMessageRecord(window, file, 601), nullptr);
}

TEST_F(MessageBaseTest, WalkFindsEveryMessageAcrossWindowBoundaries) {
  MessageFileBuilder b;
  std::vector<uint32_t> firsts;
  for (int n = 1; n <= 400; ++n) {
    // Texts of 1 to 5 records, so messages straddle the 512-record windows.
    firsts.push_back(b.Add(Message(n, std::vector<std::string>(n % 5 + 1, std::string(120, 'x')))));
  }
  const std::vector<MessageGroup> groups = Walk(b.Bytes());
  ASSERT_EQ(groups.size(), 400u);
  for (int n = 1; n <= 400; ++n) {
    const MessageGroup& g = groups[n - 1];
    EXPECT_EQ(g.msg_number, n);
    EXPECT_EQ(g.first_header, firsts[n - 1]);
    EXPECT_EQ(g.header_count, 1u);
    EXPECT_EQ(g.first_text, firsts[n - 1] + 1);
    EXPECT_EQ(g.text_count, g.block_count - 1);
  }
}

TEST_F(MessageBaseTest, WalkPassesOverStrayRecordsAndStepsOverKilledMessages) {
  MessageFileBuilder b;
  b.Add(Message(1));
  b.AddRecord(Record(' '));  // no dashes
  RbbsRecord zero_blocks = Record(' ');
  zero_blocks[1] = '7';
  zero_blocks[69] = zero_blocks[72] = '-';
  b.AddRecord(zero_blocks);
  // A negative count would send the walk backwards, to this record again.
  RbbsRecord negative_blocks = zero_blocks;
  negative_blocks[116] = '-';
  negative_blocks[117] = '1';
  b.AddRecord(negative_blocks);
  // Nor is a number below 1 a message's: "-5" would read as message 65531.
  // Its records are passed over one at a time, as any record that is no
  // header; its text has no dashes where a header has them.
  FixtureMessage negative_number = Message(-5);
  negative_number.lines = {"Text of a damaged header."};
  b.Add(negative_number);
  FixtureMessage killed = Message(2);
  killed.active = kMessageKilled;
  // Text that looks like a header must not be read as one: the walk steps
  // over the message by its block count.
  std::string fake(128, ' ');
  fake.replace(1, 3, "999");
  fake[69] = fake[72] = '-';
  fake.replace(116, 3, " 1 ");
  killed.lines = {fake.substr(0, 127)};
  const uint32_t killed_at = b.Add(killed);
  const uint32_t third_at = b.Add(Message(3));

  const std::vector<MessageGroup> groups = Walk(b.Bytes());
  ASSERT_EQ(groups.size(), 3u) << groups[1].msg_number;
  EXPECT_EQ(groups[0].msg_number, 1);
  EXPECT_EQ(groups[1].msg_number, 2);
  EXPECT_EQ(groups[1].first_header, killed_at);
  EXPECT_EQ(groups[1].block_count, 2u);
  EXPECT_EQ(groups[2].msg_number, 3);
  EXPECT_EQ(groups[2].first_header, third_at);
}

TEST_F(MessageBaseTest, HeaderGroupSizes) {
  struct Case {
    const char* what;
    FixtureMessage message;
    uint32_t headers;
    uint32_t text_records;
  };
  auto with = [](auto change) {
    FixtureMessage m = Message(5, {"one", "two"});
    change(m);
    return m;
  };
  const std::vector<Case> cases = {
      {"binary count of a group", with([](FixtureMessage& m) {
         m.to = {"A", "B", "C"};
       }),
       3, 1},
      {"blank count, text follows", with([](FixtureMessage& m) { m.blank_header_count = true; }), 1,
       1},
      {"blank count, headers follow", with([](FixtureMessage& m) {
         m.blank_header_count = true;
         m.to = {"A", "B", "C"};
       }),
       3, 1},
      {"count 0: never selected", with([](FixtureMessage& m) { m.header_count_byte = 0; }), 0, 2},
      {"binary count above the block count",
       with([](FixtureMessage& m) { m.header_count_byte = 9; }), 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageFileBuilder b;
    const uint32_t at = b.Add(c.message);
    const uint32_t next_at = b.Add(Message(6));
    const std::vector<MessageGroup> groups = Walk(b.Bytes());
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].header_count, c.headers);
    EXPECT_EQ(groups[0].first_text, at + c.headers);
    EXPECT_EQ(groups[0].text_count, c.text_records);
    EXPECT_EQ(groups[1].first_header, next_at);
  }
}

TEST_F(MessageBaseTest, BlankCountNeverTakesMoreThanTheMessagesBlocks) {
  // A header alone (one block) followed at once by the next message's
  // header: one header each, the second message intact.
  MessageFileBuilder b;
  FixtureMessage lone = Message(1, {});
  lone.blank_header_count = true;
  lone.block_count = 1;
  FixtureMessage next = Message(2);
  next.blank_header_count = true;
  b.Add(lone);
  const uint32_t next_at = b.Add(next);
  const std::vector<MessageGroup> groups = Walk(b.Bytes());
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].header_count, 1u);
  EXPECT_EQ(groups[0].text_count, 0u);
  EXPECT_EQ(groups[1].first_header, next_at);
  EXPECT_EQ(groups[1].header_count, 1u);
}

TEST_F(MessageBaseTest, WalkRangeComesFromTheCheckpoint) {
  MessageFileBuilder b;
  const uint32_t first = b.Add(Message(1));
  const uint32_t second = b.Add(Message(2));
  b.Add(Message(3));

  b.SetWalkRange(first, first);
  EXPECT_TRUE(Walk(b.Bytes()).empty());
  b.SetWalkRange(second, second + 2);
  std::vector<MessageGroup> groups = Walk(b.Bytes());
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].msg_number, 2);
  // A checkpoint that promises more records than the file has: the walk
  // ends at the end of the file.
  b.SetWalkRange(first, 5000);
  EXPECT_EQ(Walk(b.Bytes()).size(), 3u);
  // No checkpoint at all.
  EXPECT_TRUE(Walk("").empty());
  EXPECT_TRUE(Walk(std::string(100, ' ')).empty());
}

// ReadTextNumber reads the narrow fields on its own: every field, whatever
// its bytes, gives what ReadDecimal gives, up to the widest such field.
TEST(ReadTextNumberTest, ReadsEveryFieldAsReadDecimalDoes) {
  const std::string texts[] = {
      "123",
      "  \t 42",
      "-17",
      "+8",
      "12AB",
      "12 34",
      "ABC",
      "",
      "-",
      "- 5",
      "+-5",
      "007",
      "9999999",
      "-1234567",
      "  ",
      std::string("1\0"
                  "2",
                  3),
      "\xB0"
      "5",
      "99999999999999999999",
      "-999999999999999999",
      "123456789012345678",
  };
  for (const std::string& text : texts) {
    for (size_t width = 0; width <= 20 && width <= text.size(); ++width) {
      EXPECT_EQ(ReadTextNumber(reinterpret_cast<const uint8_t*>(text.data()), width),
                ReadDecimal(std::string_view(text).substr(0, width)))
          << "\"" << text << "\" width " << width;
    }
  }
}

TEST(ReceivedStampTest, YearWithinItsCenturyAndTheNotReceivedForms) {
  EXPECT_EQ(ReceivedStamp({2026, 12, 20, 15, 30, 5}),
            (std::array<uint8_t, 6>{12, 20, 26, 15, 30, 5}));
  EXPECT_EQ(ReceivedStamp({2000, 1, 2, 0, 0, 0})[2], 0);
  EXPECT_EQ(ReceivedStamp({1999, 1, 2, 0, 0, 0})[2], 99);

  BbsMessageHeader header;
  header.fill(' ');
  EXPECT_FALSE(IsReceived(header.data()));
  header[122] = 0;
  header[123] = 5;
  EXPECT_FALSE(IsReceived(header.data()));
  header[122] = 12;
  EXPECT_TRUE(IsReceived(header.data()));
}

}  // namespace
}  // namespace zeb

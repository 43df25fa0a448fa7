/*
 * Checks DecodePrefsRecord and EncodePrefsRecord against record bytes that testing::ZebuRecord
 * builds from named fields. Each test decodes such a record, compares the fields, encodes the
 * result again and expects the same bytes back. The first comparison catches a wrong offset in
 * reading, the second one in writing.
 */
#include "shared/user_prefs_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/zebu_file.h"

namespace zeb {
namespace {

using testing::ZebuFields;

// A wrong size is reported but does not stop the test, so the copy takes the smaller of the two
// sizes and leaves zeros in whatever a short record does not fill.
PrefsRecordBytes ToBytes(const std::string& record) {
  PrefsRecordBytes bytes{};
  EXPECT_EQ(record.size(), bytes.size());
  std::copy_n(record.begin(), std::min(record.size(), bytes.size()), bytes.begin());
  return bytes;
}

// Every field of a record from the file's layout: a field read from or
// written to the wrong offset shows in one of these.
TEST(UserPrefsRecordTest, ReadsAndWritesEveryFieldWhereTheFileHasIt) {
  struct Case {
    const char* what;
    ZebuFields fields;
  };
  // The two-byte values 0x0203 and 0x0405 have unlike halves, so a swapped byte order shows. The
  // name of 31 characters fills its field and leaves no room for a terminating 0.
  const Case cases[] = {
      {"every field its own value",
       {.name = "MARY ANN SMITH",
        .selections = {{0, kSelectAll}, {1, kSelectSince | kSelectTo}, {999, kSelectFrom}},
        .bulletins = 1,
        .new_files = 1,
        .news = 1,
        .archiver = 0x0203,
        .protocol = 'Z',
        .output_format = 0x0101,
        .expert = 1,
        .month = 12,
        .day = 31,
        .year = 126,
        .record_index = 0x0405}},
      {"a name of the full 31 bytes",
       {.name = std::string(31, 'N'), .protocol = 'X', .record_index = 7}},
      {"nothing set", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file_bytes = testing::ZebuRecord(c.fields, 0);
    const UserPrefsRecord read = DecodePrefsRecord(ToBytes(file_bytes));
    EXPECT_EQ(read.name, c.fields.name);
    // The fields list just the conferences that are set; each slot not listed must decode to 0,
    // which catches a selection that lands in a neighbouring slot.
    for (size_t conference = 0; conference < kConferenceSlots; ++conference) {
      const auto given = c.fields.selections.find(static_cast<int>(conference));
      EXPECT_EQ(read.selections[conference], given == c.fields.selections.end() ? 0 : given->second)
          << conference;
    }
    EXPECT_EQ(read.bulletins, c.fields.bulletins);
    EXPECT_EQ(read.new_files, c.fields.new_files);
    EXPECT_EQ(read.news, c.fields.news);
    EXPECT_EQ(read.archiver, c.fields.archiver);
    EXPECT_EQ(read.protocol, c.fields.protocol);
    EXPECT_EQ(read.output_format, c.fields.output_format);
    EXPECT_EQ(read.expert, c.fields.expert);
    // A case that gives no index expects 0, the position passed to ZebuRecord above.
    EXPECT_EQ(read.record_index, c.fields.record_index.value_or(0));
    EXPECT_EQ(read.month, c.fields.month);
    EXPECT_EQ(read.day, c.fields.day);
    EXPECT_EQ(read.year, c.fields.year);

    const PrefsRecordBytes written = EncodePrefsRecord(read);
    EXPECT_EQ(std::string(written.begin(), written.end()), file_bytes);
  }
}

TEST(UserPrefsRecordTest, ReservedBytesAreKeptAsTheFileHasThem) {
  ZebuFields fields{.name = "JOHN SMITH"};
  // A filler other than 0 shows that the reserved bytes are carried through UserPrefsRecord, not
  // written afresh as zeros.
  fields.filler = 0xEE;
  const std::string file_bytes = testing::ZebuRecord(fields, 3);
  const UserPrefsRecord read = DecodePrefsRecord(ToBytes(file_bytes));
  EXPECT_EQ(read.record_index, 3);
  for (const uint8_t byte : read.reserved) EXPECT_EQ(byte, 0xEE);
  const PrefsRecordBytes written = EncodePrefsRecord(read);
  EXPECT_EQ(std::string(written.begin(), written.end()), file_bytes);
}

}  // namespace
}  // namespace zeb

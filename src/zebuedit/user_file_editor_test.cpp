/*
 * Checks RepairLastOnDate on a real three-record file, comparing its result, the record in memory
 * and the bytes on disk.
 */
#include "zebuedit/user_file_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace zeb {
namespace {

// Years count from 1900, so 126 is 2026. The selection for conference 3 makes a write that loses
// selections show up in the byte comparison.
UserPrefsRecord Record(const std::string& name, uint8_t month, uint8_t day, uint8_t year,
                       uint16_t index) {
  UserPrefsRecord record;
  record.name = name;
  record.protocol = 'Z';
  record.month = month;
  record.day = day;
  record.year = year;
  record.record_index = index;
  record.selections[3] = kSelectSince;
  return record;
}

std::string Bytes(const UserPrefsRecord& record) {
  const PrefsRecordBytes bytes = EncodePrefsRecord(record);
  return std::string(bytes.begin(), bytes.end());
}

TEST(RepairLastOnDateTest, RewritesOnlyAnInvalidDateInPlace) {
  const ShortDate today{12, 20, 126};
  // Against 12-20-126, month 13, year 89 and the first day of 127 are refused; 6-1-125 is kept.
  const struct {
    UserPrefsRecord record;
    RepairResult result;
  } cases[] = {
      {Record("VALID", 6, 1, 125, 1), RepairResult::kValid},
      {Record("BAD MONTH", 13, 1, 91, 1), RepairResult::kRepaired},
      {Record("OLD YEAR", 6, 1, 89, 1), RepairResult::kRepaired},
      {Record("NEXT YEAR", 1, 1, 127, 1), RepairResult::kRepaired},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    // Neighbours at positions 0 and 2 reveal a write at the wrong offset or of the wrong length.
    const std::string first = Bytes(Record("FIRST", 1, 1, 100, 0));
    const std::string last = Bytes(Record("LAST", 1, 1, 100, 2));
    dir.WriteFile("ZEBU.DEF", first + Bytes(c.record) + last);
    platform::FileSystem files;
    PrefsFile file(files.Open(dir.Path("ZEBU.DEF"), platform::OpenMode::kUpdateBinary));

    UserPrefsRecord working = c.record;
    EXPECT_EQ(RepairLastOnDate(working, 1, today, file), c.result) << c.record.name;

    UserPrefsRecord expected = c.record;
    // A repair may change the date and nothing else.
    if (c.result == RepairResult::kRepaired) SetLastCallDate(expected, today);
    EXPECT_EQ(working, expected) << c.record.name;
    EXPECT_EQ(dir.ReadFile("ZEBU.DEF"), first + Bytes(expected) + last) << c.record.name;
  }
}

}  // namespace
}  // namespace zeb

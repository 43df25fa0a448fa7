/*
 * Checks the upgrade at two levels: the conversion functions on bytes in memory, and the built
 * program run on files in a temporary directory. The record tests pin where each field lands. The
 * program tests then build their expected files with UpgradePrefsRecord itself, so they prove file
 * handling, messages and exit codes rather than the field layout. OldRecord feeds both levels, and
 * its index argument has to match the record's position wherever a whole file is built, because
 * layout detection depends on it.
 */
#include "zebupgr/zebupgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zebu_file.h"

namespace zeb {
namespace {

using ::zeb::testing::ProgramPath;
using ::zeb::testing::ProgramResult;
using ::zeb::testing::RunProgram;
using ::zeb::testing::TempDir;

// Compared with the program's whole output, so a change to any prompt text in RunZebUpgr has to be
// made here too.
constexpr char kIntroduction[] =
    "ZEBUPGR v1.02a - ZEBU.DEF Upgrade Program.\n\n"
    "This program will convert your ZEB v1.00 or v1.01 users file to\n"
    "v1.02 format.  Before running ZEBUPGR, be sure and back up your\n"
    "ZEBU.DEF file (in your ZEB directory)\n\n"
    "Enter the Name/Path for your ZEBU.DEF file: ";

// An old record with every field set to something of its own.
OldPrefsRecordBytes OldRecord(const std::string& name, uint16_t index) {
  // The nonzero filler lets the later check for zeros at the end of the converted record notice
  // old bytes carried along.
  testing::ZebuFields fields{.name = name,
                             .bulletins = 1,
                             .new_files = 0,
                             .news = 1,
                             .archiver = 3,
                             .protocol = 'Z',
                             .output_format = 0x0101,
                             .expert = 1,
                             .record_index = index,
                             .filler = 0xEE};
  // Neighbouring selections differ by 7 modulo 16, so a copy shifted by one place cannot compare
  // equal.
  for (int i = 0; i < 256; ++i) fields.selections[i] = static_cast<uint8_t>((i * 7 + index) % 16);
  // A fixed value for the check at a literal offset; with index 0x0102 the pattern would give
  // (1400 + 258) % 16 = 10 here.
  fields.selections[200] = 6;
  const std::string bytes = testing::OldZebuRecord(fields, index);
  // The array holds 320 bytes and the copy has no bound of its own, so the built record must not
  // be longer.
  OldPrefsRecordBytes r{};
  std::copy(bytes.begin(), bytes.end(), r.begin());
  return r;
}

// Built from iterators, so zero bytes are kept and do not end the string.
std::string Bytes(const auto& record) { return std::string(record.begin(), record.end()); }

TEST(UpgradePrefsRecordTest, CarriesEveryFieldToItsNewPlace) {
  // The two bytes of 0x0102 differ, so an index with swapped bytes or a lost high byte would show.
  const OldPrefsRecordBytes old = OldRecord("JOHN SMITH", 0x0102);
  const PrefsRecordBytes bytes = UpgradePrefsRecord(old);
  const UserPrefsRecord r = DecodePrefsRecord(bytes);
  EXPECT_EQ(r.name, "JOHN SMITH");
  EXPECT_TRUE(
      std::all_of(bytes.begin() + 10, bytes.begin() + 31, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(r.selections.begin(), r.selections.begin() + 256,
                         old.begin() + old_prefs_offset::kSelections));
  // Looks at the raw bytes, because an encoder and a decoder sharing the same wrong offset would
  // still agree with each other.
  EXPECT_EQ(bytes[prefs_offset::kSelections + 200], 6);
  EXPECT_TRUE(std::all_of(r.selections.begin() + 256, r.selections.end(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(r.bulletins, 1);
  EXPECT_EQ(r.new_files, 0);
  EXPECT_EQ(r.news, 1);
  EXPECT_EQ(r.archiver, 3);
  EXPECT_EQ(r.protocol, 'Z');
  EXPECT_EQ(r.output_format, 0x0101);
  EXPECT_EQ(r.expert, 1);
  EXPECT_EQ(r.record_index, 0x0102);
  // Date of last call 00-00-00 and the reserved bytes: nothing of the old tail.
  EXPECT_TRUE(std::all_of(bytes.begin() + prefs_offset::kMonth, bytes.end(),
                          [](uint8_t b) { return b == 0; }));
}

TEST(UpgradePrefsFileTest, EveryWholeRecordConvertedAndACurrentFileRefused) {
  std::vector<uint8_t> file;
  for (uint16_t index : {0, 1}) {
    const OldPrefsRecordBytes old = OldRecord(index == 0 ? "ANN" : "BOB", index);
    file.insert(file.end(), old.begin(), old.end());
  }
  // Now 740 bytes: 740 / 320 gives 2 whole records, and the output is 2 * 1056 = 2112 bytes.
  file.resize(file.size() + 100, 0x55);  // a part record is dropped
  const std::optional<std::vector<uint8_t>> upgraded = UpgradePrefsFile(file);
  ASSERT_TRUE(upgraded.has_value());
  ASSERT_EQ(upgraded->size(), 2 * kPrefsRecordSize);
  PrefsRecordBytes second;
  std::copy_n(upgraded->begin() + kPrefsRecordSize, kPrefsRecordSize, second.begin());
  EXPECT_EQ(DecodePrefsRecord(second).name, "BOB");
  EXPECT_EQ(DecodePrefsRecord(second).record_index, 1);
  // Too short for even one old record, yet the result is an empty file and not nullopt, which is
  // kept for files already converted.
  EXPECT_EQ(UpgradePrefsFile(std::vector<uint8_t>(50, 0)), std::vector<uint8_t>{});
  // Converting its own output again is refused.
  EXPECT_EQ(UpgradePrefsFile(*upgraded), std::nullopt);
}

TEST(UpgradePrefsRecordTest, NameIsCopiedUpToItsFirstZeroByte) {
  // A name filling all 31 bytes has no terminating 0, so the copy must stop at the field's width;
  // otherwise the 9 behind it would join the name.
  const std::string full(31, 'N');
  OldPrefsRecordBytes old = OldRecord(full, 0);
  old[old_prefs_offset::kSelections] = 9;  // conference 0 follows the name directly
  EXPECT_EQ(Bytes(UpgradePrefsRecord(old)).substr(0, 32), full + '\x09');

  old = OldRecord("BOB", 0);
  old[4] = 'X';  // left over behind the terminating 0
  EXPECT_EQ(Bytes(UpgradePrefsRecord(old)).substr(0, 31), "BOB" + std::string(28, '\0'));
}

// A file of old records as a string, and what the upgrade must make of it.
std::string OldFile(int records) {
  std::string file;
  // Each record's index equals its position, as IsCurrentLayout expects of a file in the old
  // layout.
  for (int i = 0; i < records; ++i) file += Bytes(OldRecord("CALLER " + std::to_string(i), i));
  return file;
}
std::string UpgradedFile(int records) {
  std::string file;
  for (int i = 0; i < records; ++i) {
    file += Bytes(UpgradePrefsRecord(OldRecord("CALLER " + std::to_string(i), i)));
  }
  return file;
}

class ZebUpgrTest : public ::testing::Test {
 protected:
  // The test directory is both the current directory and drive C:, so a bare name and a full DOS
  // path reach the same files.
  ProgramResult Run(const std::string& answers) {
    return RunProgram(ProgramPath("zebupgr"), {}, dir_.path(), answers,
                      {"ZEB_DRIVE_C=" + dir_.path()});
  }

  TempDir dir_;
};

TEST_F(ZebUpgrTest, ConvertsEveryWholeRecordInOrder) {
  struct Case {
    int records;
    size_t extra_bytes;  // a partial record at the end is dropped
  };
  // An empty file is not taken for the current layout, so it goes through the whole conversion and
  // ends as an empty file with exit code 0.
  for (const Case c : {Case{3, 0}, Case{2, 10}, Case{0, 0}}) {
    SCOPED_TRACE(c.records);
    dir_.WriteFile("ZEBU.DEF", OldFile(c.records) + std::string(c.extra_bytes, 'x'));
    const ProgramResult result = Run("ZEBU.DEF\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, std::string(kIntroduction) + "\nConverting... Done.\n");
    EXPECT_EQ(dir_.ReadFile("ZEBU.DEF"), UpgradedFile(c.records));
    EXPECT_FALSE(dir_.Exists("$$TMP$$.$$$"));
  }
}

TEST_F(ZebUpgrTest, ReplacesTheFileInItsOwnDirectoryUnderItsOwnName) {
  // A directory in the way of a temporary file in the current directory
  // shows that the file is written beside the target.
  dir_.MakeDirectory("$$TMP$$.$$$");
  dir_.WriteFile("ZEB/ZEBU.DEF", OldFile(2));
  // Typed in lower case on purpose: the name must find ZEB/ZEBU.DEF, and the new file must keep
  // the upper-case name instead of appearing beside it.
  const ProgramResult result = Run("c:\\zeb\\zebu.def\n");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(dir_.ReadFile("ZEB/ZEBU.DEF"), UpgradedFile(2));
  EXPECT_FALSE(dir_.Exists("ZEB/zebu.def"));
  EXPECT_FALSE(dir_.Exists("ZEB/$$TMP$$.$$$"));
}

TEST_F(ZebUpgrTest, FailureLeavesTheOldFileAsItWas) {
  struct Case {
    std::string what;
    std::string answer;
    std::string message;
  };
  const std::string old = OldFile(3);
  const std::vector<Case> cases = {
      {"temporary name taken", "ZEBU.DEF\n", "Can't Open Temporary File.\n"},
      {"temporary name typed", "$$tmp$$.$$$\n", "Can't Open Temporary File.\n"},
      {"already converted", "NEW.DEF\n",
       "NEW.DEF Is Already in v1.02 Format - It Was Not Changed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, so that a name blocked in one does not block the next.
    TempDir dir;
    dir.WriteFile("ZEBU.DEF", old);
    dir.WriteFile("NEW.DEF", UpgradedFile(10));  // 33 old records long
    if (c.what == "temporary name taken") dir.MakeDirectory("$$TMP$$.$$$");
    // The answer differs from the temporary name only in case and leads to the same file. Creating
    // the temporary file would remove the one being converted, so the program must stop before
    // that.
    if (c.what == "temporary name typed") dir.WriteFile("$$tmp$$.$$$", old);
    const ProgramResult result = RunProgram(ProgramPath("zebupgr"), {}, dir.path(), c.answer);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, kIntroduction + c.message);
    EXPECT_EQ(dir.ReadFile("ZEBU.DEF"), old);
    EXPECT_EQ(dir.ReadFile("NEW.DEF"), UpgradedFile(10));
    if (c.what == "temporary name typed") {
      EXPECT_EQ(dir.ReadFile("$$tmp$$.$$$"), old);
    }
  }
}

TEST_F(ZebUpgrTest, EndsAtAnEmptyAnswerTheEndOfInputOrAMissingFile) {
  EXPECT_EQ(Run("\n").output, kIntroduction);
  // At the end of input no line was entered, so the program ends the prompt's line itself.
  EXPECT_EQ(Run("").output, std::string(kIntroduction) + "\n");
  const ProgramResult missing = Run("NONE.DEF\n");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.output, std::string(kIntroduction) + "Can't Open File Specified.\n");
  EXPECT_FALSE(dir_.Exists("$$TMP$$.$$$"));
}

// A rename that cannot replace the target (here a directory stands under its
// name) leaves the target alone and takes the temporary file away.
TEST(ReplaceFileTest, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
  TempDir dir;
  dir.WriteFile("ZEBU.DEF/KEEP", "kept");
  dir.WriteFile("$$TMP$$.$$$", "new");
  // No drive is mapped, so the names below resolve in the current directory, which is the test
  // directory.
  platform::FileSystem fs([](char) { return std::nullopt; }, dir.path());
  EXPECT_FALSE(ReplaceFile(fs, "$$TMP$$.$$$", "ZEBU.DEF"));
  EXPECT_EQ(dir.ReadFile("ZEBU.DEF/KEEP"), "kept");
  EXPECT_FALSE(dir.Exists("$$TMP$$.$$$"));

  dir.WriteFile("OTHER.DEF", "old");
  dir.WriteFile("$$TMP$$.$$$", "new");
  // The target is named in the other case, and the file on disk must still be called OTHER.DEF
  // afterwards.
  EXPECT_TRUE(ReplaceFile(fs, "$$TMP$$.$$$", "other.def"));
  EXPECT_EQ(dir.ReadFile("OTHER.DEF"), "new");
  EXPECT_FALSE(dir.Exists("other.def"));
  EXPECT_FALSE(dir.Exists("$$TMP$$.$$$"));
}

TEST(IsCurrentLayoutTest, TellsConvertedFilesFromOldOnes) {
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // Read as old records, 1056 bytes hold three. The second one's index would lie at 320 + 296 =
  // 616, among the unselected conferences, and reads 0 instead of 1, so the old layout is ruled
  // out.
  EXPECT_TRUE(IsCurrentLayout(bytes(UpgradedFile(1))));
  EXPECT_TRUE(IsCurrentLayout(bytes(UpgradedFile(10))));
  // 33 old records are exactly ten new ones long; their own indexes decide.
  EXPECT_FALSE(IsCurrentLayout(bytes(OldFile(33))));
  // 960 + 96 = 1056 bytes, exactly one current record, whose index falls in the zeros and so
  // matches position 0. Only the old indexes 0, 1, 2 show that the file is not converted yet.
  EXPECT_FALSE(IsCurrentLayout(bytes(OldFile(3) + std::string(96, '\0'))));
  EXPECT_FALSE(IsCurrentLayout(bytes(UpgradedFile(2) + "x")));
  // An empty file has no index to judge by and counts as not converted.
  EXPECT_FALSE(IsCurrentLayout({}));
}

}  // namespace
}  // namespace zeb

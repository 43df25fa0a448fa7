// ZEBUEDIT's delete and pack stopped part way: killed at each record they
// move, and with writes that fail. The file keeps whole records whose record
// index is their position, every caller who was to stay is still there, and
// a failed write is reported with exit code 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console_input.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "shared/user_prefs_record.h"
#include "tests/support/fault_injection.h"
#include "tests/support/temp_dir.h"
#include "zebuedit/console.h"
#include "zebuedit/user_file_editor.h"

namespace zeb {
namespace {

using testing::ChildEnd;
using testing::PastLimit;

constexpr size_t kSize = kPrefsRecordSize;
// 2026-12-20 12:00:00 UTC.
constexpr int64_t kToday = 1797768000;

struct Caller {
  const char* name;
  uint8_t month, day, year;
};

std::string FileOf(const std::vector<Caller>& callers) {
  std::string bytes;
  for (size_t i = 0; i < callers.size(); ++i) {
    UserPrefsRecord record;
    record.name = callers[i].name;
    record.archiver = 2;
    record.protocol = 'Z';
    record.bulletins = 1;
    record.record_index = static_cast<uint16_t>(i);
    record.month = callers[i].month;
    record.day = callers[i].day;
    record.year = callers[i].year;
    record.selections[i] = kSelectAll;  // each record told from the others
    const PrefsRecordBytes encoded = EncodePrefsRecord(record);
    bytes.append(encoded.begin(), encoded.end());
  }
  return bytes;
}

// A record with its index cleared: the same record wherever it lies.
std::string Unplaced(std::string record) {
  record[prefs_offset::kRecordIndex] = 0;
  record[prefs_offset::kRecordIndex + 1] = 0;
  return record;
}

std::string NameOf(const std::string& record) {
  return std::string(record.c_str(), strnlen(record.c_str(), prefs_offset::kNameWidth));
}

class ZebueditFaultTest : public ::testing::Test {
 protected:
  // Three callers last on long ago, three lately; CAROL's date cannot be one
  // (month 13), so the pack dates her today first.
  ZebueditFaultTest()
      : pristine_(FileOf({{"ANN OLD", 1, 5, 126},
                          {"BOB SMITH", 12, 1, 126},
                          {"CAROL KING", 13, 1, 126},
                          {"DAVE OLD", 2, 7, 125},
                          {"ERIC NEW", 12, 19, 126},
                          {"FRED OLD", 3, 3, 126}})) {}

  // ZEBUEDIT on the directory, in the calling process: `args` and `keys` as
  // the sysop gives them. Returns its exit code.
  int Zebuedit(const std::vector<std::string>& args, const std::string& keys) const {
    testing::InputPipe keyboard(keys);
    platform::ConsoleInput input{platform::InputChannel(keyboard.read_descriptor())};
    Console console(input, platform::OutputChannel(screen_.write_descriptor()));
    platform::FileSystem files([](char) { return std::optional<std::string>(); }, dir_.path());
    platform::ManualClock clock(kToday);
    return RunZebuedit(args, console, files, clock);
  }

  std::vector<std::string> Records() const {
    const std::string bytes = dir_.ReadFile("ZEBU.DEF");
    EXPECT_EQ(bytes.size() % kSize, 0u);
    std::vector<std::string> records;
    for (size_t at = 0; at + kSize <= bytes.size(); at += kSize) {
      records.push_back(bytes.substr(at, kSize));
    }
    return records;
  }

  // Whole records, each at the position its index names, each a record of
  // the file before or after the command; every caller of `staying` there.
  void ExpectConsistent(const std::string& after, const std::vector<std::string>& staying) const {
    std::set<std::string> known;
    for (const std::string* file : {&pristine_, &after}) {
      for (size_t at = 0; at + kSize <= file->size(); at += kSize) {
        known.insert(Unplaced(file->substr(at, kSize)));
      }
    }
    const std::vector<std::string> records = Records();
    std::multiset<std::string> names;
    for (size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(i);
      const PrefsRecordBytes bytes = [&] {
        PrefsRecordBytes b;
        std::copy_n(records[i].begin(), kSize, b.begin());
        return b;
      }();
      EXPECT_EQ(DecodePrefsRecord(bytes).record_index, i);
      EXPECT_TRUE(known.count(Unplaced(records[i])));
      names.insert(NameOf(records[i]));
    }
    for (const std::string& name : staying) EXPECT_GE(names.count(name), 1u) << name;
    EXPECT_LE(records.size(), pristine_.size() / kSize);
  }

  // The command stopped by a limit on every record boundary, killed and
  // failing; the kills leave at least `states` different files.
  void StopAtEveryRecord(const std::vector<std::string>& args, const std::string& keys,
                         const std::vector<std::string>& staying, size_t states) {
    dir_.WriteFile("ZEBU.DEF", pristine_);
    ASSERT_EQ(Zebuedit(args, keys), 0);
    const std::string after = dir_.ReadFile("ZEBU.DEF");
    ASSERT_LT(after.size(), pristine_.size());
    screen_.Take();

    std::set<std::string> states_seen;
    for (uint64_t limit = 0; limit <= pristine_.size(); limit += kSize) {
      SCOPED_TRACE(limit);
      dir_.WriteFile("ZEBU.DEF", pristine_);
      ChildEnd end = testing::RunUnderFileSizeLimit(limit, PastLimit::kKills,
                                                    [&] { return Zebuedit(args, keys); });
      EXPECT_TRUE(end.killed || end.exit_code == 0);
      ExpectConsistent(after, staying);
      states_seen.insert(dir_.ReadFile("ZEBU.DEF"));

      dir_.WriteFile("ZEBU.DEF", pristine_);
      screen_.Take();
      end = testing::RunUnderFileSizeLimit(limit, PastLimit::kFails,
                                           [&] { return Zebuedit(args, keys); });
      const std::string text = screen_.Take();
      ASSERT_FALSE(end.killed);
      if (end.exit_code == 0) {
        EXPECT_EQ(dir_.ReadFile("ZEBU.DEF"), after);
      } else {
        EXPECT_EQ(end.exit_code, 1);
        EXPECT_NE(text.find("Error Writing ZEBU.DEF.\n"), std::string::npos) << text;
        ExpectConsistent(after, staying);
      }
    }
    EXPECT_GE(states_seen.size(), states);
  }

  testing::TempDir dir_;
  testing::OutputPipe screen_;
  std::string pristine_;
};

TEST_F(ZebueditFaultTest, DeleteStoppedAtEachMoveLosesNobodyElse) {
  StopAtEveryRecord({},
                    "D"
                    "BOB SMITH\n"
                    "Y",
                    {"ANN OLD", "CAROL KING", "DAVE OLD", "ERIC NEW", "FRED OLD"}, 5);
}

TEST_F(ZebueditFaultTest, PackStoppedAtEachMoveLosesNobodyWhoStays) {
  // Before anything, BOB moved up (CAROL's repair is the next write, behind
  // the record she moves to), and the end.
  StopAtEveryRecord({"/P30"}, "", {"BOB SMITH", "CAROL KING", "ERIC NEW"}, 3);
}

}  // namespace
}  // namespace zeb

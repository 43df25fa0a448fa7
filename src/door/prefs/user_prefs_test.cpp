/*
 * Runs LoadUserPrefs and SaveUserPrefsIfChanged on a ZEBU.DEF in a temporary directory and
 * compares the file's bytes, the door's state, the screen and the log with what is expected. The
 * tests share one pattern: conferences and records are set up first, then Load plays the start-up,
 * then the checks read the file back through Prefs and Decode. The save tests build on this with a
 * fixture that has already loaded a returning caller, so that they begin from the file as start-up
 * left it. The last two tests run further doors in child processes, because the lock and the
 * choice of a position matter only between nodes.
 */
#include "door/prefs/user_prefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "door/host/config.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "door/run/local_keyboard.h"
#include "door/run/locking.h"
#include "platform/clock.h"
#include "platform/console_input.h"
#include "platform/output_channel.h"
#include "shared/user_prefs_record.h"
#include "tests/support/bbs_node.h"
#include "tests/support/node_process.h"
#include "tests/support/prompt_fixture.h"
#include "tests/support/test_caller.h"

namespace zeb {
namespace {

using testing::BbsNode;
using testing::Channel;
using testing::NodeProcess;
using testing::PromptFixture;
using testing::TestCaller;

constexpr size_t kSize = kPrefsRecordSize;

// The index is stored as given and need not match the place where the record is later written,
// which lets a test make a stale one. The last call is 11-02-2026, the year being kept less 1900
// (126), so it lies before the fixture's today and passes as valid.
UserPrefsRecord Named(const std::string& name, uint16_t index) {
  UserPrefsRecord record;
  record.name = name;
  record.archiver = 1;
  record.protocol = 'Z';
  record.record_index = index;
  record.month = 11;
  record.day = 2;
  record.year = 126;
  return record;
}

// Goes through the door's own encoder, so comparing two results compares whole records, reserved
// bytes included. A fault in the encoder itself would not show here; the test for record zero
// therefore checks literal bytes.
std::string Bytes(const UserPrefsRecord& record) {
  const PrefsRecordBytes bytes = EncodePrefsRecord(record);
  return std::string(bytes.begin(), bytes.end());
}

// The position counts whole records: 2 starts at byte 2112. A position past the end of the file
// makes substr throw, and a part shorter than a record leaves the remaining bytes zero.
UserPrefsRecord Decode(const std::string& file, size_t position) {
  PrefsRecordBytes bytes{};
  const std::string part = file.substr(position * kSize, kSize);
  std::copy(part.begin(), part.end(), bytes.begin());
  return DecodePrefsRecord(bytes);
}

// A caller on a board with SHARE locking, at the door's start-up after the
// conference scan. Today is 12-20-2026.
class UserPrefsTest : public ::testing::Test {
 protected:
  UserPrefsTest() {
    f_.dir().MakeDirectory("rbbs");
    door().config.rbbs_dir = "C:\\RBBS";
    door().config.lock_mode = LockMode::kShare;
    InitLocking(door());
    door().caller.name = "BOB SMITH";
    door().caller.security_level = 50;
    door().main_user_record.fill(' ');
    // NewRecord reads the caller's protocol from this byte. A space here would give 'N' instead.
    door().main_user_record[52] = 'Z';
  }

  Door& door() { return f_.door(); }
  // Defines a conference; `member` sets the caller's users record number.
  void Conference(int number, int16_t read_level, bool member, int16_t join_level = 0) {
    ConferenceEntry& entry = door().conferences.Define(number);
    entry.read_level = read_level;
    entry.join_level = join_level;
    // Any number other than 0 makes the caller a member in NewRecord; 7 has no further meaning.
    entry.caller_record = member ? 7 : 0;
  }
  // The tail follows the last whole record unchanged, to leave a partial record at the end of the
  // file.
  void WritePrefs(const std::vector<UserPrefsRecord>& records, const std::string& tail = "") {
    std::string file;
    for (const UserPrefsRecord& record : records) file += Bytes(record);
    f_.dir().WriteFile("ZEBU.DEF", file + tail);
  }
  std::string Prefs() const { return f_.dir().ReadFile("ZEBU.DEF"); }
  // Asks about the lock from outside the door, as another node would meet it, whereas lock_holds
  // is the door's own count.
  bool MiscHeld() const {
    return testing::ResourceHeld(f_.dir().path(), LockMode::kShare, kLockMisc);
  }
  // Empty when LoadUserPrefs returns normally, otherwise the code with which the door ended.
  std::optional<int> Load() {
    return f_.ExitCodeOf([&] { LoadUserPrefs(door()); });
  }

  PromptFixture f_;
};

// There is no ZEBU.DEF yet: the open creates it empty, the count is 0, the search ends at once and
// the new record goes to position 0.
TEST_F(UserPrefsTest, FirstCallerEverGetsRecordZeroWithNewMailWhereHeBelongs) {
  Conference(0, 0, true);
  Conference(1, 60, true);  // his level no longer reads it
  Conference(2, 0, false);  // open to him, but he has not joined
  Conference(5, 50, true);  // read level equal to his
  Conference(999, 10, true);
  f_.dir().WriteFile("TEXT/NEWUSER", "{NSWELCOME, NEW CALLER\n");

  ASSERT_EQ(Load(), std::nullopt);

  const std::string file = Prefs();
  ASSERT_EQ(file.size(), kSize);
  // The layout byte by byte.
  EXPECT_EQ(file.substr(0, 10), std::string("BOB SMITH\0", 10));
  std::string selections(1000, '\0');
  // Conference 1 drops out because its read level 60 is above his 50, and conference 2 because his
  // record number there is 0. Slot 999 is the last of the 1000, so it also checks the end of the
  // loop.
  for (const int i : {0, 5, 999}) selections[i] = 2;
  EXPECT_EQ(file.substr(31, 1000), selections);
  // The 14 bytes and the 11 zeros fill the record from 1031 to its end at 1056. The date starts at
  // 1042: 12, 20 and 126 for 12-20-2026.
  EXPECT_EQ(file.substr(1031),
            std::string("\x01\x01\x01\x01\x00Z\x00\x00\x00\x00\x00\x0c\x14\x7e", 14) +
                std::string(11, '\0'));
  EXPECT_EQ(door().last_on_date, "12-20-26");
  EXPECT_EQ(door().new_files_date, "12-20-26");
  EXPECT_EQ(Bytes(door().prefs), file);
  EXPECT_EQ(door().prefs_unchanged, door().prefs);

  EXPECT_NE(f_.screen().Text().find("WELCOME, NEW CALLER\r\n"), std::string::npos);
  EXPECT_NE(f_.Log().find("  ZEB User Record Not Found, New One Created.\r\n"), std::string::npos);
  EXPECT_EQ(door().lock_holds[kLockMisc], 0);
  EXPECT_FALSE(MiscHeld());
}

TEST_F(UserPrefsTest, NewCallerGoesAfterTheLastWholeRecord) {
  Conference(0, 0, true);
  // The caller's BBS record names no protocol. The file ends in a partial
  // record that begins with his name: it is never read, and is overwritten.
  door().main_user_record[52] = ' ';
  const std::vector<UserPrefsRecord> others = {Named("CAROL KING", 0), Named("DAN BROWN", 1)};
  // The tail is 500 bytes, so the file has 2612, and 2612 / 1056 gives 2 whole records. The new
  // one is written at byte 2112, over the tail, and ends at 3168, leaving nothing of the tail
  // behind.
  WritePrefs(others, std::string("BOB SMITH\0", 10) + std::string(490, 'x'));

  ASSERT_EQ(Load(), std::nullopt);

  const std::string file = Prefs();
  ASSERT_EQ(file.size(), 3 * kSize);
  EXPECT_EQ(file.substr(0, 2 * kSize), Bytes(others[0]) + Bytes(others[1]));
  const UserPrefsRecord created = Decode(file, 2);
  EXPECT_EQ(created.name, "BOB SMITH");
  EXPECT_EQ(created.record_index, 2);
  // A blank protocol in the BBS record is stored as 'N'.
  EXPECT_EQ(created.protocol, 'N');
  EXPECT_EQ(created, door().prefs);
  EXPECT_NE(f_.Log().find("New One Created."), std::string::npos);
}

TEST_F(UserPrefsTest, ReturningCallerFindsHisOwnRecordAndLosesSelectionsHeCannotUse) {
  Conference(0, 0, true);
  Conference(1, 60, true);  // his level no longer reads it
  Conference(3, 0, false);  // he is no longer a member
  Conference(5, 0, true);
  Conference(6, 0, true);  // member, but not selected
  UserPrefsRecord mine = Named("BOB SMITH", 1);
  mine.selections[0] = kSelectAll;
  mine.selections[1] = kSelectSince;
  mine.selections[3] = kSelectSince;
  mine.selections[5] = kSelectFrom | kSelectTo;
  mine.selections[9] = kSelectSince;  // no such conference
  mine.bulletins = 0;
  mine.archiver = 3;
  mine.protocol = 'X';
  mine.output_format = 1;
  mine.expert = 1;
  // Bytes without a use of their own must survive the reading and writing back, so they get a
  // value that differs from zero.
  mine.reserved.fill(7);
  // A longer name that begins with his comes first.
  const UserPrefsRecord longer = Named("BOB SMITHERS", 0);
  const UserPrefsRecord after = Named("CAROL KING", 2);
  // The search compares the stored name up to its zero byte with the whole of the caller's name. A
  // comparison of the first nine characters only would stop at position 0 and take the wrong
  // record.
  WritePrefs({longer, mine, after});
  f_.dir().WriteFile("TEXT/NEWUSER", "{NSWELCOME, NEW CALLER\n");

  ASSERT_EQ(Load(), std::nullopt);

  UserPrefsRecord expected = mine;
  // Selections 1, 3 and 9 are cleared, as he cannot use those conferences. Number 6 stays empty
  // although he is a member: the "New Mail" default is given to a new record only.
  expected.selections.fill(0);
  expected.selections[0] = kSelectAll;
  expected.selections[5] = kSelectFrom | kSelectTo;
  expected.month = 12;
  expected.day = 20;
  expected.year = 126;
  EXPECT_EQ(door().prefs, expected);
  EXPECT_EQ(door().prefs_unchanged, expected);
  // The last-on date is taken from the record before today's date replaces it, so the door shows
  // 11-02-26 while the file already says 12-20-26.
  EXPECT_EQ(door().last_on_date, "11-02-26");
  EXPECT_EQ(door().new_files_date, "11-02-26");
  EXPECT_EQ(Prefs(), Bytes(longer) + Bytes(expected) + Bytes(after));
  EXPECT_EQ(f_.screen().Text().find("NEW CALLER"), std::string::npos);
  EXPECT_EQ(f_.Log().find("Not Found"), std::string::npos);
  EXPECT_FALSE(MiscHeld());
}

// His record lies at position 1 but claims index 0, which is Carol's. LoadUserPrefs replaces the
// index with the position where the search found the name, so the write goes to byte 1056 and the
// stored index becomes 1.
TEST_F(UserPrefsTest, RecordIsWrittenWhereItLiesWhateverItsIndexSays) {
  Conference(0, 0, true);
  const UserPrefsRecord other = Named("CAROL KING", 0);
  WritePrefs({other, Named("BOB SMITH", 0)});

  ASSERT_EQ(Load(), std::nullopt);

  EXPECT_EQ(door().prefs.record_index, 1);
  const std::string file = Prefs();
  EXPECT_EQ(file.substr(0, kSize), Bytes(other));
  EXPECT_EQ(Decode(file, 1), door().prefs);
}

TEST_F(UserPrefsTest, DateOfTheLastCallIsRepairedWhenItCannotBeOne) {
  Conference(0, 0, true);
  struct Case {
    uint8_t month, day, year;  // year less 1900
    const char* last_on;
  };
  // The first four dates are kept; year 100 shows as "00". The others are replaced by today: years
  // too early, months and days out of range, and dates still to come, such as 1-1-2027 when today
  // is 12-20-2026.
  const Case cases[] = {
      {12, 31, 99, "12-31-99"}, {2, 3, 100, "02-03-00"},  {11, 2, 126, "11-02-26"},
      {1, 1, 90, "01-01-90"},   {5, 31, 89, "12-20-26"},  {1, 1, 0, "12-20-26"},
      {0, 5, 126, "12-20-26"},  {13, 5, 126, "12-20-26"}, {200, 5, 126, "12-20-26"},
      {6, 0, 126, "12-20-26"},  {6, 32, 126, "12-20-26"}, {6, 130, 126, "12-20-26"},
      {5, 31, 79, "12-20-26"},  {1, 1, 127, "12-20-26"},  {1, 1, 200, "12-20-26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.month) << "/" << int(c.day) << "/" << int(c.year));
    UserPrefsRecord mine = Named("BOB SMITH", 0);
    mine.month = c.month;
    mine.day = c.day;
    mine.year = c.year;
    // Load stamps the record with today's date, so the file has to be written afresh for each
    // case.
    WritePrefs({mine});
    ASSERT_EQ(Load(), std::nullopt);
    EXPECT_EQ(door().last_on_date, c.last_on);
    EXPECT_EQ(door().new_files_date, c.last_on);
    const UserPrefsRecord stored = Decode(Prefs(), 0);
    EXPECT_EQ(stored.month, 12);
    EXPECT_EQ(stored.day, 20);
    EXPECT_EQ(stored.year, 126);
  }
}

TEST_F(UserPrefsTest, FileWithEveryPositionTakenGetsNoNewRecord) {
  Conference(0, 0, true);
  // 65,536 records and one more, which holds the caller's name but lies
  // beyond what a record index can name.
  const UserPrefsRecord first = Named("CAROL KING", 0);
  WritePrefs({first});
  const std::string path = f_.dir().Path("ZEBU.DEF");
  // Growing the file fills it with zeros, so the added records have empty names that match no
  // caller. Writing one real record is enough to reach 65536 positions.
  std::filesystem::resize_file(path, kPrefsPositionLimit * kSize);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << Bytes(Named("BOB SMITH", 0));
  }
  const auto length = std::filesystem::file_size(path);

  ASSERT_EQ(Load(), std::nullopt);

  EXPECT_FALSE(door().prefs_in_file);
  EXPECT_EQ(door().prefs.name, "BOB SMITH");
  EXPECT_EQ(door().last_on_date, "12-20-26");
  // The file holds 65537 whole records, but RecordCount stops at 65536. The search therefore ends
  // before his name, and the unchanged length shows that nothing was appended.
  EXPECT_EQ(std::filesystem::file_size(path), length);
  EXPECT_EQ(Prefs().substr(0, kSize), Bytes(first));
  EXPECT_NE(f_.Log().find("! ZEBU.DEF Full - Record Not Saved.\r\n"), std::string::npos);
  // Nothing can be saved, so nothing is offered.
  f_.screen().Take();
  // The record now differs from the unchanged copy, so it is prefs_in_file alone that keeps the
  // question away.
  door().prefs.news = 0;
  ASSERT_EQ(f_.ExitCodeOf([&] { SaveUserPrefsIfChanged(door()); }), std::nullopt);
  EXPECT_EQ(f_.screen().Take(), "");
  EXPECT_EQ(Prefs().substr(0, kSize), Bytes(first));
}

TEST_F(UserPrefsTest, FileThatCannotBeOpenedOrCreatedEndsTheDoor) {
  Conference(0, 0, true);
  // A directory of that name can neither be opened for writing nor be created as a file.
  f_.dir().MakeDirectory("ZEBU.DEF");
  EXPECT_EQ(Load(), kExitError);
  EXPECT_NE(f_.screen().Text().find("Error Opening File ZEBU.DEF - ZEB Aborted."),
            std::string::npos);
  // The open is tried with MISC held, so the lock has to be given back on the way out or other
  // nodes would wait for it.
  EXPECT_FALSE(MiscHeld());
}

// The save when the caller leaves.
class SavePrefsTest : public UserPrefsTest {
 protected:
  SavePrefsTest() {
    Conference(0, 0, true);
    WritePrefs({Named("CAROL KING", 0), Named("BOB SMITH", 1)});
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function, which a
    // constructor does not allow.
    EXPECT_EQ(Load(), std::nullopt);
    // Taken after Load, so Bob's record already carries today's date here, unlike the one written
    // above.
    at_start_ = Prefs();
    f_.screen().Take();
  }
  std::optional<int> Save() {
    return f_.ExitCodeOf([&] { SaveUserPrefsIfChanged(door()); });
  }
  std::string at_start_;
};

// What counts is whether the encoded records differ, not whether a setting was touched on the way.
TEST_F(SavePrefsTest, SwitchFlippedBackIsNoChange) {
  door().prefs.news ^= 1;
  door().prefs.news ^= 1;
  ASSERT_EQ(Save(), std::nullopt);
  EXPECT_EQ(f_.screen().Take(), "");
  EXPECT_EQ(Prefs(), at_start_);
}

TEST_F(SavePrefsTest, NoKeepsTheFileAsStartUpLeftIt) {
  door().prefs.expert = 1;
  f_.Type("n\r");
  ASSERT_EQ(Save(), std::nullopt);
  EXPECT_EQ(f_.screen().Take(),
            "Your ZEB Configuration Has Changed.\r\nSave It Now ([Y],N)? N\r\n\r\n");
  EXPECT_EQ(Prefs(), at_start_);
  EXPECT_EQ(f_.Log().find("Saved Configuration"), std::string::npos);
}

TEST_F(SavePrefsTest, YesOrEnterWritesTheRecordAtItsPosition) {
  for (const char* answer : {"y\r", "\r"}) {
    SCOPED_TRACE(answer);
    // Flipping the switch makes a difference in both rounds, since the copy it is compared with is
    // the one saved last. The selection below changes in the first round only.
    door().prefs.output_format ^= 1;
    door().prefs.selections[0] = kSelectTo;
    f_.Type(answer);
    ASSERT_EQ(Save(), std::nullopt);
    EXPECT_NE(
        f_.screen().Take().find("Save It Now ([Y],N)? " + std::string(answer[0] == 'y' ? "Y" : "") +
                                "\r\n\r\nConfiguration Saved.\r\n\r\n"),
        std::string::npos);
    const std::string file = Prefs();
    EXPECT_EQ(file.substr(0, kSize), at_start_.substr(0, kSize));
    EXPECT_EQ(Decode(file, 1), door().prefs);
    EXPECT_EQ(door().prefs_unchanged, door().prefs);
    EXPECT_FALSE(MiscHeld());
    // Saved once: the next exit asks nothing.
    ASSERT_EQ(Save(), std::nullopt);
    EXPECT_EQ(f_.screen().Take(), "");
  }
  const std::string log = f_.Log();
  EXPECT_NE(log.find("  Saved Configuration.\r\n"), std::string::npos);
}

// ZEBUEDIT deleted, packed or replaced records between the start-up and the
// save: the caller's record is found again by name, and no other caller's
// record is touched.
TEST_F(SavePrefsTest, TheRecordIsFoundAgainWhereverTheFileNowHasIt) {
  const UserPrefsRecord carol = Named("CAROL KING", 0);
  const UserPrefsRecord dave = Named("DAVE LEE", 1);
  const UserPrefsRecord bob = Named("BOB SMITH", 1);
  // In every case the door remembers position 1 from the start-up. With only Bob left, 1 is past
  // the end and the search finds him at 0. With Dave at 1 the name does not match, so the search
  // goes on to 2, or, when Bob is gone, the record is appended at 2.
  const struct {
    const char* what;
    std::vector<UserPrefsRecord> now;  // the file when the caller saves
    bool replaced;                     // a new file renamed over the old one
    size_t expected_position;
  } cases[] = {
      {"one before it deleted", {bob}, false, 0},
      {"one put before it", {carol, dave, bob}, false, 2},
      {"it deleted", {carol, dave}, false, 2},
      {"file replaced, it moved", {bob}, true, 0},
      {"unchanged", {carol, bob}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WritePrefs({carol, bob});
    ASSERT_EQ(Load(), std::nullopt);
    door().prefs.expert ^= 1;
    std::string now;
    for (const UserPrefsRecord& record : c.now) now += Bytes(record);
    if (c.replaced) {
      f_.dir().WriteFile("ZEBU.NEW", now);
      // After the rename the name leads to a different file. A handle kept from the start-up would
      // still write to the old one, so this case passes only because the save opens the file again
      // by name.
      std::filesystem::rename(f_.dir().Path("ZEBU.NEW"), f_.dir().Path("ZEBU.DEF"));
    } else {
      f_.dir().WriteFile("ZEBU.DEF", now);
    }
    f_.Type("y\r");
    ASSERT_EQ(Save(), std::nullopt);
    const std::string file = Prefs();
    // The file grows only when the record had been deleted: two records remain and position 2
    // needs three, so the larger value is 3 * 1056. In the other cases the length stays as it was.
    ASSERT_EQ(file.size(), std::max(now.size(), (c.expected_position + 1) * kSize));
    for (size_t i = 0; i < c.now.size(); ++i) {
      if (i != c.expected_position) {
        EXPECT_EQ(file.substr(i * kSize, kSize), now.substr(i * kSize, kSize));
      }
    }
    EXPECT_EQ(door().prefs.record_index, c.expected_position);
    EXPECT_EQ(Decode(file, c.expected_position), door().prefs);
    EXPECT_FALSE(MiscHeld());
  }
}

TEST_F(SavePrefsTest, FileGoneAtTheSaveEndsTheDoor) {
  door().prefs.expert = 1;
  // The save opens the file without creating it, unlike the start-up, so a missing file ends the
  // door.
  std::filesystem::remove(f_.dir().Path("ZEBU.DEF"));
  f_.Type("y\r");
  EXPECT_EQ(Save(), kExitError);
  EXPECT_NE(f_.screen().Text().find("Error Opening File ZEBU.DEF - ZEB Aborted."),
            std::string::npos);
  EXPECT_FALSE(MiscHeld());
}

// Other nodes as real processes.

// A node's door in a child process, for a caller new to ZEBU.DEF.
void PrepareNewCaller(Door& door, const std::string& name) {
  door.config.rbbs_dir = "C:\\RBBS";
  door.config.lock_mode = LockMode::kShare;
  door.caller.name = name;
  door.caller.security_level = 50;
  // An hour ahead by the door's own clock, which in the child processes may be the real one, so
  // that the caller has time left while the test runs.
  door.caller.forced_logoff = door.clock.Now() + 3600;
  door.main_user_record.fill(' ');
  door.conferences.Define(0).caller_record = 1;
  InitLocking(door);
}

TEST_F(UserPrefsTest, NewCallerAtTheNewUserTextHoldsNoLockAndKeepsHisPosition) {
  // The text stops at its first page for a key.
  f_.dir().WriteFile("TEXT/NEWUSER", "FIRST PAGE\nSECOND PAGE\n");
  TestCaller keys(TestCaller::Kind::kSocketPair);
  TestCaller screen(TestCaller::Kind::kSocketPair);
  const std::string root = f_.dir().path();
  NodeProcess first([&] {
    platform::SystemClock clock;
    Door node('2', clock, BbsNode::FileSystemOn(root),
              platform::OutputChannel(screen.door_descriptor()));
    node.keyboard = LocalKeyboard(platform::ConsoleInput(keys.door_descriptor()));
    PrepareNewCaller(node, "ANN FIRST");
    try {
      LoadUserPrefs(node);
    } catch (const DoorExit& exit) {
      // Codes from 10 up mean that the door ended, which keeps them apart from 1, a wrong
      // position.
      return 10 + exit.code;
    }
    return node.prefs.record_index == 0 ? 0 : 1;
  });
  // Once the prompt shows, the first node has written its record and is waiting inside
  // DisplayTextFile.
  ASSERT_NE(screen.ReadUntil("More", 60000).find("FIRST PAGE"), std::string::npos);
  // A lock held while the text is shown would keep every other node waiting for as long as this
  // caller takes to read.
  EXPECT_FALSE(MiscHeld());

  // Meanwhile a second new caller on this node.
  door().caller.name = "BEN SECOND";
  Conference(0, 0, true);
  f_.Type("c\r");
  ASSERT_EQ(Load(), std::nullopt);
  // Ann's record is already in the file at 0, although her start-up has not finished.
  EXPECT_EQ(door().prefs.record_index, 1);

  // Only now does the first node go on. For a new caller LoadUserPrefs writes nothing more after
  // the text, so Ben's record must be untouched.
  keys.Send("c\r");
  EXPECT_EQ(first.Wait(), 0);
  const std::string file = Prefs();
  ASSERT_EQ(file.size(), 2 * kSize);
  EXPECT_EQ(Decode(file, 0).name, "ANN FIRST");
  EXPECT_EQ(Decode(file, 0).record_index, 0);
  EXPECT_EQ(Decode(file, 1).name, "BEN SECOND");
  EXPECT_EQ(Decode(file, 1).record_index, 1);
}

TEST_F(UserPrefsTest, NewCallersOnTwoNodesAtOnceGetDistinctPositions) {
  constexpr int kNodes = 2;
  constexpr int kCallersEach = 40;
  const std::string root = f_.dir().path();
  Channel go;
  std::vector<std::unique_ptr<NodeProcess>> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(std::make_unique<NodeProcess>([&, n] {
      // Each child waits here for its signal, so that both begin appending together and not in the
      // order in which they were started.
      if (!go.Receive()) return 2;
      for (int i = 0; i < kCallersEach; ++i) {
        BbsNode node(root, static_cast<char>('2' + n), LockMode::kShare);
        PrepareNewCaller(node.door(), "CALLER " + std::to_string(n) + "-" + std::to_string(i));
        if (node.ExitCodeOf([&] { LoadUserPrefs(node.door()); })) return 1;
      }
      return 0;
    }));
  }
  for (int n = 0; n < kNodes; ++n) go.Send();
  for (auto& node : nodes) EXPECT_EQ(node->Wait(), 0);

  const std::string file = Prefs();
  // 80 records of 1056 bytes, 84480 in all. Two callers given the same position would overwrite
  // one another and leave the file shorter.
  ASSERT_EQ(file.size(), kNodes * kCallersEach * kSize);
  std::set<std::string> names;
  for (size_t position = 0; position < file.size() / kSize; ++position) {
    const UserPrefsRecord record = Decode(file, position);
    EXPECT_EQ(record.record_index, position);
    names.insert(record.name);
  }
  // With 80 records, 80 different names mean that no caller was lost or stored twice.
  EXPECT_EQ(names.size(), static_cast<size_t>(kNodes * kCallersEach));
}

}  // namespace
}  // namespace zeb

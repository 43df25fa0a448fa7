#include "door/host/users_file.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "door/host/message_base.h"
#include "door/run/door.h"
#include "door/run/locking.h"
#include "shared/text.h"
#include "tests/support/bbs_node.h"
#include "tests/support/door_fixture.h"
#include "tests/support/node_process.h"
#include "tests/support/rbbs_files.h"

namespace zeb {
namespace {

using testing::DeletedUser;
using testing::DoorFixture;
using testing::FixtureMessage;
using testing::FreeUserSlot;
using testing::MessageFileBuilder;
using testing::NewUserPlaceholder;
using testing::ProbeSequence;
using testing::RbbsRecord;
using testing::RecordOf;
using testing::UserFields;
using testing::UsersFileBuilder;

// ------------------------------------------------------------ the hashed search

TEST(UserProbeTest, FixtureAndDoorAgreeWithTheWorkedExamplesAndEachOther) {
  // JOHN SMITH: n = 10, the middle character is the blank.
  EXPECT_EQ(testing::FirstProbe("JOHN SMITH", 1000).step, 797u);
  // The first probe is (100 * first + 10 * middle + last character) modulo the record count, plus
  // 1, since records count from 1. Here that is 7400 + 320 + 72 = 7792, so 792 + 1 = 793.
  EXPECT_EQ(testing::FirstProbe("JOHN SMITH", 1000).first, 793u);
  // Start 7, step 3, 10 records: 7 + 3 = 10 wraps to 0, not to 1. A chain can therefore name
  // record 0, which no file has, and the search must cope with it.
  EXPECT_EQ(testing::ProbeSequenceFrom({7, 3}, 10, 6), (std::vector<uint32_t>{7, 0, 3, 6, 9, 2}));
  // One character: c[1] is 0 and c[0] is the middle and the last character.
  EXPECT_EQ(testing::FirstProbe("A", 1000).step, 7u);
  // 111 * 65 = 7215, so the first probe is 215 + 1 = 216.
  EXPECT_EQ(testing::FirstProbe("A", 1000).first, (100 * 65 + 10 * 65 + 65) % 1000 + 1);

  // Names with bytes above 127 enter the hash as 0 to 255.
  const std::vector<std::string> names = {
      "JOHN SMITH", "A",         "AB", "\x8E\x99LE \x9A\xE1", "ZZZ", std::string(31, '\xFF'),
      "SYSOP",      "MARY JONES"};
  for (const std::string& name : names) {
    // The counts run from one record, where every name starts at record 1, to 65535, the largest
    // record number that FindBbsUser can return in 16 bits.
    for (uint32_t n : {1u, 2u, 10u, 97u, 797u, 1000u, 32767u, 65535u}) {
      // Two separate implementations are compared, so a slip in one shows up. For the 31 bytes of
      // 0xFF the sum is 111 * 255 = 28305; with signed characters it would be -111 and the
      // remainder would differ.
      const UserProbe door_probe = HashUserName(name, n);
      const testing::ProbeStart fixture = testing::FirstProbe(name, n);
      EXPECT_EQ(door_probe.first, fixture.first) << name << " in " << n;
      EXPECT_EQ(door_probe.step, fixture.step) << name << " in " << n;
    }
  }
}

class FindBbsUserTest : public ::testing::Test {
 protected:
  FindBbsUserTest() {
    f_.door().conferences.Define(0);
    f_.door().config.sysop_pw = "JIM BOSS";
  }
  uint16_t Find(const UsersFileBuilder& users, std::string_view name,
                UserSearch mode = UserSearch::kFindName) {
    return FindIn(users.Bytes(), name, mode);
  }
  uint16_t FindIn(const std::string& bytes, std::string_view name, UserSearch mode) {
    f_.dir().WriteFile("Users.Dat", bytes);
    platform::File file = f_.door().files.Open("USERS.DAT", platform::OpenMode::kReadBinary);
    return FindBbsUser(f_.door(), file, mode, name, 0, found_);
  }

  DoorFixture f_;
  BbsUserRecord found_{};
};

TEST_F(FindBbsUserTest, FindsUsersWhereRbbsPutThemAlongTheirChains) {
  UsersFileBuilder users(1000);
  const uint32_t john = users.Add({"JOHN SMITH"});
  EXPECT_EQ(john, 793u);
  // Deep in a chain: 39 probes pass users, deleted users and placeholders.
  const uint32_t deep = users.AddAtProbe(
      {"MARY JONES"}, 40,
      {DeletedUser("OLD USER"), NewUserPlaceholder(), testing::MakeUserRecord({"ANOTHER ONE"})});
  ASSERT_NE(deep, 0u);
  const uint32_t high = users.Add({"\x8E\x99LE \x9A\xE1"});
  const uint32_t boss = users.Add({"JIM BOSS"});

  EXPECT_EQ(Find(users, "JOHN SMITH"), john);
  EXPECT_EQ(found_, users.Get(john));
  EXPECT_EQ(Find(users, "MARY JONES"), deep);
  EXPECT_EQ(Find(users, "\x8E\x99LE \x9A\xE1"), high);
  // Names are compared in upper case.
  EXPECT_EQ(Find(users, "john smith"), john);

  // A name that is not there: mode 0 finds nothing, mode 1 the free slot
  // where RBBS-PC would add it.
  UsersFileBuilder with_new = users;
  const uint32_t rbbs_slot = with_new.Add({"NEW CALLER"});
  EXPECT_EQ(Find(users, "NEW CALLER"), 0);
  EXPECT_EQ(Find(users, "NEW CALLER", UserSearch::kFindFreeSlot), rbbs_slot);
  EXPECT_EQ(Find(users, "MARY JONES", UserSearch::kFindFreeSlot), 0);

  // SYSOP and names beginning with it stand under SYSOPPW.
  EXPECT_EQ(Find(users, "SYSOP"), boss);
  EXPECT_EQ(Find(users, "SYSOP SMITH"), boss);
  EXPECT_EQ(Find(users, "SYSO"), 0);
  f_.door().config.sysop_pw.clear();
  EXPECT_EQ(Find(users, "SYSOP"), 0);
  EXPECT_EQ(Find(users, "SYSOP", UserSearch::kFindFreeSlot), 0);
}

// A probe of 0 names no record, yet it has to use up its place in the chain. If the search stopped
// there or skipped ahead differently, it would miss users stored beyond it.
TEST_F(FindBbsUserTest, ChainThroughRecordZeroCountsItAsAMiss) {
  // A name whose chain falls on record 0 before its third probe.
  for (uint32_t n = 5; n < 60; ++n) {
    for (char c = 'A'; c <= 'Z'; ++c) {
      const std::string name = std::string("Q") + c + "X";
      const std::vector<uint32_t> chain = ProbeSequence(name, n, 3);
      // With 6 records, start 5 and step 1 the chain is 5, 0, 1, which is the shape wanted. The
      // third probe must be a real record other than the first, or the name could be found without
      // getting past 0.
      if (chain[1] != 0 || chain[2] == chain[0] || chain[2] == 0) continue;
      SCOPED_TRACE(name + " in " + std::to_string(n));
      UsersFileBuilder users(n);
      ASSERT_EQ(users.AddAtProbe({name}, 3), chain[2]);
      EXPECT_EQ(Find(users, name), chain[2]);
      return;
    }
  }
  // Reached when no name and size in the loops fit, so the test cannot pass without having checked
  // anything.
  FAIL() << "no chain through record 0 found";
}

TEST_F(FindBbsUserTest, EdgesEndTheSearchWithoutAResult) {
  // 31 characters is the longest name the search accepts. One more gives 0 in both modes instead
  // of being cut to 31 and matching the wrong user.
  const std::string name31(31, 'N');
  UsersFileBuilder users(100);
  users.Add({name31});
  EXPECT_NE(Find(users, name31), 0);
  EXPECT_EQ(Find(users, name31 + "X"), 0);
  EXPECT_EQ(Find(users, name31 + "X", UserSearch::kFindFreeSlot), 0);

  // An empty file.
  EXPECT_EQ(FindIn("", "JOHN SMITH", UserSearch::kFindName), 0);
  EXPECT_EQ(FindIn("", "JOHN SMITH", UserSearch::kFindFreeSlot), 0);
  // A partial record at the end does not count.
  EXPECT_EQ(FindIn(std::string(100, ' '), "JOHN SMITH", UserSearch::kFindFreeSlot), 0);

  // A file without a free slot ends the search.
  UsersFileBuilder full(300);
  full.Add({"JOHN SMITH"});
  // With each slot taken, neither the name nor a blank record can end the search. It has to stop
  // by itself, or these look-ups would never return.
  full.FillFreeSlots();
  EXPECT_NE(Find(full, "JOHN SMITH"), 0);
  EXPECT_EQ(Find(full, "NOBODY HERE"), 0);
  EXPECT_EQ(Find(full, "NOBODY HERE", UserSearch::kFindFreeSlot), 0);

  // Step 0: 10 * 'O' + 7 = 797, so every probe reads the first record again.
  UsersFileBuilder stuck(797);
  ASSERT_EQ(testing::FirstProbe("JOHN SMITH", 797).step, 0u);
  const uint32_t at = stuck.Add({"JOHN SMITH"});
  EXPECT_EQ(Find(stuck, "JOHN SMITH"), at);
  // JOAN SMITH shares the first, second, middle and last characters with JOHN SMITH, so it gets
  // the same start and step. Its one reachable record holds another name, and the search must end
  // rather than read it for ever.
  EXPECT_EQ(Find(stuck, "JOAN SMITH"), 0);
  EXPECT_EQ(Find(stuck, "JOAN SMITH", UserSearch::kFindFreeSlot), 0);
}

TEST_F(FindBbsUserTest, CallersOwnRecordIsReadWithoutSearchingWhileItHoldsTheName) {
  f_.door().caller.name = "JOHN SMITH";
  UsersFileBuilder users(1000);
  users.Add({"JOHN SMITH"});
  // A second record of the name off its chain: only the shortcut finds it.
  users.Put(5, testing::MakeUserRecord({"JOHN SMITH", 42}));
  users.Put(6, testing::MakeUserRecord({"SOMEONE ELSE"}));
  f_.door().conferences.Find(0)->caller_record = 5;
  EXPECT_EQ(Find(users, "JOHN SMITH"), 5);
  EXPECT_EQ(testing::UserLastRead(RecordOf(users.Bytes(), 5)),
            GetU16(found_.data() + user_offset::kLastRead));
  // Not for another name, and not for the free-slot search.
  EXPECT_EQ(Find(users, "JOHN SMITH", UserSearch::kFindFreeSlot), 0);
  // A record that no longer holds the caller is not trusted: the search runs.
  f_.door().conferences.Find(0)->caller_record = 6;
  EXPECT_EQ(Find(users, "JOHN SMITH"), 793);
  f_.door().conferences.Find(0)->caller_record = 5000;
  EXPECT_EQ(Find(users, "JOHN SMITH"), 793);
}

// The search in a users file's bytes read once finds what the search in the
// file finds, record by record: same record number and same record left.
TEST_F(FindBbsUserTest, SearchInTheFilesBytesFindsWhatTheFileSearchFinds) {
  std::vector<std::pair<std::string, std::string>> files;  // description, bytes
  {
    UsersFileBuilder users(1000);
    users.Add({"JOHN SMITH"});
    users.AddAtProbe(
        {"MARY JONES"}, 40,
        {DeletedUser("OLD USER"), NewUserPlaceholder(), testing::MakeUserRecord({"ANOTHER ONE"})});
    users.Add({"\x8E\x99LE \x9A\xE1"});
    users.Add({"JIM BOSS"});
    users.Add({std::string(31, 'N')});
    // A second record of the caller off its chain, and one of someone else.
    users.Put(5, testing::MakeUserRecord({"JOHN SMITH", 42}));
    users.Put(6, testing::MakeUserRecord({"SOMEONE ELSE"}));
    files.emplace_back("chains", users.Bytes());
  }
  // Small files: chains that wrap round the end and pass record 0.
  for (uint32_t n : {1u, 2u, 7u, 13u, 31u}) {
    UsersFileBuilder users(n);
    for (const char* name : {"QAX", "QBX", "JOHN SMITH", "JIM BOSS", "A"}) users.Add({name});
    files.emplace_back("small " + std::to_string(n), users.Bytes());
  }
  {
    // Crowded: long chains of colliding names, and no free slot at all.
    UsersFileBuilder users(53);
    for (int i = 0; i < 48; ++i) users.Add({"USER " + std::to_string(i)});
    files.emplace_back("crowded", users.Bytes());
    users.FillFreeSlots();
    files.emplace_back("full", users.Bytes());
  }
  {
    // Step 0: every probe of JOHN SMITH reads its first record again.
    UsersFileBuilder users(797);
    users.Add({"JOHN SMITH"});
    files.emplace_back("step 0", users.Bytes());
  }
  files.emplace_back("empty", "");
  files.emplace_back("partial record", std::string(100, ' '));
  {
    UsersFileBuilder users(7);
    users.Add({"JOHN SMITH"});
    files.emplace_back("partial record at the end", users.Bytes() + std::string(60, 'X'));
  }

  const std::vector<std::string> names = {"JOHN SMITH",
                                          "john smith",
                                          "JOHN SMITH  ",
                                          "MARY JONES",
                                          "Mary Jones",
                                          "OLD USER",
                                          "ANOTHER ONE",
                                          "\x8E\x99LE \x9A\xE1",
                                          "JIM BOSS",
                                          "SYSOP",
                                          "sysop",
                                          "SYSOP SMITH",
                                          "SYSO",
                                          "SOMEONE ELSE",
                                          std::string(31, 'N'),
                                          std::string(31, 'N') + "X",
                                          std::string(32, ' '),
                                          "",
                                          "   ",
                                          "QAX",
                                          "QBX",
                                          "A",
                                          "USER 7",
                                          "USER 47",
                                          "USER 48",
                                          "NOBODY HERE",
                                          "JOAN SMITH"};
  struct Setting {
    std::string sysop_pw;
    uint16_t caller_record;
  };
  const std::vector<Setting> settings = {
      {"JIM BOSS", 0},     {"JIM BOSS", 5},    {"", 6},
      {"  jim boss  ", 1}, {"jim boss", 5000}, {std::string(32, 'J'), 0}};
  f_.door().caller.name = "JOHN SMITH";
  for (const auto& [what, bytes] : files) {
    f_.dir().WriteFile("Users.Dat", bytes);
    platform::File file = f_.door().files.Open("USERS.DAT", platform::OpenMode::kReadBinary);
    ASSERT_TRUE(file);
    const std::span<const uint8_t> image(reinterpret_cast<const uint8_t*>(bytes.data()),
                                         bytes.size());
    for (const Setting& setting : settings) {
      f_.door().config.sysop_pw = setting.sysop_pw;
      f_.door().conferences.Find(0)->caller_record = setting.caller_record;
      for (const std::string& name : names) {
        for (UserSearch mode : {UserSearch::kFindName, UserSearch::kFindFreeSlot}) {
          SCOPED_TRACE(what + ", " + name + ", sysop '" + setting.sysop_pw + "', caller record " +
                       std::to_string(setting.caller_record) +
                       (mode == UserSearch::kFindName ? ", name" : ", free slot"));
          BbsUserRecord from_file{};
          BbsUserRecord from_image{};
          EXPECT_EQ(FindBbsUser(f_.door(), image, mode, name, 0, from_image),
                    FindBbsUser(f_.door(), file, mode, name, 0, from_file));
          EXPECT_EQ(from_image, from_file);
        }
      }
    }
  }
}

// The mail-waiting update of an import: the names searched without the lock,
// then, under it, records that changed meanwhile. Searching in one read of
// the file and record by record give the same records and the same file.
TEST_F(FindBbsUserTest, AddresseesAreFlaggedAsTheFileStandsUnderTheLock) {
  f_.door().caller.name = "JOHN SMITH";
  UsersFileBuilder before(200);
  std::map<std::string, uint32_t> at;
  for (const char* name : {"ANN", "BOB", "CAROL", "DAVE", "JIM BOSS", "JOHN SMITH", "FRED"}) {
    at[name] = before.Add({name});
  }
  // The caller's own record, known from the start of the call, is off the
  // chain: the search finds it there.
  f_.door().conferences.Find(0)->caller_record = 150;
  before.Put(150, testing::MakeUserRecord({"JOHN SMITH"}));
  // BOB moves along his chain: another user takes his slot.
  UsersFileBuilder after = before;
  after.Put(at["BOB"], testing::MakeUserRecord({"BOBBY"}));
  const uint32_t bob_now = after.Add({"BOB"});
  ASSERT_NE(bob_now, at["BOB"]);
  // CAROL is deleted; DAVE's bit is set by another node; EVE is added.
  after.Put(at["CAROL"], DeletedUser("CAROL"));
  after.Put(at["DAVE"], testing::MakeUserRecord({"DAVE", 0, ' ', 0, kMailWaitingBit}));
  const uint32_t eve = after.Add({"EVE"});
  // FRED was found in an earlier update and has moved since: the name known
  // is checked under the lock and looked for again.
  after.Put(at["FRED"], FreeUserSlot());
  const uint32_t fred_now = after.AddAtProbe({"FRED"}, 2);
  ASSERT_NE(fred_now, 0u);

  // SYSOP and SYSOP SMITH lead to one record.
  const std::vector<std::string> names = {"ann",   "BOB",         "CAROL",      "DAVE", "EVE",
                                          "SYSOP", "sysop smith", "JOHN SMITH", "FRED", "BOB"};
  std::map<AddresseeRead, std::string> results;
  std::map<AddresseeRead, std::map<uint16_t, std::pair<UserNameField, std::string>>> found;
  for (AddresseeRead how : {AddresseeRead::kRecords, AddresseeRead::kWholeFile}) {
    f_.dir().WriteFile("Users.Dat", before.Bytes());
    platform::File file = f_.door().files.Open("USERS.DAT", platform::OpenMode::kUpdateBinary);
    AddresseeNotes notes;
    FoundUser& fred = notes.found["FRED"];
    fred.record = static_cast<uint16_t>(at["FRED"]);
    std::copy_n(before.Get(at["FRED"]).begin(), user_offset::kNameWidth, fred.name.begin());
    for (const std::string& name : names) notes.Note(name);
    const std::vector<AddresseeRecord> records = FindAddressees(f_.door(), file, 0, notes, how);
    EXPECT_TRUE(notes.empty());
    for (const AddresseeRecord& record : records) {
      EXPECT_TRUE(found[how].try_emplace(record.record, record.name, *record.searched).second);
    }
    f_.dir().WriteFile("Users.Dat", after.Bytes());
    FlagAddressees(f_.door(), file, 0, records, notes);
    results[how] = f_.dir().ReadFile("Users.Dat");
    const FoundUsers& known = notes.found;
    EXPECT_EQ(known.count("CAROL"), 0u);
    ASSERT_EQ(known.count("BOB"), 1u);
    EXPECT_EQ(known.at("BOB").record, bob_now);
    EXPECT_EQ(known.at("FRED").record, fred_now);
    EXPECT_EQ(known.count("EVE"), 0u);
    // Noted again: the names found give the records they were found in
    // last; EVE, not found before, is searched for again and found now.
    for (const char* name : {"BOB", "EVE", "FRED"}) notes.Note(name);
    const std::vector<AddresseeRecord> again = FindAddressees(f_.door(), file, 0, notes, how);
    std::set<uint32_t> records_again;
    for (const AddresseeRecord& record : again) records_again.insert(record.record);
    EXPECT_EQ(records_again, (std::set<uint32_t>{bob_now, fred_now, eve}));
  }
  EXPECT_EQ(found[AddresseeRead::kWholeFile], found[AddresseeRead::kRecords]);
  EXPECT_EQ(results[AddresseeRead::kWholeFile], results[AddresseeRead::kRecords]);

  const std::string& result = results[AddresseeRead::kRecords];
  const auto flagged = [&result](uint32_t k) {
    return (RecordOf(result, k)[user_offset::kFlags] & kMailWaitingBit) != 0;
  };
  std::set<uint32_t> expected = {at["ANN"], bob_now, at["DAVE"], at["JIM BOSS"], 150, fred_now};
  for (uint32_t k = 1; k <= after.record_count(); ++k) {
    EXPECT_EQ(flagged(k), expected.count(k) == 1) << "record " << k;
  }
  EXPECT_FALSE(flagged(eve));
  // Nothing but flag bytes changed.
  std::string unflagged = result;
  for (uint32_t k : expected) {
    unflagged[(k - 1) * kUserRecordSize + user_offset::kFlags] =
        after.Bytes()[(k - 1) * kUserRecordSize + user_offset::kFlags];
  }
  EXPECT_EQ(unflagged, after.Bytes());
}

// -------------------------------------------------- look-up, scan, add, update

// A board on drive C: conference 0 and others, each with a users file and a
// message file in C:\BBS (names on disk in mixed case).
class BoardTest : public ::testing::Test {
 protected:
  // The caller's name must be set before any look-up, scan or add, as these search for it. The
  // flags in caller_ hold both the mail bit and the turbo keys bit, so tests can see one cleared
  // and the other kept.
  BoardTest() {
    Door& door = f_.door();
    door.caller.name = "JOHN SMITH";
    door.caller.security_level = 50;
    door.config.rbbs_dir = "C:\\RBBS";
    door.config.sysop_pw = "JIM BOSS";
    door.config.to_user_file = "TO_USER.$$1";
    f_.dir().MakeDirectory("rbbs");
    caller_ = {"JOHN SMITH", 99, 'Z', 14, kMailWaitingBit | kTurboKeysBit, 40};
  }

  // Defines conference `n` with files bbs/Users<n>.Def and bbs/Msgs<n>.Def.
  ConferenceEntry& Define(int n, const UsersFileBuilder& users, const MessageFileBuilder& messages,
                          const std::string& name = "") {
    WriteUsers(n, users);
    WriteMessages(n, messages);
    ConferenceEntry& entry = f_.door().conferences.Define(n);
    entry.name = name.empty() ? "CONF" + std::to_string(n) : name;
    entry.users_file = "C:\\BBS\\USERS" + std::to_string(n) + ".DEF";
    entry.message_file = "C:\\BBS\\MSGS" + std::to_string(n) + ".DEF";
    f_.door().prefs.selections[n] = kSelectAll;
    return entry;
  }
  void WriteUsers(int n, const UsersFileBuilder& users) {
    f_.dir().WriteFile("bbs/Users" + std::to_string(n) + ".Def", users.Bytes());
  }
  void WriteMessages(int n, const MessageFileBuilder& messages) {
    f_.dir().WriteFile("bbs/Msgs" + std::to_string(n) + ".Def", messages.Bytes());
  }
  std::string Users(int n) { return f_.dir().ReadFile("bbs/Users" + std::to_string(n) + ".Def"); }
  std::string Messages(int n) { return f_.dir().ReadFile("bbs/Msgs" + std::to_string(n) + ".Def"); }
  static MessageFileBuilder MessagesUpTo(int high) {
    MessageFileBuilder b;
    b.SetHighMessage(high);
    return b;
  }

  DoorFixture f_;
  UserFields caller_;
};

TEST_F(BoardTest, LookUpCallerKeepsTheMainRecord) {
  UsersFileBuilder users(500);
  // Probe 12 puts the caller off his first probe, so the look-up has to follow the chain.
  const uint32_t at = users.AddAtProbe(caller_, 12);
  Define(0, users, MessagesUpTo(1));
  LookUpCaller(f_.door());
  EXPECT_EQ(f_.door().main_user_record, users.Get(at));

  f_.door().caller.name = "JOHN DOE";
  // A caller without a main record cannot go on: the look-up ends the door, and ExitCodeOf catches
  // the exit code so that the test survives.
  EXPECT_EQ(f_.ExitCodeOf([&] { LookUpCaller(f_.door()); }), kExitError);
  EXPECT_EQ(f_.screen().Text(),
            "\n\xFE User 'JOHN DOE' Not Found in Main Users File - ZEB Aborted.\n");
}

TEST_F(BoardTest, ScanFillsEveryConferenceAndShowsTheSpinner) {
  UsersFileBuilder main(200);
  const uint32_t main_at = main.Add({"JOHN SMITH", 17});
  Define(0, main, MessagesUpTo(120));
  UsersFileBuilder two(50);
  two.Add({"MARY JONES", 5});
  // Conference 2 lacks the caller. The scan must still read its highest message, and must leave
  // record and last read at 0.
  Define(2, two, MessagesUpTo(7));
  UsersFileBuilder five(64);
  const uint32_t five_at = five.AddAtProbe({"JOHN SMITH", 300}, 20);
  Define(5, five, MessagesUpTo(301));

  ScanConferences(f_.door());
  const ConferenceTable& table = f_.door().conferences;
  EXPECT_EQ(table.Find(0)->caller_record, main_at);
  EXPECT_EQ(table.Find(0)->last_read, 17);
  EXPECT_EQ(table.Find(0)->last_read_at_start, 17);
  EXPECT_EQ(table.Find(0)->highest_message, 120);
  EXPECT_EQ(table.Find(2)->caller_record, 0);
  EXPECT_EQ(table.Find(2)->last_read, 0);
  EXPECT_EQ(table.Find(2)->highest_message, 7);
  EXPECT_EQ(table.Find(5)->caller_record, five_at);
  EXPECT_EQ(table.Find(5)->last_read, 300);
  EXPECT_EQ(table.Find(5)->highest_message, 301);
  // Six slots, 0 to 5: the spinner moves on the sixth call.
  EXPECT_EQ(f_.screen().Text(), "Scanning Conferences  \b/\b\b... Done.\r\n");
}

TEST_F(BoardTest, ScanEndsTheDoorWhenAFileIsMissing) {
  UsersFileBuilder main(10);
  main.Add(caller_);
  Define(0, main, MessagesUpTo(1));
  Define(1, main, MessagesUpTo(1)).message_file = "C:\\BBS\\GONE.DEF";
  EXPECT_EQ(f_.ExitCodeOf([&] { ScanConferences(f_.door()); }), kExitError);
  EXPECT_NE(f_.screen().Text().find("Error Opening File C:\\BBS\\GONE.DEF - ZEB Aborted."),
            std::string::npos);
}

TEST(SpinnerTest, OneCounterForEveryCount) {
  DoorFixture f;
  // The figure moves once per count + 1 calls: with a count of 2 that is every third call, so 12
  // calls give four moves.
  for (int i = 0; i < 12; ++i) AdvanceSpinner(f.door(), 2);
  EXPECT_EQ(f.screen().Take(), "\b/\b-\b\\\b|");
  // The counter carries over to a caller with another count.
  for (int i = 0; i < 6; ++i) AdvanceSpinner(f.door(), 5);
  EXPECT_EQ(f.screen().Take(), "\b/");
  // A count of 0 moves the figure at each call, and the figure goes on from where the last caller
  // left it.
  AdvanceSpinner(f.door(), 0);
  EXPECT_EQ(f.screen().Take(), "\b-");
}

class AutoAddTest : public BoardTest {
 protected:
  // LookUpCaller has to run before an add, since the main record it keeps is what gets copied.
  // Taking the screen text drops the output so far, so tests see just that of the add.
  AutoAddTest() {
    UsersFileBuilder main(100);
    main.Add(caller_);
    Define(0, main, MessagesUpTo(1));
    LookUpCaller(f_.door());
    f_.screen().Take();
  }
  // Writes both files of conference 3 afresh, so each call starts from the given users and count,
  // then runs the add and returns whether the caller is now a member.
  bool Add(const UsersFileBuilder& users, const std::string& user_count = " 41  ") {
    MessageFileBuilder messages = MessagesUpTo(9);
    messages.SetUserCountField(user_count);
    Define(3, users, messages, "HAM");
    return AutoAddToConference(f_.door(), 3);
  }
  // The count is a text field of 5 characters in the checkpoint, the first record of the message
  // file. It is compared with its blanks, because their position matters too.
  std::string UserCount() {
    return testing::FieldText(RecordOf(Messages(3), 1), checkpoint_offset::kUserCount, 5);
  }
};

TEST_F(AutoAddTest, AddsTheMainRecordWhereRbbsWouldAndCountsTheUser) {
  // The caller's first probe holds a deleted user of the same name: RBBS-PC
  // would add him further along the chain.
  UsersFileBuilder users(300);
  const uint32_t first = testing::FirstProbe("JOHN SMITH", 300).first;
  users.Put(first, DeletedUser("JOHN SMITH"));
  users.Add({"SOMEONE"});
  // The fixture adds the caller to a copy, and the door must choose the same slot. Any other slot
  // could be one where RBBS-PC would not find him.
  UsersFileBuilder expected = users;
  const uint32_t slot = expected.Add(caller_);
  ASSERT_NE(slot, first);

  ASSERT_TRUE(Add(users));
  EXPECT_EQ(f_.screen().Text(), "Adding You to HAM... Done.\r\n");
  RbbsRecord written = RecordOf(Users(3), slot);
  RbbsRecord want = testing::MakeUserRecord(caller_);
  // Two things of the main record must not go along: the last-read pointer, which belongs to
  // another message file, and the mail bit. The turbo keys setting stays.
  want[user_offset::kLastRead] = want[user_offset::kLastRead + 1] = 0;
  want[user_offset::kFlags] = kTurboKeysBit;
  EXPECT_EQ(written, want);
  // The add fills a slot that exists already, so the file keeps its 300 records. A changed record
  // count would change the hash of each name in it.
  EXPECT_EQ(Users(3).size(), 300u * 128);
  EXPECT_EQ(UserCount(), " 42  ");
  const ConferenceEntry& entry = *f_.door().conferences.Find(3);
  EXPECT_EQ(entry.caller_record, slot);
  EXPECT_EQ(entry.last_read, 0);
  EXPECT_EQ(entry.last_read_at_start, 0);
  EXPECT_EQ(f_.door().lock_holds, (std::array<int, 3>{0, 0, 0}));

  // The next scan finds the caller there by the hash.
  f_.door().conferences.Find(3)->caller_record = 0;
  ScanConferences(f_.door());
  EXPECT_EQ(f_.door().conferences.Find(3)->caller_record, slot);
}

// The add takes MESSAGE although its caller holds it already. Its release must bring the count
// back to 1 and leave the resource held, or another node could get in halfway through the import.
// USER, taken by the add alone, must be free again.
TEST_F(AutoAddTest, InsideAReplyImportMessageStaysHeld) {
  f_.door().config.lock_mode = LockMode::kShare;
  InitLocking(f_.door());
  LockResource(f_.door(), kLockMessage);
  ASSERT_TRUE(Add(UsersFileBuilder(50)));
  EXPECT_EQ(f_.door().lock_holds, (std::array<int, 3>{1, 0, 0}));
  EXPECT_TRUE(testing::ResourceHeld(f_.dir().path(), LockMode::kShare, kLockMessage));
  EXPECT_FALSE(testing::ResourceHeld(f_.dir().path(), LockMode::kShare, kLockUser));
}

// The number is read up to the first character that does not fit and written back with a leading
// blank, padded to 5. A blank field counts as 0. 9999 stays as it is, because a blank and 10000
// would need 6 characters; the caller is added all the same.
TEST_F(AutoAddTest, UserCountField) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" 41  ", " 42  "}, {"     ", " 1   "}, {"41   ", " 42  "},
      {" 999 ", " 1000"}, {" 9999", " 9999"}, {" 41x ", " 42  "},
  };
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(before);
    ASSERT_TRUE(Add(UsersFileBuilder(50), before));
    EXPECT_EQ(UserCount(), after);
  }
}

// The limit counts the new user. With 20 records, 18 others plus the caller make 19, exactly 95 %,
// which is allowed; with 100 records, 95 others plus the caller make 96 % and are refused. A
// single record would be 100 % full.
TEST_F(AutoAddTest, NoRoomWhenTheChainIsFullOrTheFileNearlySo) {
  struct Case {
    uint32_t records;
    uint32_t occupied;  // other users
    bool added;
  };
  // More than 95 % occupied once added: refused.
  const std::vector<Case> cases = {
      {20, 18, true}, {20, 19, false}, {100, 94, true}, {100, 95, false}, {1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.occupied) + " of " + std::to_string(c.records));
    // Other users everywhere but on the caller's first probe.
    UsersFileBuilder users(c.records);
    const uint32_t first = testing::FirstProbe("JOHN SMITH", c.records).first;
    for (uint32_t r = 1, placed = 0; r <= c.records && placed < c.occupied; ++r) {
      // Keeping the first probe free means that the chain does have a slot, so a refusal can come
      // from the occupancy limit alone.
      if (r == first) continue;
      users.Put(r, testing::MakeUserRecord({"U" + std::to_string(r)}));
      ++placed;
    }
    f_.screen().Take();
    EXPECT_EQ(Add(users), c.added);
    EXPECT_EQ(f_.screen().Take(), c.added ? "Adding You to HAM... Done.\r\n"
                                          : "Adding You to HAM... Sorry, No Room Available.\r\n");
    if (!c.added) {
      // A refusal must leave no trace: neither the users file nor the count may change.
      EXPECT_EQ(Users(3), users.Bytes());
      EXPECT_EQ(UserCount(), " 41  ");
      EXPECT_EQ(f_.door().conferences.Find(3)->caller_record, 0);
    }
  }
  // A chain without a free slot in a roomy file.
  UsersFileBuilder stuck(797);  // step 0 for JOHN SMITH: one record on the chain
  stuck.Put(testing::FirstProbe("JOHN SMITH", 797).first, testing::MakeUserRecord({"BLOCKER"}));
  f_.door().config.log_file = "ZEB.LOG";
  f_.door().config.log_level = 2;
  // One of 797 records is taken, far below the limit, but step 0 brings the search back to that
  // record each time.
  EXPECT_FALSE(Add(stuck));
  EXPECT_NE(f_.dir().ReadFile("ZEB.LOG").find("! No Room for User."), std::string::npos);
  EXPECT_NE(f_.dir().ReadFile("ZEB.LOG").find("  Auto-Adding User to the HAM Conference."),
            std::string::npos);
  // The refusal leaves by another path than a successful add, and it has to release its locks as
  // well.
  EXPECT_EQ(f_.door().lock_holds, (std::array<int, 3>{0, 0, 0}));
}

// The entry still says that the caller is no member, but the file already holds him. The add must
// look for the name again before it writes, take over the record and its last read of 12, and
// leave the count alone.
TEST_F(AutoAddTest, CallerAddedMeanwhileIsAMemberWithoutASecondRecord) {
  UsersFileBuilder users(100);
  const uint32_t at = users.Add({"JOHN SMITH", 12});
  EXPECT_TRUE(Add(users));
  EXPECT_EQ(Users(3), users.Bytes());
  EXPECT_EQ(UserCount(), " 41  ");
  EXPECT_EQ(f_.door().conferences.Find(3)->caller_record, at);
  EXPECT_EQ(f_.door().conferences.Find(3)->last_read, 12);
}

// Sets up four conferences with different standing for one caller and scans them, so the entries
// hold the record numbers that UpdateLastRead writes to. before_ keeps the users files as they
// were, for comparing bytes, and header_at_ keeps the record number of each message header.
class UpdateLastReadTest : public BoardTest {
 protected:
  UpdateLastReadTest() {
    // 0 and 3 active, 4 a member but not selected, 6 not a member.
    for (int n : {0, 3, 4, 6}) {
      UsersFileBuilder users(100);
      users.Add({"MARY JONES", 1, ' ', 0, kMailWaitingBit});
      if (n != 6) at_[n] = users.Add({"JOHN SMITH", 10, 'Z', 14, kMailWaitingBit | kTurboKeysBit});
      before_.insert_or_assign(n, users);
      MessageFileBuilder messages;
      for (int m = 1; m <= 5; ++m) {
        FixtureMessage msg;
        msg.number = m;
        msg.to = {m % 2 == 1 ? "JOHN SMITH" : "ALL"};
        header_at_[n].push_back(messages.Add(msg));
      }
      Define(n, users, messages);
    }
    f_.door().prefs.selections[4] = 0;
    ScanConferences(f_.door());
    f_.screen().Take();
    // Gives each conference its own value, 100, 103 and 104, so a pointer written to the wrong
    // conference would show.
    for (int n : {0, 3, 4})
      f_.door().conferences.Find(n)->packed_up_to = static_cast<int16_t>(100 + n);
    f_.door().last_on_date = "01-01-26";
    f_.door().new_files_date = "01-01-26";
  }

  RbbsRecord Record(int n) { return RecordOf(Users(n), at_[n]); }
  // Writes the list of messages to the caller that went into a packet. An entry holds the
  // conference and the byte offset of the header: records count from 1, so record 7 starts at 6 *
  // 128 = 768. The second number of each pair is an index from 0, so {3, 2} is message 3 of
  // conference 3.
  void WriteToYou(const std::vector<std::pair<int, int>>& messages) {
    std::string list;
    for (const auto& [conference, index] : messages) {
      const ToUserRecord r = MakeToUserRecord(static_cast<uint16_t>(conference),
                                              (header_at_[conference][index] - 1) * 128);
      list.append(r.begin(), r.end());
    }
    f_.dir().WriteFile("TO_USER.$$1", list);
  }
  std::array<uint8_t, 6> Received(int n, int index) {
    const RbbsRecord h = RecordOf(Messages(n), header_at_[n][index]);
    std::array<uint8_t, 6> stamp;
    std::copy_n(h.begin() + header_offset::kReceived, 6, stamp.begin());
    return stamp;
  }

  std::map<int, uint32_t> at_;
  std::map<int, UsersFileBuilder> before_{};
  std::map<int, std::vector<uint32_t>> header_at_;
};

// The stamp of a message not yet received is six blanks, not zeros.
const std::array<uint8_t, 6> kBlankStamp = {' ', ' ', ' ', ' ', ' ', ' '};

TEST_F(UpdateLastReadTest, AfterADownloadWritesPointersDatesAndStamps) {
  WriteToYou({{0, 0}, {3, 2}, {3, 4}});
  UpdateLastRead(f_.door(), true);
  // The scan left the spinner's counter at 1: it moves on the fifth call.
  EXPECT_EQ(f_.screen().Take(), "Updating Last Read Pointers  \b-\b\b... Done.\r\n\r\n");

  for (int n : {0, 3}) {
    SCOPED_TRACE(n);
    const RbbsRecord r = Record(n);
    // After a download the pointer moves from 10 to packed_up_to, in the entry as well as on disk.
    EXPECT_EQ(f_.door().conferences.Find(n)->last_read, 100 + n);
    EXPECT_EQ(testing::UserLastRead(r), 100 + n);
    EXPECT_EQ(r[user_offset::kFlags], kTurboKeysBit);
    EXPECT_EQ(testing::FieldText(r, 105, 14), "12-20-26 15:30");
    // Every other byte as it was.
    RbbsRecord want = before_.at(n).Get(at_[n]);
    std::copy_n(r.begin() + 105, 14, want.begin() + 105);
    want[50] = r[50];
    want[51] = r[51];
    want[57] = r[57];
    if (n == 0) std::copy_n(r.begin() + 119, 3, want.begin() + 119);
    EXPECT_EQ(r, want);
  }
  // The date in these three bytes is binary and runs year, month, day, unlike the text date, which
  // puts the month first.
  EXPECT_EQ(Record(0)[119], 26);
  EXPECT_EQ(Record(0)[120], 12);
  EXPECT_EQ(Record(0)[121], 20);
  EXPECT_EQ(f_.door().last_on_date, "12-20-26");
  EXPECT_EQ(f_.door().new_files_date, "12-20-26");
  // Not selected, not a member, other users: untouched.
  EXPECT_EQ(Users(4), before_.at(4).Bytes());
  EXPECT_EQ(Users(6), before_.at(6).Bytes());
  EXPECT_EQ(f_.door().conferences.Find(4)->last_read, 10);

  // Exactly the messages of the list, with one stamp.
  const std::array<uint8_t, 6> stamp = {12, 20, 26, 15, 30, 0};
  for (int n : {0, 3, 4}) {
    for (int i = 0; i < 5; ++i) {
      const bool listed = (n == 0 && i == 0) || (n == 3 && (i == 2 || i == 4));
      EXPECT_EQ(Received(n, i), listed ? stamp : kBlankStamp) << n << "/" << i;
    }
  }
  EXPECT_EQ(f_.door().lock_holds, (std::array<int, 3>{0, 0, 0}));
}

TEST_F(UpdateLastReadTest, WithoutADownloadOnlyPointersAndTheMailBit) {
  WriteToYou({{0, 0}});
  // Without a download the entry's last_read is what gets written, here 77, and not packed_up_to,
  // which would give 103.
  f_.door().conferences.Find(3)->last_read = 77;
  UpdateLastRead(f_.door(), false);
  EXPECT_EQ(testing::UserLastRead(Record(3)), 77);
  EXPECT_EQ(testing::UserLastRead(Record(0)), 10);
  EXPECT_EQ(Record(0)[user_offset::kFlags], kTurboKeysBit);
  // 17 characters from 105 cover both the text date and time and the three date bytes after them.
  EXPECT_EQ(testing::FieldText(Record(0), 105, 17),
            testing::FieldText(before_.at(0).Get(at_[0]), 105, 17));
  EXPECT_EQ(f_.door().last_on_date, "01-01-26");
  EXPECT_EQ(Received(0, 0), kBlankStamp);
}

TEST_F(UpdateLastReadTest, StampsOnlyWithMarkAsReadAndOnlyHeaders) {
  f_.door().config.mark_as_read = false;
  WriteToYou({{0, 0}, {3, 2}});
  UpdateLastRead(f_.door(), true);
  EXPECT_EQ(Received(0, 0), kBlankStamp);
  EXPECT_EQ(Received(3, 2), kBlankStamp);

  // A list entry that points at a text record (the file changed since the
  // packet was made) writes nothing there.
  f_.door().config.mark_as_read = true;
  const std::string before = Messages(3);
  // A header in record h starts at (h - 1) * 128, so h * 128 is the record after it, the first
  // text record of message 2. The update must check what it finds there before it writes a stamp.
  const ToUserRecord into_text = MakeToUserRecord(3, header_at_[3][1] * 128);
  f_.dir().WriteFile("TO_USER.$$1", std::string(into_text.begin(), into_text.end()));
  UpdateLastRead(f_.door(), true);
  EXPECT_EQ(Messages(3), before);
  // No list at all: nothing stamped, no error.
  ASSERT_TRUE(f_.door().files.Delete("TO_USER.$$1"));
  EXPECT_EQ(f_.ExitCodeOf([&] { UpdateLastRead(f_.door(), true); }), std::nullopt);
}

// ----------------------------------------------------------- two nodes at once

// One node adds its caller to a conference again and again (MESSAGE, then
// USER) while the other holds MESSAGE and takes USER inside it, as a reply
// import does. Neither waits for the other for ever, and the checkpoint and
// users records they both rewrite lose no update.
class TwoNodesTest : public BoardTest, public ::testing::WithParamInterface<LockMode> {};

INSTANTIATE_TEST_SUITE_P(BothMethods, TwoNodesTest,
                         ::testing::Values(LockMode::kShare, LockMode::kDesqview),
                         [](const ::testing::TestParamInfo<LockMode>& method) {
                           // Becomes part of the test's name, so a failure shows which lock method
                           // was in use.
                           return method.param == LockMode::kShare ? "Share" : "Desqview";
                         });

TEST_P(TwoNodesTest, AutoAddAndImportRunManyRoundsWithoutDeadlock) {
  constexpr int kRounds = 150;
  UsersFileBuilder main(100);
  main.Add(caller_);
  main.Add({"MARY JONES"});
  Define(0, main, MessagesUpTo(1));
  UsersFileBuilder ham(100);
  const uint32_t mary = ham.Add({"MARY JONES"});
  // Starting values that make the totals easy to check: the high message begins at 1000 and the
  // user count at 1.
  MessageFileBuilder ham_messages = MessagesUpTo(1000);
  ham_messages.SetUserCountField(" 1   ");
  Define(3, ham, ham_messages, "HAM");
  const std::string root = f_.dir().path();

  // Each process makes its own node, so the two share nothing but the files and locks under root.
  // The entries are copied for their paths, and the noted record is cleared so that each node
  // finds its own caller.
  auto make_node = [&](char node, const std::string& caller) {
    testing::BbsNode n(root, node, GetParam());
    Door& door = n.door();
    door.caller.name = caller;
    door.config.sysop_pw = "JIM BOSS";
    for (int c : {0, 3}) {
      ConferenceEntry& e = door.conferences.Define(c);
      e = *f_.door().conferences.Find(c);
      e.caller_record = 0;
    }
    return n;
  };

  testing::NodeProcess adder([&] {
    testing::BbsNode node = make_node('2', "JOHN SMITH");
    Door& door = node.door();
    InitLocking(door);
    LookUpCaller(door);
    for (int round = 0; round < kRounds; ++round) {
      if (!AutoAddToConference(door, 3)) return 1;
      // Leave again, so the next round adds anew.
      const uint16_t slot = door.conferences.Find(3)->caller_record;
      // USER alone is taken here, with nothing else held while waiting for it, so this step cannot
      // form a circle with the importer.
      LockResource(door, kLockUser);
      platform::File users =
          door.files.Open("C:\\BBS\\USERS3.DEF", platform::OpenMode::kUpdateBinary);
      // Records count from 1, so record 93 starts at byte 92 * 128 = 11776. Blanks make the slot
      // free again, but the user count is not lowered, so it goes on growing by one per round.
      users.Seek((slot - 1) * 128);
      users.Write(std::string(128, ' '));
      // The file is closed before the release, so the write is finished by the time the other node
      // can take USER.
      users.Close();
      UnlockResource(door, kLockUser);
      door.conferences.Find(3)->caller_record = 0;
    }
    return 0;
  });
  testing::NodeProcess importer([&] {
    testing::BbsNode node = make_node('3', "MARY JONES");
    Door& door = node.door();
    InitLocking(door);
    for (int round = 0; round < kRounds; ++round) {
      // MESSAGE comes first and USER inside it, the same order as in the add. If one of them took
      // USER first, each could hold what the other waits for.
      LockResource(door, kLockMessage);
      platform::File messages =
          door.files.Open("C:\\BBS\\MSGS3.DEF", platform::OpenMode::kUpdateBinary);
      BbsCheckpointRecord checkpoint;
      messages.Read(checkpoint.data(), 128);
      const int high = static_cast<int>(ReadTextNumber(checkpoint.data(), 8));
      const std::string text = Format("%-8i", high + 1);
      std::copy_n(text.begin(), 8, checkpoint.begin());
      // The read has moved the position to 128. Without going back, the checkpoint would be
      // written over the second record.
      messages.Seek(0);
      messages.Write(checkpoint.data(), 128);
      messages.Close();

      LockResource(door, kLockUser);
      platform::File users =
          door.files.Open("C:\\BBS\\USERS3.DEF", platform::OpenMode::kUpdateBinary);
      BbsUserRecord record;
      users.Seek((mary - 1) * 128);
      users.Read(record.data(), 128);
      PutU16(record.data() + user_offset::kLastRead,
             static_cast<uint16_t>(GetU16(record.data() + user_offset::kLastRead) + 1));
      // Setting the bit again changes nothing after the first round; the counter in last read is
      // what shows a lost update.
      record[user_offset::kFlags] |= kMailWaitingBit;
      users.Seek((mary - 1) * 128);
      users.Write(record.data(), 128);
      users.Close();
      UnlockResource(door, kLockUser);
      UnlockResource(door, kLockMessage);
    }
    return 0;
  });
  EXPECT_EQ(adder.Wait(), 0);
  EXPECT_EQ(importer.Wait(), 0);

  const RbbsRecord checkpoint = RecordOf(Messages(3), 1);
  // Both nodes rewrite the same checkpoint record, one for the high message and one for the user
  // count. Had either written back an old copy, the other's field would fall short of 1150 or 151.
  EXPECT_EQ(testing::FieldNumber(checkpoint, 0, 8), 1000 + kRounds);
  EXPECT_EQ(testing::FieldNumber(checkpoint, 56, 5), 1 + kRounds);
  // Mary's last read starts at 0 and gains one per round, so 150 proves that no write to the users
  // file undid hers.
  EXPECT_EQ(testing::UserLastRead(RecordOf(Users(3), mary)), kRounds);
}

}  // namespace
}  // namespace zeb

// The reply import, in process: REP packets made with the real zip and
// unpacked by the project's unpack-reply, posted into RBBS-PC files.
#include "door/reply/import.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "door/host/conference.h"
#include "door/host/message_base.h"
#include "door/host/users_file.h"
#include "door/run/door.h"
#include "door/run/locking.h"
#include "shared/text.h"
#include "tests/support/bbs_node.h"
#include "tests/support/door_fixture.h"
#include "tests/support/node_process.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/run_program.h"
#include "tests/support/source_tree.h"

namespace zeb {
namespace {

using testing::FieldNumber;
using testing::FieldText;
using testing::MessageFileBuilder;
using testing::RbbsRecord;
using testing::RecordOf;
using testing::UseRepositoryTools;
using testing::UserFields;
using testing::UsersFileBuilder;

// One reply for ReplyFile to write. The defaults make a sound public reply from the caller to MARY
// JONES in conference 3, so a test sets only the fields it is about. The optional fields at the
// end let a header contradict the text that follows it.
struct TestReply {
  int conference = 3;
  std::string to = "MARY JONES";
  std::string from = "JOHN SMITH";
  std::string subject = "Hello";
  char status = ' ';
  std::string date = "12-19-26";
  std::string time = "21:45";
  std::vector<std::string> lines = {"Hi Mary."};
  // 0xE1 marks a live message; the import refuses an ordinary reply carrying 0xE2 with "Marked
  // Inactive".
  uint8_t active = 0xE1;
  std::optional<std::string> block_field;       // written instead of the true count
  std::optional<std::string> number_field;      // instead of " <conference>"
  std::optional<std::vector<RbbsRecord>> text;  // instead of lines
};

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// Bytes outside the text keep what the record held, so a record filled with blanks first gets its
// padding that way. Nothing is cut to a field's width: the caller must keep `at` plus the length
// within the 128 bytes, and a later Put overwrites an earlier one that ran into its field.
void Put(RbbsRecord& r, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) r[at + i] = static_cast<uint8_t>(text[i]);
}

// The reply message file the way MultiMail writes it: record 1 the BBS id,
// blank-padded headers with the conference in the text and the word.
std::string ReplyFile(const std::vector<TestReply>& replies, const std::string& id = "MYBBS") {
  std::string bytes;
  RbbsRecord first;
  first.fill(' ');
  Put(first, 0, id);
  bytes.append(first.begin(), first.end());
  for (const TestReply& s : replies) {
    std::vector<RbbsRecord> text = s.text ? *s.text : testing::TextRecords(s.lines);
    RbbsRecord h;
    h.fill(' ');
    h[0] = s.status;
    // The conference stands in the header twice, as text here and as a binary word at byte 123.
    // number_field replaces only the text, so a test can make the two disagree.
    Put(h, 1, s.number_field ? *s.number_field : " " + std::to_string(s.conference));
    Put(h, 8, s.date);
    Put(h, 16, s.time);
    // Cut to 25 characters because the sender's field starts at byte 46, directly after byte 21 +
    // 25. Sender and subject are not cut.
    Put(h, 21, s.to.substr(0, 25));
    Put(h, 46, s.from);
    Put(h, 71, s.subject);
    // The count includes the header itself: one text record gives "2". A block_field changes only
    // this claim, since the text records below are appended in full whatever it says.
    Put(h, 116, s.block_field ? *s.block_field : std::to_string(text.size() + 1));
    h[122] = s.active;
    // Low byte first: conference 999 is 0x3E7, so byte 123 gets 0xE7 and byte 124 gets 0x03.
    h[123] = s.conference & 0xFF;
    h[124] = s.conference >> 8;
    bytes.append(h.begin(), h.end());
    for (const RbbsRecord& t : text) bytes.append(t.begin(), t.end());
  }
  return bytes;
}

// Walks a message file the way RBBS-PC does and checks that what the
// checkpoint shows is whole: numbers consecutive from `first_number`, block
// counts that lead exactly to next_free_record, last_record and the highest
// number in step. Returns the first text line of every message.
std::vector<std::string> WalkPostedMessages(const std::string& file, int first_number) {
  // The walk trusts only the checkpoint and the block counts, never the file's length. Record
  // numbers start at 1, where the checkpoint is, so the first message header is record 2.
  std::vector<std::string> texts;
  const RbbsRecord cp = RecordOf(file, 1);
  const long next_free = FieldNumber(cp, 74, 7);
  EXPECT_EQ(FieldNumber(cp, 81, 7), std::max(next_free - 1, 1L));
  // The file may be longer than the checkpoint says, because an import cut off in the middle can
  // leave bytes past next_free that belong to no message. It may not be shorter.
  EXPECT_GE(file.size(), static_cast<size_t>(next_free - 1) * 128);
  long r = 2;
  int number = first_number;
  while (r < next_free) {
    const RbbsRecord h = RecordOf(file, static_cast<uint32_t>(r));
    EXPECT_EQ(FieldNumber(h, 1, 4), number) << "record " << r;
    EXPECT_EQ(h[115], 0xE1);
    const long blocks = FieldNumber(h, 117, 3);
    EXPECT_GE(blocks, 1);
    // A count below 1 would keep the loop on the same record or send it backwards. HasFailure also
    // sees failures from earlier in the test, so after one of those the walk stops at its first
    // message.
    if (blocks < 1 || ::testing::Test::HasFailure()) break;
    const RbbsRecord t = RecordOf(file, static_cast<uint32_t>(r + 1));
    std::string line(t.begin(), t.end());
    // With one block there is no text, and record r + 1 is already the next message's header, so
    // an empty string stands for it. Otherwise the first line ends at the 0xE3 byte, or at the end
    // of the record if there is none.
    texts.push_back(blocks == 1 ? std::string() : line.substr(0, line.find('\xE3')));
    r += blocks;
    ++number;
  }
  // A last block count that is too large carries r beyond next_free, which ends the loop but fails
  // here.
  EXPECT_EQ(r, next_free);
  // `number` is one past the last message seen, so a base without messages walked from 10 must
  // show 9 as its highest.
  EXPECT_EQ(FieldNumber(cp, 0, 8), number - 1);
  return texts;
}

class ImportTest : public ::testing::Test {
 protected:
  ImportTest() {
    UseRepositoryTools();
    Door& d = f_.door();
    d.caller.name = "JOHN SMITH";
    d.caller.security_level = 50;
    // The id gives the packet its name, MYBBS.REP, and must match record 1 of the reply file, or
    // the import turns the packet away as made for another board.
    d.config.bbs_id = "MYBBS";
    d.config.work_dir = "C:\\WORK\\1";
    // Entry 1 is the archiver used for ZIP packets. Tests that put the reply file into the work
    // directory themselves replace this command with "true".
    d.config.archivers[1].unpack_command = "unpack-reply ZIP [FILE] [WDIR]";
    d.config.log_file = "ZEB.LOG";
    d.config.log_level = 2;
    f_.dir().MakeDirectory("WORK/1");
    f_.dir().MakeDirectory("BBS");
    f_.dir().MakeDirectory("reader");
    f_.dir().MakeDirectory("RBBS");
  }

  // Conference n: users file with MARY JONES (and the caller when a
  // member), a message file whose highest message is `high`.
  void Define(int n, bool member, int high = 9, const std::string& short_name = "") {
    UsersFileBuilder users(50);
    users.Add({"MARY JONES"});
    uint32_t at = member ? users.Add({"JOHN SMITH", 5}) : 0;
    MessageFileBuilder messages;
    messages.SetHighMessage(high);
    f_.dir().WriteFile("BBS/USERS" + std::to_string(n), users.Bytes());
    f_.dir().WriteFile(
        "BBS/" + (short_name.empty() ? "MSGS" + std::to_string(n) : short_name) + "M.DEF",
        messages.Bytes());
    ConferenceEntry& e = f_.door().conferences.Define(n);
    e.name = "CONF" + std::to_string(n);
    e.users_file = "C:\\BBS\\USERS" + std::to_string(n);
    e.message_file =
        "C:\\BBS\\" + (short_name.empty() ? "MSGS" + std::to_string(n) : short_name) + "M.DEF";
    e.read_level = 10;
    e.caller_record = static_cast<uint16_t>(at);
    f_.door().prefs.selections[n] = member ? kSelectAll : 0;
  }
  std::string Messages(int n, const std::string& short_name = "") {
    return f_.dir().ReadFile(
        "BBS/" + (short_name.empty() ? "MSGS" + std::to_string(n) : short_name) + "M.DEF");
  }
  // Zips the reply file (and any extra files) with the real zip.
  void MakePacket(const std::string& msg, const std::vector<std::string>& extra = {},
                  const std::string& work = "WORK/1") {
    f_.dir().WriteFile("reader/mybbs.msg", msg);
    std::string command =
        "rm -f ../" + work + "/MYBBS.REP && zip -jq ../" + work + "/MYBBS.REP mybbs.msg";
    for (const std::string& name : extra) {
      f_.dir().WriteFile("reader/" + name, "extra");
      command += " " + name;
    }
    ASSERT_EQ(
        testing::RunProgram("/bin/sh", {"-c", command}, f_.dir().path() + "/reader").exit_code, 0);
  }
  // Zips the reply file with extension files of the given contents.
  void MakePacketWith(const std::string& msg,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    f_.dir().WriteFile("reader/mybbs.msg", msg);
    std::string command = "rm -f ../WORK/1/MYBBS.REP && zip -jq ../WORK/1/MYBBS.REP mybbs.msg";
    for (const auto& [name, data] : files) {
      f_.dir().WriteFile("reader/" + name, data);
      command += " " + name;
    }
    ASSERT_EQ(
        testing::RunProgram("/bin/sh", {"-c", command}, f_.dir().path() + "/reader").exit_code, 0);
  }
  std::string Import() {
    f_.screen().Take();
    ImportReplies(f_.door(), "Zmodem");
    return f_.screen().Take();
  }
  std::string Log() { return f_.dir().ReadFile("ZEB.LOG"); }
  // A board whose message files start afresh forgets the replies it posted.
  void ForgetPostedReplies() {
    std::filesystem::remove(f_.dir().Path("ZEBPOST.DAT"));
    std::filesystem::remove(f_.dir().Path("ZEBRCPT.DAT"));
  }
  bool WorkHas(const std::string& name) {
    return std::filesystem::exists(f_.dir().path() + "/WORK/1/" + name);
  }

  testing::DoorFixture f_;
};

TEST_F(ImportTest, PostsRepliesOfAZipPacketInConferenceRuns) {
  Define(3, true, 41, "HAM");
  Define(5, true, 9);
  TestReply priv;
  priv.status = '+';
  priv.subject = "Secret";
  priv.from = "SOMEBODY ELSE";
  TestReply header_only;
  header_only.block_field = "0";
  header_only.text = std::vector<RbbsRecord>{};
  header_only.to = "ALL";
  TestReply to5;
  to5.conference = 5;
  TestReply bad_date;
  bad_date.date = "13-45-1x";
  MakePacket(ReplyFile({priv, header_only, to5, bad_date}), {"NOTES.TXT"});

  const std::string screen = Import();
  EXPECT_NE(screen.find("Done.\r\n\r\nImporting Replies...\r\n"), std::string::npos) << screen;
  // 3, 3, 5, 3: three runs.
  EXPECT_EQ(screen.substr(screen.find("Importing Replies...\r\n") + 22),
            " Conference   3, CONF3   :   2 Messages Imported.\r\n"
            " Conference   5, CONF5   :   1 Message Imported.\r\n"
            " Conference   3, CONF3   :   1 Message Imported.\r\n\r\n")
      << screen;

  const std::string ham = Messages(3, "HAM");
  const RbbsRecord cp = RecordOf(ham, 1);
  EXPECT_EQ(FieldText(cp, 0, 8), "44      ");
  // Records: 1 checkpoint, 2-3 first reply, 4 header only, 5-6 the last.
  EXPECT_EQ(FieldText(cp, 74, 14), "7      6      ");
  EXPECT_EQ(ham.size(), 6u * 128);

  RbbsRecord want;
  want.fill(' ');
  want[0] = '*';
  Put(want, 1, "42  ");
  Put(want, 5, "JOHN SMITH");  // the caller, whatever the reply said
  Put(want, 36, "MARY JONES");
  Put(want, 58, "21:45:00");
  Put(want, 67, "12-19-26");
  Put(want, 75, "SECRET");
  Put(want, 100, "^READ^");
  want[115] = 0xE1;
  Put(want, 116, " 2  ");
  want[120] = 10;
  want[121] = 0;
  EXPECT_EQ(RecordOf(ham, 2), want);
  EXPECT_EQ(RecordOf(ham, 3), testing::TextRecords({"Hi Mary."})[0]);

  const RbbsRecord open = RecordOf(ham, 4);
  EXPECT_EQ(FieldText(open, 0, 5), " 43  ");
  EXPECT_EQ(FieldText(open, 100, 6), "^KILL^");
  EXPECT_EQ(FieldText(open, 116, 4), " 1  ");
  // An unreadable date gives way to the time of the import.
  EXPECT_EQ(FieldText(RecordOf(ham, 5), 58, 17), "15:30:00 12-20-26");

  EXPECT_EQ(FieldText(RecordOf(Messages(5), 2), 0, 5), " 10  ");
  EXPECT_EQ(f_.door().conferences.Find(3)->highest_message, 44);

  // MARY JONES has mail waiting in both conferences.
  for (int n : {3, 5}) {
    const std::string users = f_.dir().ReadFile("BBS/USERS" + std::to_string(n));
    bool found = false;
    for (uint32_t r = 1; r <= users.size() / 128; ++r) {
      const RbbsRecord u = RecordOf(users, r);
      if (testing::UserName(u) == "MARY JONES") found = (u[57] & kMailWaitingBit) != 0;
    }
    EXPECT_TRUE(found) << n;
  }
  EXPECT_FALSE(WorkHas("MYBBS.REP"));
  EXPECT_FALSE(WorkHas("MYBBS.MSG"));
  EXPECT_FALSE(WorkHas("NOTES.TXT"));
  EXPECT_NE(Log().find("    CONF3: Imported 2 Messages."), std::string::npos);
  EXPECT_NE(Log().find("  Importing Complete."), std::string::npos);
  EXPECT_EQ(f_.door().lock_holds, (std::array<int, 3>{0, 0, 0}));
}

// A message file that cannot be opened ends the door when its run starts:
// the replies before it are posted, shown and logged, those after it are not.
TEST_F(ImportTest, AMessageFileThatCannotBeOpenedEndsTheImportAtItsRun) {
  Define(3, true);
  Define(5, true);
  std::vector<TestReply> replies(4);
  for (size_t k = 0; k < replies.size(); ++k) {
    replies[k].conference = k == 2 ? 5 : 3;
    replies[k].lines = {"reply " + std::to_string(k)};
  }
  MakePacket(ReplyFile(replies));
  std::filesystem::remove(f_.dir().Path("BBS/MSGS5M.DEF"));
  f_.screen().Take();
  EXPECT_EQ(f_.ExitCodeOf([&] { ImportReplies(f_.door(), "Zmodem"); }), 1);
  const std::string screen = f_.screen().Take();
  EXPECT_NE(screen.find(" Conference   3, CONF3   :   2 Messages Imported.\r\n"
                        " Conference   5, CONF5   : "),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Error Opening File C:\\BBS\\MSGS5M.DEF"), std::string::npos) << screen;
  EXPECT_EQ(WalkPostedMessages(Messages(3), 10), (std::vector<std::string>{"reply 0", "reply 1"}));
  const std::string log = Log();
  EXPECT_NE(log.find("    CONF3: Imported 2 Messages.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("! Error Opening File C:\\BBS\\MSGS5M.DEF."), std::string::npos) << log;
  EXPECT_EQ(f_.door().lock_holds, (std::array<int, 3>{0, 0, 0}));
}

// The posted header's block count as RBBS-PC writes it: a blank and three
// columns up to 999 records, four from 1,000; the checkpoint after it.
TEST_F(ImportTest, ABlockCountOfFourDigitsFillsItsField) {
  const struct {
    uint32_t text_records;
    const char* field;
  } cases[] = {{998, " 999"}, {999, "1000"}, {1200, "1201"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    Define(3, true);
    TestReply reply;
    reply.text = std::vector<RbbsRecord>(c.text_records, testing::TextRecords({"long"})[0]);
    MakePacket(ReplyFile({reply}));
    Import();
    const std::string messages = Messages(3);
    ASSERT_EQ(messages.size(), (2u + c.text_records) * 128);
    EXPECT_EQ(FieldText(RecordOf(messages, 2), 116, 4), c.field);
    const RbbsRecord checkpoint = RecordOf(messages, 1);
    EXPECT_EQ(FieldText(checkpoint, 0, 8), "10      ");
    EXPECT_EQ(FieldText(checkpoint, 74, 14),
              Format("%-7u%-7u", c.text_records + 3, c.text_records + 2));
  }
}

// Replies that go round more conferences (18) than keep their files open
// between runs (16): every run shows and logs its line, every reply lands in its own
// conference in order, and each addressee (the first ones of a conference
// and one that comes only in a later run) gets mail waiting.
TEST_F(ImportTest, RepliesGoingRoundManyConferencesPostInOrderWithEveryRunShown) {
  constexpr int kRounds = 3;
  constexpr int kConferences = 18;
  std::vector<TestReply> replies;
  for (int round = 0; round < kRounds; ++round) {
    for (int n = 1; n <= kConferences; ++n) {
      if (round == 0) Define(n, true, 9);
      TestReply reply;
      reply.conference = n;
      reply.subject = "Round " + std::to_string(round);
      reply.to = round == kRounds - 1 && n == 2 ? "JOHN SMITH" : "MARY JONES";
      replies.push_back(reply);
    }
  }
  MakePacket(ReplyFile(replies));

  const std::string screen = Import();
  std::string runs;
  for (int round = 0; round < kRounds; ++round) {
    for (int n = 1; n <= kConferences; ++n) {
      const std::string name = "CONF" + std::to_string(n);
      runs += Format(" Conference %3i, %-8s:   1 Message Imported.\r\n", n, name.c_str());
    }
  }
  EXPECT_EQ(screen.substr(screen.find("Importing Replies...\r\n") + 22), runs + "\r\n");
  const std::string log = Log();
  size_t logged_runs = 0;
  for (size_t at = log.find(": Imported 1 Messages."); at != std::string::npos;
       at = log.find(": Imported 1 Messages.", at + 1)) {
    ++logged_runs;
  }
  EXPECT_EQ(logged_runs, static_cast<size_t>(kConferences * kRounds)) << log;
  for (int n = 1; n <= kConferences; ++n) {
    SCOPED_TRACE(n);
    const std::string messages = Messages(n);
    ASSERT_EQ(messages.size(), (1u + 2 * kRounds) * 128);
    EXPECT_EQ(FieldText(RecordOf(messages, 1), 0, 8), "12      ");
    for (int round = 0; round < kRounds; ++round) {
      const RbbsRecord header = RecordOf(messages, 2 + 2 * static_cast<uint32_t>(round));
      EXPECT_EQ(FieldText(header, 1, 4), std::to_string(10 + round) + "  ");
      EXPECT_EQ(FieldText(header, 75, 7), "ROUND " + std::to_string(round));
    }
    const std::string users = f_.dir().ReadFile("BBS/USERS" + std::to_string(n));
    for (uint32_t r = 1; r <= users.size() / 128; ++r) {
      const RbbsRecord u = RecordOf(users, r);
      const std::string name = testing::UserName(u);
      const bool expected = name == "MARY JONES" || (name == "JOHN SMITH" && n == 2);
      if (!name.empty()) {
        EXPECT_EQ((u[57] & kMailWaitingBit) != 0, expected) << name;
      }
    }
  }
}

TEST_F(ImportTest, ALockTheSystemRefusesEndsTheImportBeforeAnythingIsWritten) {
  Define(3, true);
  Define(4, false);
  TestReply to3;
  TestReply join4;  // an ADD, which would write the users file
  join4.conference = 4;
  join4.to = "ZEB";
  join4.subject = "ADD";
  MakePacket(ReplyFile({to3, join4}));
  const std::string messages = Messages(3);
  const std::string users3 = f_.dir().ReadFile("BBS/USERS3");
  const std::string users4 = f_.dir().ReadFile("BBS/USERS4");
  // A flag file open for reading only: the kernel refuses a write lock on
  // it, as a network file system mounted without a lock manager does.
  f_.dir().WriteFile("BBS/IBMFLAGS", std::string(6, '\0'));
  f_.door().config.lock_mode = LockMode::kShare;
  f_.door().lock_flag_file =
      f_.door().files.Open("C:\\BBS\\IBMFLAGS", platform::OpenMode::kReadBinary);
  ASSERT_TRUE(f_.door().lock_flag_file);

  f_.screen().Take();
  EXPECT_EQ(f_.ExitCodeOf([&] { ImportReplies(f_.door(), "Zmodem"); }), kExitError);
  const std::string screen = f_.screen().Take();
  EXPECT_TRUE(screen.ends_with("\n\xFE Error Locking IBM Flag File - ZEB Aborted.\n")) << screen;
  EXPECT_NE(Log().find("! Error Locking IBM Flag File."), std::string::npos) << Log();
  EXPECT_EQ(Messages(3), messages);
  EXPECT_EQ(f_.dir().ReadFile("BBS/USERS3"), users3);
  EXPECT_EQ(f_.dir().ReadFile("BBS/USERS4"), users4);
  EXPECT_EQ(f_.door().prefs.selections[4], 0);
}

TEST_F(ImportTest, ControlMessagesComeFirstAndUnpostedRepliesAreNamed) {
  Define(2, true);
  Define(3, true);
  Define(4, false);
  Define(6, true);
  Define(7, false);
  f_.door().prefs.selections[6] = 0;
  TestReply to4;  // needs the ADD that follows it
  to4.conference = 4;
  TestReply killed;
  killed.active = 0xE2;
  killed.to = "ALL";
  TestReply zebulon;
  zebulon.to = "ZEBULON";
  TestReply to7;
  to7.conference = 7;
  auto control = [](int conference, const std::string& subject, uint8_t active = 0xE1) {
    TestReply s;
    s.conference = conference;
    s.to = "zeb";
    s.subject = subject;
    s.active = active;
    s.lines = {""};
    return s;
  };
  MakePacket(ReplyFile({to4, killed, zebulon, to7, control(4, "add", 0xE2),
                        control(3, "RESET 1200"), control(2, "RESET"), control(6, "RESET 77"),
                        control(6, "DROP"), control(2, "DROP")}));
  f_.door().conferences.Find(2)->last_read = 40;
  f_.door().conferences.Find(6)->last_read = 5;

  const std::string screen = Import();
  EXPECT_NE(screen.find("Adding You to CONF4... Done.\r\n"
                        "Conference 4, CONF4 Added.\r\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Conference 2, CONF2 Dropped.\r\n"), std::string::npos);
  EXPECT_EQ(screen.find("CONF6 Dropped"), std::string::npos);  // not selected
  EXPECT_EQ(f_.door().prefs.selections[4], kSelectSince);
  EXPECT_EQ(f_.door().prefs.selections[2], 0);
  EXPECT_EQ(f_.door().conferences.Find(3)->last_read, 1200);
  EXPECT_EQ(f_.door().conferences.Find(2)->last_read, 0);
  EXPECT_EQ(f_.door().conferences.Find(6)->last_read, 5);
  // The reply to 4 was posted after the ADD; ZEBULON's reply too.
  EXPECT_EQ(FieldText(RecordOf(Messages(4), 2), 36, 10), "MARY JONES");
  EXPECT_EQ(FieldText(RecordOf(Messages(3), 2), 36, 7), "ZEBULON");
  EXPECT_EQ(Messages(3).size(), 3u * 128);
  EXPECT_NE(screen.find("Reply to ALL in Conference 3 Not Posted: Marked Inactive.\r\n"),
            std::string::npos);
  EXPECT_NE(screen.find("Reply to MARY JONES in Conference 7 Not Posted: No Write Access.\r\n"),
            std::string::npos);
  EXPECT_NE(Log().find("! Reply to MARY JONES in Conference 7 Not Posted: No Write Access."),
            std::string::npos);
  EXPECT_EQ(Messages(7).size(), 128u);
}

TEST_F(ImportTest, HostileReplyFilesNeverCrashAndPostOnlyWhatIsThere) {
  Define(0, true);
  Define(3, true);
  Define(5, true);
  TestReply by_word;  // the text field blank: the binary word names 5
  by_word.conference = 5;
  by_word.number_field = "       ";
  TestReply undefined;
  undefined.conference = 999;
  TestReply huge;
  huge.number_field = "70000";
  TestReply negative;
  negative.block_field = "-5";
  negative.text = std::vector<RbbsRecord>{};
  TestReply runs_past_the_end;
  runs_past_the_end.block_field = "9999";
  MakePacket(ReplyFile({by_word, undefined, huge, negative, runs_past_the_end}));
  const std::string screen = Import();
  EXPECT_NE(screen.find("Reply to MARY JONES in Conference 999 Not Posted: No Such Conference."),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Reply to MARY JONES in Conference 70000 Not Posted: No Such Conference."),
            std::string::npos);
  EXPECT_EQ(WalkPostedMessages(Messages(5), 10).size(), 1u);
  const std::string three = Messages(3);
  EXPECT_EQ(WalkPostedMessages(three, 10), (std::vector<std::string>{"", "Hi Mary."}));
  EXPECT_EQ(FieldText(RecordOf(three, 2), 116, 4), " 1  ");
  EXPECT_EQ(FieldText(RecordOf(three, 3), 116, 4), " 2  ");
  EXPECT_EQ(Messages(0).size(), 128u);
  // The last one's block count swallowed what follows it: posted, and said.
  EXPECT_NE(screen.find("Reply to MARY JONES in Conference 3 Cut Short: Its Block Count Runs "
                        "Past the End of the Packet.\r\n"),
            std::string::npos)
      << screen;

  // Random bytes after a proper first record.
  std::mt19937 random(20261220);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = ReplyFile({});
    for (int i = 0; i < 64 * 128; ++i) bytes += static_cast<char>(random() & 0xFF);
    MakePacket(bytes);
    Import();
    for (int c : {0, 3, 5}) WalkPostedMessages(Messages(c), 10);
    EXPECT_FALSE(WorkHas("MYBBS.MSG"));
  }
}

// A checkpoint no import can trust is no place to write: nothing goes into
// the file, and the reply is named as not posted.
TEST_F(ImportTest, ADamagedCheckpointPostsNothingInItsConference) {
  const struct {
    size_t offset;
    const char* field;
  } cases[] = {
      {74, "9999999"},  // next free record far past the end
      {74, "6      "},  // past the one record there and the packet's three
      {0, "-5      "},  // highest message number below zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    Define(3, true);
    std::string messages = Messages(3);
    messages.replace(c.offset, std::string(c.field).size(), c.field);
    f_.dir().WriteFile("BBS/MSGS3M.DEF", messages);
    MakePacket(ReplyFile({TestReply{}}));
    const std::string screen = Import();
    EXPECT_NE(screen.find("Reply to MARY JONES in Conference 3 Not Posted: Message File Damaged."),
              std::string::npos)
        << screen;
    EXPECT_EQ(Messages(3), messages);
  }
  // At the very edge of what the import can add, it still posts.
  Define(3, true);
  std::string messages = Messages(3);
  messages.replace(74, 7, "5      ");
  f_.dir().WriteFile("BBS/MSGS3M.DEF", messages);
  MakePacket(ReplyFile({TestReply{}}));
  const std::string screen = Import();
  EXPECT_EQ(screen.find("Not Posted"), std::string::npos) << screen;
}

TEST_F(ImportTest, FidoStrip) {
  Define(3, true);
  f_.door().config.fido_strip = true;
  RbbsRecord text;
  text.fill(' ');
  // "---" at the very start stays; after a line end it goes; 0x82 becomes a
  // blank; after a zero byte dashes stay.
  const std::string raw = std::string("---a\xE3---b\x82\xE3") + '\0' + "\xE3---";
  Put(text, 0, raw);
  TestReply s;
  s.text = std::vector<RbbsRecord>{text};
  MakePacket(ReplyFile({s}));
  Import();
  RbbsRecord want;
  want.fill(' ');
  // Only the dashes after the first line end become blanks. The zero byte is added as a character
  // of its own because a string built from a literal would stop at it.
  Put(want, 0, std::string("---a\xE3   b \xE3") + '\0' + "\xE3---");
  EXPECT_EQ(RecordOf(Messages(3), 3), want);
}

TEST_F(ImportTest, PacketsThatPostNothing) {
  // With 9999 as the highest message the next number would need five digits, and the header has
  // room for four.
  Define(3, true, 9999);
  struct Case {
    const char* what;
    // "zip:" followed by an id stands for a real packet with one reply made for that board, "zip:"
    // alone for one with no replies, and other text is written as the packet's raw bytes.
    std::string packet;  // empty: none
    bool local;
    std::string screen_part;
    std::string log_part;
  };
  const std::string full = ReplyFile({TestReply{}});
  const std::vector<Case> cases = {
      {"none, local", "", true, "No MYBBS.REP File Found in C:\\WORK\\1.\r\n\r\n", ""},
      {"none, remote", "", false, "\r\nUpload Aborted.\r\n\r\n", "! Upload Aborted using Zmodem."},
      {"unknown archiver", "RAR!xxxxxxxxxx", true, "Reply Created by an Unknown Archiver.\r\n",
       "! Unknown Archiver Used for Reply Packet."},
      {"damaged zip", "PK\x03\x04 broken", true, "Error Extracting Reply Packet.\r\n\r\n",
       "! Error Extracting Archive with Command 'unpack-reply ZIP "},
      {"another board", "zip:OTHER", true, "Reply Packet Was Made for OTHER, Not for This BBS.",
       "! Reply Packet Made for Another BBS (OTHER)."},
      {"number past 9999", "zip:MYBBS", true, "Not Posted: Conference Full.",
       "Not Posted: Conference Full."},
      {"only record 1", "zip:", true, "Importing Replies...\r\n\r\n", "  Importing Complete."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f_.door().caller.local_mode = c.local;
    // The log is emptied so that a line from an earlier case cannot satisfy this one.
    f_.dir().WriteFile("ZEB.LOG", "");
    // The bare "zip:" has to be tested first, as the prefix test after it would match it too.
    if (c.packet == "zip:") {
      MakePacket(ReplyFile({}));
    } else if (c.packet.rfind("zip:", 0) == 0) {
      MakePacket(ReplyFile({TestReply{}}, c.packet.substr(4)));
    } else if (!c.packet.empty()) {
      f_.dir().WriteFile("WORK/1/MYBBS.REP", c.packet);
    }
    const std::string screen = Import();
    EXPECT_NE(screen.find(c.screen_part), std::string::npos) << screen;
    // An empty log_part is found in any log, so the first case demands nothing here.
    EXPECT_NE(Log().find(c.log_part), std::string::npos) << Log();
    EXPECT_FALSE(WorkHas("MYBBS.REP"));
    EXPECT_FALSE(WorkHas("MYBBS.MSG"));
    EXPECT_EQ(Messages(3).size(), 128u);
  }
}

// ------------------------------------------ QWKE, HEADERS.DAT and UTF-8 replies

TEST_F(ImportTest, LongAndUtf8FieldsFromHeaderLinesAndHeadersDat) {
  Define(3, true);
  // Users with names the header's 25 and the mail-waiting search's 24
  // characters cannot tell apart.
  UsersFileBuilder users(50);
  const uint32_t long_name = users.Add({"MARY JONES-SMITHERSON HILL"});
  const uint32_t short_name = users.Add({"MARY JONES-SMITHERSON HI"});
  f_.door().conferences.Find(3)->caller_record =
      static_cast<uint16_t>(users.Add({"JOHN SMITH", 5}));
  f_.dir().WriteFile("BBS/USERS3", users.Bytes());

  TestReply lines;                          // QWKE lines at the top of the text
  lines.to = "MARY JONES-SMITHERSON HILL";  // the header keeps 25 of it
  lines.subject = "A subject that is much lo";
  lines.lines = {"To: Mary Jones-Smitherson Hill",
                 "Subject: A subject that is much longer than its field", "", "Hi Mary."};
  TestReply utf8;  // its HEADERS.DAT section says UTF-8
  utf8.to = "ZO\xC3\xAB M\xC3\xBCLLER";
  utf8.subject = "short";
  utf8.lines = {
      "Gr\xC3\xBC\xC3\x9F"
      "e aus \xC5\x81\xC3\xB3"
      "d\xC5\xBA!"};
  TestReply detected;  // valid UTF-8 with no section
  detected.subject = "Cr\xC3\xA8me";
  detected.lines = {"na\xC3\xAFve \xE2\x80\x94 ok"};
  TestReply cp437;  // code page 437 already: left alone
  cp437.lines = {"caf\x82 \xC9\xCD\xBB"};
  // Records: 2-3 lines, 4-5 utf8, 6-7 detected, 8-9 cp437.
  const std::string headers =
      "[180]\r\nUtf8: true\r\nSubject: Caf\xC3\xA9 \xE2\x82\xAC"
      "5 \xE2\x80\x9C"
      "deal\xE2\x80\x9D\r\n"
      "\r\n[100]\r\nTo: Nobody Posted Here\r\n";
  MakePacketWith(ReplyFile({lines, utf8, detected, cp437}), {{"HEADERS.DAT", headers}});

  Import();
  const std::string file = Messages(3);
  EXPECT_EQ(WalkPostedMessages(file, 10),
            (std::vector<std::string>{"Hi Mary.",
                                      "Gr\x81\xE1"
                                      "e aus L\xA2"
                                      "dz!",
                                      "na\x8Bve - ok", "caf\x82 \xC9\xCD\xBB"}));
  const RbbsRecord first = RecordOf(file, 2);
  EXPECT_EQ(FieldText(first, 36, 22), "MARY JONES-SMITHERSON ");
  EXPECT_EQ(FieldText(first, 75, 25), "A SUBJECT THAT IS MUCH   ");
  EXPECT_EQ(FieldText(first, 116, 4), " 2  ");  // the header lines gone, one text record
  const RbbsRecord second = RecordOf(file, 4);
  EXPECT_EQ(FieldText(second, 36, 22), Padded("ZO\x89 M\x81LLER", 22));
  EXPECT_EQ(FieldText(second, 75, 25), Padded("CAF\x82 EUR5 \"DEAL\"", 25));
  EXPECT_EQ(FieldText(RecordOf(file, 6), 75, 25), Padded("CR\x8AME", 25));
  EXPECT_EQ(FieldText(RecordOf(file, 8), 36, 22), Padded("MARY JONES", 22));

  // The long addressee has mail waiting; the one the header's 24 characters
  // would have found has not.
  const std::string after = f_.dir().ReadFile("BBS/USERS3");
  EXPECT_NE(RecordOf(after, long_name)[57] & kMailWaitingBit, 0);
  EXPECT_EQ(RecordOf(after, short_name)[57] & kMailWaitingBit, 0);
  EXPECT_NE(
      Log().find("    Reply to ZO\x89 M\x81LLER: 5 Characters Not in Code Page 437 Replaced."),
      std::string::npos)
      << Log();
  EXPECT_NE(Log().find("    Reply to MARY JONES: 1 Character Not in Code Page 437 Replaced."),
            std::string::npos);
  EXPECT_FALSE(WorkHas("HEADERS.DAT"));
}

TEST_F(ImportTest, ToDoorExtComesAfterTheControlMessagesAndBeforeThePosting) {
  Define(2, true);
  Define(3, true, 40);
  Define(4, false);
  Define(5, true, 30);
  Define(6, true);
  TestReply to4;  // needs the AREA line that adds 4
  to4.conference = 4;
  TestReply add2;
  add2.conference = 2;
  add2.to = "ZEB";
  add2.subject = "ADD";
  add2.lines = {""};
  MakePacketWith(ReplyFile({to4, add2}),
                 {{"TODOOR.EXT",
                   "AREA 4 a\r\nAREA 2 D\r\nAREA 3 p\r\nRESET 3 15\r\nRESET 5\r\nAREA 6 w\r\n"
                   "ATTACH FILE.ZIP 1\r\nKEYWORD qwk\r\nRESET 77 1\r\n"}});
  f_.door().conferences.Find(3)->highest_message = 40;
  f_.door().conferences.Find(5)->last_read = 20;

  const std::string screen = Import();
  // The ADD message first, then the file's DROP of the same conference.
  const size_t added = screen.find("Conference 2, CONF2 Added.\r\n");
  const size_t dropped = screen.find("Conference 2, CONF2 Dropped.\r\n");
  ASSERT_NE(added, std::string::npos) << screen;
  ASSERT_NE(dropped, std::string::npos) << screen;
  EXPECT_LT(added, dropped);
  EXPECT_NE(screen.find("Adding You to CONF4... Done.\r\nConference 4, CONF4 Added.\r\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" Conference   4, CONF4   :   1 Message Imported.\r\n"), std::string::npos)
      << screen;
  EXPECT_EQ(f_.door().prefs.selections[2], 0);
  EXPECT_EQ(f_.door().prefs.selections[3], kSelectSince | kSelectTo);
  EXPECT_EQ(f_.door().prefs.selections[4], kSelectSince);
  EXPECT_EQ(f_.door().prefs.selections[6], kSelectAll);
  EXPECT_EQ(f_.door().conferences.Find(3)->last_read, 25);
  EXPECT_EQ(f_.door().conferences.Find(5)->last_read, 0);
  EXPECT_NE(Log().find("  Conference 2, CONF2 Auto-Dropped."), std::string::npos);
  EXPECT_NE(Log().find("! TODOOR.EXT: 3 Lines Ignored, the First: AREA 6 w"), std::string::npos)
      << Log();
  EXPECT_FALSE(WorkHas("TODOOR.EXT"));
}

TEST_F(ImportTest, ExtensionFilesLeftInTheWorkDirectoryAreNotTheReplyPackets) {
  Define(3, true);
  f_.dir().WriteFile("WORK/1/TODOOR.EXT", "AREA 3 D\r\n");
  f_.dir().WriteFile("WORK/1/HEADERS.DAT", "[80]\r\nTo: Somebody From the Packet\r\n");
  MakePacket(ReplyFile({TestReply()}));

  Import();
  EXPECT_EQ(f_.door().prefs.selections[3], kSelectAll);
  EXPECT_EQ(FieldText(RecordOf(Messages(3), 2), 36, 10), "MARY JONES");
  EXPECT_FALSE(WorkHas("TODOOR.EXT"));
  EXPECT_FALSE(WorkHas("HEADERS.DAT"));
}

TEST_F(ImportTest, AnExtensionFileIsReadOnlyUpToItsLimit) {
  Define(2, true);
  Define(3, true);
  std::string to_door = "AREA 2 D\r\n";
  while (to_door.size() < 64 * 1024) to_door += "KEYWORD filler\r\n";
  to_door += "AREA 3 D\r\n";  // beyond the 64 KiB read
  MakePacketWith(ReplyFile({TestReply()}), {{"TODOOR.EXT", to_door}});

  Import();
  EXPECT_EQ(f_.door().prefs.selections[2], 0);
  EXPECT_EQ(f_.door().prefs.selections[3], kSelectAll);
  EXPECT_NE(Log().find("! TODOOR.EXT Longer Than 65536 Bytes: the Rest Ignored."),
            std::string::npos)
      << Log();
}

TEST_F(ImportTest, ArchiverBySignatureInItsOrder) {
  const std::string mark = f_.dir().path() + "/which";
  // Each unpack command only writes its archiver's name to a file, which shows which one the
  // import chose.
  for (int i = 0; i < 4; ++i) {
    f_.door().config.archivers[i].unpack_command =
        std::string("echo ") + kArchiverNames[i] + " > " + mark;
  }
  // The first two cases fit two signatures each. "PK--xx-" also has the hyphens at bytes 2 and 6
  // that mark LZH, and ZIP wins; the second starts with ARC's 0x1A but has those hyphens, and LZH
  // wins. The last two show that a packet of one or two bytes is enough.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PK--xx-", "ZIP"},
      {"\x1Ax-xxx-", "LZH"},
      {"\x60\xEAxxxxx", "ARJ"},
      {"\x1A", "ARC"},
      {std::string("\x60\xEA", 2), "ARJ"}};
  for (const auto& [bytes, archiver] : cases) {
    SCOPED_TRACE(archiver);
    // Without this, a case that ran no command could pass on the name left by the one before.
    std::remove(mark.c_str());
    f_.dir().WriteFile("WORK/1/MYBBS.REP", bytes);
    Import();
    EXPECT_EQ(f_.dir().ReadFile("which"), archiver + "\n");
  }
}

// A node of its own on the test's board, set up as the fixture's door.
std::unique_ptr<testing::BbsNode> MakeNode(const Door& model, const std::string& root, char node,
                                           LockMode mode) {
  auto n = std::make_unique<testing::BbsNode>(root, node, mode);
  Door& d = n->door();
  d.caller = model.caller;
  d.config.bbs_id = model.config.bbs_id;
  // Each node gets a work directory named by its own digit, so nodes importing together do not
  // touch each other's packets.
  d.config.work_dir = std::string("C:\\WORK\\") + node;
  d.config.archivers = model.config.archivers;
  for (int c = 0; c <= model.conferences.highest(); ++c) {
    // Numbers below the highest may be undefined and are left out, so the node knows the same
    // conferences as the model.
    if (const ConferenceEntry* e = model.conferences.Find(c)) d.conferences.Define(c) = *e;
  }
  d.prefs = model.prefs;
  return n;
}

// `count` replies whose first lines are "reply 0", "reply 1" and so on, each
// with a second line long enough to need a second text record.
std::vector<TestReply> NumberedReplies(int count) {
  std::vector<TestReply> replies;
  for (int k = 0; k < count; ++k) {
    TestReply s;
    // The walk returns only first lines, so the number there identifies the reply, and any gap or
    // change of order shows.
    s.lines = {"reply " + std::to_string(k), std::string(200, 'x')};
    replies.push_back(s);
  }
  return replies;
}

// Imports on node 1 in a process of its own whose writes fall short past
// `limit` bytes: 0 when the import ended normally, 10 when the door ended
// with an error, 11 for any other end.
std::optional<int> ImportUnderSizeLimit(const Door& model, const std::string& root, size_t limit) {
  // The limit cannot be raised again once the hard value is set, and it covers each file the
  // process writes, so it must stay out of the test's own process.
  testing::NodeProcess importer([&] {
    auto node = MakeNode(model, root, '1', LockMode::kShare);
    InitLocking(node->door());
    // A write past the limit then falls short instead of killing.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit size_limit{limit, limit};
    setrlimit(RLIMIT_FSIZE, &size_limit);
    const std::optional<int> code =
        node->ExitCodeOf([&] { ImportReplies(node->door(), "Zmodem"); });
    // No exit code means that ImportReplies returned by itself.
    if (!code) return 0;
    // (The screen's capture file is under the limit too: only the code tells.)
    return *code == kExitError ? 10 : 11;
  });
  return importer.Wait();
}

// Runs its tests once with each locking method, on a board of its own each time.
class ImportNodesTest : public ImportTest, public ::testing::WithParamInterface<LockMode> {};

INSTANTIATE_TEST_SUITE_P(BothMethods, ImportNodesTest,
                         ::testing::Values(LockMode::kShare, LockMode::kDesqview),
                         [](const ::testing::TestParamInfo<LockMode>& method) {
                           return method.param == LockMode::kShare ? "Share" : "Desqview";
                         });

TEST_P(ImportNodesTest, EightNodesImportingAtOncePostEveryReplyOnce) {
  constexpr int kNodes = 8;
  constexpr int kReplies = 30;
  Define(3, true);
  Define(5, true);
  for (int i = 0; i < kNodes; ++i) {
    const std::string work = "WORK/" + std::to_string(i + 1);
    f_.dir().MakeDirectory(work);
    std::vector<TestReply> replies;
    for (int k = 0; k < kReplies; ++k) {
      TestReply s;
      // The pattern 5, 3, 3 repeats ten times, which makes twenty short runs for each node and
      // many chances for the nodes to interleave. In all, 80 replies go to conference 5 and 160 to
      // conference 3.
      s.conference = k % 3 == 0 ? 5 : 3;
      s.lines = {"node " + std::to_string(i) + " reply " + std::to_string(k), "more"};
      replies.push_back(s);
    }
    MakePacket(ReplyFile(replies), {}, work);
  }
  const std::string root = f_.dir().path();
  std::vector<std::unique_ptr<testing::NodeProcess>> nodes;
  for (int i = 0; i < kNodes; ++i) {
    // `i` is captured by value because each node needs its own number, while the rest is shared by
    // reference.
    nodes.push_back(std::make_unique<testing::NodeProcess>([&, i] {
      auto node = MakeNode(f_.door(), root, static_cast<char>('1' + i), GetParam());
      InitLocking(node->door());
      ImportReplies(node->door(), "Zmodem");
      return 0;
    }));
  }
  // Waiting starts only after all nodes have been started; waiting inside the loop above would run
  // them one after another.
  for (auto& node : nodes) EXPECT_EQ(node->Wait(), std::optional<int>(0));

  std::map<std::string, int> seen;
  for (int c : {3, 5}) {
    for (const std::string& text : WalkPostedMessages(Messages(c), 10)) ++seen[text];
  }
  // 240 different texts must be found. Two nodes writing to the same place would lose some, and
  // the walk would also catch repeated or skipped message numbers.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kNodes * kReplies));
  for (const auto& [text, times] : seen) EXPECT_EQ(times, 1) << text;
}

TEST_F(ImportTest, AnImportKilledAtAnyMomentLeavesAWholeMessageBase) {
  Define(3, true);
  const std::vector<TestReply> replies = NumberedReplies(300);
  const std::string packet = ReplyFile(replies);
  const std::string pristine = Messages(3);
  const std::string root = f_.dir().path();
  for (int point = 0; point < 16; ++point) {
    SCOPED_TRACE(point);
    f_.dir().WriteFile("BBS/MSGS3M.DEF", pristine);
    f_.dir().WriteFile("WORK/1/MYBBS.MSG", packet);
    f_.dir().WriteFile("WORK/1/MYBBS.REP", "PK");
    ForgetPostedReplies();  // unpacked already: the command does nothing
    f_.door().config.archivers[1].unpack_command = "true";
    testing::NodeProcess importer([&] {
      auto node = MakeNode(f_.door(), root, '1', LockMode::kShare);
      InitLocking(node->door());
      ImportReplies(node->door(), "Zmodem");
      return 0;
    });
    // Kill points spread over the import (where exactly does not matter).
    std::this_thread::sleep_for(std::chrono::microseconds(point * point * 300));
    importer.Kill();
    const std::vector<std::string> texts = WalkPostedMessages(Messages(3), 10);
    for (size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(texts[k], "reply " + std::to_string(k));
  }
}

TEST_F(ImportTest, AWriteFallingShortAtAnyPointEndsTheDoorWithAWholeMessageBase) {
  Define(3, true);
  const std::vector<TestReply> replies = NumberedReplies(6);
  const std::string packet = ReplyFile(replies);
  const std::string pristine = Messages(3);
  const std::string root = f_.dir().path();
  f_.door().config.archivers[1].unpack_command = "true";
  // Every limit from the file's size to past the last reply, so that each
  // write of the import in turn is the one that falls short.
  for (size_t limit = pristine.size(); limit <= pristine.size() + 20 * 128; limit += 64) {
    SCOPED_TRACE(limit);
    f_.dir().WriteFile("BBS/MSGS3M.DEF", pristine);
    f_.dir().WriteFile("WORK/1/MYBBS.MSG", packet);
    f_.dir().WriteFile("WORK/1/MYBBS.REP", "PK");
    ForgetPostedReplies();
    const std::optional<int> code = ImportUnderSizeLimit(f_.door(), root, limit);
    ASSERT_TRUE(code == 0 || code == 10) << *code;
    const std::vector<std::string> texts = WalkPostedMessages(Messages(3), 10);
    EXPECT_EQ(texts.size() == replies.size(), code == 0);
    for (size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(texts[k], "reply " + std::to_string(k));
  }
}

TEST_F(ImportTest, AWriteFallingShortMidRunStillFlagsTheAddresseesOfWhatWasPosted) {
  Define(3, true);
  // A small users file, so that every flag byte lies below the smallest
  // limit that lets a reply through and the limit stops only the message
  // file's writes.
  UsersFileBuilder users(10);
  const uint32_t caller = users.Add({"JOHN SMITH", 5});
  const std::vector<std::string> to = {"MARY JONES", "BOB BROWN", "ANN LEE", "MARY JONES",
                                       "CARL DAY"};
  uint32_t highest_record = caller;
  for (const std::string& name : std::set<std::string>(to.begin(), to.end())) {
    const uint32_t at = users.Add({name});
    ASSERT_NE(at, 0u) << name;
    highest_record = std::max(highest_record, at);
  }
  const std::string pristine_users = users.Bytes();
  f_.door().conferences.Find(3)->caller_record = static_cast<uint16_t>(caller);

  std::vector<TestReply> replies;
  for (size_t k = 0; k < to.size(); ++k) {
    TestReply s;
    s.to = to[k];
    s.lines = {"reply " + std::to_string(k), std::string(1100, 'x')};
    replies.push_back(s);
  }
  const std::string packet = ReplyFile(replies);
  const size_t reply_size = (packet.size() - 128) / replies.size();  // all alike
  ASSERT_EQ(reply_size * replies.size(), packet.size() - 128);
  const std::string pristine = Messages(3);
  ASSERT_LT((highest_record - 1) * 128 + user_offset::kFlags, pristine.size() + reply_size);
  const std::string root = f_.dir().path();
  f_.door().config.archivers[1].unpack_command = "true";

  struct Case {
    size_t posted;     // replies whose write fits under the limit
    size_t into_next;  // bytes of the next reply's write that still fit
  };
  const std::vector<Case> cases = {{0, 0}, {0, 700}, {1, 0}, {2, 300},
                                   {3, 0}, {4, 128}, {4, 0}, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.posted) + " posted, " + std::to_string(c.into_next) +
                 " bytes into the next");
    const size_t limit = pristine.size() + c.posted * reply_size + c.into_next;
    f_.dir().WriteFile("BBS/MSGS3M.DEF", pristine);
    f_.dir().WriteFile("BBS/USERS3", pristine_users);
    f_.dir().WriteFile("WORK/1/MYBBS.MSG", packet);
    f_.dir().WriteFile("WORK/1/MYBBS.REP", "PK");
    ForgetPostedReplies();
    EXPECT_EQ(ImportUnderSizeLimit(f_.door(), root, limit),
              std::optional<int>(c.posted == replies.size() ? 0 : 10));

    const std::string messages = Messages(3);
    const std::vector<std::string> texts = WalkPostedMessages(messages, 10);
    ASSERT_EQ(texts.size(), c.posted);
    for (size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(texts[k], "reply " + std::to_string(k));
    EXPECT_EQ(FieldNumber(RecordOf(messages, 1), 0, 8), static_cast<long>(9 + c.posted));

    // The bit is set for exactly the addressees of the posted replies.
    const std::set<std::string> flagged(to.begin(), to.begin() + c.posted);
    const std::string after = f_.dir().ReadFile("BBS/USERS3");
    ASSERT_EQ(after.size(), pristine_users.size());
    for (uint32_t r = 1; r <= after.size() / 128; ++r) {
      const RbbsRecord u = RecordOf(after, r);
      const std::string name = testing::UserName(u);
      if (name.empty()) continue;
      EXPECT_EQ((u[user_offset::kFlags] & kMailWaitingBit) != 0, flagged.count(name) == 1) << name;
      // Nothing else of the record changes.
      RbbsRecord without_bit = u;
      without_bit[user_offset::kFlags] &= ~kMailWaitingBit;
      EXPECT_EQ(without_bit, RecordOf(pristine_users, r)) << name;
    }
  }
}

}  // namespace
}  // namespace zeb

// Replies posted exactly once: the posted-replies file of the import, tried
// with packets uploaded twice, imports killed at every write and retried,
// eight nodes importing overlapping packets of one caller at once, and a
// damaged file; and the receipt each import leaves for the caller.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "door/host/posted_file.h"
#include "door/host/receipt_file.h"
#include "door/reply/import.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "door/run/locking.h"
#include "tests/support/bbs_node.h"
#include "tests/support/door_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/node_process.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/reply_packet.h"

namespace zeb {
namespace {

using testing::FieldNumber;
using testing::MessageFileBuilder;
using testing::RbbsRecord;
using testing::ReaderReply;
using testing::RecordOf;
using testing::UsersFileBuilder;

// Reply k: subject "Reply k", first line "reply k", to conference 3 or 5,
// with a second text record.
ReaderReply Numbered(int k, int conference) {
  ReaderReply reply;
  reply.conference = conference;
  reply.subject = "Reply " + std::to_string(k);
  reply.lines = {"reply " + std::to_string(k), std::string(150, 'x')};
  return reply;
}

struct Posted {
  int number = 0;
  std::string text;  // the first line
};

class ExactlyOnceTest : public ::testing::Test {
 protected:
  ExactlyOnceTest() {
    Door& d = f_.door();
    d.caller.name = "JOHN SMITH";
    d.caller.security_level = 50;
    d.config.bbs_id = "MYBBS";
    d.config.work_dir = "C:\\WORK\\1";
    d.config.log_file = "ZEB.LOG";
    d.config.log_level = 2;
    // The reply file is put in place by the test: unpacking does nothing.
    d.config.archivers[1].unpack_command = "true";
    for (const char* dir : {"WORK/1", "BBS", "RBBS"}) f_.dir().MakeDirectory(dir);
    Define(3, true);
    Define(5, true);
    Define(7, false);  // the caller may not write there
  }

  void Define(int n, bool member) {
    UsersFileBuilder users(50);
    users.Add({"MARY JONES"});
    const uint32_t at = member ? users.Add({"JOHN SMITH", 5}) : 0;
    MessageFileBuilder messages;
    messages.SetHighMessage(9);
    f_.dir().WriteFile("BBS/USERS" + std::to_string(n), users.Bytes());
    f_.dir().WriteFile("BBS/MSGS" + std::to_string(n) + "M.DEF", messages.Bytes());
    ConferenceEntry& e = f_.door().conferences.Define(n);
    e.name = "CONF" + std::to_string(n);
    e.users_file = "C:\\BBS\\USERS" + std::to_string(n);
    e.message_file = "C:\\BBS\\MSGS" + std::to_string(n) + "M.DEF";
    e.read_level = 10;
    e.caller_record = static_cast<uint16_t>(at);
    f_.door().prefs.selections[n] = member ? kSelectAll : 0;
  }

  // The board as it was before any upload.
  void Reset() {
    for (int n : {3, 5, 7}) {
      MessageFileBuilder messages;
      messages.SetHighMessage(9);
      f_.dir().WriteFile("BBS/MSGS" + std::to_string(n) + "M.DEF", messages.Bytes());
    }
    for (const char* name : {"ZEBPOST.DAT", "ZEBRCPT.DAT"}) {
      std::filesystem::remove(f_.dir().Path(name));
    }
    // The door keeps its log open: emptied, not removed.
    f_.dir().WriteFile("ZEB.LOG", "");
  }

  // The reply packet in node `node`'s work directory, as unpacked.
  void Upload(const std::vector<ReaderReply>& replies, char node = '1') {
    const std::string work = std::string("WORK/") + node;
    f_.dir().MakeDirectory(work);
    f_.dir().WriteFile(work + "/MYBBS.MSG", testing::ReaderReplyFile(replies, "MYBBS"));
    f_.dir().WriteFile(work + "/MYBBS.REP", "PK");
  }

  std::string Import() {
    f_.screen().Take();
    ImportReplies(f_.door(), "Zmodem");
    return f_.screen().Take();
  }

  // An import on a node of its own, in this process (for the body of a
  // child): SHARE locking, the fixture's door as the model.
  int ImportOnNode(char node, LockMode mode = LockMode::kShare) {
    testing::BbsNode n(f_.dir().path(), node, mode);
    Door& d = n.door();
    const Door& model = f_.door();
    d.caller = model.caller;
    d.config = model.config;
    d.config.lock_mode = mode;
    d.config.rbbs_dir = "C:\\RBBS";
    d.config.work_dir = std::string("C:\\WORK\\") + node;
    for (int c = 0; c <= model.conferences.highest(); ++c) {
      if (const ConferenceEntry* e = model.conferences.Find(c)) d.conferences.Define(c) = *e;
    }
    d.prefs = model.prefs;
    InitLocking(d);
    const std::optional<int> code = n.ExitCodeOf([&] { ImportReplies(d, "Zmodem"); });
    return code.value_or(0);
  }

  // Walks conference n's message file as RBBS-PC does: every message the
  // checkpoint covers, whole, with its number and first line.
  std::vector<Posted> Messages(int n) {
    const std::string file = f_.dir().ReadFile("BBS/MSGS" + std::to_string(n) + "M.DEF");
    const RbbsRecord cp = RecordOf(file, 1);
    const long next_free = FieldNumber(cp, 74, 7);
    std::vector<Posted> posted;
    long r = 2;
    while (r < next_free) {
      const RbbsRecord h = RecordOf(file, static_cast<uint32_t>(r));
      const long blocks = FieldNumber(h, 117, 3);
      EXPECT_GE(blocks, 1) << "record " << r;
      if (blocks < 1) break;
      const RbbsRecord t = RecordOf(file, static_cast<uint32_t>(r + 1));
      const std::string line(t.begin(), t.end());
      posted.push_back({static_cast<int>(FieldNumber(h, 1, 4)), line.substr(0, line.find('\xE3'))});
      r += blocks;
    }
    EXPECT_EQ(r, next_free) << "conference " << n;
    return posted;
  }

  // How often each first line stands in conferences 3 and 5.
  std::map<std::string, int> TimesPosted() {
    std::map<std::string, int> times;
    for (int n : {3, 5}) {
      for (const Posted& p : Messages(n)) ++times[p.text];
    }
    return times;
  }

  // Every line of the caller's receipt is true of the message base: each of
  // `replies` is listed once, and a posted or already posted one names the
  // number of the message that holds its text.
  void ExpectReceiptTrue(const std::vector<ReaderReply>& replies) {
    const std::optional<Receipt> receipt = FindReceipt(f_.door(), "JOHN SMITH");
    ASSERT_TRUE(receipt.has_value());
    ASSERT_EQ(receipt->lines.size(), replies.size());
    std::map<int, std::map<int, std::string>> texts;  // conference -> number -> text
    for (int n : {3, 5}) {
      for (const Posted& p : Messages(n)) texts[n][p.number] = p.text;
    }
    for (size_t k = 0; k < replies.size(); ++k) {
      const ReceiptLine& line = receipt->lines[k];
      SCOPED_TRACE(line.subject);
      std::string subject = replies[k].subject;
      for (char& c : subject) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(line.subject, subject);
      EXPECT_EQ(line.conference, replies[k].conference);
      if (replies[k].conference == 7) {
        EXPECT_EQ(line.outcome, ReceiptOutcome::kNotPosted);
        EXPECT_EQ(line.reason, "No Write Access");
        continue;
      }
      EXPECT_NE(line.outcome, ReceiptOutcome::kNotPosted);
      EXPECT_EQ(texts[line.conference][line.number], replies[k].lines[0]);
    }
  }

  // Kills an import of `replies` at every `step`-th of its writes (before
  // the write, and after half of its bytes), retries it on another node each
  // time, and checks that every reply the caller may post stands once and
  // the receipt is true.
  void KillAndRetry(const std::vector<ReaderReply>& replies, int step) {
    std::map<std::string, int> once;
    for (const ReaderReply& reply : replies) {
      if (reply.conference != 7) once[reply.lines[0]] = 1;
    }
    const std::string prefix = f_.dir().path() + "/";
    // A first run makes the files every run finds (the lock flags file); the
    // second counts the writes of an import.
    for (int run = 0; run < 2; ++run) {
      Reset();
      Upload(replies);
      testing::NodeProcess warm_up([&] { return ImportOnNode('1'); });
      ASSERT_EQ(warm_up.Wait(), std::optional<int>(0));
    }
    Reset();
    Upload(replies);
    const testing::WritesEnd clean = testing::RunKilledAtWrite(0, testing::KillAt::kBefore, prefix,
                                                               [&] { return ImportOnNode('1'); });
    ASSERT_EQ(clean.end.exit_code, 0);
    ASSERT_GT(clean.writes, 10);
    for (const testing::KillAt how : {testing::KillAt::kBefore, testing::KillAt::kHalf}) {
      for (int point = 1; point <= clean.writes; point += step) {
        SCOPED_TRACE(std::string(how == testing::KillAt::kBefore ? "before" : "half of") +
                     " write " + std::to_string(point));
        Reset();
        Upload(replies);
        const testing::WritesEnd killed =
            testing::RunKilledAtWrite(point, how, prefix, [&] { return ImportOnNode('1'); });
        ASSERT_TRUE(killed.end.killed)
            << killed.writes << " of " << clean.writes << " writes, exit " << killed.end.exit_code;
        // The caller's retry, on another node.
        Upload(replies, '2');
        testing::NodeProcess retry([&] { return ImportOnNode('2'); });
        ASSERT_EQ(retry.Wait(), std::optional<int>(0));
        EXPECT_EQ(TimesPosted(), once);
        ExpectReceiptTrue(replies);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }

  std::string Log() { return f_.dir().ReadFile("ZEB.LOG"); }

  testing::DoorFixture f_;
};

TEST_F(ExactlyOnceTest, APacketUploadedTwicePostsEachReplyOnce) {
  // Replies to 3, 5 and 3, one the caller may not post, and reply 0 twice
  // in the same packet.
  const std::vector<ReaderReply> replies = {Numbered(0, 3), Numbered(1, 5), Numbered(2, 3),
                                            Numbered(3, 7), Numbered(0, 3)};
  Upload(replies);
  std::string screen = Import();
  EXPECT_NE(screen.find("Reply to MARY JONES in Conference 3 Already Posted.\r\n"),
            std::string::npos)
      << screen;
  std::map<std::string, int> once = {{"reply 0", 1}, {"reply 1", 1}, {"reply 2", 1}};
  EXPECT_EQ(TimesPosted(), once);
  ExpectReceiptTrue(replies);
  const std::optional<Receipt> first = FindReceipt(f_.door(), "JOHN SMITH");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->lines[0].outcome, ReceiptOutcome::kPosted);
  EXPECT_EQ(first->lines[4].outcome, ReceiptOutcome::kAlreadyPosted);
  EXPECT_EQ(first->lines[4].number, first->lines[0].number);

  // The same packet again: nothing is posted, every reply is named as posted
  // before, apart from the one that is refused, on the screen and in the log.
  Upload(replies);
  screen = Import();
  EXPECT_EQ(TimesPosted(), once);
  EXPECT_EQ(screen.find("Message Imported"), std::string::npos) << screen;
  const std::string expected_screen =
      "Reply to MARY JONES in Conference 7 Not Posted: No Write Access.\r\n"
      "Reply to MARY JONES in Conference 3 Already Posted.\r\n"
      "Reply to MARY JONES in Conference 5 Already Posted.\r\n"
      "Reply to MARY JONES in Conference 3 Already Posted.\r\n"
      "Reply to MARY JONES in Conference 3 Already Posted.\r\n";
  EXPECT_NE(screen.find(expected_screen), std::string::npos) << screen;
  const std::string log = Log();
  EXPECT_NE(log.find("  Reply to MARY JONES in Conference 5 Already Posted."), std::string::npos)
      << log;
  const std::optional<Receipt> second = FindReceipt(f_.door(), "JOHN SMITH");
  ASSERT_TRUE(second.has_value());
  for (size_t k : {0u, 1u, 2u, 4u}) {
    EXPECT_EQ(second->lines[k].outcome, ReceiptOutcome::kAlreadyPosted) << k;
    EXPECT_EQ(second->lines[k].number, first->lines[k].number) << k;
  }
  ExpectReceiptTrue(replies);

  // What differs from a posted reply is posted: the same words written at
  // another time, or uploaded by another caller, or to another conference.
  ReaderReply later = Numbered(0, 3);
  later.time = "21:46";
  ReaderReply elsewhere = Numbered(0, 5);
  Upload({later, elsewhere});
  Import();
  f_.door().caller.name = "JANE DOE";
  Upload({Numbered(1, 5)});
  Import();
  EXPECT_EQ(TimesPosted(),
            (std::map<std::string, int>{{"reply 0", 3}, {"reply 1", 2}, {"reply 2", 1}}));
}

TEST_F(ExactlyOnceTest, TheLinesOfAPostedReplyKeepTheirStoredForm) {
  // The fingerprint (over the caller, the conference, To, Subject, date,
  // time and the text as posted, each with a zero byte after it), the hash
  // of the records as written and the checks, all worked out apart from the
  // door: what files already on disk hold for such a reply.
  Upload({Numbered(0, 3)});
  Import();
  const std::string fields =
      " 20261220 6cda924a891f6dc8c8ee1882a7fbc9517c840bb898e0be0dd19c4db4a0b76929 3 10 2 3 "
      "88eeb15a11e89cc1 ";
  EXPECT_EQ(f_.dir().ReadFile("ZEBPOST.DAT"),
            "W" + fields + "c1b97817\r\n" + "C" + fields + "7e5e90ba\r\n");
}

TEST_F(ExactlyOnceTest, AnImportKilledAtEveryWriteAndRetriedPostsEachReplyOnce) {
  KillAndRetry({Numbered(0, 3), Numbered(1, 3), Numbered(2, 5), Numbered(3, 7), Numbered(4, 3)}, 1);
}

TEST_F(ExactlyOnceTest, APacketOfSeveralBatchesKilledAnywhereAndRetriedPostsEachReplyOnce) {
  // More replies than the import writes ahead in one batch, in runs of
  // three that change conference, with refused ones among them; killed at
  // every seventh write, in every batch.
  std::vector<ReaderReply> replies;
  for (int k = 0; k < 145; ++k)
    replies.push_back(Numbered(k, k % 31 == 30 ? 7 : (k / 3 % 2 == 0 ? 3 : 5)));
  KillAndRetry(replies, 7);
}

TEST_F(ExactlyOnceTest, ADiskThatFillsUpStopsTheImportAtTheFirstReplyThatDoesNotFit) {
  // Six replies of equal length to one conference, all in one batch; the
  // file-size limit steps through the records written: exactly the replies
  // whose records lie wholly below it are posted, and the door ends with the
  // error at the first that does not fit.
  std::vector<ReaderReply> replies;
  for (int k = 0; k < 6; ++k) {
    ReaderReply reply = Numbered(k, 3);
    reply.lines.resize(8, std::string(150, 'x'));
    replies.push_back(reply);
  }
  const std::string messages = "BBS/MSGS3M.DEF";
  Reset();
  const uint64_t start = f_.dir().ReadFile(messages).size();
  Upload(replies);
  ASSERT_EQ(ImportOnNode('1'), 0);
  const uint64_t each = (f_.dir().ReadFile(messages).size() - start) / replies.size();
  ASSERT_GT(each, 1024u);  // the posted-replies file stays below every limit
  for (uint64_t limit = start + each; limit <= start + replies.size() * each; limit += 128) {
    SCOPED_TRACE(limit);
    Reset();
    Upload(replies);
    const testing::ChildEnd end = testing::RunUnderFileSizeLimit(limit, testing::PastLimit::kFails,
                                                                 [&] { return ImportOnNode('1'); });
    const uint64_t fit = (limit - start) / each;
    ASSERT_FALSE(end.killed);
    EXPECT_EQ(end.exit_code, fit == replies.size() ? kExitNormal : kExitError);
    std::map<std::string, int> posted;
    for (uint64_t k = 0; k < fit; ++k) posted["reply " + std::to_string(k)] = 1;
    EXPECT_EQ(TimesPosted(), posted);
  }
}

class ExactlyOnceNodesTest : public ExactlyOnceTest,
                             public ::testing::WithParamInterface<LockMode> {};

INSTANTIATE_TEST_SUITE_P(BothMethods, ExactlyOnceNodesTest,
                         ::testing::Values(LockMode::kShare, LockMode::kDesqview),
                         [](const ::testing::TestParamInfo<LockMode>& method) {
                           return method.param == LockMode::kShare ? "Share" : "Desqview";
                         });

TEST_P(ExactlyOnceNodesTest, EightNodesImportingOverlappingPacketsOfOneCallerPostEachReplyOnce) {
  // Node i uploads replies 4i to 4i + 15 of one pool: every reply is in up
  // to four packets.
  constexpr int kNodes = 8;
  std::vector<ReaderReply> pool;
  for (int k = 0; k < 4 * kNodes + 12; ++k) pool.push_back(Numbered(k, k % 3 == 0 ? 5 : 3));
  std::vector<std::vector<ReaderReply>> packets;
  for (int i = 0; i < kNodes; ++i) {
    packets.emplace_back(pool.begin() + 4 * i, pool.begin() + 4 * i + 16);
    Upload(packets.back(), static_cast<char>('1' + i));
  }
  std::vector<std::unique_ptr<testing::NodeProcess>> nodes;
  for (int i = 0; i < kNodes; ++i) {
    nodes.push_back(std::make_unique<testing::NodeProcess>(
        [&, i] { return ImportOnNode(static_cast<char>('1' + i), GetParam()); }));
  }
  for (auto& node : nodes) EXPECT_EQ(node->Wait(), std::optional<int>(0));

  const std::map<std::string, int> times = TimesPosted();
  EXPECT_EQ(times.size(), pool.size());
  for (const auto& [text, count] : times) EXPECT_EQ(count, 1) << text;
  // The receipt is the last import's, true of what the board holds.
  const std::optional<Receipt> receipt = FindReceipt(f_.door(), "JOHN SMITH");
  ASSERT_TRUE(receipt.has_value());
  ASSERT_FALSE(receipt->lines.empty());
  for (const std::vector<ReaderReply>& packet : packets) {
    std::string first = packet[0].subject;
    for (char& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (receipt->lines[0].subject == first) ExpectReceiptTrue(packet);
  }
}

TEST_F(ExactlyOnceTest, ADamagedPostedRepliesFileIsLoggedRebuiltAndNeverStopsPosting) {
  const std::vector<ReaderReply> first = {Numbered(0, 3), Numbered(1, 5), Numbered(2, 3)};
  std::vector<ReaderReply> again = first;
  again.push_back(Numbered(3, 3));  // a new one
  using Damage = std::string (*)(const std::string&);
  struct Case {
    const char* name;
    Damage damage;
    const char* logged;  // nullptr: nothing about damage is logged
  };
  const std::vector<Case> cases = {
      {"a line changed",
       [](const std::string& b) {
         std::string d = b;
         d[d.find('\n') + 30] ^= 1;  // a digit of the second line's fingerprint
         return d;
       },
       "! ZEBPOST.DAT Damaged: 1 Line Dropped."},
      {"cut inside its last line", [](const std::string& b) { return b.substr(0, b.size() - 20); },
       "! ZEBPOST.DAT Damaged: 1 Line Dropped."},
      {"garbage lines in between",
       [](const std::string& b) {
         const size_t second = b.find('\n') + 1;
         return b.substr(0, second) + "W 2026 garbage\r\n\x01\x02\xFF\r\n" + b.substr(second);
       },
       "! ZEBPOST.DAT Damaged: 2 Lines Dropped."},
      {"all binary", [](const std::string& b) { return std::string(b.size(), '\xE3'); },
       "! ZEBPOST.DAT Damaged: 1 Line Dropped."},
      {"emptied", [](const std::string&) { return std::string(); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Upload(first);
    Import();
    const std::string bytes = f_.dir().ReadFile("ZEBPOST.DAT");
    const PostedFileContents before = DecodePostedFile(bytes);
    ASSERT_EQ(before.damaged, 0u);
    f_.dir().WriteFile("ZEBPOST.DAT", c.damage(bytes));
    // Records that stay readable still tell which replies are posted (a
    // W line whose C line is lost is checked against the message file);
    // only the replies of which nothing is left are posted again.
    std::set<std::string> known;
    for (const PostedRecord& r : DecodePostedFile(f_.dir().ReadFile("ZEBPOST.DAT")).records) {
      known.insert(std::string(r.fingerprint.begin(), r.fingerprint.end()));
    }
    Upload(again);
    const std::string screen = Import();
    const std::map<std::string, int> times = TimesPosted();
    EXPECT_EQ(times.at("reply 3"), 1);
    int posted_again = 0;
    for (const char* text : {"reply 0", "reply 1", "reply 2"}) posted_again += times.at(text) - 1;
    EXPECT_EQ(posted_again, 3 - static_cast<int>(known.size())) << screen;
    const std::string log = Log();
    if (c.logged != nullptr) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log << screen;
      EXPECT_NE(log.find("  ZEBPOST.DAT Rebuilt."), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("Damaged"), std::string::npos) << log;
    }
    // Rebuilt: whole, and it knows every reply now.
    const PostedFileContents after = DecodePostedFile(f_.dir().ReadFile("ZEBPOST.DAT"));
    EXPECT_EQ(after.damaged, 0u);
    EXPECT_FALSE(after.ends_inside_line);
    Upload(again);
    const std::string third = Import();
    EXPECT_EQ(TimesPosted(), times) << third;
  }
}

TEST_F(ExactlyOnceTest, APostedRepliesFileThatCannotBeWrittenLeavesPostingAsItWas) {
  // A directory in the file's place: neither read nor written.
  std::filesystem::create_directory(f_.dir().Path("ZEBPOST.DAT"));
  Upload({Numbered(0, 3), Numbered(1, 5)});
  Import();
  Upload({Numbered(0, 3), Numbered(1, 5)});
  Import();
  EXPECT_EQ(TimesPosted(), (std::map<std::string, int>{{"reply 0", 2}, {"reply 1", 2}}));
  const std::string log = Log();
  EXPECT_NE(log.find("! Error Writing to ZEBPOST.DAT: Replies Posted Without Their Fingerprints."),
            std::string::npos)
      << log;
}

TEST_F(ExactlyOnceTest, FingerprintsOlderThanTheDaysKeptGoWhenTheFileIsRewritten) {
  f_.door().config.posted_days = 30;
  Upload({Numbered(0, 3)});
  Import();
  // 31 days later another upload rewrites the file without the old record,
  // so the first packet would be posted again; one of 30 days ago stays.
  f_.clock().SetCalendar(testing::kTestNow + 31 * 86400);
  Upload({Numbered(1, 3)});
  Import();
  f_.clock().SetCalendar(testing::kTestNow + 61 * 86400);
  Upload({Numbered(0, 3), Numbered(1, 3)});
  const std::string screen = Import();
  EXPECT_EQ(TimesPosted(), (std::map<std::string, int>{{"reply 0", 2}, {"reply 1", 1}})) << screen;
  EXPECT_EQ(DecodePostedFile(f_.dir().ReadFile("ZEBPOST.DAT")).records.size(), 4u);
}

}  // namespace
}  // namespace zeb

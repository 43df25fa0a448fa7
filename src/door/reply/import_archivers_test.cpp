// The reply import with each of the four archivers: one reply message file,
// packed as readers pack it with the real zip, jlha, arj and arc, unpacked
// through the sample configuration's unpack-reply lines, posts the same
// messages byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/host/config.h"
#include "door/reply/import.h"
#include "door/run/door.h"
#include "tests/support/door_fixture.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/reply_packet.h"
#include "tests/support/run_program.h"
#include "tests/support/source_tree.h"

namespace zeb {
namespace {

using testing::FieldNumber;
using testing::FieldText;
using testing::MessageFileBuilder;
using testing::ReaderReply;
using testing::RecordOf;
using testing::UseRepositoryTools;
using testing::UserFields;
using testing::UsersFileBuilder;

// The archiver lines of the sample configuration.
constexpr const char* kArchiverLines =
    "ARC=A) ARC packets,rm -f [FILE]; arc anw [FILE] [WDIR]/*,unpack-reply ARC [FILE] [WDIR]\n"
    "ZIP=Z) ZIP packets,rm -f [FILE]; zip -jqX [FILE] [WDIR]/*,unpack-reply ZIP [FILE] [WDIR]\n"
    "LZH=L) LZH packets,cd [WDIR] && rm -f [FILE] && jlha c1q [FILE] *,"
    "unpack-reply LZH [FILE] [WDIR]\n"
    "ARJ=J) ARJ packets,rm -f [FILE]; arj a -e -i -y [FILE] [WDIR]/*,"
    "unpack-reply ARJ [FILE] [WDIR]\n";

// Holds one configured door for the whole test. The constructor sets what stays the same for all
// packings, and ResetBoard puts back the files that an import changes, so each archiver starts
// from the same board.
class ImportArchiversTest : public ::testing::Test {
 protected:
  ImportArchiversTest() {
    UseRepositoryTools();
    f_.dir().MakeDirectory("WORK/1");
    f_.dir().MakeDirectory("reader");
    f_.dir().WriteFile("zeb.cfg", std::string("BBSID=MYBBS\n") + kArchiverLines);
    // Loading must return normally: a configuration that makes the door exit would give an exit
    // code here instead of nullopt, and the screen text then tells why.
    const std::optional<int> ended = f_.ExitCodeOf([&] { LoadConfig(f_.door(), "zeb.cfg"); });
    EXPECT_EQ(ended, std::nullopt) << f_.screen().Take();
    Door& d = f_.door();
    // Set after LoadConfig, so that loading the file cannot replace these values. This DOS path is
    // WORK/1 below the fixture's directory, where the packets are packed.
    d.config.work_dir = "C:\\WORK\\1";
    d.caller.name = "JOHN SMITH";
    d.caller.security_level = 50;
    for (int n : {3, 5}) {
      ConferenceEntry& e = d.conferences.Define(n);
      e.name = "CONF" + std::to_string(n);
      e.message_file = "C:\\BBS\\C" + std::to_string(n) + "M.DEF";
      e.users_file = "C:\\BBS\\C" + std::to_string(n) + "U.DEF";
      e.read_level = 10;
      d.prefs.selections[n] = kSelectAll;
    }
  }

  // Fresh message and users files for conferences 3 and 5.
  void ResetBoard() {
    // Message files that start afresh: the replies posted before are forgotten.
    std::filesystem::remove(f_.dir().Path("ZEBPOST.DAT"));
    std::filesystem::remove(f_.dir().Path("ZEBRCPT.DAT"));
    for (int n : {3, 5}) {
      UsersFileBuilder users(50);
      users.Add(UserFields{.name = "MARY JONES"});
      const uint32_t caller = users.Add(UserFields{.name = "JOHN SMITH"});
      // The conference entry must point at the record the caller has just been given in the new
      // users file.
      f_.door().conferences.Find(n)->caller_record = static_cast<uint16_t>(caller);
      f_.dir().WriteFile("BBS/C" + std::to_string(n) + "U.DEF", users.Bytes());
      MessageFileBuilder messages;
      // The high message is 60 in conference 3 and 100 in conference 5, so the first replies
      // posted there become 61 and 101.
      messages.SetHighMessage(20 * n);
      f_.dir().WriteFile("BBS/C" + std::to_string(n) + "M.DEF", messages.Bytes());
    }
  }
  std::string Messages(int n) { return f_.dir().ReadFile("BBS/C" + std::to_string(n) + "M.DEF"); }

  testing::DoorFixture f_;
};

TEST_F(ImportArchiversTest, EachArchiverPostsTheSameReplies) {
  // Conference 3, 5, 3 again; a long text that the archivers really pack,
  // and PC characters above 0x7F.
  ReaderReply first;
  first.conference = 3;
  first.is_private = true;
  first.subject = "Re: Swap meet";
  for (int i = 0; i < 30; ++i) {
    first.lines.push_back("Line " + std::to_string(i) + " of the swap meet list: \x84\x94\x81 ");
  }
  ReaderReply second;
  second.conference = 5;
  second.to = "ALL";
  second.subject = "Field day";
  ReaderReply third;
  third.conference = 3;
  third.lines = {"Short."};
  // Built once, so that every archiver packs the same bytes and any difference in the posted files
  // comes from packing or unpacking.
  const std::string reply_file = testing::ReaderReplyFile({first, second, third}, "MYBBS");

  struct Case {
    const char* archiver;
    const char* inner_name;  // as the reader names the reply file
    const char* pack;        // run in the reader's directory
  };
  // Every packet has the same file name, so the name gives no hint of the archiver. The inner name
  // comes in both cases, and the import has to find the reply file either way.
  const std::vector<Case> cases = {
      {"ZIP", "MYBBS.MSG", "zip -jkq ../WORK/1/MYBBS.REP MYBBS.MSG"},
      {"ZIP, lower-case name", "mybbs.msg", "zip -jq ../WORK/1/MYBBS.REP mybbs.msg"},
      {"LZH, level-1 headers", "MYBBS.MSG", "jlha c1q ../WORK/1/MYBBS.REP MYBBS.MSG"},
      {"LZH, level-2 headers", "mybbs.msg", "jlha c2q ../WORK/1/MYBBS.REP mybbs.msg"},
      {"ARJ", "MYBBS.MSG", "arj a -e -y ../WORK/1/MYBBS.REP MYBBS.MSG"},
      {"ARC", "mybbs.msg", "arc a ../WORK/1/MYBBS.REP mybbs.msg"},
  };
  std::string posted3;
  std::string posted5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archiver);
    // Without this the numbers would run on from the previous case, and the byte comparison below
    // would fail.
    ResetBoard();
    // Clears out the name used by the previous case, so that only this case's spelling is there to
    // pack.
    std::filesystem::remove_all(f_.dir().Path("reader"));
    f_.dir().WriteFile(std::string("reader/") + c.inner_name, reply_file);
    const testing::ProgramResult pack =
        testing::RunProgram("/bin/sh", {"-c", c.pack}, f_.dir().Path("reader"));
    ASSERT_EQ(pack.exit_code, 0) << pack.output;

    // Empties the screen, so that the text taken after the import is from this packet alone.
    f_.screen().Take();
    ImportReplies(f_.door(), "Zmodem");
    const std::string screen = f_.screen().Take();
    // Conference 3 has two lines because its replies are not adjacent: the import keeps the order
    // of the reply file, 3, 5, 3.
    EXPECT_NE(screen.find("Done.\r\n\r\nImporting Replies...\r\n"
                          " Conference   3, CONF3   :   1 Message Imported.\r\n"
                          " Conference   5, CONF5   :   1 Message Imported.\r\n"
                          " Conference   3, CONF3   :   1 Message Imported.\r\n"),
              std::string::npos)
        << screen;
    EXPECT_TRUE(std::filesystem::is_empty(f_.dir().Path("WORK/1")));

    // The first case has nothing to compare with and becomes the reference for the others; its
    // content is checked after the loop.
    if (posted3.empty()) {
      posted3 = Messages(3);
      posted5 = Messages(5);
      continue;
    }
    // Compared inside EXPECT_TRUE, so that a failure does not print two whole binary files.
    EXPECT_TRUE(Messages(3) == posted3);
    EXPECT_TRUE(Messages(5) == posted5);
  }

  // What was posted, read back from the first packet's files.
  const auto first_text = testing::TextRecords(first.lines);
  // One leading record, the first reply's header and text, then the third reply's header and
  // single text record, at 128 bytes each. Stopping here on a wrong size keeps the record reads
  // below within the file.
  ASSERT_EQ(posted3.size(), (1 + 1 + first_text.size() + 2) * 128);
  const auto h = RecordOf(posted3, 2);
  // 60 + 1 = 61, with the star marking the private reply. The public ones below have a blank in
  // that place.
  EXPECT_EQ(FieldText(h, 0, 5), "*61  ");
  // The subject is posted in upper case and padded with blanks to 25 characters.
  EXPECT_EQ(FieldText(h, 75, 25), "RE: SWAP MEET            ");
  // The count in the header includes the header record itself, hence the 1 added to the text
  // records.
  EXPECT_EQ(FieldNumber(h, 116, 4), static_cast<long>(first_text.size()) + 1);
  for (size_t i = 0; i < first_text.size(); ++i) {
    EXPECT_EQ(RecordOf(posted3, static_cast<uint32_t>(3 + i)), first_text[i]) << i;
  }
  // Records count from 1: the first header is record 2 and its text starts at record 3, so the
  // next header follows directly after that text.
  EXPECT_EQ(FieldText(RecordOf(posted3, static_cast<uint32_t>(3 + first_text.size())), 0, 5),
            " 62  ");
  // The leading record carries the high message number, raised from 60 to 62 by the two replies.
  EXPECT_EQ(FieldText(RecordOf(posted3, 1), 0, 8), "62      ");
  EXPECT_EQ(FieldText(RecordOf(posted5, 2), 0, 5), " 101 ");
}

}  // namespace
}  // namespace zeb

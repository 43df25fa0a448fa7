// Hostile reply packets through the import: archives whose entries climb out
// of the work directory, name absolute paths, are symbolic links to the
// BBS's files, or hold the reply message file twice or hugely. Nothing may
// be written or deleted outside the work directory, and what is sound is
// still posted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "door/reply/import.h"
#include "door/run/door.h"
#include "tests/support/door_fixture.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/reply_packet.h"
#include "tests/support/run_program.h"
#include "tests/support/source_tree.h"

namespace zeb {
namespace {

namespace fs = std::filesystem;
using testing::FieldText;
using testing::MessageFileBuilder;
using testing::ReaderReply;
using testing::RecordOf;
using testing::UseRepositoryTools;
using testing::UserFields;
using testing::UsersFileBuilder;
using testing::ZipEntry;

// Every file below a directory with its bytes (links as "-> target").
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[name] = testing::ReadHostFile(entry.path().string());
    } else {
      files[name] = "<directory>";
    }
  }
  return files;
}

constexpr const char* kUnpackReply = "unpack-reply ZIP [FILE] [WDIR]";

class ImportHostileTest : public ::testing::TestWithParam<const char*> {
 protected:
  ImportHostileTest() {
    UseRepositoryTools();
    Door& d = f_.door();
    d.caller.name = "JOHN SMITH";
    d.caller.security_level = 50;
    d.config.bbs_id = "MYBBS";
    d.config.work_dir = "C:\\BBS\\WORK\\1";
    d.config.archivers[1].unpack_command = GetParam();
    f_.dir().MakeDirectory("BBS/WORK/1");
    UsersFileBuilder users(50);
    users.Add(UserFields{.name = "MARY JONES"});
    const uint32_t caller = users.Add(UserFields{.name = "JOHN SMITH"});
    f_.dir().WriteFile("BBS/C3U.DEF", users.Bytes());
    MessageFileBuilder messages;
    messages.SetHighMessage(9);
    f_.dir().WriteFile("BBS/C3M.DEF", messages.Bytes());
    ConferenceEntry& e = d.conferences.Define(3);
    e.name = "CONF3";
    e.message_file = "C:\\BBS\\C3M.DEF";
    e.users_file = "C:\\BBS\\C3U.DEF";
    e.caller_record = static_cast<uint16_t>(caller);
    d.prefs.selections[3] = kSelectAll;
    // Under /tmp, where an absolute name in the packet would point.
    outside_ = "/tmp/zeb-hostile-" + std::to_string(getpid());
    fs::remove(outside_);
  }
  ~ImportHostileTest() override { fs::remove(outside_); }

  std::string Import(const std::string& packet) {
    f_.dir().WriteFile("BBS/WORK/1/MYBBS.REP", packet);
    f_.screen().Take();
    ImportReplies(f_.door(), "Zmodem");
    return f_.screen().Take();
  }
  std::string Messages() { return f_.dir().ReadFile("BBS/C3M.DEF"); }
  // The board without its work directory.
  std::map<std::string, std::string> Board() {
    std::map<std::string, std::string> files = Tree(f_.dir().path());
    std::erase_if(files, [](const auto& file) { return file.first.starts_with("BBS/WORK"); });
    return files;
  }

  testing::DoorFixture f_;
  std::string outside_;
};

INSTANTIATE_TEST_SUITE_P(
    UnpackCommands, ImportHostileTest,
    ::testing::Values(kUnpackReply,
                      // The sample's direct command, without the script.
                      "unzip -ojqq [FILE] -d [WDIR]; find [WDIR] -type l -delete"),
    [](const ::testing::TestParamInfo<const char*>& param_info) {
      return param_info.index == 0 ? "UnpackReply" : "Unzip";
    });

TEST_P(ImportHostileTest, EntriesReachingOutsideChangeNothingThereAndTheReplyIsPosted) {
  // A directory in the work directory, as an earlier LZH packet unpacked
  // with 7z can leave one: with it, a name "X\..\..\..\C3U.DEF" is a path to
  // the users file.
  f_.dir().MakeDirectory("BBS/WORK/1/X");
  ReaderReply sound;
  sound.conference = 3;
  sound.to = "ALL";  // no addressee's record to mark
  sound.subject = "Still here";
  const std::string reply_file = testing::ReaderReplyFile({sound}, "MYBBS");
  const std::string packet = testing::StoredZip({
      {"../X.MSG", "climbed out"},
      {"../../C3M.DEF", "climbed further"},
      {outside_, "absolute"},
      {"X\\..\\..\\..\\C3U.DEF", "through the backslashes"},
      {"PERSONAL.NDX", f_.dir().Path("BBS/C3U.DEF"), true},
      {"MYBBS.QWK", "../C3M.DEF", true},
      {"MYBBS.MSG", reply_file},
  });
  const std::map<std::string, std::string> before = Board();

  const std::string screen = Import(packet);
  EXPECT_NE(screen.find(" Conference   3, CONF3   :   1 Message Imported.\r\n"), std::string::npos)
      << screen;
  // The sound reply is posted, and nothing outside the work directory
  // changed but that message file.
  std::map<std::string, std::string> after = Board();
  EXPECT_EQ(FieldText(RecordOf(after["BBS/C3M.DEF"], 2), 75, 10), "STILL HERE");
  after["BBS/C3M.DEF"] = before.at("BBS/C3M.DEF");
  // The door's own files of posted replies and receipts are new.
  EXPECT_EQ(after.erase("ZEBPOST.DAT") + after.erase("ZEBRCPT.DAT"), 2u);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(outside_));
  // The work directory holds no link and no file from the packet, but the
  // backslash name unzip keeps as it is: the door cannot name it safely, so
  // it stays (unpack-reply keeps only the part after the last backslash).
  std::vector<std::string> left;
  for (const auto& file : Tree(f_.dir().Path("BBS/WORK/1"))) left.push_back(file.first);
  if (GetParam() == std::string_view(kUnpackReply)) {
    EXPECT_EQ(left, std::vector<std::string>{"X"});
  } else {
    EXPECT_EQ(left, (std::vector<std::string>{"X", "X\\..\\..\\..\\C3U.DEF"}));
  }
}

TEST_P(ImportHostileTest, TheReplyFileTwiceOrHugeNeverCrashes) {
  ReaderReply first;
  first.conference = 3;
  first.subject = "First copy";
  ReaderReply second = first;
  second.subject = "Second copy";
  // Two entries of the same name: the one unpacked last is the reply file.
  std::string screen = Import(testing::StoredZip({
      {"MYBBS.MSG", testing::ReaderReplyFile({first}, "MYBBS")},
      {"MYBBS.MSG", testing::ReaderReplyFile({second}, "MYBBS")},
  }));
  EXPECT_NE(screen.find("   1 Message Imported.\r\n"), std::string::npos) << screen;
  EXPECT_EQ(FieldText(RecordOf(Messages(), 2), 75, 11), "SECOND COPY");

  // Eight megabytes of zero bytes after one sound reply, packed by zip into
  // a few kilobytes: every record is a header of its own that posts nothing,
  // and the caller's line and the log are not flooded with them.
  const std::string sound = testing::ReaderReplyFile({first}, "MYBBS");
  f_.dir().WriteFile("reader/MYBBS.MSG", sound + std::string(8 << 20, '\0'));
  const testing::ProgramResult zip = testing::RunProgram(
      "/bin/sh", {"-c", "zip -jq ../BBS/WORK/1/MYBBS.REP MYBBS.MSG"}, f_.dir().Path("reader"));
  ASSERT_EQ(zip.exit_code, 0) << zip.output;
  f_.door().config.log_file = "ZEB.LOG";
  f_.door().config.log_level = 2;
  f_.screen().Take();
  ImportReplies(f_.door(), "Zmodem");
  screen = f_.screen().Take();
  EXPECT_NE(screen.find("   1 Message Imported.\r\n"), std::string::npos) << screen.substr(0, 2000);
  EXPECT_EQ(Messages().size(), 5u * 128);
  // The 65,536 records that post nothing: the first twenty named, the rest
  // counted.
  EXPECT_NE(screen.find("Reply to  in Conference 0 Not Posted: No Such Conference.\r\n"),
            std::string::npos);
  EXPECT_NE(screen.find("\r\n65516 More Replies Not Posted.\r\n"), std::string::npos);
  EXPECT_LT(std::count(screen.begin(), screen.end(), '\n'), 40) << screen.size();
  const std::string log = f_.dir().ReadFile("ZEB.LOG");
  EXPECT_NE(log.find("! 65516 More Replies Not Posted."), std::string::npos) << log.substr(0, 2000);
  EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 40) << log.size();
  EXPECT_TRUE(fs::is_empty(f_.dir().Path("BBS/WORK/1")));
}

}  // namespace
}  // namespace zeb

// The helper scripts the door's sample configuration runs: xfer-result
// around a transfer program, unpack-reply as the unpack command.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/source_tree.h"
#include "tests/support/temp_dir.h"

namespace zeb {
namespace {

using testing::ProgramResult;
using testing::RunProgram;
using testing::TempDir;
using testing::ToolPath;

// Going through the shell lets the commands use quotes, && and the * pattern, and relative names
// such as MYBBS.REP or ../MYBBS.REP resolve from `directory`.
ProgramResult Shell(const std::string& command, const std::string& directory) {
  return RunProgram("/bin/sh", {"-c", command}, directory);
}

// The program's exit status must come through unchanged, while S or F depends on more than that
// status: the last case exits 0 and is still marked F because of the skip message on its stderr.
// For the signal case the shell reports 128 plus the signal number, and HUP is 1, hence 129.
TEST(XferResultTest, AppendsTheOutcomeAsField4) {
  struct Case {
    const char* what;
    std::string before;  // the XFER file before; empty: none
    // Pasted unquoted into the command line, so its own quotes are parsed by the outer shell. The
    // single quotes around kill keep $$ for the inner sh, which then signals itself and not the
    // shell above it.
    std::string program;
    std::string after;
    int status;
  };
  // The outcome counts as field 4 because the line before it holds three fields: "/w/MYBBS.QWK,,Z"
  // has an empty second one. Without a file the script has to supply "-,,-" to keep that position.
  const std::vector<Case> cases = {
      {"success after the door's line", "/w/MYBBS.QWK,,Z\r\n", "true", "/w/MYBBS.QWK,,Z\r\nS\n", 0},
      {"no file yet", "", "true", "-,,-\nS\n", 0},
      {"an error status", "", "sh -c 'exit 128'", "-,,-\nF\n", 128},
      {"a signal", "", "sh -c 'kill -HUP $$'", "-,,-\nF\n", 129},
      {"a file the receiver skipped", "", "sh -c 'echo \"sz: skipped: X\" >&2'", "-,,-\nF\n", 0},
  };
  for (const Case& c : cases) {
    TempDir bbs;
    // Writing an empty file here would test a different case from having no file at all.
    if (!c.before.empty()) bbs.WriteFile("XFER-1.DEF", c.before);
    const ProgramResult result = Shell(ToolPath("xfer-result") + " 1 " + c.program, bbs.path());
    EXPECT_EQ(result.exit_code, c.status) << c.what;
    EXPECT_EQ(bbs.ReadFile("XFER-1.DEF"), c.after) << c.what;
    // Nothing is left behind but the XFER file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bbs.path()),
                            std::filesystem::directory_iterator()),
              1)
        << c.what;
  }
}

TEST(XferResultTest, LeavesTheLinkToTheProgramAndShowsItsMessagesAfter) {
  TempDir bbs;
  // cat can only echo the text if the wrapper leaves both stdin and stdout connected to the
  // program.
  const ProgramResult result =
      RunProgram("/bin/sh", {"-c", ToolPath("xfer-result") + " 1 sh -c 'cat; echo note >&2'"},
                 bbs.path(), "from the caller");
  EXPECT_EQ(result.output, "from the callernote\n");
}

class UnpackReplyTest : public ::testing::Test {
 protected:
  UnpackReplyTest() {
    dir_.MakeDirectory("work");
    // The fixed seed gives the same bytes on every run. Random bytes hardly compress, so the
    // message takes up most of the packet, which the damage test relies on to hit it.
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) message_.push_back(static_cast<char>(random() & 0xFF));
    dir_.WriteFile("reader/mybbs.msg", message_);
    // The dot file must be dropped on unpacking, whereas the file in sub must be moved up into the
    // work directory.
    dir_.WriteFile("reader/.hidden", "dot");
    dir_.WriteFile("reader/sub/extra.txt", "extra");
  }

  // Packs the reader's files with zip (paths and a symbolic link kept).
  void MakeReply() {
    // -r descends into sub and -y stores the link as a link instead of the file it points to. Call
    // this once per test: a second ln fails on the existing name, and && then skips zip.
    Shell("ln -s /etc/passwd link && zip -qry ../MYBBS.REP mybbs.msg .hidden sub link",
          dir_.Path("reader"));
  }

  ProgramResult Unpack(const std::string& kind = "ZIP") {
    return Shell(ToolPath("unpack-reply") + " " + kind + " MYBBS.REP work", dir_.path());
  }

  // Directory iteration has no fixed order, so the names are sorted for comparison. Subdirectories
  // and links left in work are listed too and would fail an exact match.
  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path("work"))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  std::string message_;
};

TEST_F(UnpackReplyTest, MovesUpRegularFilesOnlyInUpperCase) {
  MakeReply();
  const ProgramResult result = Unpack();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // sub/extra.txt arrives without its directory; .hidden, link and sub itself must be absent.
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"EXTRA.TXT", "MYBBS.MSG"}));
  // Comparing inside EXPECT_TRUE keeps 20000 binary bytes out of the failure message.
  EXPECT_TRUE(dir_.ReadFile("work/MYBBS.MSG") == message_);
}

// A link already under a name in the work directory (say to a directory
// of the BBS's) is replaced by the file, never followed.
TEST_F(UnpackReplyTest, AFileTakesThePlaceOfALinkUnderItsName) {
  MakeReply();
  dir_.MakeDirectory("bbs");
  // The target is relative to work, so it leads to the bbs directory made above. A move that
  // followed the link would put the file in there, which the last check would catch.
  std::filesystem::create_directory_symlink("../bbs", dir_.Path("work/MYBBS.MSG"));
  const ProgramResult result = Unpack();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.Path("work/MYBBS.MSG")));
  EXPECT_TRUE(dir_.ReadFile("work/MYBBS.MSG") == message_);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("bbs")));
}

TEST_F(UnpackReplyTest, KeepsNothingFromADamagedPacket) {
  MakeReply();
  std::string packet = dir_.ReadFile("MYBBS.REP");
  // A byte in the middle of MYBBS.MSG's data, which fills most of the packet.
  packet[packet.size() / 3] ^= 0x55;
  dir_.WriteFile("MYBBS.REP", packet);
  const ProgramResult result = Unpack();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("nothing kept"), std::string::npos) << result.output;
  // The other entries in the packet are intact, yet they must go as well: one bad entry discards
  // the whole reply.
  EXPECT_TRUE(WorkFiles().empty());
}

TEST(UnpackReplyKindsTest, EachArchiverUnpacksWholeOrKeepsNothing) {
  struct Case {
    const char* kind;
    const char* pack;  // run in the reader's directory on mybbs.msg
  };
  const std::vector<Case> cases = {
      {"ZIP", "zip -jq ../MYBBS.REP mybbs.msg"},  {"LZH", "jlha c1q ../MYBBS.REP mybbs.msg"},
      {"LZH", "jlha c2q ../MYBBS.REP mybbs.msg"}, {"ARJ", "arj a -e -y ../MYBBS.REP mybbs.msg"},
      {"ARC", "arc a ../MYBBS.REP mybbs.msg"},
  };
  std::string message;
  // This text is repetitive, so unlike the fixture's random bytes it compresses well. The byte
  // above 0x7F after each number would expose any character conversion on the way.
  for (int i = 0; i < 400; ++i) message += "Reply line " + std::to_string(i) + "\xE3";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pack);
    TempDir dir;
    dir.MakeDirectory("work");
    dir.WriteFile("reader/mybbs.msg", message);
    // A missing or failing archiver ends the test here, since the checks below mean nothing
    // without a packet.
    ASSERT_EQ(Shell(c.pack, dir.Path("reader")).exit_code, 0);
    const std::string packet = dir.ReadFile("MYBBS.REP");
    const std::string unpack = ToolPath("unpack-reply") + " " + c.kind + " MYBBS.REP work";
    const ProgramResult whole = Shell(unpack, dir.path());
    EXPECT_EQ(whole.exit_code, 0) << whole.output;
    EXPECT_TRUE(dir.ReadFile("work/MYBBS.MSG") == message);
    // The good copy has to go first, or the checks for an empty work directory below would find
    // it.
    std::filesystem::remove(dir.Path("work/MYBBS.MSG"));

    // Damaged in the middle, and cut short.
    std::string flipped = packet;
    flipped[flipped.size() / 2] ^= 0x55;
    // The cut keeps the first two thirds, so a ZIP also loses the central directory at its end.
    for (const std::string& damaged : {flipped, packet.substr(0, packet.size() * 2 / 3)}) {
      dir.WriteFile("MYBBS.REP", damaged);
      EXPECT_EQ(Shell(unpack, dir.path()).exit_code, 1);
      EXPECT_TRUE(std::filesystem::is_empty(dir.Path("work")));
    }
  }
}

TEST(UnpackReplyKindsTest, KeepsTheLastPartOfANameWithBackslashes) {
  TempDir dir;
  dir.MakeDirectory("work");
  // Unix zip stores backslashes as name characters, and unzip keeps them.
  dir.WriteFile("reader/C:\\QWK\\mybbs.msg", "reply");
  // Only USERS may be used of this name; if the backslashes were taken as directories, the path
  // would climb out of work.
  dir.WriteFile("reader/X\\..\\..\\..\\RBBS\\USERS", "climbs");
  dir.WriteFile("reader/X\\.hidden", "dot");
  dir.WriteFile("reader/ends\\", "no name");
  ASSERT_EQ(Shell("zip -q ../MYBBS.REP *", dir.Path("reader")).exit_code, 0);
  EXPECT_EQ(Shell(ToolPath("unpack-reply") + " ZIP MYBBS.REP work", dir.path()).exit_code, 0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path("work"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MYBBS.MSG", "USERS"}));
  EXPECT_EQ(dir.ReadFile("work/MYBBS.MSG"), "reply");
}

TEST_F(UnpackReplyTest, RefusesWhatItCannotUnpack) {
  EXPECT_EQ(Unpack().exit_code, 1);  // no packet
  MakeReply();
  // The packet exists by now, so status 2 comes from the unknown kind, as distinct from 1 for a
  // packet that cannot be read.
  EXPECT_EQ(Unpack("RAR").exit_code, 2);
  EXPECT_TRUE(WorkFiles().empty());
}

}  // namespace
}  // namespace zeb

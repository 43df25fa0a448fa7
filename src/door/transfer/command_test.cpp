/*
 * Tests of how command templates are expanded into host command lines and how the result is run
 * through the shell. A fixture gives each test a door whose settings the constructor fills, with
 * drive C: standing on the fixture's own directory. The tests change single settings, expand a
 * template and compare the whole text, or run the command and read back the file it wrote.
 * Refusals are checked three ways: the false result, the emptied command and the message on the
 * local screen.
 */
#include "door/transfer/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/run/door.h"
#include "door/run/local_screen.h"
#include "door/run/log.h"
#include "tests/support/door_fixture.h"

namespace zeb {
namespace {

using testing::DoorFixture;

class CommandTest : public ::testing::Test {
 protected:
  // The expected texts below rest on these values: port 1 must come out as "COM2" and "2", and the
  // two speeds differ so that [BAUD] and [CBAUD] cannot be mixed up unnoticed.
  CommandTest() {
    Door& d = door();
    d.config.work_dir = "C:\\MAIL\\WORK\\1";
    d.config.bbs_id = "MYBBS";
    d.caller.port = 1;  // COM2
    d.caller.link_speed = 38400;
    d.caller.connect_speed = 14400;
    d.prefs.archiver = 1;  // ZIP
  }

  Door& door() { return fixture_.door(); }
  std::string Root() const { return fixture_.dir().path(); }
  // Takes the template by value, since ExpandCommand rewrites its argument in place. A failed
  // expansion is recorded but does not stop the test; the comparison then sees the emptied
  // command.
  std::string Expand(std::string command, char letter = 'Z', PacketKind kind = PacketKind::kQwk) {
    EXPECT_TRUE(ExpandCommand(door(), command, letter, kind));
    return command;
  }

  DoorFixture fixture_;
};

TEST_F(CommandTest, ReplacesEveryTokenWithItsValue) {
  // The directory is not created here, so the expected path keeps the upper case of the configured
  // DOS name.
  const std::string work = Root() + "/MAIL/WORK/1";
  struct Case {
    std::string command;
    PacketKind kind;
    std::string expanded;
  };
  const std::vector<Case> cases = {
      {"zip -jqX [FILE] [WDIR]/*", PacketKind::kQwk,
       "zip -jqX " + work + "/MYBBS.QWK " + work + "/*"},
      {"rz [FILE]", PacketKind::kRep, "rz " + work + "/MYBBS.REP"},
      {"[SFILE] [RFILE]", PacketKind::kRep, work + "/MYBBS.QWK " + work + "/MYBBS.REP"},
      {"no tokens at all", PacketKind::kQwk, "no tokens at all"},
      {"[NODE]-[NODE]", PacketKind::kQwk, "1-1"},
      {"[PORT] [PORT#]", PacketKind::kQwk, "COM2 2"},
      {"[BAUD] [CBAUD] [PARITY] [PROTO]", PacketKind::kQwk, "38400 14400 N Z"},
      {"[file] [Node] [FILE ]", PacketKind::kQwk, "[file] [Node] [FILE ]"},
      {"sz[NOTZEB] -q[NOTZEB]", PacketKind::kQwk, "sz -q"},
      // Tokens are found once, in the text as written: removing [NOTZEB]
      // does not make a token of what surrounds it.
      {"[FI[NOTZEB]LE]", PacketKind::kQwk, "[FILE]"},
      {"[[NODE]]", PacketKind::kQwk, "[1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.command, 'Z', c.kind), c.expanded) << c.command;
}

TEST_F(CommandTest, TheTextFormatNamesTheMailPacketAfterTheArchiver) {
  // Format 1 with archiver 1 turns the extension "QWK" into "ZIP"; "REP" and "MSG" must pass
  // through unchanged.
  door().prefs.output_format = 1;
  EXPECT_EQ(PacketPath(door(), "QWK"), "C:\\MAIL\\WORK\\1\\MYBBS.ZIP");
  EXPECT_EQ(PacketPath(door(), "REP"), "C:\\MAIL\\WORK\\1\\MYBBS.REP");
  EXPECT_EQ(PacketPath(door(), "MSG"), "C:\\MAIL\\WORK\\1\\MYBBS.MSG");
  const std::string work = Root() + "/MAIL/WORK/1";
  EXPECT_EQ(Expand("[SFILE] [RFILE] [FILE]"),
            work + "/MYBBS.ZIP " + work + "/MYBBS.REP " + work + "/MYBBS.ZIP");
  door().prefs.output_format = 0;
  EXPECT_EQ(Expand("[SFILE]"), work + "/MYBBS.QWK");
}

TEST_F(CommandTest, PathsAreTheHostPathsFoundOnDisk) {
  // The names on disk differ in case from the configured C:\MAIL\WORK\1. Parts that exist must
  // come back in their spelling on disk, while the mail packet, which does not exist, keeps its
  // upper case name.
  fixture_.dir().MakeDirectory("mail/Work/1");
  fixture_.dir().WriteFile("mail/Work/1/mybbs.rep", "reply");
  const std::string work = Root() + "/mail/Work/1";
  EXPECT_EQ(Expand("[WDIR] [RFILE] [SFILE]"),
            work + " " + work + "/mybbs.rep " + work + "/MYBBS.QWK");
}

TEST_F(CommandTest, AValueTheShellWouldReadOtherwiseIsOneQuotedWord) {
  // A DOS name may hold "&" and "'"; a host directory may hold brackets.
  door().config.bbs_id = "A&B'C";
  // The directory name contains a real token. It must reach the result as written, because
  // inserted values are not scanned again.
  door().config.work_dir = "C:\\W[NODE]\\1";
  const std::string work = Root() + "/W[NODE]/1";
  EXPECT_EQ(Expand("cd [WDIR] && sz [FILE]"),
            "cd '" + work + "' && sz '" + work + "/A&B'\\''C.QWK'");
  // The shell sees the path itself.
  fixture_.dir().MakeDirectory("W[NODE]/1");
  // printf writes the argument it receives, so the file shows the path after the shell has removed
  // the quoting.
  const std::string out = Root() + "/out";
  std::string command = "printf %s [FILE] > " + out;
  ASSERT_TRUE(ExpandCommand(door(), command, 'N', PacketKind::kQwk));
  ASSERT_TRUE(RunExternalCommand(door(), command));
  EXPECT_EQ(fixture_.dir().ReadFile("out"), work + "/A&B'C.QWK");
}

TEST_F(CommandTest, ACommandThatWouldNotFitIsRefusedWhole) {
  // The longest command that fits, and one character more.
  std::string fits(kCommandBufferSize - 1, 'x');
  EXPECT_TRUE(ExpandCommand(door(), fits, 'N', PacketKind::kQwk));
  EXPECT_EQ(fits.size(), kCommandBufferSize - 1);
  // 8190 characters plus two one-character node values make 8192, one more than the 8191 that
  // leave room for the terminating zero. The unexpanded text is longer still, so the message's
  // 8192 shows that the expanded length is counted.
  std::string too_long(kCommandBufferSize - 2, 'x');
  too_long += "[NODE][NODE]";
  EXPECT_FALSE(ExpandCommand(door(), too_long, 'N', PacketKind::kQwk));
  EXPECT_EQ(too_long, "");
  EXPECT_NE(fixture_.screen().Take().find("\xFE Command Not Run: 8192 Characters Are More Than "
                                          "8191.\n"),
            std::string::npos);
  // RunExternalCommand refuses it too, without the Executing line.
  EXPECT_FALSE(RunExternalCommand(door(), std::string(kCommandBufferSize, 'x')));
  EXPECT_FALSE(RunExternalCommand(door(), ""));
  EXPECT_EQ(fixture_.screen().Take().find("Executing"), std::string::npos);
}

TEST_F(CommandTest, APathWithoutHostPathRefusesTheCommand) {
  // The first path token met is [SFILE], so the message names the mail packet and not the work
  // directory.
  door().config.work_dir = "Q:\\WORK\\1";  // drive Q: is not mapped
  std::string command = "rm -f [SFILE]; zip -jq [SFILE] [WDIR]/*";
  EXPECT_FALSE(ExpandCommand(door(), command, 'N', PacketKind::kQwk));
  EXPECT_EQ(command, "");
  EXPECT_NE(fixture_.screen().Take().find("\xFE Command Not Run: No Host Path for "
                                          "Q:\\WORK\\1\\MYBBS.QWK.\n"),
            std::string::npos);
  // A template that does not use the path still runs.
  std::string other = "true [NODE]";
  EXPECT_TRUE(ExpandCommand(door(), other, 'N', PacketKind::kQwk));
}

TEST_F(CommandTest, RunExternalCommandShowsTheCommandAndWaitsForItsEnd) {
  // The short sleep makes the wait visible: if the call returned early, the file would not yet
  // hold "done".
  const std::string command = "sleep 0.1; printf done > " + Root() + "/out";
  EXPECT_TRUE(RunExternalCommand(door(), command));
  EXPECT_EQ(fixture_.dir().ReadFile("out"), "done");
  EXPECT_EQ(fixture_.screen().Take(), "\n\xFE Executing: " + command + "\n");
}

TEST_F(CommandTest, WithoutALocalScreenTheProgramGetsNothingOfTheCallers) {
  // The caller is on standard input and output: the program reads nothing
  // and its output and errors go to the log.
  door().screen = LocalScreen::None();
  door().config.log_file = "ZEB.LOG";
  // Puts a line into the log first, which is why the check below looks only at the end of the
  // file.
  LogLine(door(), 1, "  Packing.");
  // With /dev/null as input, cat meets the end of file at once; on an open input it would wait and
  // the test would hang.
  EXPECT_TRUE(RunExternalCommand(door(), "cat; echo out; echo err >&2"));
  EXPECT_TRUE(fixture_.dir().ReadFile("ZEB.LOG").ends_with("out\nerr\n"))
      << fixture_.dir().ReadFile("ZEB.LOG");
}

}  // namespace
}  // namespace zeb

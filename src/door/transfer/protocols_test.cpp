/*
 * Tests the transfer code from its smallest parts up to whole transfers. Parsing and time
 * estimates are checked on plain values, the choice of protocol with keys typed locally, downloads
 * with short shell commands as transfer programs, and last real ZMODEM transfers with rz and sz
 * over a pty and a telnet link. ProtocolFixture lays out directories and a protocol file, and
 * DownloadTest adds a connected caller and a packet; ZmodemTest sets up its own door and link. The
 * door's calls block until they are done, so input is queued before them or comes from a second
 * thread.
 */
#include "door/transfer/protocols.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "door/run/door.h"
#include "door/run/key_wait.h"
#include "door/run/local_keyboard.h"
#include "platform/file.h"
#include "platform/link.h"
#include "shared/text.h"
#include "tests/support/door_fixture.h"
#include "tests/support/prompt_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/source_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"

namespace zeb {
namespace {

using testing::DoorFixture;
using testing::ProgramOptions;
using testing::ProgramResult;
using testing::PromptFixture;
using testing::RunningProgram;
using testing::SampleProtocols;
using testing::TempDir;
using testing::TestCaller;
using testing::ToolPath;

// A protocol file line: the 13 fields, each quoted (commands hold commas).
std::string Entry(const std::vector<std::string>& fields) {
  // A double quote inside a field would end that field early, so the shell commands in these tests
  // quote with apostrophes. The closing line feed is used up as the separator of the last quoted
  // field and starts no empty one, which keeps an entry at exactly the fields given.
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += '"' + fields[i] + '"';
  }
  return line + "\n";
}

// ---------------------------------------------------------------------------
// The field reader and the fields of an entry

std::vector<std::string> FieldsOf(const std::string& bytes) {
  // The reader expects line ends that are already single line feeds, so raw file bytes go through
  // DosText first, as they must for a file read from disk.
  FieldReader reader(DosText(bytes));
  std::vector<std::string> fields;
  while (std::optional<std::string> field = reader.Next()) fields.push_back(*field);
  return fields;
}

// Each case is a complete file text, read from the start with a new reader until Next gives
// nothing.
TEST(FieldReaderTest, ReadsFieldsByTheQuotingRules) {
  using Fields = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string bytes;
    Fields fields;
  };
  // A line end closes a field and opens none: "a,b\nc\n" is three fields, not four. In ",,\n\nx"
  // the two commas and the first line end close three empty fields, the empty line is a fourth,
  // and x is the fifth. In "\"a\"x,b\n" the x is used up as the separator, so the comma after it
  // is met at once and gives an empty field before b.
  const std::vector<Case> cases = {
      {"commas and line ends separate", "a,b\nc\n", Fields{"a", "b", "c"}},
      {"CR LF is one line end", "a\r\nb\r\n", Fields{"a", "b"}},
      {"blanks and tabs in front are skipped, at the end kept", "  a ,\t b\t\n",
       Fields{"a ", "b\t"}},
      {"empty fields and an empty line", ",,\n\nx", Fields{"", "", "", "", "x"}},
      {"a quoted field holds commas and line ends", "\"x, y\nz\"  ,w\n", Fields{"x, y\nz", "w"}},
      {"a quoted field's separator is the character after it", "\"a\"x,b\n", Fields{"a", "", "b"}},
      {"a quote right after a quoted field starts the next", "\"a\"\"b\"\n", Fields{"a", "b"}},
      {"an unfinished quote runs to the end", "a,\"b,c", Fields{"a", "b,c"}},
      {"a quote inside an unquoted field is kept", "a\"b,c", Fields{"a\"b", "c"}},
      {"a last field without line end", "a,b", Fields{"a", "b"}},
      {"a longer field is cut to 511 characters", std::string(600, 'x') + ",y",
       Fields{std::string(kFieldLimit, 'x'), "y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldsOf(c.bytes), c.fields) << c.what;
}

TEST(ProtocolFileTest, WholeEntriesOfThirteenFieldsAcrossLines) {
  const std::string first =
      Entry({"Z)modem", "0", "", "", "", "", "", "", "", "", "4=F", "sz", "rz"});
  // Fields count across lines (eight commas and the line end are nine empty
  // fields); a last entry short of 13 fields is left out.
  const std::vector<ProtocolFields> entries =
      ReadProtocolEntries(first + "N)one\r\n5\r\nN\r\n,,,,,,,,\r\nlast\r\nx,y\r\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0][0], "Z)modem");
  EXPECT_EQ(entries[0][12], "rz");
  EXPECT_EQ(entries[1][0], "N)one");
  EXPECT_EQ(entries[1][2], "N");
  EXPECT_EQ(entries[1][11], "");
  EXPECT_EQ(entries[1][12], "last");
  // An empty text and a text with too few fields both give an empty list rather than an error, so
  // a caller of this function has to handle having no entries.
  EXPECT_TRUE(ReadProtocolEntries("").empty());
  EXPECT_TRUE(ReadProtocolEntries("a,b,c\n").empty());
}

TEST(XferFileTest, TheRuleFieldDecides) {
  struct Case {
    const char* rule;
    std::string bytes;
    bool failed;
  };
  // The third case shows how a rule with =A works. The door's own line "path,,Z" makes fields 1 to
  // 3, its line end closes field 3, and a line appended by the transfer program begins field 4, so
  // "F" there is a failure. The comparison minds case ("no" is not "NO") and looks only at the
  // beginning, so "NO, not sent" matches.
  const std::vector<Case> cases = {
      {"4=F", "x,y,z,FAIL\r\n", true},
      {"4=F", "x,y,z,S\r\n", false},
      {"4=F", "C:\\WORK\\MYBBS.QWK,,Z\r\nF\r\n", true},
      {"2=NO", "x,no\n", false},
      {"2=NO", "x,\"NO, not sent\"\n", true},
      {"9=F", "x,F\n", false},
      {"1=F", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XferReportsFailure(c.bytes, ParseResultRule(c.rule)), c.failed)
        << c.rule << " " << c.bytes;
  }
}

TEST(ProtocolFieldsTest, ResultRules) {
  struct Case {
    const char* text;
    int64_t field;
    std::string failure;
    bool write;
  };
  // An invalid field number discards the whole rule, so "0=F=A" falls back to 4=F and loses its =A
  // as well. In "3=NO=AX" only the A directly after the second equals sign counts. In "5==A" the
  // text after the first equals sign begins with another one, which belongs to the failure text
  // "=A" and asks for no XFER file.
  const std::vector<Case> cases = {
      {"4=F=A", 4, "F", true},      {"4=F", 4, "F", false},     {"abc", 4, "F", false},
      {"0=F=A", 4, "F", false},     {"-2=F", 4, "F", false},    {"", 4, "F", false},
      {"2=FAIL", 2, "FAIL", false}, {"3=NO=AX", 3, "NO", true}, {"5==A", 5, "=A", false},
  };
  for (const Case& c : cases) {
    const ResultRule rule = ParseResultRule(c.text);
    EXPECT_EQ(rule.field, c.field) << c.text;
    EXPECT_EQ(rule.failure_text, c.failure) << c.text;
    EXPECT_EQ(rule.write_xfer, c.write) << c.text;
  }
}

TEST(ProtocolFieldsTest, NamesAndEfficiencies) {
  EXPECT_EQ(ProtocolName("Z)modem"), "Zmodem");
  EXPECT_EQ(ProtocolName("  Q)uick  \n"), "Quick");
  EXPECT_EQ(ProtocolName("Y)modem\nsecond line"), "Ymodem");
  EXPECT_EQ(ProtocolName("Kermit"), "Kermit");
  EXPECT_FLOAT_EQ(ParseEfficiency(""), 0.87f);
  EXPECT_FLOAT_EQ(ParseEfficiency("0.95"), 0.95f);
  // Text that is no number reads as 0, not as the default. EstimateTransferSeconds then turns an
  // efficiency of 0 into 0.87, so an unreadable field 9 still gives a usable estimate.
  EXPECT_FLOAT_EQ(ParseEfficiency("abc"), 0.0f);
}

TEST(EstimateTransferSecondsTest, SizeOverSpeedTimesEfficiencyTimesTen) {
  // 2400 * 0.87 is 2088, and 100000 / 2088 * 10 is 478.9, truncated to 478. With 0.95 the divisor
  // is 2280 and 438.6 becomes 438; the port speed of 38400 plays no part while a connect speed is
  // known.
  EXPECT_EQ(EstimateTransferSeconds(100000, 2400, 2400, 0.87f), 478);
  EXPECT_EQ(EstimateTransferSeconds(100000, 2400, 38400, 0.95f), 438);
  // Undefined inputs: an efficiency that is no positive number is the
  // default, a connect speed of 0 gives way to the port speed, and with no
  // speed at all there is nothing to estimate.
  EXPECT_EQ(EstimateTransferSeconds(100000, 2400, 0, 0.0f), 478);
  EXPECT_EQ(EstimateTransferSeconds(100000, 2400, 0, -1.0f), 478);
  EXPECT_EQ(EstimateTransferSeconds(100000, 2400, 0, std::nanf("")), 478);
  EXPECT_EQ(EstimateTransferSeconds(100000, 0, 2400, 0.87f), 478);
  EXPECT_EQ(EstimateTransferSeconds(100000, 0, 0, 0.87f), 0);
  // 2^40 / 0.001 * 10 is about 1.1e16 seconds, far beyond 32 bits. The result must stop at
  // INT32_MAX, because a wrapped or negative estimate would look like a transfer that fits into
  // the caller's remaining time.
  EXPECT_EQ(EstimateTransferSeconds(int64_t{1} << 40, 1, 0, 0.001f), INT32_MAX);
}

// ---------------------------------------------------------------------------
// Choosing a protocol (local keys)

// Entries: offered ones (Z, X from security 10, K hidden but no-transfer,
// N no-transfer) and ones that are not (H hidden, R for reliable links only,
// S from security 100).
const char* const kProtocols =
    "\"Z)modem\n\",0,,,,,,,0.95,,4=F=A,send-z [FILE] [PROTO],recv-z [FILE] [PROTO]\n"
    "\"X)modem\n\",10,,,,,,,,,4=F,send-x,recv-x\n"
    "\"H)idden\n\",0,I,,,,,,,,,send-h,recv-h\n"
    "\"K)eep Quiet\n\",0,IN,,,,,,,,,,\n"
    "\"R)eliable Only\n\",0,,,R,,,,,,,send-r,recv-r\n"
    "\"N)one\n\",0,N,,,,,,,,,,\n"
    "\"S)ysop Only\n\",100,,,,,,,,,,send-s,recv-s\n";

// The list as shown while keys wait: the More check after each line sees
// them and ends the line once more, and the listing goes on.
const char* const kOfferedList = "Z)modem\r\n\r\nX)modem\r\n\r\nK)eep Quiet\r\n\r\nN)one\r\n\r\n";

// A door with a protocol file and DOS paths that stand for directories under the temporary one:
// C:\WORK\1 is WORK/1 there. Commands are expected with the host path from Work(), messages with
// the DOS path.
class ProtocolFixture : public ::testing::Test, public PromptFixture {
 public:
  ProtocolFixture() {
    Door& d = door();
    d.config.work_dir = "C:\\WORK\\1";
    d.config.rbbs_dir = "C:\\RBBS";
    d.config.proto_def = "C:\\DOOR\\PROTOCOL.DEF";
    d.config.bbs_id = "MYBBS";
    d.config.mark_as_read = false;
    d.page_length = 23;
    // Level 50 lies between the minimum levels in kProtocols, so X (10) is offered and S (100) is
    // not.
    d.caller.security_level = 50;
    // The two speeds differ on purpose: estimates must use the connect speed, so a time worked out
    // from 38400 would show up as a wrong number.
    d.caller.link_speed = 38400;
    d.caller.connect_speed = 2400;
    dir().MakeDirectory("WORK/1");
    dir().MakeDirectory("RBBS");
    WriteProtocols(kProtocols);
  }

  // Replaces the whole file. The next choice works with the new entries, since the protocol file
  // is read for each choice; tests that change the entries halfway rely on this.
  void WriteProtocols(const std::string& text) { dir().WriteFile("DOOR/PROTOCOL.DEF", text); }
  std::string Work() const { return dir().path() + "/WORK/1"; }

  // Chooses with the keys typed at the local keyboard.
  bool Select(ChosenProtocol& chosen, std::optional<char> stored, std::string_view keys = "",
              TransferDirection direction = TransferDirection::kSend) {
    // The keys have to be waiting before the call, because SelectProtocol asks its question on
    // this same thread and nobody could type while it runs.
    Type(keys);
    return SelectProtocol(door(), chosen, direction, stored);
  }

  // The search goes on one character after each match, so overlapping matches count too. The part
  // must not be empty, as an empty one would match at every position.
  static size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
      ++count;
    }
    return count;
  }
};

TEST_F(ProtocolFixture, AStoredLetterOfAnOfferedTransferIsTakenWithoutAsking) {
  ChosenProtocol chosen;
  EXPECT_TRUE(Select(chosen, 'Z'));
  // Nothing at all may be shown when the stored letter is taken, neither the list nor the
  // question.
  EXPECT_EQ(screen().Take(), "");
  EXPECT_EQ(chosen.name, "Zmodem");
  EXPECT_EQ(chosen.letter, 'Z');
  EXPECT_FALSE(chosen.no_transfer);
  EXPECT_FALSE(chosen.skip_result_check);
  EXPECT_FLOAT_EQ(chosen.efficiency, 0.95f);
  EXPECT_EQ(chosen.result_rule.field, 4);
  EXPECT_TRUE(chosen.result_rule.write_xfer);
  EXPECT_EQ(chosen.command, "send-z " + Work() + "/MYBBS.QWK Z");

  // The stored letter is matched without regard to case, while [PROTO] still gets the entry's own
  // capital letter. The direction decides both the template and the file: [FILE] is the .QWK
  // packet for sending and the .REP packet for receiving.
  EXPECT_TRUE(Select(chosen, 'z', "", TransferDirection::kReceive));
  EXPECT_EQ(chosen.command, "recv-z " + Work() + "/MYBBS.REP Z");
}

TEST_F(ProtocolFixture, AStoredLetterThatCannotBeTakenShowsTheList) {
  struct Case {
    const char* what;
    char stored;
    int16_t security;
  };
  // In every case the door falls back to the question, where the typed Z is accepted. Z has a
  // minimum level of 0, so it can still be chosen in the first case, where level 5 is too low for
  // X.
  const std::vector<Case> cases = {
      {"below the entry's security", 'X', 5},
      {"a no-transfer entry", 'N', 50},
      {"a hidden entry", 'H', 50},
      {"a blank", ' ', 50},
      {"no entry has it", 'Q', 50},
  };
  for (const Case& c : cases) {
    door().caller.security_level = c.security;
    ChosenProtocol chosen;
    EXPECT_TRUE(Select(chosen, c.stored, "Z\r")) << c.what;
    EXPECT_EQ(chosen.name, "Zmodem") << c.what;
    const std::string shown = screen().Take();
    EXPECT_EQ(Count(shown, "Z)modem\r\n"), 1u) << c.what << shown;
    // A level below an entry's minimum also keeps the entry out of the list; it is not merely
    // refused when chosen.
    EXPECT_EQ(Count(shown, "X)modem"), c.security >= 10 ? 1u : 0u) << c.what;
  }
}

TEST_F(ProtocolFixture, OnlyOfferedLettersChooseAndEnterShowsTheListAgain) {
  ChosenProtocol chosen;
  // H is hidden, R wants a reliable link, S a higher security, 0xFE marks
  // what is not offered, and Enter lists again; K hides but declines.
  EXPECT_FALSE(Select(chosen, std::nullopt, "H\rR\rS\r\xFE\r\rK\r"));
  EXPECT_EQ(chosen.name, "Keep Quiet");
  EXPECT_TRUE(chosen.no_transfer);
  const std::string shown = screen().Take();
  // Six lists: one at the start and one more after each of H, R, S, the 0xFE character and the
  // bare Enter. K then ends the question. A hidden entry with "N" is in the list as well, because
  // "N" outweighs the "I" that hides H.
  EXPECT_EQ(Count(shown, kOfferedList), 6u) << shown;
  EXPECT_EQ(shown.find("H)idden"), std::string::npos);
  EXPECT_EQ(shown.find("R)eliable"), std::string::npos);
  EXPECT_EQ(shown.find("S)ysop"), std::string::npos);

  // Only the link's reliability changes, and the R refused above is now listed and can be chosen,
  // here with a small letter.
  door().caller.reliable = true;
  EXPECT_TRUE(Select(chosen, std::nullopt, "r\r"));
  EXPECT_EQ(chosen.name, "Reliable Only");
  EXPECT_NE(screen().Take().find("R)eliable Only\r\n"), std::string::npos);
}

TEST_F(ProtocolFixture, AnEmptyLineShiftsEveryLaterField) {
  WriteProtocols(std::string("\"Z)modem\n\",0,,,,,,,,,4=F,send-z,recv-z\n") + "\n" +
                 "\"B)oth\n\",0,,,,,,,,,4=F,send-b,recv-b\n");
  ChosenProtocol chosen;
  // The second entry now begins with the empty line: it has no description
  // (so no letter), and B's last field would begin a third, unfinished one.
  EXPECT_TRUE(Select(chosen, std::nullopt, "B\rZ\r"));
  EXPECT_EQ(chosen.name, "Zmodem");
  const std::string shown = screen().Take();
  // The list is shown at the start and again after B is refused. The text "B)oth" has slipped into
  // field 2 of the second entry, so it is read as a security level and never shown.
  EXPECT_EQ(Count(shown, "Z)modem\r\n"), 2u) << shown;
  EXPECT_EQ(shown.find("B)oth"), std::string::npos);
}

TEST_F(ProtocolFixture, DescriptionsShowTheirLinesAndMacros) {
  WriteProtocols("\"Z){C1modem\nfast\",0,,,,,,,,,,send,recv\n");
  ChosenProtocol chosen;
  EXPECT_TRUE(Select(chosen, std::nullopt, "Z\r"));
  // The macro {C1 leaves no visible characters in the list. The question follows "fast" on the
  // same line because the list adds no line end of its own: a description that should end its line
  // must hold a line feed, as the entries in kProtocols do.
  EXPECT_TRUE(screen().Take().starts_with("Z)modem\r\n\r\nfast? Z")) << screen().Text();
}

TEST_F(ProtocolFixture, NothingOfferedAsksNothing) {
  WriteProtocols("\"S)ysop Only\n\",100,,,,,,,,,,send-s,recv-s\n");
  ChosenProtocol chosen;
  // The result is false both here and when the caller declines. The empty name tells the two
  // apart, since a declining entry leaves its own name in chosen.
  EXPECT_FALSE(Select(chosen, std::nullopt));
  EXPECT_TRUE(chosen.name.empty());
}

TEST_F(ProtocolFixture, AMissingProtocolFileEndsTheDoor) {
  std::filesystem::remove(dir().Path("DOOR/PROTOCOL.DEF"));
  ChosenProtocol chosen;
  // The stored letter does not spare the door from opening the file, because only the entries tell
  // whether Z is offered.
  EXPECT_EQ(ExitCodeOf([&] { Select(chosen, 'Z'); }), 1);
  EXPECT_NE(screen().Text().find("Error Opening File C:\\DOOR\\PROTOCOL.DEF - ZEB Aborted."),
            std::string::npos);
}

TEST_F(ProtocolFixture, NoProtocolFileConfiguredNamesTheKeyword) {
  // An empty setting is reported differently from a file that cannot be opened: the message names
  // the keyword to set and the configuration file, in capitals.
  door().config.proto_def.clear();
  door().config_file_name = "zeb.cfg";
  ChosenProtocol chosen;
  EXPECT_EQ(ExitCodeOf([&] { Select(chosen, 'Z'); }), 1);
  EXPECT_NE(screen().Text().find("\xFE Protocol File (PROTODEF) Not Set in ZEB.CFG - ZEB Aborted."),
            std::string::npos)
      << screen().Text();
}

TEST_F(ProtocolFixture, TheShippedProtocolFileReadsAsFourEntries) {
  WriteProtocols(SampleProtocols());
  ChosenProtocol chosen;
  EXPECT_TRUE(Select(chosen, std::nullopt, "Z\r"));
  EXPECT_EQ(screen().Take(),
            "Z)modem\r\n\r\nY)modem-1K\r\n\r\nX)modem-CRC\r\n\r\nN)one - Do Not Transfer\r\n\r\n"
            "? Z\r\n\r\n");
  EXPECT_EQ(chosen.name, "Zmodem");
  EXPECT_EQ(chosen.result_rule.field, 4);
  EXPECT_FALSE(chosen.result_rule.write_xfer);
  EXPECT_EQ(chosen.command, "xfer-result 1 sz -b -y -q " + Work() + "/MYBBS.QWK");
  // A YMODEM receiver takes the file name from the sender, so the command changes to the work
  // directory instead of naming the file. It removes an earlier reply first, so a MYBBS.REP found
  // afterwards came with this upload.
  EXPECT_TRUE(Select(chosen, 'Y', "", TransferDirection::kReceive));
  EXPECT_EQ(chosen.name, "Ymodem-1K");
  EXPECT_EQ(chosen.command,
            "cd " + Work() + " && rm -f " + Work() + "/MYBBS.REP && rb -b -y -q -R");
  EXPECT_FALSE(Select(chosen, std::nullopt, "N\r"));
  EXPECT_EQ(chosen.name, "None - Do Not Transfer");
}

// ---------------------------------------------------------------------------
// Downloads with stand-in transfer programs (a caller on a pty)

class DownloadTest : public ProtocolFixture {
 protected:
  // With the stored letter Z the download asks no protocol question, so a single answer is enough.
  // The hour until the forced logoff leaves ample room for the 478 seconds that 100,000 bytes are
  // estimated to take at 2400.
  DownloadTest() {
    ConnectCaller();
    door().prefs.protocol = 'Z';
    door().caller.forced_logoff = clock().Now() + 3600;
    dir().WriteFile("WORK/1/MYBBS.QWK", std::string(100000, 'q'));
  }

  // One Z entry with this result check, rule and send command.
  void UseProtocol(const std::string& check, const std::string& rule, const std::string& send) {
    // Field 9 stays empty, so the efficiency is 0.87 and the time estimates in these tests follow
    // from that. The receive command "true" only fills the 13th field; no download uses it.
    WriteProtocols(Entry({"Z)modem", "0", "", "", "", "", "", check, "", "", rule, send, "true"}));
  }

  DownloadOutcome Download(std::string_view answer = "Y\r") {
    // The default answer accepts the offer to download. It is sent ahead of the call, and chosen
    // starts fresh each time, so no earlier choice can affect the result.
    Send(answer);
    ChosenProtocol chosen;
    return DownloadPacket(door(), chosen);
  }

  bool PacketThere() const { return dir().Exists("WORK/1/MYBBS.QWK"); }
};

TEST_F(DownloadTest, TheXferFileJudgesTheDownload) {
  struct Case {
    const char* what;
    std::string check;
    std::string rule;
    std::string send;
    bool success;
  };
  // With =A the program's S or F lands in field 4, after the three fields the door wrote. Without
  // =A the program must write all the fields itself, and writing no file counts as a failure. Only
  // "F" in field 8 lets a download succeed without an XFER file.
  const std::vector<Case> cases = {
      {"=A, the program adds S", "", "4=F=A", "printf 'S\\n' >> XFER-[NODE].DEF", true},
      {"=A, the program adds F", "", "4=F=A", "printf 'F\\n' >> XFER-[NODE].DEF", false},
      {"4=F, field 4 begins with F", "", "4=F", "printf 'x,y,z,FAIL\\n' > XFER-[NODE].DEF", false},
      {"4=F, field 4 S", "", "4=F", "printf 'x,y,z,S\\n' > XFER-[NODE].DEF", true},
      {"4=F, no XFER file", "", "4=F", "true", false},
      {"abc counts as 4=F", "", "abc", "printf 'x,y,z,F\\n' > XFER-[NODE].DEF", false},
      {"the failure text is compared with case", "", "2=NO", "printf 'x,no\\n' > XFER-[NODE].DEF",
       true},
      {"a field that is not there is no failure", "", "9=F", "printf 'x,F\\n' > XFER-[NODE].DEF",
       true},
      {"result check F needs no XFER file", "F", "4=F", "true", true},
  };
  for (const Case& c : cases) {
    // Each download deletes the packet whatever its outcome, so every case needs a new one.
    dir().WriteFile("WORK/1/MYBBS.QWK", std::string(100000, 'q'));
    UseProtocol(c.check, c.rule, c.send);
    screen().Take();
    const DownloadOutcome outcome = Download();
    Received();  // the caller reads along, so the pty never fills
    EXPECT_EQ(outcome.downloaded, c.success) << c.what;
    const std::string shown = screen().Take();
    EXPECT_NE(
        shown.find(c.success ? "\r\nDownload Complete.\r\n\r\n" : "\r\nDownload Aborted.\r\n"),
        std::string::npos)
        << c.what << shown;
    EXPECT_EQ(shown.find("Updating Last Read Pointers") != std::string::npos, c.success) << c.what;
    EXPECT_FALSE(PacketThere()) << c.what;
    // The XFER file must be gone after each case, otherwise a leftover result could decide the
    // next download.
    EXPECT_FALSE(dir().Exists("RBBS/XFER-1.DEF")) << c.what;
    if (c.send == "true" && c.check.empty()) {
      EXPECT_NE(shown.find("\n\xFE Warning: C:\\RBBS\\XFER-1.DEF Not Found.\n"), std::string::npos)
          << shown;
    }
  }
  const std::string log = Log();
  EXPECT_NE(log.find("  Downloaded Packet (100000 Bytes) with Zmodem.\r\n"), std::string::npos);
  EXPECT_NE(log.find("! Download Aborted using Zmodem.\r\n"), std::string::npos);
}

// The command copies the XFER file before adding to it, so "seen" holds exactly what the door
// wrote. Its relative names are found in RBBS because the program runs there. The path in the file
// is the host's, which a program on the host can open.
TEST_F(DownloadTest, TheProgramRunsInTheBbsDirectoryAfterTheDoorWroteTheXferFile) {
  UseProtocol("", "4=F=A", "cp XFER-[NODE].DEF seen; printf 'S\\n' >> XFER-[NODE].DEF");
  EXPECT_TRUE(Download().downloaded);
  EXPECT_EQ(dir().ReadFile("RBBS/seen"), Work() + "/MYBBS.QWK,,Z\r\n");
  const std::string shown = screen().Text();
  EXPECT_NE(shown.find("MYBBS.QWK is 100000 Bytes in Size.  Download It Now"), std::string::npos);
  EXPECT_NE(shown.find("File Size    : 100000 Bytes\r\n"
                       "Transfer Time: 7 Minutes, 58 Seconds (Approx)\r\n"
                       "Protocol     : Zmodem\r\n\r\n"
                       "Ready to Send MYBBS.QWK\r\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\n\xFE Executing: cp XFER-1.DEF seen; printf 'S\\n' >> XFER-1.DEF\n"),
            std::string::npos);
}

// The estimate is compared with the time left until the forced logoff: 477 seconds are one too few
// for 478, and the download is refused before any program runs.
TEST_F(DownloadTest, NotEnoughTimeLeftRefusesTheDownload) {
  UseProtocol("", "4=F=A", "printf 'S\\n' >> XFER-[NODE].DEF");
  // 100,000 bytes at 2400 bit/s with 0.87 take 478 seconds.
  door().caller.forced_logoff = clock().Now() + 477;
  // The flag is set so that its clearing can be seen. A refused download must cancel the pending
  // logoff, or a caller who received nothing would be logged off as if he had his packet; a
  // successful one keeps it.
  door().auto_logoff_pending = true;
  EXPECT_FALSE(Download().downloaded);
  EXPECT_NE(screen().Take().find("Not Enough Time Left for Transfer\r\n\r\n"), std::string::npos);
  EXPECT_NE(Log().find("! Not Enough Time Left for Download.\r\n"), std::string::npos);
  EXPECT_FALSE(PacketThere());
  EXPECT_FALSE(door().auto_logoff_pending);

  // Ending exactly at the end time is allowed.
  dir().WriteFile("WORK/1/MYBBS.QWK", std::string(100000, 'q'));
  door().caller.forced_logoff = clock().Now() + 478;
  door().auto_logoff_pending = true;
  EXPECT_TRUE(Download().downloaded);
  EXPECT_NE(screen().Take().find("\r\nAuto Logoff After a Successful Download.\r\n"),
            std::string::npos);
  EXPECT_TRUE(door().auto_logoff_pending);
}

TEST_F(DownloadTest, DecliningDeletesThePacket) {
  // If the command ran it would leave the file "ran" in RBBS, so the absence of that file shows
  // that no program was started.
  UseProtocol("", "4=F=A", "touch ran");
  door().auto_logoff_pending = true;
  EXPECT_FALSE(Download("N\r").downloaded);
  EXPECT_FALSE(PacketThere());
  EXPECT_FALSE(door().auto_logoff_pending);
  EXPECT_FALSE(dir().Exists("RBBS/ran"));
  EXPECT_NE(Log().find("  Didn't Download Packet.\r\n"), std::string::npos);

  // A no-transfer entry declines as well.
  dir().WriteFile("WORK/1/MYBBS.QWK", "q");
  WriteProtocols("\"N)one\n\",0,N,,,,,,,,,touch ran,\n");
  // The Y accepts the download. The stored letter Z names no entry in this file, so the protocol
  // question follows, and N chooses the entry that declines.
  EXPECT_FALSE(Download("Y\rN\r").downloaded);
  EXPECT_FALSE(PacketThere());
  EXPECT_FALSE(dir().Exists("RBBS/ran"));
}

TEST_F(DownloadTest, KeysTypedBeforeTheTransferAreThrownAwayAfterIt) {
  UseProtocol("", "4=F=A", "printf 'S\\n' >> XFER-[NODE].DEF");
  // The three B's arrive right behind the answer and are still unread when the transfer starts.
  // Left in the line, they would answer the door's next question.
  EXPECT_TRUE(Download("Y\rBBB").downloaded);
  EXPECT_FALSE(KeyWaiting(door()));
}

TEST_F(DownloadTest, AReplyPacketThatCameAlongIsReportedForImport) {
  // The command creates an empty reply file. That the file exists is enough for reply_waiting; its
  // content is left to the import.
  UseProtocol("", "4=F=A", "printf 'S\\n' >> XFER-[NODE].DEF; : > [RFILE]");
  const DownloadOutcome outcome = Download();
  EXPECT_TRUE(outcome.downloaded);
  EXPECT_TRUE(outcome.reply_waiting);
}

TEST_F(DownloadTest, ACommandThatCannotRunIsAFailedDownload) {
  // A field holds at most 511 characters; long paths make more of it.
  const std::string work = std::string(200, 'W') + "/1";
  door().config.work_dir = "C:\\" + std::string(200, 'W') + "\\1";
  dir().WriteFile(work + "/MYBBS.QWK", "q");
  // The template has 9 + 60 * 7 = 429 characters and so fits into a field uncut. Each [WDIR] grows
  // to more than 200 characters when expanded, which makes the command over 12,000 long.
  std::string send = "touch ran";
  for (int i = 0; i < 60; ++i) send += " [WDIR]";
  // "F" in field 8 turns the XFER check off, so the failure seen below can come only from the
  // command that did not run.
  UseProtocol("F", "4=F", send);
  EXPECT_FALSE(Download().downloaded);
  EXPECT_FALSE(dir().Exists(work + "/MYBBS.QWK"));
  EXPECT_FALSE(dir().Exists("RBBS/ran"));
  EXPECT_NE(screen().Text().find("\xFE Command Not Run: "), std::string::npos);
}

TEST(LocalDownloadTest, TheLocalPacketStaysAndThePointersAreUpdated) {
  DoorFixture fixture;
  Door& door = fixture.door();
  door.config.work_dir = "C:\\WORK\\1";
  door.config.bbs_id = "MYBBS";
  door.config.mark_as_read = false;
  // With this output format the packet takes the archiver's extension, so the file offered is
  // MYBBS.ZIP and not MYBBS.QWK.
  door.prefs.output_format = 1;
  door.prefs.archiver = 1;  // ZIP
  fixture.dir().WriteFile("WORK/1/MYBBS.ZIP", "packet");
  ChosenProtocol chosen;
  const DownloadOutcome outcome = DownloadPacket(door, chosen);
  EXPECT_TRUE(outcome.downloaded);
  const std::string shown = fixture.screen().Text();
  EXPECT_TRUE(
      shown.starts_with("MYBBS.ZIP Has Been Created in C:\\WORK\\1.\r\n\r\n"
                        "Updating Last Read Pointers"))
      << shown;
  EXPECT_TRUE(fixture.dir().Exists("WORK/1/MYBBS.ZIP"));
  // No protocol was asked for.
  EXPECT_TRUE(chosen.name.empty());
  // In local mode the answer is true at once, without a protocol or a program, even though no
  // reply packet is there; the import finds that out.
  EXPECT_TRUE(ReceiveReplies(door, chosen));
}

// ---------------------------------------------------------------------------
// Real ZMODEM transfers with lrzsz, over a pty and over a telnet socket

// The caller's terminal program (rz or sz) on a socket pair, and the test
// moving bytes between it and the caller's end of the link; on a telnet link
// it undoes the door's telnet framing and frames what it sends.
class CallerProgram {
 public:
  // Starts the program with one end of a socket pair as its standard input and output, then the
  // thread that relays the other end. The caller's descriptor is only borrowed and has to stay
  // open while the relay runs.
  CallerProgram(TestCaller& caller, bool telnet, const std::string& program,
                const std::vector<std::string>& args, const std::string& directory)
      : caller_fd_(caller.caller_descriptor()), telnet_(telnet) {
    int pair[2];
    // Both pairs are closed on exec, so no other program started by the test inherits an end and
    // keeps the socket open after this one has exited.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 ||
        pipe2(stop_, O_CLOEXEC) != 0) {
      throw std::runtime_error("socketpair failed");
    }
    ours_ = pair[0];
    ProgramOptions options;
    options.directory = directory;
    options.stdio_fd = pair[1];
    program_ = std::make_unique<RunningProgram>(program, args, options);
    // The program now holds the only copy of its end. Were it kept open here too, the relay would
    // never read an end of file when the program exits.
    close(pair[1]);
    // The thread starts last because Relay uses the descriptors set above.
    thread_ = std::thread([this] { Relay(); });
  }

  // The relay is joined before its descriptors are closed; otherwise it could poll a number that
  // is closed or already used for another file.
  ~CallerProgram() {
    Stop();
    close(ours_);
    close(stop_[0]);
    close(stop_[1]);
  }

  ProgramResult Wait() {
    // The relay has to keep running while the program is waited for, since the program cannot
    // finish its protocol without the bytes. It gets at most 120,000 ms.
    ProgramResult result = program_->Wait(120'000);
    Stop();
    return result;
  }

 private:
  void Stop() {
    // Makes a second call harmless: after Wait has stopped the relay, the destructor calls Stop
    // again.
    if (!thread_.joinable()) return;
    // Relay polls without a timeout, so one byte in the pipe is what wakes it and tells it to
    // return.
    [[maybe_unused]] ssize_t ignored = write(stop_[1], "x", 1);
    thread_.join();
  }

  // A socket whose reader has gone gives EPIPE, never SIGPIPE.
  static bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // The flag that suppresses SIGPIPE exists only for send, which works on sockets alone. The
      // caller's end of a pty is no socket, so send fails with ENOTSOCK and write takes over. The
      // loop repeats because either call may take only part of the bytes.
      if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  void Relay() {
    char buffer[8192];
    while (true) {
      pollfd polled[3] = {{caller_fd_, POLLIN, 0}, {ours_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // A poll interrupted by a signal is simply tried again.
      if (poll(polled, 3, -1) < 0) continue;
      if (polled[2].revents != 0) return;
      // Any event counts, not just readable data: a hang-up is also reported here, and the read
      // then returns 0 or an error and ends the relay. Testing for POLLIN alone could spin on a
      // closed line.
      if (polled[0].revents != 0) {
        const ssize_t n = read(caller_fd_, buffer, sizeof buffer);
        if (n <= 0) return;  // the door's end is gone
        const std::string_view raw(buffer, static_cast<size_t>(n));
        if (!WriteAll(ours_, telnet_ ? unframer_.Data(raw) : std::string(raw))) return;
      }
      if (polled[1].revents != 0) {
        const ssize_t n = read(ours_, buffer, sizeof buffer);
        if (n <= 0) return;  // the program has ended
        const std::string_view raw(buffer, static_cast<size_t>(n));
        if (!WriteAll(caller_fd_, telnet_ ? testing::telnet::Escape(raw) : std::string(raw))) {
          return;
        }
      }
    }
  }

  int caller_fd_;
  bool telnet_;
  int ours_ = -1;
  int stop_[2] = {-1, -1};
  testing::TelnetUnframer unframer_;
  std::unique_ptr<RunningProgram> program_;
  std::thread thread_;
};

// Bytes a transfer must carry unchanged: every byte value, the pairs a
// terminal or telnet would rewrite, and random data.
std::string HardBytes(size_t size) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // The length is given because the literal holds a zero byte, where the conversion from a plain C
  // string would stop.
  bytes += std::string("\r\n\r\0\xFF\xFF\r\xFF\n", 9);
  // The fixed seed gives the same bytes in every run, so a failure can be repeated. The first 265
  // bytes are always there, even when a smaller size is asked for.
  std::mt19937 random(7);
  while (bytes.size() < size) bytes.push_back(static_cast<char>(random() & 0xFF));
  return bytes;
}

struct LinkCase {
  const char* name;
  TestCaller::Kind kind;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const LinkCase& link_case, std::ostream* os) { *os << link_case.name; }

// Runs each test once per kind of link, with a door whose protocol file calls the real sz and rz.
// The caller's files live in a directory of their own, apart from the door's.
class ZmodemTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  ZmodemTest() : caller_(GetParam().kind) {
    Door& d = door();
    d.config.work_dir = "C:\\WORK\\1";
    d.config.rbbs_dir = "C:\\RBBS";
    d.config.proto_def = "C:\\DOOR\\PROTOCOL.DEF";
    d.config.bbs_id = "MYBBS";
    d.config.log_file = "ZEB.LOG";
    d.config.mark_as_read = false;
    d.caller.name = "JOHN SMITH";
    d.caller.local_mode = false;
    d.caller.connect_speed = 115200;
    d.caller.forced_logoff = fixture_.clock().Now() + 3600;
    d.prefs.protocol = 'Z';
    dir().MakeDirectory("WORK/1");
    dir().MakeDirectory("RBBS");
    caller_dir_.MakeDirectory("in");
    // No field needs quotes here, as none of the commands holds a comma. The rule 4=F=A makes the
    // door write the XFER file before the program runs, and the receive command clears an old
    // reply before rz starts.
    dir().WriteFile("DOOR/PROTOCOL.DEF",
                    "Z)modem,0,,,,,,,0.95,,4=F=A," + ToolPath("xfer-result") +
                        " [NODE] sz -b -y -q [FILE],cd [WDIR] && rm -f [RFILE] && rz -b -y -q "
                        "-R\n");
    std::string error;
    // The telnet socket is already open and is handed over by its descriptor number, while a pty
    // is opened by the path of its slave side.
    const std::string link =
        Telnet() ? "telnet:" + std::to_string(caller_.door_descriptor()) : caller_.slave_path();
    d.link = platform::OpenLinkDevice(link, 0, &error);
    // GoogleTest's ASSERT macros cannot be used in a constructor, so an exception stops the test
    // before its body would use a null link.
    if (d.link == nullptr) throw std::runtime_error(error);
  }

  bool Telnet() const { return GetParam().kind == TestCaller::Kind::kTcp; }
  Door& door() { return fixture_.door(); }
  const TempDir& dir() const { return fixture_.dir(); }
  std::string Log() const { return dir().ReadFile("ZEB.LOG"); }

  DoorFixture fixture_;
  TestCaller caller_;
  TempDir caller_dir_;
};

TEST_P(ZmodemTest, TheCallersReceiverGetsThePacket) {
  const std::string packet = HardBytes(300'000);
  dir().WriteFile("WORK/1/MYBBS.QWK", packet);
  caller_.Send("Y\r");
  // The receiver has to be running before DownloadPacket is called, because that call returns only
  // when the transfer is over.
  CallerProgram rz(caller_, Telnet(), "/usr/bin/rz", {"-b", "-y", "-q"}, caller_dir_.Path("in"));
  ChosenProtocol chosen;
  const DownloadOutcome outcome = DownloadPacket(door(), chosen);
  const ProgramResult receiver = rz.Wait();
  EXPECT_TRUE(outcome.downloaded) << fixture_.screen().Text();
  EXPECT_EQ(receiver.exit_code, 0) << receiver.output;
  // Compared inside EXPECT_TRUE so that a mismatch does not print 300,000 raw bytes twice.
  EXPECT_TRUE(caller_dir_.ReadFile("in/MYBBS.QWK") == packet);
  EXPECT_FALSE(dir().Exists("WORK/1/MYBBS.QWK"));
  EXPECT_NE(Log().find("  Downloaded Packet (300000 Bytes) with Zmodem."), std::string::npos);
  // The link is the door's again.
  EXPECT_TRUE(door().link->Carrier());
}

TEST_P(ZmodemTest, AHangUpDuringTheTransferIsAFailedDownload) {
  dir().WriteFile("WORK/1/MYBBS.QWK", HardBytes(2'000'000));
  caller_.Send("Y\r");
  // The caller hangs up once the sender has begun.
  std::thread caller([this] {
    // These are the first characters of a ZMODEM hex header of type 00, with which a sender opens
    // a session. The literal is split because B00 directly after \x18 would be read as part of the
    // hex escape.
    caller_.ReadUntil(
        "**\x18"
        "B00",
        30'000);
    caller_.HangUp();
  });
  ChosenProtocol chosen;
  const DownloadOutcome outcome = DownloadPacket(door(), chosen);
  caller.join();
  EXPECT_FALSE(outcome.downloaded);
  const std::string log = Log();
  EXPECT_NE(log.find("! Download Aborted using Zmodem."), std::string::npos) << log;
  // The pointers must stay as they were, otherwise the messages in the lost packet would count as
  // read and not be packed again.
  EXPECT_EQ(log.find("Last Read Pointers Updated"), std::string::npos);
  EXPECT_FALSE(dir().Exists("WORK/1/MYBBS.QWK"));
  EXPECT_FALSE(door().link->Carrier());
}

TEST_P(ZmodemTest, TheCallersSenderUploadsTheReplyPacket) {
  const std::string reply = HardBytes(50'000);
  caller_dir_.WriteFile("in/MYBBS.REP", reply);
  // An older reply is in the way on purpose. The result must be exactly the new bytes, neither the
  // old file nor a mixture of the two.
  dir().WriteFile("WORK/1/MYBBS.REP", "an old reply");
  CallerProgram sz(caller_, Telnet(), "/usr/bin/sz", {"-b", "-q", "MYBBS.REP"},
                   caller_dir_.Path("in"));
  ChosenProtocol chosen;
  EXPECT_TRUE(ReceiveReplies(door(), chosen));
  const ProgramResult sender = sz.Wait();
  EXPECT_EQ(sender.exit_code, 0) << sender.output;
  EXPECT_TRUE(dir().ReadFile("WORK/1/MYBBS.REP") == reply);
  EXPECT_NE(fixture_.screen().Text().find("Protocol     : Zmodem\r\n\r\nReady to Receive "
                                          "MYBBS.REP\r\n"),
            std::string::npos);
}

TEST_P(ZmodemTest, ALineDroppedDuringTheUploadImportsNothing) {
  // Four million bytes keep the upload busy long enough for the hang-up to fall in the middle of
  // it.
  caller_dir_.WriteFile("in/MYBBS.REP", HardBytes(4'000'000));
  ChosenProtocol chosen;
  bool to_import = true;
  {
    CallerProgram sz(caller_, Telnet(), "/usr/bin/sz", {"-b", "-q", "MYBBS.REP"},
                     caller_dir_.Path("in"));
    // The caller hangs up once the first data has reached the door's side.
    std::thread caller([this] {
      const std::string part = dir().Path("WORK/1/MYBBS.REP");
      const auto arrived = [&part] {
        std::error_code error;
        // The error code form does not throw while the file does not exist yet. A size above 0 is
        // asked for because the receiver may create the file before any data arrives.
        const uintmax_t size = std::filesystem::file_size(part, error);
        return !error && size > 0;
      };
      // At most 12,000 waits of 5 ms, about a minute; then the caller hangs up in any case, so the
      // test cannot wait forever for data.
      for (int tries = 0; tries < 12'000 && !arrived(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      caller_.HangUp();
    });
    to_import = ReceiveReplies(door(), chosen);
    caller.join();
  }
  EXPECT_FALSE(to_import);
  // The part that did arrive must be deleted, or a later import would take a cut-off packet for a
  // whole one.
  EXPECT_FALSE(dir().Exists("WORK/1/MYBBS.REP"));
  EXPECT_NE(fixture_.screen().Text().find("\r\nUpload Aborted.\r\n"), std::string::npos);
  const std::string log = Log();
  EXPECT_NE(log.find("! Upload Aborted using Zmodem."), std::string::npos) << log;
}

TEST_P(ZmodemTest, AReplyPacketUnderAnotherBoardsNameIsNamedAndNotImported) {
  // rz stores a file under the name its sender gives, so this packet lands in the work directory
  // as testbbs.rep. The messages show that name in capitals.
  caller_dir_.WriteFile("in/testbbs.rep", HardBytes(20'000));
  CallerProgram sz(caller_, Telnet(), "/usr/bin/sz", {"-b", "-q", "testbbs.rep"},
                   caller_dir_.Path("in"));
  ChosenProtocol chosen;
  EXPECT_FALSE(ReceiveReplies(door(), chosen));
  // The transfer itself succeeds, which is why the door reports the wrong name and not an aborted
  // upload.
  EXPECT_EQ(sz.Wait().exit_code, 0);
  const std::string said = "Reply Packet Arrived as TESTBBS.REP, Expected MYBBS.REP.";
  EXPECT_NE(fixture_.screen().Text().find("\r\n" + said + "\r\n\r\n"), std::string::npos)
      << fixture_.screen().Text();
  EXPECT_NE(Log().find("! " + said), std::string::npos) << Log();
  EXPECT_EQ(fixture_.screen().Text().find("Upload Aborted"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir().Path("WORK/1")));
}

// The last argument names each instance after its link, so a test ends in /pty or /telnet instead
// of a number. GoogleTest requires these names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Links, ZmodemTest,
                         ::testing::Values(LinkCase{"pty", TestCaller::Kind::kPty},
                                           LinkCase{"telnet", TestCaller::Kind::kTcp}),
                         [](const ::testing::TestParamInfo<LinkCase>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
}  // namespace zeb

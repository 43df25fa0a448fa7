// The sample door directory a sysop copies (dist/door in the source tree),
// used as it is: its ZEB.CFG loads on a board laid out as its comments say,
// its archiver lines pack and unpack with the real programs, its menu texts
// list exactly the menu's commands in every graphics mode, every command has
// its help file, and its protocol file offers the lrzsz transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "door/app/main_menu.h"
#include "door/host/config.h"
#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "door/run/local_keyboard.h"
#include "door/run/output.h"
#include "door/terminal/text_file.h"
#include "door/transfer/command.h"
#include "door/transfer/protocols.h"
#include "platform/clock.h"
#include "platform/console_input.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "tests/support/captured_output.h"
#include "tests/support/door_fixture.h"
#include "tests/support/source_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"

namespace zeb {
namespace {

using testing::CapturedOutput;
using testing::TempDir;
using testing::TestCaller;
using testing::UseRepositoryTools;

std::filesystem::path SampleDoor() { return testing::SampleDoorDirectory(); }

// The text without its ANSI escape sequences (ESC [ ... final letter).
std::string WithoutEscapes(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      plain += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') ++i;
    while (i + 1 < text.size() && !std::isalpha(static_cast<unsigned char>(text[i + 1]))) ++i;
    ++i;
  }
  return plain;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The command keys a menu text offers, sorted: each "K) " whose K stands at
// the start of a line or after a blank or a frame character.
std::string MenuKeys(const std::string& shown) {
  std::string keys;
  for (const std::string& line : Lines(shown)) {
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      const auto before = i == 0 ? ' ' : static_cast<unsigned char>(line[i - 1]);
      const bool starts = before == ' ' || before == '|' || before >= 0x80;
      const bool key = line[i] > ' ' && line[i] < 0x7F && line[i] != ')';
      const bool closes = line[i + 1] == ')' && (i + 2 == line.size() || line[i + 2] == ' ');
      if (starts && key && closes) keys += line[i];
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Drive C: laid out as the sample's comments say: RBBS-PC's directory, the
// door's directory (a copy of the sample) with node 1's work directory. The
// door runs in its directory and loads ZEB.CFG from there.
class SampleDoorTest : public ::testing::Test {
 protected:
  SampleDoorTest() : keys_(TestCaller::Kind::kSocketPair), clock_(testing::kTestNow) {
    std::filesystem::copy(SampleDoor(), dir_.Path("door"),
                          std::filesystem::copy_options::recursive);
    dir_.MakeDirectory("door/work/1");
    dir_.WriteFile("rbbs/MESSAGES", "");
    dir_.WriteFile("rbbs/USERS", "");
    const std::string root = dir_.path();
    platform::FileSystem files(
        [root](char drive) -> std::optional<std::string> {
          if (drive == 'C') return root;
          return std::nullopt;
        },
        dir_.Path("door"));
    door_ = std::make_unique<Door>('1', clock_, std::move(files),
                                   platform::OutputChannel(screen_.descriptor()));
    door_->keyboard = LocalKeyboard(platform::ConsoleInput(keys_.door_descriptor()));
    door_->caller.name = "JOHN SMITH";
    door_->caller.security_level = 10;
    door_->caller.forced_logoff = clock_.Now() + 45 * 60;
    door_->page_length = 100;
  }

  // Loads the sample's ZEB.CFG; the screen shows why when it fails.
  void Load() {
    try {
      LoadConfig(door(), "ZEB.CFG");
    } catch (const DoorExit& exit) {
      FAIL() << "exit code " << exit.code << ": " << screen_.Text();
    }
    screen_.Take();
  }

  // The colour strings as the drop-file reader sets them for `mode`.
  void SetGraphicsMode(int mode) {
    door().caller.graphics_mode = mode;
    for (size_t i = 0; i < door().colour_strings.size(); ++i) {
      door().colour_strings[i] = mode != 2 ? std::string()
                                 : i == 0  ? BaseColourString(21)
                                           : door().config.smart_colours[i];
    }
  }

  std::string Work() const { return dir_.path() + "/door/work/1"; }

  Door& door() { return *door_; }

  TempDir dir_;
  CapturedOutput screen_;
  TestCaller keys_;
  platform::ManualClock clock_;
  std::unique_ptr<Door> door_;
};

TEST_F(SampleDoorTest, TheConfigurationLoadsOnTheBoardItDescribes) {
  const std::string text = testing::ReadHostFile((SampleDoor() / "ZEB.CFG").string());
  for (const std::string& line : Lines(text)) EXPECT_LT(line.size(), 120u) << line;

  ASSERT_NO_FATAL_FAILURE(Load());
  const DoorConfig& c = door().config;
  EXPECT_EQ(c.bbs_id, "MYBBS");
  EXPECT_EQ(c.rbbs_dir, "C:\\RBBS");
  EXPECT_EQ(c.work_dir, "C:\\DOOR\\WORK\\1");
  EXPECT_EQ(c.proto_def, "C:\\DOOR\\PROTOCOL.DEF");
  EXPECT_EQ(c.log_file, "C:\\DOOR\\ZEB1.LOG");
  EXPECT_EQ(c.lock_mode, LockMode::kShare);
  EXPECT_TRUE(c.allow_logoff);
  EXPECT_TRUE(FileExists(door(), c.exit_file)) << c.exit_file;
  ASSERT_NE(door().conferences.Find(0), nullptr);
  EXPECT_EQ(door().conferences.Find(0)->name, "MAIN");
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(c.smart_colours[i].starts_with("\x1b[")) << i;

  // Every archiver can be chosen by its letter, and its commands expand
  // (a mistyped token would stay in the command line as written).
  for (int i = 0; i < kArchiverCount; ++i) {
    const ArchiverDef& def = c.archivers[i];
    SCOPED_TRACE(kArchiverNames[i]);
    EXPECT_EQ(def.menu_line.substr(0, 2), std::string(1, "AZLJ"[i]) + ")");
    EXPECT_EQ(def.unpack_command,
              std::string("unpack-reply ") + kArchiverNames[i] + " [FILE] [WDIR]");
    std::string pack = def.pack_command;
    ASSERT_TRUE(ExpandCommand(door(), pack, 'N', PacketKind::kQwk));
    EXPECT_EQ(pack.find('['), std::string::npos) << pack;
    EXPECT_NE(pack.find(Work() + "/MYBBS.QWK"), std::string::npos) << pack;
  }
}

// Each archiver line as the door runs it: a reply message file packed with
// the pack command (into the reply packet's name) comes back whole through
// the unpack command, and the mail packet is made.
TEST_F(SampleDoorTest, TheArchiverLinesPackAndUnpackWithTheDebianTools) {
  ASSERT_NO_FATAL_FAILURE(Load());
  UseRepositoryTools();
  std::string message(128 * 5, ' ');
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('A' + i % 26);
  for (int i = 0; i < kArchiverCount; ++i) {
    const ArchiverDef& def = door().config.archivers[i];
    SCOPED_TRACE(kArchiverNames[i]);
    for (const auto& entry : std::filesystem::directory_iterator(Work())) {
      std::filesystem::remove_all(entry.path());
    }
    dir_.WriteFile("door/work/1/MYBBS.MSG", message);

    std::string pack = def.pack_command;
    ASSERT_TRUE(ExpandCommand(door(), pack, 'N', PacketKind::kRep));
    ASSERT_TRUE(RunExternalCommand(door(), pack));
    ASSERT_TRUE(dir_.Exists("door/work/1/MYBBS.REP"));
    std::filesystem::remove(dir_.Path("door/work/1/MYBBS.MSG"));

    std::string unpack = def.unpack_command;
    ASSERT_TRUE(ExpandCommand(door(), unpack, 'N', PacketKind::kRep));
    ASSERT_TRUE(RunExternalCommand(door(), unpack));
    EXPECT_EQ(dir_.ReadFile("door/work/1/MYBBS.MSG"), message);

    pack = def.pack_command;
    ASSERT_TRUE(ExpandCommand(door(), pack, 'N', PacketKind::kQwk));
    ASSERT_TRUE(RunExternalCommand(door(), pack));
    EXPECT_TRUE(dir_.Exists("door/work/1/MYBBS.QWK"));
  }
}

TEST_F(SampleDoorTest, TheMenuListsExactlyTheMenuCommandsInEveryGraphicsMode) {
  ASSERT_NO_FATAL_FAILURE(Load());
  std::string commands = MenuCommands(door());
  std::erase(commands, '\r');
  std::sort(commands.begin(), commands.end());

  struct Case {
    int graphics_mode;
    const char* variant;
  };
  for (const Case& c : {Case{0, "TEXT\\MENU"}, Case{1, "TEXT\\MENUG"}, Case{2, "TEXT\\MENUC"}}) {
    SCOPED_TRACE(c.variant);
    SetGraphicsMode(c.graphics_mode);
    std::string path = "TEXT\\MENU";
    ASSERT_TRUE(FindTextVariant(door(), path).has_value());
    EXPECT_EQ(path, c.variant);

    DisplayTextFile(door(), "TEXT\\MENU");
    const std::string shown = screen_.Take();
    // Colour codes only for a caller in colour, box characters only for a
    // caller with graphics.
    EXPECT_EQ(shown.find('\x1b') != std::string::npos, c.graphics_mode == 2);
    const bool high = std::any_of(shown.begin(), shown.end(),
                                  [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    EXPECT_EQ(high, c.graphics_mode > 0);
    EXPECT_EQ(shown.find('{'), std::string::npos) << shown;

    const std::string plain = WithoutEscapes(shown);
    for (const std::string& line : Lines(plain)) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(MenuKeys(plain), commands) << plain;
  }
}

// The help command as the caller uses it: every command letter it offers
// finds its help file; then the help texts of S and R.
TEST_F(SampleDoorTest, EveryCommandHasItsHelpFile) {
  ASSERT_NO_FATAL_FAILURE(Load());
  door().turbo_keys = true;
  std::string letters = MenuCommands(door());
  std::erase_if(letters, [](char c) { return c == '\r' || c == 'H' || c == '?'; });
  const std::string typed = letters + "\r";
  keys_.Send(typed);
  HelpCommand(door());
  const std::string shown = screen_.Take();
  EXPECT_EQ(shown.find("Sorry, No Help Found"), std::string::npos) << shown;
  // The general help and one file per letter, each shown from its start.
  size_t banners = 0;
  for (size_t at = shown.find("^X Aborts"); at != std::string::npos;
       at = shown.find("^X Aborts", at + 1)) {
    ++banners;
  }
  EXPECT_EQ(banners, 1 + letters.size());

  for (const char* name : {"HELP\\HELP.HLP", "HELP\\SELCONF.HLP", "HELP\\LSTREAD.HLP"}) {
    EXPECT_TRUE(FileExists(door(), name)) << name;
  }
}

TEST_F(SampleDoorTest, TheProtocolFileOffersTheLrzszTransfers) {
  ASSERT_NO_FATAL_FAILURE(Load());
  // Four whole entries of 13 fields and not one field more.
  {
    platform::File file =
        door().files.Open(door().config.proto_def, platform::OpenMode::kReadBinary);
    ASSERT_TRUE(file);
    EXPECT_EQ(ReadProtocolEntries(file.ReadRest()).size(), 4u);
  }

  const std::string qwk = Work() + "/MYBBS.QWK";
  const std::string rep = Work() + "/MYBBS.REP";
  const std::string receive_start = "cd " + Work() + " && rm -f " + rep + " && ";
  struct Case {
    char letter;
    std::string name;
    std::string send;
    std::string receive;
  };
  const std::vector<Case> cases = {
      {'Z', "Zmodem", "xfer-result 1 sz -b -y -q " + qwk, receive_start + "rz -b -y -q -R"},
      {'Y', "Ymodem-1K", "xfer-result 1 sb -k -b -q " + qwk, receive_start + "rb -b -y -q -R"},
      {'X', "Xmodem-CRC", "xfer-result 1 sx -b -q " + qwk,
       "cd " + Work() + " && rx -b -c -q $(basename " + rep + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    ChosenProtocol chosen;
    // A stored letter is taken without a question.
    EXPECT_TRUE(SelectProtocol(door(), chosen, TransferDirection::kSend, c.letter));
    EXPECT_EQ(chosen.name, c.name);
    EXPECT_EQ(chosen.command, c.send);
    // xfer-result writes the whole XFER file; the door reads its field 4.
    EXPECT_FALSE(chosen.result_rule.write_xfer);
    EXPECT_EQ(chosen.result_rule.field, 4);
    EXPECT_FALSE(chosen.skip_result_check);
    EXPECT_TRUE(SelectProtocol(door(), chosen, TransferDirection::kReceive, c.letter));
    EXPECT_EQ(chosen.command, c.receive);
  }
  // The list, and the entry that declines a transfer.
  keys_.Send("N\r");
  ChosenProtocol chosen;
  EXPECT_FALSE(SelectProtocol(door(), chosen, TransferDirection::kSend, std::nullopt));
  EXPECT_TRUE(chosen.no_transfer);
  EXPECT_NE(screen_.Take().find("Z)modem\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zeb

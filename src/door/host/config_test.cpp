/*
 * Checks how configuration lines become settings, at two levels. Read passes a text straight to
 * ReadConfig and looks at the result or the error message; Load writes the text to the fixture's
 * drive and runs LoadConfig, so that the door's fields, the console text and the exit code can be
 * checked. Names in the lines are tested against real files and directories, which is why the
 * fixture builds a small board first. Values and errors are run as tables, one configuration text
 * per row.
 */
#include "door/host/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shared/text.h"
#include "tests/support/door_fixture.h"

namespace zeb {
namespace {

using testing::DoorFixture;

// A board on drive C: with the files the lines below name.
class ConfigTest : public ::testing::Test {
 protected:
  // The node character is '1', which is why the tests expect TO_USER.$$1 and a work directory
  // ending in \1.
  ConfigTest() : f_('1') {
    // The names on disk are partly lower case while the stored ones come out upper-cased:
    // RBBSDIR=C:\RBBS is accepted with the directory rbbs, so lookups must ignore case.
    f_.dir().WriteFile("rbbs/Messages", "");
    f_.dir().WriteFile("rbbs/users", "");
    f_.dir().WriteFile("rbbs/HAMM.DEF", "");
    f_.dir().WriteFile("rbbs/hamu.def", "");
    f_.dir().WriteFile("dirs.lst", "");
    f_.dir().WriteFile("news.txt", "");
    // WORKDIR gets the node character as a last directory, and that directory has to exist: c:\qwk
    // is accepted only because qwk/1 is there.
    f_.dir().MakeDirectory("qwk/1");
    f_.dir().MakeDirectory("qwk/B");
  }

  // Writes ZEB.CFG and loads it; the exit code when loading ended the door.
  std::optional<int> Load(const std::string& text) {
    f_.dir().WriteFile("zeb.cfg", text);
    // Drops console text left by earlier steps, so that the next Take gives only what this load
    // printed.
    f_.screen().Take();
    // LoadConfig ends the program on an error, so it has to run inside ExitCodeOf; nullopt means
    // that it returned normally.
    return f_.ExitCodeOf([&] { LoadConfig(f_.door(), "zeb.cfg"); });
  }
  // Reads the text with the board's files; the error message, empty when
  // the text was read (config() then is what it gave).
  std::string Read(const std::string& text) {
    // The node must be the fixture's own, or WORKDIR lines would look for another directory than
    // the one made above.
    std::variant<ConfigFile, ConfigError> read = ReadConfig(text, '1', HostProbe(f_.door()));
    // On an error read_ keeps the result of the last good text, so config() must not be used after
    // a message came back.
    if (const ConfigError* error = std::get_if<ConfigError>(&read)) return error->message;
    read_ = std::move(std::get<ConfigFile>(read));
    return "";
  }
  // Needs a successful Read before it, as read_ is empty until then; the tests therefore use
  // ASSERT on Read and not EXPECT.
  const DoorConfig& config() { return read_->config; }

  DoorFixture f_;
  std::optional<ConfigFile> read_;
};

TEST_F(ConfigTest, EmptyFileGivesDefaultsAndLeavesTheProgressLineOpen) {
  EXPECT_EQ(Load(""), std::nullopt);
  // There is no line end after the "... ": the drop file steps later take those four characters
  // back with backspaces and go on in the same line.
  EXPECT_EQ(f_.screen().Take(), "\xFE Reading ZEB.CFG... ");
  ASSERT_EQ(Read(""), "");
  EXPECT_EQ(config().to_user_file, "TO_USER.$$1");
  EXPECT_EQ(config().log_level, 2);
  EXPECT_TRUE(config().allow_logoff);
  EXPECT_TRUE(config().mark_as_read);
  EXPECT_TRUE(config().receipts);
  EXPECT_EQ(config().posted_days, 90);
  EXPECT_FALSE(config().fido_strip);
  EXPECT_EQ(config().max_msgs_conf, 65535);
  // The field is optional, so a level that was never given can be told from a given level of 0.
  EXPECT_FALSE(config().sysop_sec.has_value());
  EXPECT_EQ(config().lock_mode, LockMode::kNone);
  EXPECT_EQ(read_->conferences.highest(), 0);
  EXPECT_EQ(read_->conferences.Find(0), nullptr);
  // The same defaults must have reached the door through Load, not only the result of Read.
  EXPECT_EQ(f_.door().config.to_user_file, "TO_USER.$$1");
  EXPECT_EQ(f_.door().conferences.highest(), 0);
}

// The second load names neither BBSID nor CONF, so both must be gone after it; a load that only
// laid new values over the old ones would fail here.
TEST_F(ConfigTest, LoadingPutsTheValuesIntoTheDoor) {
  ASSERT_EQ(Load("BBSID=MYBBS\r\nCONF=2,rbbs\\messages,rbbs\\users,0,0,0\r\n"), std::nullopt);
  EXPECT_EQ(f_.door().config.bbs_id, "MYBBS");
  EXPECT_EQ(f_.door().config.to_user_file, "TO_USER.$$1");
  // ASSERT, because the next line follows the pointer.
  ASSERT_NE(f_.door().conferences.Find(2), nullptr);
  EXPECT_EQ(f_.door().conferences.Find(2)->message_file, "RBBS\\MESSAGES");
  // A second load starts from the defaults again.
  ASSERT_EQ(Load("SYSTEMNAME=Other\n"), std::nullopt);
  EXPECT_EQ(f_.door().config.bbs_id, "");
  EXPECT_EQ(f_.door().conferences.Find(2), nullptr);
}

TEST_F(ConfigTest, StoredValues) {
  struct Case {
    std::string line;
    // Gives the field as text, so that strings, numbers and flags share one column of expected
    // values.
    std::function<std::string(const DoorConfig&)> field;
    std::string expected;
  };
  auto text = [](std::string DoorConfig::*member) {
    return [member](const DoorConfig& c) { return c.*member; };
  };
  // The member's type is left open to take both numbers and flags; to_string turns a bool into "0"
  // or "1", hence ALLOWLOGOFF=no expects "0".
  auto number = [](auto DoorConfig::*member) {
    return [member](const DoorConfig& c) { return std::to_string(c.*member); };
  };
  const std::vector<Case> cases = {
      {"SYSTEMNAME=My BBS", text(&DoorConfig::system_name), "My BBS"},
      {"SYSTEMNAME My BBS", text(&DoorConfig::system_name), "My BBS"},
      {"SYSTEMNAME = My BBS", text(&DoorConfig::system_name), "= My BBS"},
      {"systemname=lower case kept", text(&DoorConfig::system_name), "lower case kept"},
      {"SYSTEMNAME", text(&DoorConfig::system_name), ""},
      {"SYSTEMNAME=", text(&DoorConfig::system_name), ""},
      {"sysoppw=secret", text(&DoorConfig::sysop_pw), "SECRET"},
      {"  BBSCITY=Springfield  ", text(&DoorConfig::bbs_city), "Springfield"},
      {"workdir=c:\\qwk", text(&DoorConfig::work_dir), "C:\\QWK\\1"},
      {"RBBSDIR=C:\\", text(&DoorConfig::rbbs_dir), "C:"},
      {"RBBSDIR=c:", text(&DoorConfig::rbbs_dir), "C:"},
      {"RBBSDIR=C:\\RBBS", text(&DoorConfig::rbbs_dir), "C:\\RBBS"},
      {"FMSDIR=@DIRS.LST", text(&DoorConfig::fms_dir), "@DIRS.LST"},
      {"FMSDIR=dirs.lst", text(&DoorConfig::fms_dir), "DIRS.LST"},
      {"NEWSFILE=", text(&DoorConfig::news_file), ""},
      {"NEWSFILE=news.txt", text(&DoorConfig::news_file), "NEWS.TXT"},
      {"BULLFCK=12", text(&DoorConfig::bull_fck), "12"},
      {"BULLPREFIX=c:\\rbbs\\bullet", text(&DoorConfig::bull_prefix), "C:\\RBBS\\BULLET"},
      {"LOGFILE=C:\\LOGS\\DOOR{nd}.LOG", text(&DoorConfig::log_file), "C:\\LOGS\\DOOR1}.LOG"},
      {"LOGFILE=C:\\LOGS\\DOOR{ND}.LOG", text(&DoorConfig::log_file), "C:\\LOGS\\DOOR1}.LOG"},
      {"ZEBPROMPT=Command? ", text(&DoorConfig::zeb_prompt), "Command?"},
      {"SYSOPSECURITY=100", [](const DoorConfig& c) { return std::to_string(*c.sysop_sec); }, "0"},
      {"SYSOPSEC=100", [](const DoorConfig& c) { return std::to_string(*c.sysop_sec); }, "100"},
      {"SYSOPSEC=-5", [](const DoorConfig& c) { return std::to_string(*c.sysop_sec); }, "-5"},
      {"LOGLEVEL=7", number(&DoorConfig::log_level), "2"},
      {"LOGLEVEL=-1", number(&DoorConfig::log_level), "2"},
      {"LOGLEVEL=1", number(&DoorConfig::log_level), "1"},
      {"LOGLEVEL=abc", number(&DoorConfig::log_level), "0"},
      {"MAXMSGSCONF=-1", number(&DoorConfig::max_msgs_conf), "65535"},
      {"MAXMSGSTOT=  250 messages", number(&DoorConfig::max_msgs_tot), "250"},
      {"ALLOWLOGOFF=no", number(&DoorConfig::allow_logoff), "0"},
      {"ALLOWLOGOFF=", number(&DoorConfig::allow_logoff), "0"},
      {"FIDOSTRIP=yes", number(&DoorConfig::fido_strip), "1"},
      {"MARKASREAD=N", number(&DoorConfig::mark_as_read), "0"},
      {"RECEIPTS=N", number(&DoorConfig::receipts), "0"},
      {"POSTEDDAYS=30", number(&DoorConfig::posted_days), "30"},
      {"BBSID=mybbs", text(&DoorConfig::bbs_id), "MYBBS"},
      {"SMARTC1=ESC[1;33m", [](const DoorConfig& c) { return c.smart_colours[1]; }, "\x1b[1;33m"},
      {"SMARTC1=esc[1;33m", [](const DoorConfig& c) { return c.smart_colours[1]; }, "esc[1;33m"},
      {"SMARTC4=ESC[0mESC[1m", [](const DoorConfig& c) { return c.smart_colours[4]; },
       "\x1b[0m\x1b[1m"},
      {"EMPHASIZEON=ESC[5m", [](const DoorConfig& c) { return c.smart_colours[5]; }, "\x1b[5m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each row is read into a fresh configuration, so rows do not affect one another. A message
    // here ends the test, since config() would still hold the previous row.
    ASSERT_EQ(Read(c.line + "\n"), "");
    EXPECT_EQ(c.field(config()), c.expected);
  }
}

TEST_F(ConfigTest, ArchiverLinesKeepTheCaseOfTheirCommands) {
  ASSERT_EQ(Read("ZIP=Z) ZIP packets, rm -f [FILE]; zip -jqX [FILE] [WDIR]/* ,"
                 "unpack-reply ZIP [FILE] [WDIR], more\n"
                 "ARC=A) ARC packets,ARC A [FILE],ARC E [FILE]\n"),
            "");
  // The place in the array belongs to the keyword and not to the order of the lines: ZIP comes
  // first in the text and is still entry 1.
  const ArchiverDef& zip = config().archivers[1];
  EXPECT_EQ(zip.menu_line, "Z) ZIP packets");
  EXPECT_EQ(zip.pack_command, "rm -f [FILE]; zip -jqX [FILE] [WDIR]/*");
  EXPECT_EQ(zip.unpack_command, "unpack-reply ZIP [FILE] [WDIR], more");
  EXPECT_EQ(config().archivers[0].menu_line, "A) ARC packets");
  EXPECT_EQ(config().archivers[0].pack_command, "ARC A [FILE]");
  // An archiver without a line keeps an empty menu line.
  EXPECT_TRUE(config().archivers[2].menu_line.empty());
}

TEST_F(ConfigTest, RepeatedKeywordsAndCommentsAndFileLock) {
  // Blanks may stand before the semicolon of a comment. Lines ending in LF and CRLF are mixed on
  // purpose, as both must be read.
  ASSERT_EQ(Read("  ;SYSOPSEC=100\n"
                 "FILELOCK=S\n"
                 "FILELOCK=X\n"
                 "BBSCITY=First\r\n"
                 "BBSCITY=Second\r\n"),
            "");
  EXPECT_FALSE(config().sysop_sec.has_value());
  // The later FILELOCK=X leaves the share mode in place, unlike BBSCITY, where the second line
  // replaces the first.
  EXPECT_EQ(config().lock_mode, LockMode::kShare);
  EXPECT_EQ(config().bbs_city, "Second");
  ASSERT_EQ(Read("filelock=desqview\n"), "");
  EXPECT_EQ(config().lock_mode, LockMode::kDesqview);
}

TEST_F(ConfigTest, ErrorsNameTheLineAndEndWithCodeOne) {
  // `where`: the line that follows an error about a file or directory, with
  // "@" standing for the board's root (drive C:).
  struct Case {
    std::string text;
    std::string message;
    std::string where;
  };
  const std::vector<Case> cases = {
      {"\tSYSOPSEC=100\n", "\n\xFE Error at Line 1 - Unknown Parameter.\n", ""},
      {"; comment\n\nNOSUCH=1\n", "\n\xFE Error at Line 3 - Unknown Parameter.\n", ""},
      {"ARC=only one, field\n", "\n\xFE Error at Line 1 - 3 Fields Required.\n", ""},
      {"WORKDIR=C:\\NOWHERE\n", "\n\xFE Error at Line 1 - Directory C:\\NOWHERE\\1 Not Found.\n",
       "  Linux path tried: @/NOWHERE/1 (ZEB_DRIVE_C=@).\n"},
      {"RBBSDIR=C:\\RBBS\\\n", "\n\xFE Error at Line 1 - Directory C:\\RBBS\\ Not Found.\n",
       "  Linux path tried: @/rbbs (ZEB_DRIVE_C=@).\n"},
      {"RBBSDIR=D:\n", "\n\xFE Error at Line 1 - Directory D: Not Found.\n",
       "  ZEB_DRIVE_D is not set.\n"},
      {"RBBSDIR=C:\\RBBS\\USERS\n",
       "\n\xFE Error at Line 1 - Directory C:\\RBBS\\USERS Not Found.\n",
       "  Linux path tried: @/rbbs/users (ZEB_DRIVE_C=@).\n"},
      {"NEWSFILE=NONE.TXT\n", "\n\xFE Error at Line 1 - File NONE.TXT Not Found.\n",
       "  Linux path tried: @/NONE.TXT.\n"},
      {"PROTODEF=C:\\QWK\n", "\n\xFE Error at Line 1 - File C:\\QWK Not Found.\n",
       "  Linux path tried: @/qwk (ZEB_DRIVE_C=@).\n"},
      {"FMSDIR=@MISSING.LST\n", "\n\xFE Error at Line 1 - File MISSING.LST Not Found.\n",
       "  Linux path tried: @/MISSING.LST.\n"},
      {"BULLFCK=E:\\BULLS.LST\n", "\n\xFE Error at Line 1 - File E:\\BULLS.LST Not Found.\n",
       "  ZEB_DRIVE_E is not set.\n"},
      {"BBSID=\n", "\n\xFE Error at Line 1 - BBSID  Must Be 1 to 8 Letters or Digits.\n", ""},
      {"BBSID=NINECHARS\n",
       "\n\xFE Error at Line 1 - BBSID NINECHARS Must Be 1 to 8 Letters or Digits.\n", ""},
      {"BBSID=A$(X)\n", "\n\xFE Error at Line 1 - BBSID A$(X) Must Be 1 to 8 Letters or Digits.\n",
       ""},
      {"BBSID=MY BBS\n",
       "\n\xFE Error at Line 1 - BBSID MY BBS Must Be 1 to 8 Letters or Digits.\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // ReadConfig returns the message alone; the line about the path tried is printed by
    // LoadConfig.
    EXPECT_EQ(Read(c.text), c.message);
    EXPECT_EQ(Load(c.text), 1);
    // A copy, because ReplaceAll changes its argument in place and the row is const.
    std::string where = c.where;
    ReplaceAll("@", f_.dir().path(), where);
    // The message starts with a line end, which closes the open progress line before the error is
    // shown.
    EXPECT_EQ(f_.screen().Take(), "\xFE Reading ZEB.CFG... " + c.message + where);
  }
}

// "SYSTEMNAME=" has 11 characters and 108 more make 119, so NOSUCH=1 starts exactly at the cut and
// becomes an unknown keyword. Read whole, the text would be one valid SYSTEMNAME line without an
// error.
TEST_F(ConfigTest, AnOverlongLineIsReadAsTwoLines) {
  // 119 characters, then the rest of the line becomes line 2.
  const std::string line = "SYSTEMNAME=" + std::string(108, 'x') + "NOSUCH=1\n";
  EXPECT_EQ(Read(line), "\n\xFE Error at Line 2 - Unknown Parameter.\n");
}

TEST_F(ConfigTest, MissingFile) {
  EXPECT_EQ(f_.ExitCodeOf([&] { LoadConfig(f_.door(), "absent.cfg"); }), 1);
  // No progress text comes before the error, so the file must be opened before "Reading" is
  // printed. The name is shown upper-cased, and without a drive letter no ZEB_DRIVE variable is
  // mentioned.
  EXPECT_EQ(f_.screen().Take(),
            "\xFE Error Opening Config File ABSENT.CFG - ZEB Aborted.\n"
            "  Linux path tried: " +
                f_.dir().path() + "/ABSENT.CFG.\n");
}

TEST(ConfigNodeTest, WorkDirTakesTheNodeCharacter) {
  // Needs its own fixture, since ConfigTest is fixed to node '1'.
  DoorFixture f('B');
  f.dir().MakeDirectory("qwk/B");
  f.dir().WriteFile("ZEB.CFG", "workdir=c:\\qwk\n");
  ASSERT_EQ(f.ExitCodeOf([&] { LoadConfig(f.door(), "ZEB.CFG"); }), std::nullopt);
  EXPECT_EQ(f.door().config.work_dir, "C:\\QWK\\B");
  EXPECT_EQ(f.door().config.to_user_file, "TO_USER.$$B");
  // Here the node comes from the argument. {ND is replaced without a closing brace too: Z{ND.LOG
  // gives ZB.LOG.
  const auto read = ReadConfig("LOGFILE=Z{ND.LOG\nworkdir=c:\\qwk\n", 'B', HostProbe(f.door()));
  // Must hold before the lines below, as std::get throws when the variant holds the error.
  ASSERT_TRUE(std::holds_alternative<ConfigFile>(read));
  EXPECT_EQ(std::get<ConfigFile>(read).config.log_file, "ZB.LOG");
  EXPECT_EQ(std::get<ConfigFile>(read).config.work_dir, "C:\\QWK\\B");
}

}  // namespace
}  // namespace zeb

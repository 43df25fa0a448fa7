/*
 * Checks the reading of CONF lines and the access rules against a board made of empty files in a
 * temporary directory. Read goes through ReadConfig alone and gives the bare message, while Load
 * takes the door's own path through a file on disk, the screen and the exit code. Both work on the
 * one door of the fixture, whose conference table the tests then look into through Conf.
 */
#include "door/host/conference.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "door/host/config.h"
#include "shared/text.h"
#include "tests/support/door_fixture.h"

namespace zeb {
namespace {

using testing::DoorFixture;

// The files can be empty because reading a CONF line asks just whether they exist. The MESSAGES
// file in the root is there for the name C:MESSAGES, which has a drive but no directory.
class ConferenceTest : public ::testing::Test {
 protected:
  ConferenceTest() {
    for (const char* name : {"rbbs/MESSAGES", "rbbs/USERS", "rbbs/HAMM.DEF", "rbbs/HAMU.DEF",
                             "rbbs/LOCAL.MSG", "MESSAGES"}) {
      f_.dir().WriteFile(name, "");
    }
  }

  std::optional<int> Load(const std::string& text) {
    f_.dir().WriteFile("ZEB.CFG", text);
    // Drops earlier screen text, so that the next Take gives what this load wrote.
    f_.screen().Take();
    return f_.ExitCodeOf([&] { LoadConfig(f_.door(), "ZEB.CFG"); });
  }
  // Reads the lines with the board's files into the door's table; the error
  // message, empty when they were read.
  std::string Read(const std::string& text) {
    std::variant<ConfigFile, ConfigError> read = ReadConfig(text, '1', HostProbe(f_.door()));
    // On an error the door's conferences stay as they were; they are replaced after a full
    // reading.
    if (const ConfigError* error = std::get_if<ConfigError>(&read)) return error->message;
    f_.door().conferences = std::move(std::get<ConfigFile>(read).conferences);
    return "";
  }
  const ConferenceEntry* Conf(int n) { return f_.door().conferences.Find(n); }

  DoorFixture f_;
};

TEST_F(ConferenceTest, SixAndSevenFieldForms) {
  ASSERT_EQ(Read("CONF=0,C:\\RBBS\\MESSAGES,C:\\RBBS\\USERS,0,10,0\n"
                 "conf=3,Ham Radio,c:\\rbbs\\hamm.def,c:\\rbbs\\hamu.def,20,20,25\n"
                 "CONF=5,C:\\RBBS\\HAMM.DEF,C:\\RBBS\\HAMU.DEF,1,2,3\n"
                 "CONF=7, ,C:\\RBBS\\LOCAL.MSG,C:\\RBBS\\USERS,x,-4,5,extra,fields\n"
                 "CONF=12,C:MESSAGES,C:\\RBBS\\USERS,0,0,0\n"),
            "");
  ASSERT_NE(Conf(0), nullptr);
  EXPECT_EQ(Conf(0)->name, "MAIN");
  EXPECT_EQ(Conf(0)->message_file, "C:\\RBBS\\MESSAGES");
  EXPECT_EQ(Conf(0)->users_file, "C:\\RBBS\\USERS");
  EXPECT_EQ(Conf(0)->write_level, 10);
  EXPECT_EQ(Conf(3)->name, "HAM RADIO");
  EXPECT_EQ(Conf(3)->message_file, "C:\\RBBS\\HAMM.DEF");
  // Conference 3 was given in lower case: the keyword matches in either case, and the value is
  // upper-cased before it is split.
  EXPECT_EQ(Conf(3)->join_level, 25);
  // A line without a name gets one from its message file: HAMM.DEF gives HAM, MESSAGES gives MAIN,
  // and LOCAL.MSG stays whole.
  EXPECT_EQ(Conf(5)->name, "HAM");
  // The name field of this line is a single blank, which trimming makes empty, so the message file
  // names the conference as in the six-field form.
  EXPECT_EQ(Conf(7)->name, "LOCAL.MSG");
  // The field is "x": a level that is not a number reads as 0 and is no error.
  EXPECT_EQ(Conf(7)->read_level, 0);
  EXPECT_EQ(Conf(7)->write_level, -4);
  EXPECT_EQ(Conf(12)->name, "MAIN");
  EXPECT_EQ(f_.door().conferences.highest(), 12);
  // Slots between, before and after the defined numbers must all stay empty, up to the last
  // possible one, 999.
  for (int empty : {1, 4, 6, 11, 13, 999}) EXPECT_EQ(Conf(empty), nullptr) << empty;
}

TEST_F(ConferenceTest, ALaterLineReplacesAnEntryAndTheHighestNumberStays) {
  ASSERT_EQ(Read("CONF=9,Old,C:\\RBBS\\MESSAGES,C:\\RBBS\\USERS,0,0,0\n"
                 "CONF=2,C:\\RBBS\\HAMM.DEF,C:\\RBBS\\HAMU.DEF,5,5,5\n"
                 "CONF=2,C:\\RBBS\\LOCAL.MSG,C:\\RBBS\\USERS,1,1,1\n"),
            "");
  EXPECT_EQ(Conf(2)->name, "LOCAL.MSG");
  EXPECT_EQ(Conf(2)->read_level, 1);
  // The last line defines conference 2, yet the highest number remains the 9 of the first line.
  EXPECT_EQ(f_.door().conferences.highest(), 9);
}

TEST_F(ConferenceTest, Errors) {
  struct Case {
    std::string line;
    std::string message;
  };
  // Each line breaks one rule. The first has five fields, one short of the shorter form, and the
  // last has a name of 60 characters, one over the limit. In the second the comma within the name
  // makes EAST the message file, looked for in the root since it has no drive.
  const std::vector<Case> cases = {
      {"CONF=0,C:\\RBBS\\MESSAGES,C:\\RBBS\\USERS,0,10\n",
       "\n\xFE Error at Line 1 - 7 Fields Required.\n"},
      {"CONF=4,Sales, East,C:\\RBBS\\MESSAGES,C:\\RBBS\\USERS,0,0,0\n",
       "\n\xFE Error at Line 1 - File EAST Not Found.\n  Linux path tried: @/EAST.\n"},
      {"CONF=1,C:\\RBBS\\NOPE,C:\\RBBS\\USERS,0,0,0\n",
       "\n\xFE Error at Line 1 - File C:\\RBBS\\NOPE Not Found.\n"
       "  Linux path tried: @/rbbs/NOPE (ZEB_DRIVE_C=@).\n"},
      {"CONF=1,C:\\RBBS\\MESSAGES,C:\\RBBS\\NOUSERS,0,0,0\n",
       "\n\xFE Error at Line 1 - File C:\\RBBS\\NOUSERS Not Found.\n"
       "  Linux path tried: @/rbbs/NOUSERS (ZEB_DRIVE_C=@).\n"},
      {"CONF=1000,C:\\RBBS\\MESSAGES,C:\\RBBS\\USERS,0,0,0\n",
       "\n\xFE Error at Line 1 - Conference 1000 Out of Range (0-999).\n"},
      {"CONF=-1,C:\\RBBS\\MESSAGES,C:\\RBBS\\USERS,0,0,0\n",
       "\n\xFE Error at Line 1 - Conference -1 Out of Range (0-999).\n"},
      {"CONF=1," + std::string(60, 'N') + ",C:\\RBBS\\MESSAGES,C:\\RBBS\\USERS,0,0,0\n",
       "\n\xFE Error at Line 1 - Conference Name Longer Than 59 Characters.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The reader's message is the text up to the line the door adds about
    // where it looked.
    EXPECT_EQ(Read(c.line), c.message.substr(0, c.message.find("  Linux path tried")));
    // The same line now goes through the door, which must end with code 1 and add the line about
    // the path where a file is missing.
    EXPECT_EQ(Load(c.line), 1);
    // "@" stands for the board's root, drive C:.
    std::string message = c.message;
    ReplaceAll("@", f_.dir().path(), message);
    EXPECT_EQ(f_.screen().Take(), "\xFE Reading ZEB.CFG... " + message);
  }
}

TEST_F(ConferenceTest, AccessKinds) {
  ASSERT_EQ(Read("CONF=0,C:\\RBBS\\MESSAGES,C:\\RBBS\\USERS,20,10,0\n"
                 "CONF=2,C:\\RBBS\\MESSAGES,C:\\RBBS\\USERS,0,0,50\n"),
            "");
  Door& door = f_.door();
  struct Case {
    int conference;
    int16_t level;
    bool member;
    uint8_t selection;
    bool available, active, writable;
  };
  // In conference 0 the write level (10) lies below the read level (20), so reading and writing
  // can be told apart. Conference 2 asks for no level but to join, which separates members from
  // others.
  const std::vector<Case> cases = {
      // Read level 20 above the caller's 10: nothing but writing for a member.
      {0, 10, true, 2, false, false, true},
      {0, 20, true, 2, true, true, true},
      {0, 20, true, 0, true, false, true},
      {0, 20, false, 2, true, false, false},
      // Join level 50: only a caller at 50 may join.
      {2, 10, false, 0, false, false, false},
      {2, 50, false, 0, true, false, false},
      {2, 10, true, 1, true, true, true},
      // Empty slots and numbers out of range.
      {1, 100, true, 1, false, false, false},
      {3, 100, true, 1, false, false, false},
      {-1, 100, true, 1, false, false, false},
      {1000, 100, true, 1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "conference " << c.conference << " level " << c.level);
    door.caller.security_level = c.level;
    // Membership and selection are set just where an entry exists. For -1 and 1000 this also keeps
    // the index into the selections within its range.
    if (ConferenceEntry* e = door.conferences.Find(c.conference)) {
      e->caller_record = c.member ? 1 : 0;
      door.prefs.selections[c.conference] = c.selection;
    }
    EXPECT_EQ(ConferenceAccess(door, c.conference, AccessKind::kAvailable), c.available);
    EXPECT_EQ(ConferenceAccess(door, c.conference, AccessKind::kActive), c.active);
    EXPECT_EQ(ConferenceAccess(door, c.conference, AccessKind::kWritable), c.writable);
  }
}

}  // namespace
}  // namespace zeb

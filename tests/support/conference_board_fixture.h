// A door at its prompts with a conference table on drive C: every
// conference has a users file and a message file in C:\BBS, the caller is a
// member where a test says so, and start-up's look-up and scan have filled
// the run-time fields. For the tests of conference selection and the
// last-read editor.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "door/host/users_file.h"
#include "door/run/door.h"
#include "tests/support/prompt_fixture.h"
#include "tests/support/rbbs_files.h"

namespace zeb::testing {

struct ConferenceSetup {
  std::string name;
  bool member = true;
  uint16_t last_read = 0;  // in the caller's users record
  int highest = 1;         // the checkpoint's highest message number
  int16_t read_level = 0;
  int16_t join_level = 0;
  uint32_t users_records = 100;
};

class ConferenceBoard : public PromptFixture {
 public:
  ConferenceBoard() {
    door().caller.security_level = 50;
    door().page_length = 23;
    dir().MakeDirectory("bbs");
  }

  // Writes the conference's files and defines it; call Start afterwards.
  void Define(int n, const ConferenceSetup& setup) {
    UsersFileBuilder users(setup.users_records);
    users.Add(UserFields{.name = "MARY JONES", .last_read = 3});
    if (setup.member) {
      record_[n] = users.Add(UserFields{.name = "JOHN SMITH", .last_read = setup.last_read});
    }
    dir().WriteFile(UsersPath(n), users.Bytes());
    MessageFileBuilder messages;
    messages.SetHighMessage(setup.highest);
    dir().WriteFile("bbs/Msgs" + std::to_string(n) + ".Def", messages.Bytes());

    ConferenceEntry& entry = door().conferences.Define(n);
    entry.name = setup.name;
    entry.users_file = "C:\\BBS\\USERS" + std::to_string(n) + ".DEF";
    entry.message_file = "C:\\BBS\\MSGS" + std::to_string(n) + ".DEF";
    entry.read_level = setup.read_level;
    entry.join_level = setup.join_level;
  }

  // The look-up and scan of start-up; the screen starts empty afterwards.
  void Start() {
    LookUpCaller(door());
    ScanConferences(door());
    screen().Take();
  }

  std::string Users(int n) const { return dir().ReadFile(UsersPath(n)); }
  // The caller's record in conference n's users file, where Define put it.
  RbbsRecord CallerRecord(int n) const { return RecordOf(Users(n), record_.at(n)); }

 private:
  static std::string UsersPath(int n) { return "bbs/Users" + std::to_string(n) + ".Def"; }

  std::map<int, uint32_t> record_;
};

}  // namespace zeb::testing

// The BBS users files read by the door: the start-up look-up of the caller
// in the main users file (the hashed search), the membership scan of every
// conference, a search for another name and the auto-add of the caller to a
// conference, then the last-read update. The input's first byte chooses the
// node's caller name (one of four, the sysop's among them); the rest is the
// users file of every conference.
#include "door/host/users_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/run/door.h"
#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string message_file = zeb::fuzzing::EmptyMessageFile();
  static const char* const kNames[] = {"JOHN SMITH", "SYSOP", "A", "MARY ANN JONES-WILLIAMSON"};
  for (int n = 0; n < 2; ++n) {
    const std::string number = std::to_string(n);
    zeb::fuzzing::WriteScratchFile("BBS/USERS" + number, data + 1, size - 1);
    zeb::fuzzing::WriteScratchFile("BBS/MSGS" + number, message_file);
  }
  zeb::fuzzing::FuzzDoor f('1');
  zeb::Door& door = f.door();
  door.caller.name = kNames[data[0] & 3];
  door.caller.security_level = 50;
  door.config.sysop_pw = "JIM BOSS";
  for (int n = 0; n < 2; ++n) {
    const std::string number = std::to_string(n);
    zeb::ConferenceEntry& entry = door.conferences.Define(n);
    entry.name = "CONF" + number;
    entry.message_file = "C:\\BBS\\MSGS" + number;
    entry.users_file = "C:\\BBS\\USERS" + number;
  }
  f.Run([&] {
    zeb::LookUpCaller(door);
    zeb::ScanConferences(door);
    zeb::platform::File users =
        door.files.Open("C:\\BBS\\USERS1", zeb::platform::OpenMode::kReadBinary);
    zeb::BbsUserRecord record{};
    zeb::FindBbsUser(door, users, zeb::UserSearch::kFindName, "MARY JONES", 1, record);
    users.Close();
    zeb::AutoAddToConference(door, 1);
    zeb::UpdateLastRead(door, false);
  });
  return 0;
}

// The reply message file of an unpacked reply packet, MYBBS.MSG, walked by
// ImportReplies: the control pass (ADD, DROP, RESET) and the posting pass
// into the message files of conferences 0 and 1 (the caller is a member of
// both) and 2 (he is not). The packet itself carries only a ZIP signature
// and the ZIP unpack command is empty, so the reply file the target wrote
// is the one the import finds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/reply/import.h"
#include "door/run/door.h"
#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"

namespace {

constexpr size_t kRecord = 128;
constexpr int kUsersRecords = 40;

// A users file of unused records (blank names).
std::string BlankUsersFile() { return std::string(kUsersRecords * kRecord, ' '); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string message_file = zeb::fuzzing::EmptyMessageFile();
  static const std::string users_file = BlankUsersFile();
  zeb::fuzzing::RemoveScratch("WORK");
  zeb::fuzzing::WriteScratchFile("WORK/1/MYBBS.REP", std::string_view("PK\x03\x04\x14\0\0\0", 8));
  zeb::fuzzing::WriteScratchFile("WORK/1/MYBBS.MSG", data, size);
  zeb::fuzzing::RemoveScratch("ZEB.LOG");

  zeb::fuzzing::FuzzDoor f('1');
  zeb::Door& door = f.door();
  door.caller.name = "JOHN SMITH";
  door.caller.security_level = 50;
  door.config.bbs_id = "MYBBS";
  door.config.work_dir = "C:\\WORK\\1";
  door.config.log_file = "ZEB.LOG";
  door.config.log_level = 2;
  door.config.fido_strip = size > 0 && (data[size - 1] & 1) != 0;
  for (int n = 0; n < 3; ++n) {
    const std::string number = std::to_string(n);
    zeb::fuzzing::WriteScratchFile("BBS/MSGS" + number, message_file);
    zeb::fuzzing::WriteScratchFile("BBS/USERS" + number, users_file);
    zeb::ConferenceEntry& entry = door.conferences.Define(n);
    entry.name = "CONF" + number;
    entry.message_file = "C:\\BBS\\MSGS" + number;
    entry.users_file = "C:\\BBS\\USERS" + number;
    entry.read_level = 10;
    entry.write_level = 20;
    entry.caller_record = n < 2 ? static_cast<uint16_t>(n + 1) : 0;
    door.prefs.selections[n] = n < 2 ? zeb::kSelectAll : 0;
  }
  f.Run([&] { zeb::ImportReplies(door, "Zmodem"); });
  return 0;
}

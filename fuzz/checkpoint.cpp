// The checkpoint record of a conference's message file (highest message
// number, first and next free record, last record, ...) as the start-up scan
// reads it and as the reply import posts by it. The input is the message
// file of conferences 0 and 1; a fixed reply file posts one reply into each.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/host/users_file.h"
#include "door/reply/import.h"
#include "door/run/door.h"
#include "fuzz/support/fuzz_door.h"
#include "fuzz/support/scratch.h"

namespace {

constexpr size_t kRecord = 128;

// Record 1 the BBS id, then a reply of one text record to each of
// conferences 0 and 1.
std::string ReplyFile() {
  std::string bytes(kRecord, ' ');
  bytes.replace(0, 5, "MYBBS");
  for (int conference = 0; conference < 2; ++conference) {
    std::string header(kRecord, ' ');
    header.replace(1, 2, " " + std::to_string(conference));
    header.replace(8, 8, "12-19-26");
    header.replace(16, 5, "21:45");
    header.replace(21, 10, "MARY JONES");
    header.replace(46, 10, "JOHN SMITH");
    header.replace(71, 5, "Hello");
    header.replace(116, 1, "2");
    header[122] = static_cast<char>(0xE1);
    header[123] = static_cast<char>(conference);
    header[124] = 0;
    std::string text(kRecord, ' ');
    text.replace(0, 9, "Hi Mary.\xE3");
    bytes += header + text;
  }
  return bytes;
}

// A users file holding the caller in record 1; the rest unused.
std::string UsersFile() {
  std::string bytes(40 * kRecord, ' ');
  bytes.replace(0, 10, "JOHN SMITH");
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string reply_file = ReplyFile();
  static const std::string users_file = UsersFile();
  zeb::fuzzing::RemoveScratch("WORK");
  zeb::fuzzing::WriteScratchFile("WORK/1/MYBBS.REP", std::string_view("PK\x03\x04\x14\0\0\0", 8));
  zeb::fuzzing::WriteScratchFile("WORK/1/MYBBS.MSG", reply_file);
  for (int n = 0; n < 2; ++n) {
    const std::string number = std::to_string(n);
    zeb::fuzzing::WriteScratchFile("BBS/MSGS" + number, data, size);
    zeb::fuzzing::WriteScratchFile("BBS/USERS" + number, users_file);
  }

  zeb::fuzzing::FuzzDoor f('1');
  zeb::Door& door = f.door();
  door.caller.name = "JOHN SMITH";
  door.caller.security_level = 50;
  door.config.bbs_id = "MYBBS";
  door.config.work_dir = "C:\\WORK\\1";
  for (int n = 0; n < 2; ++n) {
    const std::string number = std::to_string(n);
    zeb::ConferenceEntry& entry = door.conferences.Define(n);
    entry.name = "CONF" + number;
    entry.message_file = "C:\\BBS\\MSGS" + number;
    entry.users_file = "C:\\BBS\\USERS" + number;
    entry.read_level = 10;
    entry.write_level = 20;
    door.prefs.selections[n] = zeb::kSelectAll;
  }
  f.Run([&] {
    zeb::ScanConferences(door);
    zeb::ImportReplies(door, "Zmodem");
  });
  return 0;
}

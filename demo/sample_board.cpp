// Writes a small sample board for trying the door: three conferences of
// messages with their users files, a sample caller, the node's drop files and
// a ZEB.CFG that uses the Debian archivers and lrzsz through the sample door's
// PROTOCOL.DEF in the source tree.
//
//   zeb_sample_board DIRECTORY SOURCE_DIRECTORY
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/rbbs_files.h"
#include "tests/support/temp_dir.h"

namespace {

using zeb::testing::FixtureMessage;
using zeb::testing::MessageFileBuilder;
using zeb::testing::UserFields;
using zeb::testing::UsersFileBuilder;

// Parent directories are not created, so DIRECTORY must already hold rbbs and door, or the open
// fails and the result is false.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first in the condition so the file is closed even after a short write, and its
  // result counts because buffered bytes may fail to reach the disk only then.
  return std::fclose(file) == 0 && ok;
}

// Numbers run from 1 to count, and the remainders vary sender and addressee: message 3 goes from
// SYSOP to SAMPLE CALLER, 4 from JANE DOE to ALL. With a count of 12, messages 3, 6, 9 and 12 are
// addressed to the sample caller.
std::string Messages(const std::string& topic, int count) {
  MessageFileBuilder messages;
  for (int n = 1; n <= count; ++n) {
    FixtureMessage m;
    m.number = n;
    m.from = n % 2 ? "SYSOP" : "JANE DOE";
    m.to = {n % 3 ? "ALL" : "SAMPLE CALLER"};
    m.subject = topic + " NOTE " + std::to_string(n);
    m.lines = {"This is message " + std::to_string(n) + " about " + topic + ".",
               "It was written for the sample board.", "", "Regards"};
    messages.Add(m);
  }
  return messages.Bytes();
}

// The same three records serve each conference. SAMPLE CALLER is the name that DORINFO1.DEF gives
// on two lines, so a change here must be made there too.
std::string Users() {
  UsersFileBuilder users(100);
  for (const char* name : {"SYSOP", "SAMPLE CALLER", "JANE DOE"}) {
    users.Add(UserFields{.name = name, .protocol = 'Z', .page_length = 23});
  }
  return users.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zeb_sample_board DIRECTORY SOURCE_DIRECTORY\n");
    return 1;
  }
  const std::string dir = argv[1];
  const std::string source = argv[2];
  const std::string rbbs = dir + "/rbbs/";
  // The chain stops at the first failed write and leaves the files already written in place.
  bool ok =
      WriteFile(rbbs + "MESSAGES", Messages("GENERAL", 12)) && WriteFile(rbbs + "USERS", Users()) &&
      WriteFile(rbbs + "LINUXM.DEF", Messages("LINUX", 8)) &&
      WriteFile(rbbs + "LINUXU.DEF", Users()) &&
      WriteFile(rbbs + "HAMM.DEF", Messages("RADIO", 5)) && WriteFile(rbbs + "HAMU.DEF", Users());
  ok = ok && WriteFile(rbbs + "DORINFO1.DEF",
                       "Sample Board\r\nSample\r\nSysop\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nSample\r\n"
                       "Caller\r\nSpringfield\r\n2\r\n50\r\n60\r\n-1\r\n");
  ok = ok && WriteFile(rbbs + "DRST1.DEF", "60\r\nLOCAL 0 BPS,N,8,1\r\n0\r\n0\r\n0\r\n");
  // The CONF lines name the message and users files written above, so renaming one means changing
  // both places. PROTODEF alone takes a host path: SOURCE_DIRECTORY is inserted as given, and a
  // relative argument stays relative in the file.
  const std::string config =
      "; Sample configuration: drive C: is the sample board's directory.\n"
      "SYSTEMNAME=Sample Board\n"
      "BBSCITY=Springfield\n"
      "BBSPHONE=555-0100\n"
      "BBSID=SAMPLE\n"
      "RBBSDIR=C:\\RBBS\n"
      "WORKDIR=C:\\WORK\n"
      "LOGFILE=C:\\DOOR\\ZEB.LOG\n"
      "ZEBPROMPT=Command\n"
      "SMARTC1=ESC[1;33m\n"
      "SMARTC2=ESC[1;36m\n"
      "SMARTC3=ESC[1;32m\n"
      "SMARTC4=ESC[1;37m\n"
      "EMPHASIZEON=ESC[1;31m\n"
      "PROTODEF=" +
      source +
      "/dist/door/PROTOCOL.DEF\n"
      "ZIP=Z) ZIP packets,rm -f [FILE]; zip -jqX [FILE] [WDIR]/*,unpack-reply ZIP [FILE] [WDIR]\n"
      "CONF=0,C:\\RBBS\\MESSAGES,C:\\RBBS\\USERS,0,10,0\n"
      "CONF=1,Linux,C:\\RBBS\\LINUXM.DEF,C:\\RBBS\\LINUXU.DEF,0,10,0\n"
      "CONF=2,C:\\RBBS\\HAMM.DEF,C:\\RBBS\\HAMU.DEF,0,10,0\n";
  ok = ok && WriteFile(dir + "/door/ZEB.CFG", config);
  if (!ok) {
    std::fprintf(stderr, "zeb_sample_board: cannot write the board in %s\n", dir.c_str());
    return 1;
  }
  return 0;
}

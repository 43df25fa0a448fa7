/*
 * Lays out on disk, under one temporary directory, the files a door run is tested with: user and
 * message files, conferences, configuration and the drop files for one node. The constructor gives
 * a board with one user and a message file without added messages. The later writers replace whole
 * files under the same names, so the last call decides the contents. Configuration paths start
 * with C:\, so drive C: has to be mapped to this directory.
 */
#include "tests/support/board.h"

#include "tests/support/rbbs_files.h"
#include "tests/support/source_tree.h"

namespace zeb::testing {

Board::Board(char node) : node_(node) {
  dir_.MakeDirectory("door");
  dir_.MakeDirectory("rbbs");
  // The node character becomes the folder name: node '1' gets work/1.
  dir_.MakeDirectory(std::string("work/") + node);
  dir_.WriteFile("rbbs/MESSAGES", MessageFileBuilder().Bytes());
  WriteUsers({"JOHN SMITH"});
}

void Board::WriteUsers(const std::vector<std::string>& names) const {
  UsersFileBuilder users(100);
  for (const std::string& name : names) users.Add(UserFields{.name = name});
  dir_.WriteFile("rbbs/USERS", users.Bytes());
}

void Board::WriteUserRecords(const std::vector<UserFields>& records) const {
  UsersFileBuilder users(100);
  for (const UserFields& user : records) users.Add(user);
  dir_.WriteFile("rbbs/USERS", users.Bytes());
}

std::string Board::WriteConference(int number, const std::string& name,
                                   const std::vector<UserFields>& members,
                                   const MessageFileBuilder& messages, uint32_t users_records,
                                   int join_level) const {
  // For number 3, name GAMES and join level 5 this writes C3.USR and C3.MSG and returns
  // "CONF=3,GAMES,C:\RBBS\C3.MSG,C:\RBBS\C3.USR,0,10,5". The configuration does not change until
  // the caller passes that line to WriteConfig.
  const std::string stem = "C" + std::to_string(number);
  UsersFileBuilder users(users_records);
  for (const UserFields& member : members) users.Add(member);
  dir_.WriteFile("rbbs/" + stem + ".USR", users.Bytes());
  dir_.WriteFile("rbbs/" + stem + ".MSG", messages.Bytes());
  return "CONF=" + std::to_string(number) + "," + name + ",C:\\RBBS\\" + stem + ".MSG,C:\\RBBS\\" +
         stem + ".USR,0,10," + std::to_string(join_level);
}

void Board::WriteMailForJohnSmith() const {
  MessageFileBuilder messages;
  for (int number = 1; number <= 3; ++number) {
    FixtureMessage m;
    m.number = number;
    m.from = "JIM BOSS";
    // Only message 2 is addressed to him; 1 and 3 keep the default addressee.
    if (number == 2) m.to = {"JOHN SMITH"};
    messages.Add(m);
  }
  dir_.WriteFile("rbbs/MESSAGES", messages.Bytes());
}

void Board::WriteSampleProtocols() const { dir_.WriteFile("door/PROTOCOL.DEF", SampleProtocols()); }

void Board::WriteConfig(const std::vector<std::string>& extra) const {
  std::string text =
      "SYSTEMNAME=Test Board\n"
      "BBSID=TESTBBS\n"
      "RBBSDIR=C:\\RBBS\n"
      "WORKDIR=C:\\WORK\n"
      "LOGFILE=C:\\DOOR\\ZEB.LOG\n"
      "CONF=0,C:\\RBBS\\MESSAGES,C:\\RBBS\\USERS,0,10,0\n";
  // Extra lines follow the fixed ones and must come without a line end, which is added here.
  for (const std::string& line : extra) text += line + "\n";
  dir_.WriteFile("door/ZEB.CFG", text);
}

void Board::WriteDropFiles(const DropFileOptions& o) const {
  WriteDropFilesIn(dir_, "rbbs", node_, o);
}

void WriteDropFilesIn(const TempDir& dir, const std::string& folder, char node,
                      const DropFileOptions& o) {
  // The lines have meaning by position, so the empty third one must stay to keep the rest in
  // place.
  const std::vector<std::string> dorinfo = {o.bbs_name,
                                            "Sysop",
                                            "",
                                            o.port,
                                            o.speed_line,
                                            "0",
                                            o.first_name,
                                            o.last_name,
                                            "Springfield",
                                            std::to_string(o.graphics),
                                            std::to_string(o.security),
                                            std::to_string(o.minutes),
                                            "-1"};
  std::string text;
  for (const std::string& line : dorinfo) text += line + "\r\n";
  dir.WriteFile(folder + "/DORINFO" + node + ".DEF", text);
  // This file's speed is an option separate from the one in DORINFO, so a test can make the two
  // differ.
  dir.WriteFile(folder + "/DRST" + node + ".DEF",
                "45\r\n" + o.drst_speed_line + "\r\n0\r\n0\r\n0\r\n");
}

}  // namespace zeb::testing

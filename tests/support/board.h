// A whole board on disk for tests that run the door as a process: the door's
// directory with ZEB.CFG, the BBS directory with the node's drop files, and
// the node's work directory. Drive C: is the board's root.
#pragma once

#include <string>
#include <vector>

#include "tests/support/rbbs_files.h"
#include "tests/support/temp_dir.h"

namespace zeb::testing {

struct DropFileOptions {
  std::string bbs_name = "Test Board";
  std::string first_name = "John";
  std::string last_name = "Smith";
  std::string port = "COM1";  // COM0: a local caller
  std::string speed_line = "38400 BAUD-R,N,8,1";
  int graphics = 0;
  int security = 50;
  int minutes = 45;
  std::string drst_speed_line = "CONNECT 14400 BPS,N,8,1";
};

// DORINFOn.DEF and DRSTn.DEF of node `node` in `folder` of `dir`.
void WriteDropFilesIn(const TempDir& dir, const std::string& folder, char node,
                      const DropFileOptions& options = {});

class Board {
 public:
  explicit Board(char node = '1');

  const TempDir& dir() const { return dir_; }
  std::string root() const { return dir_.path(); }
  // The door's directory, where it runs and finds ZEB.CFG.
  std::string door_dir() const { return dir_.Path("door"); }
  char node() const { return node_; }

  // ZEB.CFG: a working configuration plus `extra` lines.
  void WriteConfig(const std::vector<std::string>& extra = {}) const;
  void WriteDropFiles(const DropFileOptions& options = {}) const;
  // The main users file (100 records) with these callers placed by the hash.
  void WriteUsers(const std::vector<std::string>& names) const;
  // The main users file (100 records) with these records placed by the hash.
  void WriteUserRecords(const std::vector<UserFields>& users) const;
  // Conference `number`'s users file rbbs/C<n>.USR (`users_records` records
  // holding `members`) and message file rbbs/C<n>.MSG; returns its CONF line
  // for ZEB.CFG (C:\RBBS\C<n>.MSG, C:\RBBS\C<n>.USR).
  std::string WriteConference(int number, const std::string& name,
                              const std::vector<UserFields>& members,
                              const MessageFileBuilder& messages, uint32_t users_records = 50,
                              int join_level = 0) const;
  // The main message file: three messages from JIM BOSS, the second one to
  // JOHN SMITH (the others to nobody in particular).
  void WriteMailForJohnSmith() const;
  // door/PROTOCOL.DEF: the sample protocol file, for PROTODEF=C:\DOOR\PROTOCOL.DEF.
  void WriteSampleProtocols() const;
  // "ZEB_DRIVE_C=<root>", for the door's environment.
  std::string DriveEnvironment() const { return "ZEB_DRIVE_C=" + root(); }

 private:
  TempDir dir_;
  char node_;
};

}  // namespace zeb::testing

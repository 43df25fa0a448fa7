// Reply packets as offline readers make them, for tests of the upload and
// the import: the reply message file (BBSID.MSG) laid out the way MultiMail
// writes it, and ZIP archives written byte for byte, for names and entry
// kinds a real archiver would not store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeb::testing {

struct ReaderReply {
  int conference = 0;
  std::string to = "MARY JONES";
  std::string from = "JOHN SMITH";
  std::string subject = "Hello";
  bool is_private = false;
  std::string date = "12-19-26";
  std::string time = "21:45";
  std::vector<std::string> lines = {"Hi Mary."};
};

// Record 1 the BBS id, then each reply: a blank-padded header with the
// conference in the text field (" 3") and the binary word, the block count
// left-justified, 0xE1, and the text in 0xE3-ended lines padded with
// blanks. Control messages are written like any reply (to "ZEB").
std::string ReaderReplyFile(const std::vector<ReaderReply>& replies, const std::string& bbs_id);

// One entry of a hand-made ZIP archive.
struct ZipEntry {
  std::string name;  // stored exactly as given ("../X.MSG", "/tmp/abs")
  std::string data;  // the file's bytes, or a symbolic link's target
  bool symlink = false;
};

// A ZIP archive made on Unix with every entry stored (no compression): local
// headers, central directory and end record, CRC-32 checked by unzip.
std::string StoredZip(const std::vector<ZipEntry>& entries);

}  // namespace zeb::testing

// Reading back what a caller got: a QWK packet unpacked with the real unzip,
// its MESSAGES.DAT walked by block counts, its CR LF texts split into lines,
// and the last-read pointer the door wrote into the board's users file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/temp_dir.h"

namespace zeb::testing {

// One message of MESSAGES.DAT, its text fields trimmed of trailing blanks.
struct QwkMessage {
  char status = ' ';
  std::string number;  // msg_number, as text
  std::string to;
  std::string from;
  std::string subject;
  long block_count = 0;
  uint16_t conference = 0;  // the binary word at offset 123
  std::string text;         // the text records, 0xE3 line ends as "\n"
};

// The messages of MESSAGES.DAT from block 2 on, walked by their block
// counts; the walk stops at a count below 2 (no message has fewer blocks)
// or at the end of the file.
std::vector<QwkMessage> QwkMessages(const std::string& messages_dat);

// The lines of a CR LF text.
std::vector<std::string> CrLfLines(const std::string& text);

// Unpacks a ZIP packet with unzip into `into`; empty on success, else what
// unzip said.
std::string UnzipPacket(const std::string& packet_path, const TempDir& into);

// The last-read pointer of the caller `name` in the board's main users file
// (rbbs/USERS); -1 when he is not there.
int MainLastRead(const Board& board, const std::string& name);
// The same in the users file at `users_file` (relative to the board's root).
int LastReadIn(const Board& board, const std::string& users_file, const std::string& name);

}  // namespace zeb::testing

/*
 * Turns what a caller downloads, and the users file the door updates, into values a test can
 * compare. UnzipPacket fills a scratch directory, QwkMessages walks the 128-byte blocks of a
 * message file, and CrLfLines cuts a text into lines. The last-read lookups scan a users file
 * record by record.
 */
#include "tests/support/qwk_packet.h"

#include <algorithm>
#include <cstdlib>

#include "tests/support/rbbs_files.h"
#include "tests/support/run_program.h"

namespace zeb::testing {

namespace {

constexpr size_t kBlock = 128;
constexpr char kQwkLineEnd = '\xE3';

std::string Trimmed(const std::string& block, size_t offset, size_t width) {
  std::string text = block.substr(offset, width);
  // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

std::vector<QwkMessage> QwkMessages(const std::string& messages_dat) {
  std::vector<QwkMessage> messages;
  size_t block = 2;
  // Blocks count from 1, so block n starts at byte (n - 1) * 128. The test demands a whole header,
  // which keeps the fixed offsets below in range.
  while (block * kBlock <= messages_dat.size()) {
    const std::string header = messages_dat.substr((block - 1) * kBlock, kBlock);
    QwkMessage m;
    m.status = header[0];
    m.number = Trimmed(header, 1, 7);
    m.to = Trimmed(header, 21, 25);
    m.from = Trimmed(header, 46, 25);
    m.subject = Trimmed(header, 71, 25);
    m.block_count = std::strtol(header.substr(116, 6).c_str(), nullptr, 10);
    m.conference = static_cast<uint16_t>(static_cast<uint8_t>(header[123]) |
                                         (static_cast<uint8_t>(header[124]) << 8));
    if (m.block_count < 2) break;
    // With block 2 and a count of 3, the text is bytes 256 to 511 and the next header is block 5.
    const size_t text_at = block * kBlock;
    std::string text = messages_dat.substr(std::min(text_at, messages_dat.size()),
                                           static_cast<size_t>(m.block_count - 1) * kBlock);
    text.erase(text.find_last_not_of(' ') + 1);
    for (char& c : text) {
      if (c == kQwkLineEnd) c = '\n';
    }
    m.text = text;
    messages.push_back(m);
    block += static_cast<size_t>(m.block_count);
  }
  return messages;
}

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // A final CR LF adds no empty last line; a doubled one inside the text does give an empty line.
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string UnzipPacket(const std::string& packet_path, const TempDir& into) {
  ProgramOptions options;
  options.directory = into.path();
  const ProgramResult unzip =
      RunningProgram("/usr/bin/unzip", {"-q", packet_path}, options).Wait(20000);
  if (unzip.exit_code == 0) return {};
  return "unzip ended with " + std::to_string(unzip.exit_code) + ": " + unzip.output;
}

int MainLastRead(const Board& board, const std::string& name) {
  return LastReadIn(board, "rbbs/USERS", name);
}

int LastReadIn(const Board& board, const std::string& users_file, const std::string& name) {
  const std::string bytes = board.dir().ReadFile(users_file);
  // Records count from 1 and a partial one at the end is skipped. A missing file reads as empty,
  // so it gives -1.
  for (uint32_t record = 1; record * kBlock <= bytes.size(); ++record) {
    const RbbsRecord r = RecordOf(bytes, record);
    if (UserName(r) == name) return UserLastRead(r);
  }
  return -1;
}

}  // namespace zeb::testing

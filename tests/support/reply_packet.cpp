/*
 * Builds reply files and ZIP archives in memory and returns them as strings. A reply file is a run
 * of 128-byte records, its text cut by the same TextRecords that message files use. An archive is
 * gathered in two strings side by side, entries and directory, because the directory comes after
 * the last entry and points back to each one. Numbers in the archive go through the little-endian
 * writers, which cut a value to 16 or 32 bits.
 */
#include "tests/support/reply_packet.h"

#include <array>

#include "tests/support/rbbs_files.h"

namespace zeb::testing {

namespace {

// Text past the width is cut and shorter text is not padded, so the record must be filled with
// blanks first.
void Put(RbbsRecord& record, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < text.size() && i < width; ++i) {
    record[at + i] = static_cast<uint8_t>(text[i]);
  }
}

void Append(std::string& bytes, const RbbsRecord& record) {
  bytes.append(record.begin(), record.end());
}

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : data) {
    crc ^= static_cast<uint8_t>(c);
    // The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
    // polynomial goes in without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

void Little16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Little32(std::string& out, uint32_t value) {
  Little16(out, value & 0xFFFF);
  Little16(out, value >> 16);
}

}  // namespace

std::string ReaderReplyFile(const std::vector<ReaderReply>& replies, const std::string& bbs_id) {
  std::string bytes;
  RbbsRecord first;
  first.fill(' ');
  Put(first, 0, bbs_id, 128);
  Append(bytes, first);
  for (const ReaderReply& reply : replies) {
    const std::vector<RbbsRecord> text = TextRecords(reply.lines);
    RbbsRecord header;
    header.fill(' ');
    header[0] = reply.is_private ? '*' : ' ';
    Put(header, 1, " " + std::to_string(reply.conference), 7);
    Put(header, 8, reply.date, 8);
    Put(header, 16, reply.time, 5);
    Put(header, 21, reply.to, 25);
    Put(header, 46, reply.from, 25);
    Put(header, 71, reply.subject, 25);
    // The count includes the header: one text record gives 2, the lowest count QwkMessages
    // accepts.
    Put(header, 116, std::to_string(text.size() + 1), 6);
    header[122] = 0xE1;
    header[123] = static_cast<uint8_t>(reply.conference & 0xFF);
    header[124] = static_cast<uint8_t>(reply.conference >> 8);
    Append(bytes, header);
    for (const RbbsRecord& record : text) Append(bytes, record);
  }
  return bytes;
}

std::string StoredZip(const std::vector<ZipEntry>& entries) {
  std::string archive;
  std::string directory;
  // 12:00:00 on 12-20-2026, in the MS-DOS form.
  constexpr uint32_t kDosTime = 12 << 11;
  // Years count from 1980 in the top seven bits, then four bits for the month and five for the
  // day: 46, 12 and 20 give 0x5D94.
  constexpr uint32_t kDosDate = ((2026 - 1980) << 9) | (12 << 5) | 20;
  for (const ZipEntry& entry : entries) {
    // Taken before the entry is added, so it is where the local header starts.
    const uint32_t offset = static_cast<uint32_t>(archive.size());
    const uint32_t crc = Crc32(entry.data);
    const uint32_t size = static_cast<uint32_t>(entry.data.size());
    const uint32_t name_length = static_cast<uint32_t>(entry.name.size());
    std::string local;
    Little32(local, 0x04034B50);
    Little16(local, 10);  // version needed: 1.0, stored
    Little16(local, 0);   // flags
    Little16(local, 0);   // method: stored
    Little16(local, kDosTime);
    Little16(local, kDosDate);
    Little32(local, crc);
    // Written twice, as the compressed and the full size, which are equal for a stored entry.
    Little32(local, size);
    Little32(local, size);
    Little16(local, name_length);
    Little16(local, 0);  // no extra field
    archive += local + entry.name + entry.data;

    // Made on Unix (3), so the mode in the external attributes counts.
    const uint32_t mode = entry.symlink ? 0120777 : 0100644;
    std::string central;
    Little32(central, 0x02014B50);
    Little16(central, (3 << 8) | 30);
    Little16(central, 10);
    Little16(central, 0);
    Little16(central, 0);
    Little16(central, kDosTime);
    Little16(central, kDosDate);
    Little32(central, crc);
    Little32(central, size);
    Little32(central, size);
    Little16(central, name_length);
    Little16(central, 0);  // extra
    Little16(central, 0);  // comment
    Little16(central, 0);  // disk
    Little16(central, 0);  // internal attributes
    // The upper 16 bits hold the Unix mode, which tells a symbolic link from a plain file.
    Little32(central, mode << 16);
    Little32(central, offset);
    directory += central + entry.name;
  }
  // Must be read after the last entry and before the directory is appended.
  const uint32_t directory_offset = static_cast<uint32_t>(archive.size());
  archive += directory;
  std::string end;
  Little32(end, 0x06054B50);
  Little16(end, 0);
  Little16(end, 0);
  Little16(end, static_cast<uint32_t>(entries.size()));
  Little16(end, static_cast<uint32_t>(entries.size()));
  Little32(end, static_cast<uint32_t>(directory.size()));
  Little32(end, directory_offset);
  Little16(end, 0);
  return archive + end;
}

}  // namespace zeb::testing

/*
 * Builds preferences records byte by byte for two layouts that share one field order. The public
 * functions pick a layout and hand over to Record for one record, or to File, which joins records
 * and passes each its index as the position.
 */
#include "tests/support/zebu_file.h"

#include <stdexcept>

namespace zeb::testing {
namespace {

// Where the fields sit: today's record and the old one differ only in the
// number of selection bytes and in the date, which the old one lacks.
struct Layout {
  size_t size;
  size_t conferences;
  bool has_date;
};
constexpr Layout kToday = {kZebuRecordSize, 1000, true};
// The fields after the selections take 11 bytes, so 31 + 256 + 11 = 298 and 22 filler bytes reach
// 320; today 31 + 1000 + 11 + 3 = 1045 leaves 11.
constexpr Layout kOld = {kOldZebuRecordSize, 256, false};

// Low byte first: 300 (0x012C) is stored as 2C 01.
void PutWord(std::string& record, size_t at, uint16_t value) {
  record[at] = static_cast<char>(value & 0xFF);
  record[at + 1] = static_cast<char>(value >> 8);
}

std::string Record(const Layout& layout, const ZebuFields& f, uint16_t position) {
  std::string record(layout.size, static_cast<char>(f.filler));
  // The name: 31 bytes, 0 after a shorter one.
  for (size_t i = 0; i < 31; ++i) record[i] = i < f.name.size() ? f.name[i] : '\0';
  // The record starts out full of filler, so slots without a selection must be cleared here.
  for (size_t i = 0; i < layout.conferences; ++i) record[31 + i] = '\0';
  for (const auto& [conference, selection] : f.selections) {
    // Slot 256 is valid today but throws for an old record, where it would overwrite the bulletins
    // byte.
    if (conference < 0 || static_cast<size_t>(conference) >= layout.conferences) {
      throw std::invalid_argument("ZebuRecord: no such conference slot");
    }
    record[31 + static_cast<size_t>(conference)] = static_cast<char>(selection);
  }
  // From here `at` walks the fields in file order, starting at 1031 today and 287 in an old
  // record; reordering these writes changes the format.
  size_t at = 31 + layout.conferences;
  record[at++] = static_cast<char>(f.bulletins);
  record[at++] = static_cast<char>(f.new_files);
  record[at++] = static_cast<char>(f.news);
  PutWord(record, at, f.archiver);
  at += 2;
  record[at++] = f.protocol;
  PutWord(record, at, f.output_format);
  at += 2;
  record[at++] = static_cast<char>(f.expert);
  // An explicit index lets a test build a record that disagrees with its place in the file.
  PutWord(record, at, f.record_index.value_or(position));
  at += 2;
  if (layout.has_date) {
    record[at++] = static_cast<char>(f.month);
    record[at++] = static_cast<char>(f.day);
    record[at++] = static_cast<char>(f.year);
  }
  return record;
}

std::string File(const Layout& layout, const std::vector<ZebuFields>& records) {
  std::string file;
  for (size_t i = 0; i < records.size(); ++i) {
    file += Record(layout, records[i], static_cast<uint16_t>(i));
  }
  return file;
}

}  // namespace

std::string ZebuRecord(const ZebuFields& fields, uint16_t position) {
  return Record(kToday, fields, position);
}
std::string OldZebuRecord(const ZebuFields& fields, uint16_t position) {
  return Record(kOld, fields, position);
}
std::string ZebuFile(const std::vector<ZebuFields>& records) { return File(kToday, records); }
std::string OldZebuFile(const std::vector<ZebuFields>& records) { return File(kOld, records); }

}  // namespace zeb::testing

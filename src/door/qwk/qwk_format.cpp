/*
 * Converts between in-memory records and the layouts of the QWK formats: fixed-width message
 * blocks, five-byte index records and line-based text. Block fields are written and read through
 * one pair of helpers driven by the qwk_offset constants, so both directions agree on positions.
 * The text decoders work on views into the caller's text and copy what they keep into strings. No
 * state is held between calls, so the functions can run in any order. The control data decoder
 * answers a text it cannot read with nothing, while the door id decoder skips lines it does not
 * know.
 */
#include "door/qwk/qwk_format.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "shared/text.h"
#include "shared/user_prefs_record.h"

namespace zeb {

namespace {

// Writes exactly `width` bytes, so a long text cannot spill into the next field. With a width of
// 8, "123" becomes three digits and five blanks, and a text of ten characters loses its last two.
// The caller must keep offset plus width within the block; nothing here checks it.
void PutField(QwkMessageHeader& block, size_t offset, size_t width, std::string_view text) {
  const size_t length = std::min(text.size(), width);
  std::copy_n(text.begin(), length, block.begin() + static_cast<std::ptrdiff_t>(offset));
  std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(offset + length), width - length, ' ');
}

std::string GetField(const QwkMessageHeader& block, size_t offset, size_t width) {
  return std::string(reinterpret_cast<const char*>(block.data()) + offset, width);
}

// The lines of a text, CR LF or LF ended; a last line without an end counts.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // Without a further newline `end` is npos, and substr then takes the whole rest as the last
    // line. A closing newline adds no empty line: "a\n\n" gives "a" and "".
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The result is a view into the same characters, so it lives only as long as they do.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

QwkMessageHeader EncodeQwkHeader(const QwkHeader& header) {
  using namespace qwk_offset;
  QwkMessageHeader block;
  // The spare bytes at the end belong to no field and keep these blanks.
  block.fill(' ');
  block[kStatus] = static_cast<uint8_t>(header.status);
  PutField(block, kMsgNumber, kMsgNumberWidth, header.number);
  PutField(block, kDate, kDateWidth, header.date);
  PutField(block, kTime, kTimeWidth, header.time);
  PutField(block, kToName, kToNameWidth, header.to);
  PutField(block, kFromName, kFromNameWidth, header.from);
  PutField(block, kSubject, kSubjectWidth, header.subject);
  PutField(block, kPassword, kPasswordWidth, header.password);
  PutField(block, kReference, kReferenceWidth, header.reference);
  // The digits left-justified, blanks after.
  PutField(block, kBlockCount, kBlockCountWidth, std::to_string(header.block_count));
  block[kActiveFlag] = header.active_flag;
  PutU16(block.data() + kConference, header.conference);
  return block;
}

QwkHeader DecodeQwkHeader(const QwkMessageHeader& block) {
  using namespace qwk_offset;
  QwkHeader header;
  header.status = static_cast<char>(block[kStatus]);
  header.number = GetField(block, kMsgNumber, kMsgNumberWidth);
  header.date = GetField(block, kDate, kDateWidth);
  header.time = GetField(block, kTime, kTimeWidth);
  header.to = GetField(block, kToName, kToNameWidth);
  header.from = GetField(block, kFromName, kFromNameWidth);
  header.subject = GetField(block, kSubject, kSubjectWidth);
  header.password = GetField(block, kPassword, kPasswordWidth);
  header.reference = GetField(block, kReference, kReferenceWidth);
  // Six characters hold at most 999999, so the cast to 32 bits loses nothing.
  const int64_t count = ReadDecimal(GetField(block, kBlockCount, kBlockCountWidth));
  header.block_count = count > 0 ? static_cast<uint32_t>(count) : 0;
  header.active_flag = block[kActiveFlag];
  header.conference = GetU16(block.data() + kConference);
  return header;
}

QwkMessageHeader MessagesDatFirstBlock() {
  QwkMessageHeader block;
  block.fill(' ');
  // The copy has no bound of its own: the words must fit in one block. Their 21 characters leave
  // 107 blanks.
  std::copy(kProducedBy.begin(), kProducedBy.end(), block.begin());
  return block;
}

// Both formats store 23 mantissa bits after an implied 1, so only the sign moves and the exponent
// bias changes from 127 to 129. For 5, which is 1.25 times 2 squared, the IEEE exponent 129
// becomes 131 and the bytes are 00 00 20 83. Above 2^24 the float rounds, so 16777217 is stored as
// 16777216.
MbfSingle ToMbfSingle(uint32_t value) {
  // Zero has the IEEE exponent 0; adding 2 would make the last byte nonzero, and that byte must be
  // 0 to mean zero.
  if (value == 0) return {0, 0, 0, 0};
  const uint32_t ieee = std::bit_cast<uint32_t>(static_cast<float>(value));
  const uint32_t sign = ieee >> 31;
  const uint32_t exponent = (ieee >> 23) & 0xFF;
  return {static_cast<uint8_t>(ieee & 0xFF), static_cast<uint8_t>((ieee >> 8) & 0xFF),
          static_cast<uint8_t>((sign << 7) | ((ieee >> 16) & 0x7F)),
          static_cast<uint8_t>(exponent + 2)};
}

uint32_t FromMbfSingle(const MbfSingle& mbf) {
  // MBF: exponent byte last (bias 129, 0 means zero), then the sign bit and
  // 23 bits of mantissa with an implied leading 1.
  if (mbf[3] == 0 || (mbf[2] & 0x80) != 0) return 0;
  // The bytes 00 00 20 83 give the mantissa 0xA00000 and the shift 131 - 129 - 23 = -21, and
  // 0xA00000 >> 21 is 5.
  const uint32_t mantissa = 0x800000u | (static_cast<uint32_t>(mbf[2] & 0x7F) << 16) |
                            (static_cast<uint32_t>(mbf[1]) << 8) | mbf[0];
  const int shift = static_cast<int>(mbf[3]) - 129 - 23;
  if (shift >= 8) return 0;
  // Such a value is below 1, so its whole part is 0; the early return also avoids shifting by 32
  // bits or more, which is undefined.
  if (shift <= -24) return 0;
  return shift >= 0 ? mantissa << shift : mantissa >> -shift;
}

// Conferences 2 and 258 both store the byte 2, so a record alone does not identify a conference
// above 255.
NdxRecord MakeNdxRecord(uint32_t block_number, uint16_t conference) {
  const MbfSingle mbf = ToMbfSingle(block_number);
  return {mbf[0], mbf[1], mbf[2], mbf[3], static_cast<uint8_t>(conference & 0xFF)};
}

NdxEntry DecodeNdxRecord(const NdxRecord& record) {
  return {FromMbfSingle({record[0], record[1], record[2], record[3]}), record[4]};
}

// Eleven lines come before the conferences, the highest index being the last of them;
// DecodeControlDat relies on these positions.
std::string EncodeControlDat(const ControlDat& control) {
  std::string text = Format("%s\n%s\n%s\n%s,Sysop\n00000,%s\n%s,%s\n%s\n\n0\n0\n",
                            control.system_name.c_str(), control.city.c_str(),
                            control.phone.c_str(), control.sysop.c_str(), control.bbs_id.c_str(),
                            control.date.c_str(), control.time.c_str(), control.caller.c_str());
  // The highest conference index, counting from 0 (0 for an empty list too).
  const int count = static_cast<int>(control.conferences.size());
  text += Format("%-3i\n", count > 0 ? count - 1 : 0);
  for (const ControlDat::Conference& conference : control.conferences) {
    text += Format("%i\n%s\n", conference.number, conference.name.c_str());
  }
  return text;
}

std::optional<ControlDat> DecodeControlDat(std::string_view text) {
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() < 11) return std::nullopt;
  ControlDat control;
  control.system_name = lines[0];
  control.city = lines[1];
  control.phone = lines[2];
  std::string_view sysop = lines[3];
  // The last comma is the one before "Sysop", so a name with a comma of its own survives:
  // "A,B,Sysop" gives "A,B".
  if (const size_t comma = sysop.rfind(','); comma != std::string_view::npos) {
    sysop = sysop.substr(0, comma);
  }
  control.sysop = sysop;
  const std::string_view id_line = lines[4];
  const size_t id_comma = id_line.find(',');
  if (id_comma == std::string_view::npos) return std::nullopt;
  control.bbs_id = id_line.substr(id_comma + 1);
  const std::string_view when = lines[5];
  const size_t when_comma = when.find(',');
  if (when_comma == std::string_view::npos) return std::nullopt;
  control.date = when.substr(0, when_comma);
  control.time = when.substr(when_comma + 1);
  control.caller = lines[6];
  // The encoder pads the index to three characters, as in "2  ", and the digit test below would
  // refuse the blanks.
  const std::string_view count_text = Trimmed(lines[10]);
  if (count_text.empty() || !std::all_of(count_text.begin(), count_text.end(),
                                         [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int64_t highest = ReadDecimal(count_text);
  // An empty list and a list of one both say 0: the lines tell them apart.
  for (int64_t i = 0; i <= highest; ++i) {
    const size_t at = 11 + static_cast<size_t>(i) * 2;
    if (at + 1 >= lines.size()) {
      if (i == 0) break;
      return std::nullopt;
    }
    control.conferences.push_back(
        {static_cast<int>(ReadDecimal(Trimmed(lines[at]))), std::string(lines[at + 1])});
  }
  return control;
}

DoorId ThisDoorId() { return {"ZEB", "v1.11", "RBBS-PC v17.3x", "ZEB", {"ADD", "DROP", "RESET"}}; }

std::string EncodeDoorId(const DoorId& id) {
  std::string text =
      Format("DOOR = %s\nVERSION = %s\nSYSTEM = %s\nCONTROLNAME = %s\n", id.door.c_str(),
             id.version.c_str(), id.system.c_str(), id.control_name.c_str());
  for (const std::string& type : id.control_types) text += "CONTROLTYPE = " + type + "\n";
  return text;
}

DoorId DecodeDoorId(std::string_view text) {
  DoorId id;
  for (const std::string_view line : Lines(text)) {
    // Only the first equals sign splits the line, so a value may contain more. A repeated key
    // overwrites the earlier value, except CONTROLTYPE, which collects them in order.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key = UpperCase(std::string(Trimmed(line.substr(0, equals))));
    const std::string value(Trimmed(line.substr(equals + 1)));
    if (key == "DOOR")
      id.door = value;
    else if (key == "VERSION")
      id.version = value;
    else if (key == "SYSTEM")
      id.system = value;
    else if (key == "CONTROLNAME")
      id.control_name = value;
    else if (key == "CONTROLTYPE")
      id.control_types.push_back(value);
  }
  return id;
}

// The dot is added here, so the extension comes without one.
std::string PacketFileName(std::string_view bbs_id, std::string_view extension) {
  return std::string(bbs_id) + "." + std::string(extension);
}

std::string ReplyMessageFileName(std::string_view bbs_id) { return PacketFileName(bbs_id, "MSG"); }

}  // namespace zeb

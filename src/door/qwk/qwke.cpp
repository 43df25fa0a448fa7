/*
 * Converts between structs and the small text formats that travel with a QWK packet, and cuts long
 * text to a field's width. The decoders split their input into string views, match keys without
 * regard to case, and copy what they keep into the result, so a result does not depend on the
 * input text staying alive. Input that does not fit is skipped, kept as unknown or left in the
 * message text; no decoder here reports an error. The encoders write one fixed form that the
 * decoders read back. No state is kept between calls.
 */
#include "door/qwk/qwke.h"

#include <algorithm>
#include <cstdio>

#include "shared/text.h"

namespace zeb {

namespace {

// The lines of a text file, ended by CR LF, LF or CR alone; a last line
// without an end counts.
std::vector<std::string_view> FileLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    // With no line end left, end is npos and substr takes the whole rest. Empty lines are kept as
    // empty views, so callers have to skip them.
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    // CR LF must be passed in one step or it would give an extra empty line. For "A\r\nB" end is 1
    // and next is 3.
    const size_t next =
        text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
    text.remove_prefix(next);
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view Trim(std::string_view text) {
  text = TrimLeft(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The blank-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  line = Trim(line);
  while (!line.empty()) {
    size_t end = 0;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    // The line starts with a non-blank here, so end is at least 1 and each round shortens the
    // line.
    words.push_back(line.substr(0, end));
    line = TrimLeft(line.substr(end));
  }
  return words;
}

bool AllDigits(std::string_view text) {
  // Without the empty check all_of would accept an empty word. A sign is no digit, so "-5" is
  // refused.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A conference number: digits, at most five of them.
std::optional<int> ConferenceNumber(std::string_view word) {
  // Five digits give at most 99999, which fits an int. Leading zeros count too, so "000001" is
  // refused.
  if (!AllDigits(word) || word.size() > 5) return std::nullopt;
  return static_cast<int>(ReadDecimal(word));
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------ TOREADER.EXT

std::string EncodeToReaderExt(const ToReaderExt& ext) {
  std::string text;
  if (!ext.alias.empty()) text += "ALIAS " + ext.alias + "\n";
  for (const ToReaderExt::Area& area : ext.areas) {
    // An area with empty flags leaves a blank at the end of its line, which reads back as empty
    // flags.
    text += "AREA " + std::to_string(area.number) + " " + area.flags + "\n";
  }
  return text;
}

ToReaderExt DecodeToReaderExt(std::string_view text) {
  ToReaderExt ext;
  for (const std::string_view line : FileLines(text)) {
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    const std::string key = UpperCase(words[0]);
    if (key == "ALIAS" && words.size() >= 2) {
      // The alias is the rest of the line and not the second word, because it may hold blanks, as
      // "Rawhide Kid" does. Blanks in front go first so that the key's length cuts at the right
      // place. A later ALIAS line replaces an earlier one.
      ext.alias = Trim(TrimLeft(line).substr(words[0].size()));
    } else if (key == "AREA" && words.size() >= 2) {
      const std::optional<int> number = ConferenceNumber(words[1]);
      if (!number) continue;
      // Repeated areas are all kept in order, and words after the flags are ignored.
      ext.areas.push_back({*number, words.size() >= 3 ? std::string(words[2]) : std::string()});
    }
  }
  return ext;
}

// ------------------------------------------------------------- TODOOR.EXT

std::vector<ToDoorCommand> DecodeToDoorExt(std::string_view text) {
  std::vector<ToDoorCommand> commands;
  for (const std::string_view line : FileLines(text)) {
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    ToDoorCommand command;
    // The line is kept with its blanks, since the encoder writes an unknown command back from it.
    command.line = line;
    const std::string key = UpperCase(words[0]);
    // Read with value_or below, not *: gcc's -O3 analysis otherwise warns
    // that the checked value may be unset.
    std::optional<int> number;
    if (words.size() >= 2) number = ConferenceNumber(words[1]);
    // Exactly three words are needed: flags with a blank inside turn the line into an unknown
    // command.
    if (key == "AREA" && number.has_value() && words.size() == 3) {
      command.kind = ToDoorCommand::Kind::kArea;
      command.conference = number.value_or(0);
      command.flags = words[2];
    } else if (key == "RESET" && number.has_value() && words.size() <= 3 &&
               (words.size() == 2 || AllDigits(words[2]))) {
      command.kind = ToDoorCommand::Kind::kReset;
      command.conference = number.value_or(0);
      if (words.size() == 3) command.count = ReadDecimal(words[2]);
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

std::string EncodeToDoorExt(const std::vector<ToDoorCommand>& commands) {
  std::string text;
  for (const ToDoorCommand& command : commands) {
    switch (command.kind) {
      case ToDoorCommand::Kind::kArea:
        text += "AREA " + std::to_string(command.conference) + " " + command.flags + "\n";
        break;
      case ToDoorCommand::Kind::kReset:
        // An unset count must stay off the line, because it means something other than 0. The cast
        // makes the argument match %lli whatever type int64_t is.
        text += command.count ? Format("RESET %i %lli\n", command.conference,
                                       static_cast<long long>(*command.count))
                              : Format("RESET %i\n", command.conference);
        break;
      case ToDoorCommand::Kind::kUnknown:
        text += command.line + "\n";
        break;
    }
  }
  return text;
}

// ------------------------------------------------------ QWKE header lines

QwkeHeaderLines DecodeQwkeHeaderLines(std::string_view text) {
  QwkeHeaderLines lines;
  auto is_end = [](char c) {
    return static_cast<uint8_t>(c) == kQwkLineEnd || c == '\r' || c == '\n';
  };
  size_t at = 0;
  bool any = false;
  // The longest name of a header line.
  constexpr size_t kLongestName = 7;
  while (at < text.size()) {
    // The name comes first: a text that starts with no header line (most
    // do) is not read further.
    size_t colon = at;
    while (colon < text.size() && colon - at <= kLongestName && text[colon] != ':' &&
           !is_end(text[colon])) {
      ++colon;
    }
    // "?" matches none of the names and stands for a line without a usable colon. "Subjects:" does
    // give a name, of eight characters, which fails the comparison.
    const std::string_view name = colon < text.size() && text[colon] == ':'
                                      ? text.substr(at, colon - at)
                                      : std::string_view("?");
    std::optional<std::string>* field = nullptr;
    if (SameName(name, "To"))
      field = &lines.to;
    else if (SameName(name, "From"))
      field = &lines.from;
    else if (SameName(name, "Subject"))
      field = &lines.subject;
    // After at least one header line the loop goes on, since this line may be the blank one that
    // has to be dropped.
    if (field == nullptr && !any) break;
    size_t end = colon;
    while (end < text.size() && !is_end(text[end])) ++end;
    if (end == text.size()) break;  // a header line always has its end
    const std::string_view line = text.substr(at, end - at);
    // CR LF and CR 0xE3 end one line.
    size_t next = end + 1;
    // Taken as two ends, the pair would look like an empty line and stop the header lines too
    // early.
    if (text[end] == '\r' && next < text.size() &&
        (text[next] == '\n' || static_cast<uint8_t>(text[next]) == kQwkLineEnd)) {
      ++next;
    }
    if (field == nullptr) {
      // The blank line that ends the header lines goes with them.
      if (Trim(line).empty()) lines.text_start = next;
      break;
    }
    *field = std::string(Trim(line.substr(colon - at + 1)));
    any = true;
    // Moved after each accepted line, so that a break in a later round leaves it at the first
    // unread line.
    lines.text_start = next;
    at = next;
  }
  return lines;
}

std::string EncodeQwkeHeaderLines(const QwkeHeaderLines& lines) {
  std::string text;
  const char end = static_cast<char>(kQwkLineEnd);
  // A field that is set but empty still gets its line; only an unset one is left out.
  if (lines.to) text += "To: " + *lines.to + end;
  if (lines.from) text += "From: " + *lines.from + end;
  if (lines.subject) text += "Subject: " + *lines.subject + end;
  if (!text.empty()) text += end;
  return text;
}

// ------------------------------------------------------------ HEADERS.DAT

std::optional<std::string> HeadersDatSection::Field(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    if (SameName(key, name)) return value;
  }
  return std::nullopt;
}

std::map<uint64_t, HeadersDatSection> DecodeHeadersDat(std::string_view text) {
  std::map<uint64_t, HeadersDatSection> sections;
  // The section that takes the pairs, or null while lines are being skipped. The pointer stays
  // valid when more sections are added, because std::map does not move its elements.
  HeadersDatSection* current = nullptr;
  for (const std::string_view raw : FileLines(text)) {
    // Only the left side is trimmed, as trailing blanks may belong to a value.
    const std::string_view line = TrimLeft(raw);
    if (!line.empty() && line.front() == '[') {
      // Cleared before the name is checked, so that the lines below a bad heading do not land in
      // the section before it.
      current = nullptr;
      const size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      const std::string_view name = Trim(line.substr(1, close - 1));
      // Sixteen hexadecimal digits fill a uint64_t exactly, so the sum below cannot overflow.
      if (name.empty() || name.size() > 16 || !std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
          })) {
        continue;
      }
      uint64_t offset = 0;
      for (const char c : name) {
        // Setting bit 0x20 turns an upper-case letter into lower case. "C80" gives 12, then 12 *
        // 16 + 8 = 200, then 200 * 16 = 3200, which is 0xC80.
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        offset = offset * 16 + static_cast<uint64_t>(digit);
      }
      current = &sections[offset];
      // An offset seen before returns its old section, whose fields must go.
      current->fields.clear();
      continue;
    }
    if (current == nullptr) continue;
    const size_t colon = line.find(':');
    const size_t equals = line.find('=');
    if (colon == std::string_view::npos && equals == std::string_view::npos) continue;
    // The separator that comes first decides, so a value may hold the other one: "Subject: a=b"
    // splits at the colon.
    const bool by_colon =
        equals == std::string_view::npos || (colon != std::string_view::npos && colon < equals);
    const size_t split = by_colon ? colon : equals;
    const std::string_view key = Trim(line.substr(0, split));
    if (key.empty()) continue;
    std::string_view value = line.substr(split + 1);
    value = by_colon ? TrimLeft(value) : Trim(value);
    current->fields.emplace_back(std::string(key), std::string(value));
  }
  return sections;
}

std::string EncodeHeadersDatSection(uint64_t offset, const HeadersDatSection& section) {
  std::string text = Format("[%llx]\n", static_cast<unsigned long long>(offset));
  for (const auto& [key, value] : section.fields) text += key + ": " + value + "\n";
  text += "\n";
  return text;
}

LongHeaders LongHeadersOf(const HeadersDatSection& section) {
  LongHeaders headers;
  headers.to = section.Field("To");
  headers.from = section.Field("Sender");
  if (!headers.from) headers.from = section.Field("From");
  headers.subject = section.Field("Subject");
  if (const std::optional<std::string> utf8 = section.Field("Utf8")) {
    // Trimmed because a "Key: value" pair keeps its trailing blanks, and "true  " would otherwise
    // count as false.
    const std::string value = UpperCase(Trim(*utf8));
    headers.utf8 = value == "TRUE" || value == "YES" || value == "1";
  }
  return headers;
}

// ------------------------------------------------------------ text fields

std::string CutAtWordEdge(std::string_view text, size_t width) {
  if (text.size() <= width) return std::string(text);
  // The text is longer than width, so text[width] exists. A blank exactly there lets all width
  // characters stay. With width 25, "TWENTY-FIVE CHARACTERS AND MORE" has a D at 25, and the
  // search goes down to the blank at 22.
  size_t cut = width;
  while (cut > 0 && text[cut] != ' ') --cut;
  if (cut == 0) cut = width;
  std::string_view kept = text.substr(0, cut);
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  // When there are nothing but blanks before the cut, trimming leaves nothing, so the plain cut at
  // width is used.
  if (kept.empty()) kept = text.substr(0, width);
  return std::string(kept);
}

}  // namespace zeb

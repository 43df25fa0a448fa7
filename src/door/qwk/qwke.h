// The QWKE extensions and the long-header file that today's readers use
// beside the classic QWK files:
//
// TOREADER.EXT (door to reader), one line per item:
//   ALIAS <the caller's alias>
//   AREA <conference> <flags>   flags, case-sensitive: a all messages,
//                               p personal only, g personal and to ALL
//                               (one of them when the area is selected);
//                               R read-only, X private and public allowed
// TODOOR.EXT (reader to door), one line per change:
//   AREA <conference> <flags>   D drops the area, a / p / g select it
//   RESET <conference> [count]  the last read set `count` messages back
//                               from the highest, or to the start
//   anything else (ATTACH, FILE, REQUEST, KEYWORD, ...) is not honoured
// Header lines at the top of a message's text, each ended by 0xE3 or CR,
// then a blank line:
//   To: <long name>   From: <long name>   Subject: <long subject>
// HEADERS.DAT: INI sections, one per message, named by the byte offset of
// the message's header block in its message file, in hexadecimal ("[80]"
// for the first); inside, "Key: value" (or "Key = value") lines: To,
// Sender (also read as From), Subject, Utf8 (true: the fields and the text
// are UTF-8), and others that are kept but not used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeb {

inline constexpr std::string_view kToReaderExt = "TOREADER.EXT";
inline constexpr std::string_view kToDoorExt = "TODOOR.EXT";
inline constexpr std::string_view kHeadersDat = "HEADERS.DAT";

// ------------------------------------------------------------ TOREADER.EXT

struct ToReaderExt {
  std::string alias;  // no ALIAS line when empty
  struct Area {
    int number = 0;
    std::string flags;
  };
  std::vector<Area> areas;
};
// Lines ended by "\n" (written in text mode, so CR LF on disk).
std::string EncodeToReaderExt(const ToReaderExt& ext);
// The ALIAS and AREA lines of the text; other lines are skipped.
ToReaderExt DecodeToReaderExt(std::string_view text);

// ------------------------------------------------------------- TODOOR.EXT

struct ToDoorCommand {
  enum class Kind { kArea, kReset, kUnknown };
  Kind kind = Kind::kUnknown;
  int conference = 0;
  std::string flags;             // AREA: the flags as written
  std::optional<int64_t> count;  // RESET: the count, when one is given
  std::string line;              // the line as read, without its end
};
// One command per non-empty line (CR LF or LF ended). AREA needs a
// conference number and flags, RESET a conference number and at most a
// count; a line that has not that form is kUnknown.
std::vector<ToDoorCommand> DecodeToDoorExt(std::string_view text);
std::string EncodeToDoorExt(const std::vector<ToDoorCommand>& commands);

// ------------------------------------------------------ QWKE header lines

inline constexpr uint8_t kQwkLineEnd = 0xE3;

struct QwkeHeaderLines {
  std::optional<std::string> to;
  std::optional<std::string> from;
  std::optional<std::string> subject;
  // Where the message's own text begins: after the header lines and the
  // blank line that follows them (0 when the text starts with none).
  size_t text_start = 0;
};
// Reads the To:, From: and Subject: lines (names matched without regard to
// case, the value's leading and trailing blanks dropped) at the top of a
// message text whose lines end with 0xE3 or CR.
QwkeHeaderLines DecodeQwkeHeaderLines(std::string_view text);
// The lines for the fields that are set, each ended by 0xE3, and the blank
// line after them; empty when no field is set.
std::string EncodeQwkeHeaderLines(const QwkeHeaderLines& lines);

// ------------------------------------------------------------ HEADERS.DAT

struct HeadersDatSection {
  std::vector<std::pair<std::string, std::string>> fields;  // in file order
  // The value of the first field of that name (names matched without
  // regard to case).
  std::optional<std::string> Field(std::string_view name) const;
};
// The sections by their offset. A section whose name is not a hexadecimal
// number is skipped with its lines; in "Key: value" the value keeps its
// trailing blanks, in "Key = value" both ends are trimmed. A later section
// of an offset already read replaces it.
std::map<uint64_t, HeadersDatSection> DecodeHeadersDat(std::string_view text);
// One section: "[offset in lower-case hex]", "Key: value" lines, a blank
// line; lines ended by "\n".
std::string EncodeHeadersDatSection(uint64_t offset, const HeadersDatSection& section);

// The long fields one message's section gives.
struct LongHeaders {
  std::optional<std::string> to;
  std::optional<std::string> from;  // Sender, or From
  std::optional<std::string> subject;
  bool utf8 = false;  // Utf8 is true, yes or 1
};
LongHeaders LongHeadersOf(const HeadersDatSection& section);

// ------------------------------------------------------------ text fields

// The text cut to `width` characters at a word edge: at the last blank
// that leaves at most `width` characters before it (trailing blanks
// dropped), or at `width` when there is no such blank.
std::string CutAtWordEdge(std::string_view text, size_t width);

}  // namespace zeb

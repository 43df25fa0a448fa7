#include "door/run/local_screen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "platform/terminal_size.h"

namespace zeb {

namespace {

// The characters of code page 437 bytes 0x80 to 0xFF.
// clang-format off
constexpr std::array<char16_t, 128> kCp437High = {
    // 0x80
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    // 0x90
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    // 0xA0
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    // 0xB0
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    // 0xC0
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    // 0xD0
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    // 0xE0
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    // 0xF0
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};
// clang-format on

constexpr unsigned char kEsc = 0x1B;
// Octal escapes: "\x1b7" would read as one hexadecimal number.
constexpr std::string_view kSaveCursor = "\0337";
constexpr std::string_view kRestoreCursor = "\0338";
constexpr std::string_view kTextRegion = "\033[1;24r";
constexpr std::string_view kWholeScreenRegion = "\033[r";
constexpr std::string_view kIndex = "\033D";

void AppendUtf8(std::string& out, char16_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string CursorTo(int row, int column) {
  char text[32];
  std::snprintf(text, sizeof text, "\x1b[%i;%iH", row, column + 1);
  return text;
}

// The numeric parameters of a CSI sequence ("1;24" gives 1 and 24); an
// empty parameter is 0, the usual stand-in for "the default".
std::array<int, 2> CsiNumbers(std::string_view parameters) {
  std::array<int, 2> numbers{};
  size_t index = 0;
  for (const char c : parameters) {
    if (c == ';') {
      if (++index == numbers.size()) break;
    } else if (c >= '0' && c <= '9') {
      numbers[index] = std::min(numbers[index] * 10 + (c - '0'), 9999);
    }
  }
  return numbers;
}

}  // namespace

LocalScreen::LocalScreen(platform::OutputChannel out)
    : LocalScreen(out, out.IsTerminal() && platform::LocaleIsUtf8()) {}

LocalScreen::LocalScreen(platform::OutputChannel out, bool utf8) : out_(out) {
  if (!out.IsTerminal()) {
    kind_ = Kind::kTranscript;
    return;
  }
  utf8_ = utf8;
  const std::optional<platform::TerminalSize> size = platform::TerminalSizeOf(out.descriptor());
  if (!size || size->rows < kStatusRow) {
    kind_ = Kind::kPlainTerminal;
    return;
  }
  kind_ = Kind::kStatusTerminal;
  rows_ = size->rows;
  columns_ = size->columns;
}

LocalScreen LocalScreen::None() { return LocalScreen(); }

LocalScreen::~LocalScreen() { Restore(); }

LocalScreen::LocalScreen(LocalScreen&& other) noexcept { TakeFrom(other); }

LocalScreen& LocalScreen::operator=(LocalScreen&& other) noexcept {
  if (this != &other) {
    Restore();
    TakeFrom(other);
  }
  return *this;
}

void LocalScreen::TakeFrom(LocalScreen& other) {
  out_ = other.out_;
  kind_ = other.kind_;
  utf8_ = other.utf8_;
  rows_ = other.rows_;
  columns_ = other.columns_;
  started_ = other.started_;
  region_set_ = other.region_set_;
  cursor_ = other.cursor_;
  saved_cursor_ = other.saved_cursor_;
  ansi_saved_cursor_ = other.ansi_saved_cursor_;
  parse_ = other.parse_;
  csi_ = std::move(other.csi_);
  held_ = other.held_;
  pending_ = std::move(other.pending_);
  other.pending_.clear();
  // The screen has a new owner: the old object must not restore it.
  other.kind_ = Kind::kNone;
}

void LocalScreen::Write(std::string_view text) { Emit(text); }

void LocalScreen::Display(std::string_view text) { Emit(text); }

void LocalScreen::Emit(std::string_view text) {
  switch (kind_) {
    case Kind::kNone:
      return;
    case Kind::kTranscript:
      Send(text);
      return;
    case Kind::kPlainTerminal: {
      if (!utf8_) {
        Send(text);
        return;
      }
      std::string out;
      for (const char c : text) AppendShown(out, static_cast<unsigned char>(c));
      Send(out);
      return;
    }
    case Kind::kStatusTerminal:
      break;
  }
  std::string out;
  Start(out);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A line end or a character about to be written: it must land inside
    // the text area, and its line end must scroll only the text area.
    const bool line_end = byte == '\n' || byte == '\v' || byte == '\f';
    if (parse_ == Parse::kGround && (line_end || byte >= 0x20) && byte != 0x7F) {
      KeepStatusRowFree(out);
    }
    Track(byte);
    AppendShown(out, byte);
  }
  Send(out);
}

void LocalScreen::Start(std::string& out) {
  if (started_) return;
  started_ = true;
  // The whole screen scrolls its content away from the bottom row, then
  // the region is set, which puts the cursor at the top left.
  out += kWholeScreenRegion;
  out += CursorTo(rows_, 0);
  out.append(static_cast<size_t>(rows_), '\n');
  out += kTextRegion;
  region_set_ = true;
  cursor_ = Cursor{};
}

void LocalScreen::KeepStatusRowFree(std::string& out) {
  if (!region_set_) {
    // Cursor save and restore around it: setting the region homes the cursor.
    out += kSaveCursor;
    out += kTextRegion;
    out += kRestoreCursor;
    region_set_ = true;
    saved_cursor_ = cursor_;
  }
  if (cursor_.row > kLastTextRow) {
    // Scroll the text area up one line and go on in its last row, in the
    // same column (an index on the region's bottom row scrolls the region).
    out += CursorTo(kLastTextRow, std::min(cursor_.column, columns_ - 1));
    out += kIndex;
    cursor_.row = kLastTextRow;
  }
}

void LocalScreen::ShowStatusLine(std::string_view line) {
  if (kind_ != Kind::kStatusTerminal) return;
  std::string out;
  Start(out);
  // An escape sequence a text left unfinished ends here, as on the terminal.
  parse_ = Parse::kGround;
  KeepStatusRowFree(out);
  // The region is set again at every redraw: a text file may have reset it.
  out += kSaveCursor;
  out += kTextRegion;
  out += CursorTo(kStatusRow, 0);
  out += "\x1b[0m";
  // Never as far as the last column, so the line neither wraps nor scrolls.
  const size_t width = std::min(line.size(), static_cast<size_t>(columns_ - 1));
  for (const char c : line.substr(0, width)) AppendShown(out, static_cast<unsigned char>(c));
  out += kRestoreCursor;
  region_set_ = true;
  saved_cursor_ = cursor_;
  Send(out);
}

void LocalScreen::SetHeld(bool held) {
  if (!held) Flush();
  held_ = held;
}

void LocalScreen::Flush() {
  if (pending_.empty()) return;
  out_.Write(pending_);
  pending_.clear();
}

void LocalScreen::Send(std::string_view bytes) {
  constexpr size_t kMostHeld = 16384;
  if (!held_) {
    out_.Write(bytes);
    return;
  }
  pending_.append(bytes);
  if (pending_.size() >= kMostHeld) Flush();
}

void LocalScreen::Restore() {
  if (kind_ == Kind::kStatusTerminal && started_) {
    std::string out(kSaveCursor);
    out += kWholeScreenRegion;
    out += CursorTo(kStatusRow, 0);
    out += "\x1b[2K";
    out += kRestoreCursor;
    out += "\x1b[0m";
    Send(out);
  }
  Flush();
  if (kind_ == Kind::kStatusTerminal) kind_ = Kind::kPlainTerminal;
}

void LocalScreen::AppendShown(std::string& out, unsigned char byte) const {
  if (utf8_ && byte >= 0x80) {
    AppendUtf8(out, kCp437High[byte - 0x80]);
  } else {
    out += static_cast<char>(byte);
  }
}

// The cursor moves as an ANSI terminal moves it. Only the row needs to be
// exact; the column serves to see where a long line wraps.
void LocalScreen::LineDown() {
  if (cursor_.row == kLastTextRow && region_set_) return;  // the region scrolls
  if (cursor_.row < rows_) ++cursor_.row;
}

void LocalScreen::Track(unsigned char byte) {
  switch (parse_) {
    case Parse::kGround:
      break;
    case Parse::kEscape:
      parse_ = Parse::kGround;
      switch (byte) {
        case '[':
          parse_ = Parse::kCsi;
          csi_.clear();
          return;
        case ']':
        case 'P':
        case 'X':
        case '^':
        case '_':
          parse_ = Parse::kString;
          return;
        case '7':
          saved_cursor_ = cursor_;
          return;
        case '8':
          cursor_ = saved_cursor_;
          return;
        case 'D':
          LineDown();
          return;
        case 'E':
          cursor_.column = 0;
          LineDown();
          return;
        case 'M':
          if (cursor_.row > 1) --cursor_.row;
          return;
        case 'c':
          // A full reset: no region, cursor home.
          region_set_ = false;
          cursor_ = Cursor{};
          return;
        default:
          // ESC ( B, ESC # 8 and their kind take one byte more.
          if (byte >= 0x20 && byte <= 0x2F) parse_ = Parse::kEscapeOneMore;
          return;
      }
    case Parse::kEscapeOneMore:
      parse_ = Parse::kGround;
      return;
    case Parse::kCsi:
      if (byte >= 0x20 && byte <= 0x3F) {
        csi_ += static_cast<char>(byte);
        return;
      }
      parse_ = Parse::kGround;
      if (byte >= 0x40 && byte <= 0x7E) {
        TrackCsi(static_cast<char>(byte));
        return;
      }
      break;  // a broken sequence: the byte counts as text
    case Parse::kString:
      if (byte == 0x07) parse_ = Parse::kGround;
      if (byte == kEsc) parse_ = Parse::kStringEscape;
      return;
    case Parse::kStringEscape:
      parse_ = byte == '\\' ? Parse::kGround : Parse::kString;
      return;
  }

  switch (byte) {
    case kEsc:
      parse_ = Parse::kEscape;
      return;
    case '\n':
    case '\v':
    case '\f':
      // Standard output keeps its CR LF translation of line feeds.
      cursor_.column = 0;
      LineDown();
      return;
    case '\r':
      cursor_.column = 0;
      return;
    case '\b':
      cursor_.column = std::max(0, std::min(cursor_.column, columns_ - 1) - 1);
      return;
    case '\t':
      cursor_.column = std::min((cursor_.column / 8 + 1) * 8, columns_ - 1);
      return;
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7F) return;
  if (cursor_.column >= columns_) {
    cursor_.column = 0;
    LineDown();
  }
  ++cursor_.column;
}

void LocalScreen::TrackCsi(char final_byte) {
  // Private sequences (ESC [ ? 25 h and the like) do not move the cursor.
  if (!csi_.empty() && (csi_[0] < '0' || csi_[0] > ';')) return;
  const std::array<int, 2> n = CsiNumbers(csi_);
  const int count = std::max(n[0], 1);
  const int bottom = region_set_ && cursor_.row <= kLastTextRow ? kLastTextRow : rows_;
  switch (final_byte) {
    case 'H':
    case 'f':
      cursor_.row = std::clamp(n[0], 1, rows_);
      cursor_.column = std::clamp(n[1] - 1, 0, columns_ - 1);
      return;
    case 'A':
      cursor_.row = std::max(cursor_.row - count, 1);
      return;
    case 'F':
      cursor_.row = std::max(cursor_.row - count, 1);
      cursor_.column = 0;
      return;
    case 'B':
    case 'e':
      cursor_.row = std::min(cursor_.row + count, bottom);
      return;
    case 'E':
      cursor_.row = std::min(cursor_.row + count, bottom);
      cursor_.column = 0;
      return;
    case 'd':
      cursor_.row = std::clamp(n[0], 1, rows_);
      return;
    case 'C':
    case 'a':
      cursor_.column = std::min(std::min(cursor_.column, columns_ - 1) + count, columns_ - 1);
      return;
    case 'D':
      cursor_.column = std::max(std::min(cursor_.column, columns_ - 1) - count, 0);
      return;
    case 'G':
    case '`':
      cursor_.column = std::clamp(count - 1, 0, columns_ - 1);
      return;
    case 'r': {
      // A scroll region of the text's own; it homes the cursor.
      const int top = std::max(n[0], 1);
      const int last = n[1] == 0 ? rows_ : n[1];
      region_set_ = top == 1 && last == kLastTextRow;
      cursor_ = Cursor{};
      return;
    }
    case 's':
      ansi_saved_cursor_ = cursor_;
      return;
    case 'u':
      cursor_ = ansi_saved_cursor_;
      return;
    default:
      return;
  }
}

}  // namespace zeb

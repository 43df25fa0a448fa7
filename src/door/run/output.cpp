#include "door/run/output.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "door/run/door.h"
#include "door/run/serial_link.h"
#include "shared/dates.h"
#include "shared/print_format.h"
#include "shared/text.h"

namespace zeb {

namespace {

// The macro codes; the enumerators of Macro follow the same order.
// clang-format off
enum class Macro {
  kC0, kC1, kC2, kC3, kC4, kFN, kLN, kDT, kTM, kSL, kFS, kLS, kND, kTR,
  kC5, kVY, kVN, kBI, kNI, kFI, kLD, kFD, kPL, kAT, kOF, kTY, kVE, kTK,
};
// clang-format on

constexpr std::array<std::string_view, 28> kMacroCodes = {
    "C0", "C1", "C2", "C3", "C4", "FN", "LN", "DT", "TM", "SL", "FS", "LS", "ND", "TR",
    "C5", "VY", "VN", "BI", "NI", "FI", "LD", "FD", "PL", "AT", "OF", "TY", "VE", "TK",
};
static_assert(kMacroCodes.size() == static_cast<size_t>(Macro::kTK) + 1);

// The two characters of each code as one number, for a search that
// compares numbers.
constexpr uint16_t CodeKey(char first, char second) {
  return static_cast<uint16_t>(static_cast<unsigned char>(first) |
                               static_cast<unsigned char>(second) << 8);
}

constexpr std::array<uint16_t, kMacroCodes.size()> kMacroKeys = [] {
  std::array<uint16_t, kMacroCodes.size()> keys{};
  for (size_t i = 0; i < kMacroCodes.size(); ++i) {
    keys[i] = CodeKey(kMacroCodes[i][0], kMacroCodes[i][1]);
  }
  return keys;
}();

// The macro of the two characters of `code`.
std::optional<Macro> FindMacro(std::string_view code) {
  const uint16_t key = CodeKey(code[0], code[1]);
  for (size_t i = 0; i < kMacroKeys.size(); ++i) {
    if (kMacroKeys[i] == key) return static_cast<Macro>(i);
  }
  return std::nullopt;
}

// The name up to its first blank; the whole name when it has none.
std::string FirstName(const std::string& name) {
  std::string first = name.substr(0, name.find(' '));
  CapitalizeWords(first);
  return first;
}

// The name after its first blank; empty when it has none.
std::string LastName(const std::string& name) {
  const size_t blank = name.find(' ');
  std::string last = blank == std::string::npos ? std::string() : name.substr(blank + 1);
  CapitalizeWords(last);
  return last;
}

// Three characters, so that the value fills its macro in fixed-width mode.
std::string_view OnOff(bool on) { return on ? "On " : "Off"; }

std::string WithoutDashes(std::string date) {
  std::erase(date, '-');
  return date;
}

// The value of a macro, or nothing for codes without one. {VY, {VN and {TY
// switch their modes here. A value worked out here is kept in `scratch`,
// which the view returned may point into.
std::optional<std::string_view> MacroValue(Door& door, Macro macro, bool& trim_mode,
                                           std::string& scratch) {
  const UserPrefsRecord& prefs = door.prefs;
  switch (macro) {
    case Macro::kC0:
    case Macro::kC1:
    case Macro::kC2:
    case Macro::kC3:
    case Macro::kC4:
      return door.colour_strings[static_cast<size_t>(macro) - static_cast<size_t>(Macro::kC0)];
    case Macro::kC5:
      return door.colour_strings[5];
    case Macro::kFN:
      return scratch = FirstName(door.caller.name);
    case Macro::kLN:
      return scratch = LastName(door.caller.name);
    case Macro::kDT:
      return scratch = FormatNow(door, 1);
    case Macro::kTM:
      return scratch = FormatNow(door, 5);
    case Macro::kSL:
      return scratch = Format("%i", door.caller.security_level);
    case Macro::kFS:
      return scratch = FirstName(door.caller.sysop_name);
    case Macro::kLS:
      return scratch = LastName(door.caller.sysop_name);
    case Macro::kND: {
      // Nodes A to Z are 10 to 35.
      const auto node = static_cast<unsigned char>(door.node_character);
      if (node < 'A') return scratch = std::string(1, door.node_character);
      return scratch = Format("%i", node - 55);
    }
    case Macro::kTR: {
      const int64_t minutes = (door.caller.forced_logoff - door.clock.Now()) / 60;
      return scratch = Format("%lld", static_cast<long long>(minutes));
    }
    case Macro::kVY:
      door.fixed_width_mode = true;
      return std::nullopt;
    case Macro::kVN:
      door.fixed_width_mode = false;
      return std::nullopt;
    case Macro::kTY:
      trim_mode = true;
      return std::nullopt;
    case Macro::kBI:
      return OnOff(prefs.bulletins != 0);
    case Macro::kNI:
      return OnOff(prefs.news != 0);
    case Macro::kFI:
      return OnOff(prefs.new_files != 0);
    case Macro::kLD:
      return scratch = WithoutDashes(door.last_on_date);
    case Macro::kFD:
      return scratch = WithoutDashes(door.new_files_date);
    case Macro::kPL:
      // A zero byte ends a text: no protocol letter, no value.
      return prefs.protocol == '\0' ? std::string_view()
                                    : std::string_view(&door.prefs.protocol, 1);
    case Macro::kAT:
      return prefs.archiver < kArchiverNames.size() ? kArchiverNames[prefs.archiver] : "";
    case Macro::kOF:
      return IsTextFormat(prefs) ? "Text" : "QWK ";
    case Macro::kVE:
      return kVersion;
    case Macro::kTK:
      return OnOff(door.turbo_keys);
  }
  return std::nullopt;
}

// The first kPrintLimit bytes of what is appended; the rest is dropped.
class LimitedText {
 public:
  explicit LimitedText(PrintText& text) : text_(text) {}
  void append(const char* bytes, size_t count) {
    const size_t room = kPrintLimit - text_.size;
    if (count > room) count = room;
    if (count == 0) return;
    std::memcpy(text_.data + text_.size, bytes, count);
    text_.size += count;
  }
  void append(size_t count, char c) {
    const size_t room = kPrintLimit - text_.size;
    if (count > room) count = room;
    if (count == 0) return;
    std::memset(text_.data + text_.size, c, count);
    text_.size += count;
  }

 private:
  PrintText& text_;
};

// Appends `text` with its macros expanded to `out`, in one pass over it. In
// fixed-width mode a value is written over the text: a value shorter than
// its macro is padded with blanks, a longer one covers as many of the bytes
// after its brace as it is long and may run past the end. The search goes
// on after an inserted value, never inside it: a caller's name holding
// "{FN" must not expand again and again.
template <typename Out>
void AppendExpanded(Door& door, std::string_view text, Out& out) {
  bool trim_mode = false;
  std::string scratch;
  size_t pos = 0;
  for (;;) {
    const size_t brace = text.find('{', pos);
    if (brace == std::string_view::npos || text.size() - brace < 3) {
      // A brace without two characters after it ends the expansion.
      out.append(text.data() + pos, text.size() - pos);
      return;
    }
    out.append(text.data() + pos, brace - pos);
    const std::optional<Macro> macro = FindMacro(text.substr(brace + 1, 2));
    std::optional<std::string_view> value;
    if (macro) value = MacroValue(door, *macro, trim_mode, scratch);
    if (!value) {
      if (door.fixed_width_mode) out.append(3, ' ');
      pos = brace + 3;
      continue;
    }
    if (trim_mode) value = TrimmedBlanks(*value);
    out.append(value->data(), value->size());
    if (!door.fixed_width_mode) {
      pos = brace + 3;
      continue;
    }
    if (value->size() < 3) out.append(3 - value->size(), ' ');
    pos = std::min(brace + std::max<size_t>(value->size(), 3), text.size());
  }
}

}  // namespace

void ExpandMacros(Door& door, std::string& text) {
  std::string expanded;
  expanded.reserve(text.size());
  AppendExpanded(door, text, expanded);
  text = std::move(expanded);
}

void FormatExpanded(Door& door, PrintText& text, const char* format, va_list args) {
  // The formatted text is cut before its macros are expanded, and the
  // expanded text again.
  char formatted[kPrintLimit + 1];
  const size_t size = FormatInto(formatted, kPrintLimit, format, args);
  text.size = 0;
  LimitedText out(text);
  AppendExpanded(door, std::string_view(formatted, size), out);
}

namespace {

// After output was held: written out once it is old or large enough.
void NoteHeld(Door& door) {
  HeldOutput& held = door.held_output;
  // The coarse clock: this runs for every piece of output, and the
  // interval is long against the clock's tick.
  const int64_t now = door.clock.CoarseMonotonicNanos();
  if (!held.holding) {
    held.holding = true;
    held.held_since = now;
  }
  if (now - held.held_since >= kHeldOutputNanos || held.link.size() >= kMostHeldOutput) {
    FlushOutput(door);
  }
}

}  // namespace

void HoldOutput(Door& door) {
  door.held_output.on = true;
  door.screen.SetHeld(true);
}

void FlushOutput(Door& door) {
  HeldOutput& held = door.held_output;
  held.holding = false;
  if (!held.link.empty()) {
    std::string bytes;
    bytes.swap(held.link);
    if (door.Remote()) door.link->WriteBlock(bytes);
  }
  door.screen.Flush();
}

void SendToCaller(Door& door, std::string_view bytes) {
  if (!door.Remote()) return;
  if (!door.held_output.on) {
    door.link->WriteBlock(bytes);
    return;
  }
  door.held_output.link.append(bytes);
  NoteHeld(door);
}

void Print(Door& door, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintText printed;
  FormatExpanded(door, printed, format, args);
  va_end(args);
  const std::string_view text = printed.view();
  if (!door.held_output.on) {
    if (door.Remote()) {
      WaitTransmitEmpty(door);
      door.link->WriteBlock(text);
    }
    door.screen.Display(text);
    return;
  }
  if (door.Remote()) door.held_output.link += text;
  door.screen.Display(text);
  NoteHeld(door);
}

void PutChar(Door& door, char c) {
  if (!door.held_output.on) {
    if (door.Remote()) door.link->SendChar(static_cast<uint8_t>(c));
    door.screen.Display(std::string_view(&c, 1));
    return;
  }
  if (door.Remote()) door.held_output.link += c;
  door.screen.Display(std::string_view(&c, 1));
  NoteHeld(door);
}

void NewLine(Door& door) {
  PutChar(door, '\r');
  PutChar(door, '\n');
}

std::string FormatNow(Door& door, int mode) {
  const platform::CalendarTime now = door.clock.LocalTime(door.clock.Now());
  if (mode == 6) {
    const std::array<uint8_t, 6> bytes = DateTimeBytes(now);
    return std::string(bytes.begin(), bytes.end());
  }
  return FormatDateTime(now, mode);
}

std::string BaseColourString(int8_t colour_byte) {
  const int q = colour_byte / 3;
  // Outside the sixteen colours the formula gives double underline or a
  // broken extended-colour sequence that some terminals wait on.
  if (q < 9 || q > 23) return "\x1b[0m";
  if (q > 16) return Format("\x1b[0;1;%im", q + 14);
  return Format("\x1b[0;%im", q + 21);
}

void AdvanceSpinner(Door& door, uint8_t count) {
  static constexpr char kCycle[] = "/-\\|";
  if (door.spinner.count < count) {
    ++door.spinner.count;
    return;
  }
  door.spinner.count = 0;
  const char step[] = {'\b', kCycle[door.spinner.position]};
  if (door.held_output.on) {
    // Both bytes held at once: one look at the clock for the step.
    const std::string_view bytes(step, sizeof step);
    if (door.Remote()) door.held_output.link.append(bytes);
    door.screen.Display(bytes);
    NoteHeld(door);
  } else {
    PutChar(door, step[0]);
    PutChar(door, step[1]);
  }
  door.spinner.position = static_cast<uint8_t>((door.spinner.position + 1) % 4);
}

}  // namespace zeb

#include "door/run/output.h"

#include <array>
#include <cstdarg>
#include <optional>
#include <string_view>

#include "door/run/door.h"
#include "door/run/serial_link.h"
#include "shared/dates.h"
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

std::optional<Macro> FindMacro(std::string_view code) {
  for (size_t i = 0; i < kMacroCodes.size(); ++i) {
    if (kMacroCodes[i] == code) return static_cast<Macro>(i);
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
std::string OnOff(bool on) { return on ? "On " : "Off"; }

std::string WithoutDashes(std::string date) {
  std::erase(date, '-');
  return date;
}

// The value of a macro, or nothing for codes without one. {VY, {VN and {TY
// switch their modes here.
std::optional<std::string> MacroValue(Door& door, Macro macro, bool& trim_mode) {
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
      return FirstName(door.caller.name);
    case Macro::kLN:
      return LastName(door.caller.name);
    case Macro::kDT:
      return FormatNow(door, 1);
    case Macro::kTM:
      return FormatNow(door, 5);
    case Macro::kSL:
      return Format("%i", door.caller.security_level);
    case Macro::kFS:
      return FirstName(door.caller.sysop_name);
    case Macro::kLS:
      return LastName(door.caller.sysop_name);
    case Macro::kND: {
      // Nodes A to Z are 10 to 35.
      const auto node = static_cast<unsigned char>(door.node_character);
      if (node < 'A') return std::string(1, door.node_character);
      return Format("%i", node - 55);
    }
    case Macro::kTR: {
      const int64_t minutes = (door.caller.forced_logoff - door.clock.Now()) / 60;
      return Format("%lld", static_cast<long long>(minutes));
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
      return WithoutDashes(door.last_on_date);
    case Macro::kFD:
      return WithoutDashes(door.new_files_date);
    case Macro::kPL:
      // A zero byte ends a text: no protocol letter, no value.
      return prefs.protocol == '\0' ? std::string() : std::string(1, prefs.protocol);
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

}  // namespace

void ExpandMacros(Door& door, std::string& text) {
  bool trim_mode = false;
  size_t pos = text.find('{');
  while (pos != std::string::npos) {
    // A brace without two characters after it ends the expansion.
    if (text.size() - pos < 3) return;
    std::optional<Macro> macro = FindMacro(std::string_view(text).substr(pos + 1, 2));
    std::optional<std::string> value;
    if (macro) value = MacroValue(door, *macro, trim_mode);
    size_t next;
    if (!value) {
      if (door.fixed_width_mode) {
        text.replace(pos, 3, "   ");
        next = pos + 3;
      } else {
        text.erase(pos, 3);
        next = pos;
      }
    } else {
      if (trim_mode) TrimBlanks(*value);
      if (door.fixed_width_mode) {
        // Written over the text; a longer value covers what follows the
        // macro and may run past the end.
        if (value->size() < 3) value->resize(3, ' ');
        if (pos + value->size() > text.size()) text.resize(pos + value->size());
        text.replace(pos, value->size(), *value);
      } else {
        text.replace(pos, 3, *value);
      }
      next = pos + value->size();
    }
    // The search goes on after an inserted value, never inside it: a
    // caller's name holding "{FN" must not expand again and again.
    pos = text.find('{', next);
  }
}

std::string FormatExpanded(Door& door, const char* format, va_list args) {
  std::string text = FormatV(format, args);
  if (text.size() > kPrintLimit) text.resize(kPrintLimit);
  ExpandMacros(door, text);
  if (text.size() > kPrintLimit) text.resize(kPrintLimit);
  return text;
}

namespace {

// After output was held: written out once it is old or large enough.
void NoteHeld(Door& door) {
  HeldOutput& held = door.held_output;
  const int64_t now = door.clock.MonotonicNanos();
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
  const std::string text = FormatExpanded(door, format, args);
  va_end(args);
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

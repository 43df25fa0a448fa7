/*
 * Translates between the letters a sysop types for a conference and its flag byte. Parsing keeps
 * All and Since apart and leaves a condition with one of them beside it, while describing accepts
 * whatever byte a record holds.
 */
#include "zebuedit/selection_flags.h"

#include "shared/user_prefs_record.h"

namespace zeb {

// Letters must be upper case to count. "SF" goes from 2 to 2 to 6; "OT" goes from 2 to 0 to 8, and
// the last step adds Since for 10.
uint8_t ParseSelectionFlags(std::string_view answer) {
  uint8_t flags = kSelectSince;
  auto set = [&flags](uint8_t on, uint8_t off) {
    flags = static_cast<uint8_t>((flags | on) & ~off);
  };
  for (const char c : answer) {
    switch (c) {
      case 'O':
        flags = 0;
        break;
      case 'A':
        set(kSelectAll, kSelectSince);
        break;
      case 'S':
        set(kSelectSince, kSelectAll);
        break;
      case 'M':
        set(kSelectFrom | kSelectTo, 0);
        break;
      case 'T':
        set(kSelectTo, kSelectFrom);
        break;
      case 'F':
        set(kSelectFrom, kSelectTo);
        break;
      default:
        break;
    }
  }
  // A byte of 0 is left out here, or an answer of O could not switch a conference off.
  if (flags != 0 && (flags & (kSelectAll | kSelectSince)) == 0) flags |= kSelectSince;
  return flags;
}

std::string DescribeSelectionFlags(uint8_t selection) {
  if (selection == 0) return "Off";
  std::string words;
  if ((selection & kSelectAll) != 0) {
    words = "All";
  } else if ((selection & kSelectSince) != 0) {
    words = "Since";
  }
  const uint8_t mine = kSelectFrom | kSelectTo;
  if ((selection & mine) == mine) {
    words += ", Mine";
  } else if ((selection & kSelectTo) != 0) {
    words += ", To";
  } else if ((selection & kSelectFrom) != 0) {
    words += ", From";
  }
  return words;
}

}  // namespace zeb

/*
 * Lets the caller choose conferences and filters by typing lines of items, and supplies the row
 * listing and number reading that the last-read editor also uses. For each number in a line,
 * MayChoose decides whether it may be used, ApplyLetters or a toggle yields the new selection
 * byte, ReportSelection shows and completes it, and the byte then goes into door.prefs.selections.
 * The helpers pass a position along the line, and after each number it stands on the next digit or
 * at the end.
 */
#include "door/prefs/select_conferences.h"

#include <cstdint>
#include <string>

#include "door/host/users_file.h"
#include "door/run/door.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/terminal/prompts.h"
#include "door/terminal/text_file.h"
#include "shared/text.h"

namespace zeb {

namespace {

constexpr const char* kListHeading =
    "      Conf                    Conf                    Conf\r\n"
    "  #   Flags  Name         #   Flags  Name         #   Flags  Name\r\n"
    "----- ----- --------    ----- ----- --------    ----- ----- --------\r\n";
constexpr const char* kPrompt =
    "Select Conferences, {C4L{C0)ist, {C4H{C0)elp ({C5[ENTER]{C0 Quits)";
constexpr const char* kHelpFile = "HELP\\SELCONF.HLP";

// The heading's lines, counted before the first More prompt.
constexpr uint16_t kHeadingLines = 3;
constexpr int kEntriesPerRow = 3;

// Character classes of the item grammar; bytes above 127 belong to none.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Blank is not included, so callers test for it separately. Bytes above 127 fail one of the two
// limits whether char is signed or not.
bool IsPunctuation(char c) { return c > ' ' && c < 0x7F && !IsDigit(c) && !IsLetter(c); }

// The flags column of a list entry: six characters for every byte the
// selection can hold.
std::string FlagText(uint8_t selection) {
  if (selection == 0) return " Off  ";
  std::string text = " ";
  // All wins over Since if a byte holds both.
  if ((selection & kSelectAll) != 0) {
    text += 'A';
  } else if ((selection & kSelectSince) != 0) {
    text += 'S';
  }
  const bool from = (selection & kSelectFrom) != 0;
  const bool to = (selection & kSelectTo) != 0;
  if (from && to) {
    text += 'M';
  } else if (from) {
    text += 'F';
  } else if (to) {
    text += 'T';
  }
  // A filter letter takes the place of one blank, so " AM   " and " S    " are equally wide.
  text += (from || to) ? "   " : "    ";
  return text;
}

// The selection a run of filter letters gives, starting from new mail.
uint8_t ApplyLetters(const std::string& line, size_t& pos) {
  uint8_t selection = kSelectSince;
  // Leaves the position on the first character that is not a letter; the caller goes on from
  // there.
  for (; pos < line.size() && IsLetter(line[pos]); ++pos) {
    switch (line[pos]) {
      case 'O':
      case 'N':
        selection = 0;
        break;
      case 'F':
        // F and T replace each other, so the later one counts: "TF" goes from 2 to 10 to 6. Only M
        // sets both bits.
        selection = static_cast<uint8_t>((selection | kSelectFrom) & ~kSelectTo);
        break;
      case 'T':
        selection = static_cast<uint8_t>((selection | kSelectTo) & ~kSelectFrom);
        break;
      case 'M':
        selection = static_cast<uint8_t>(selection | kSelectFrom | kSelectTo);
        break;
      case 'S':
        selection = static_cast<uint8_t>((selection | kSelectSince) & ~kSelectAll);
        break;
      case 'A':
        selection = static_cast<uint8_t>((selection | kSelectAll) & ~kSelectSince);
        break;
      // Other letters have no effect, which is why "5L" simply selects new mail.
      default:
        break;
    }
  }
  return selection;
}

// Shows what a conference is now set to. A filter without All or Since
// means new mail: the selection gets Since.
void ReportSelection(Door& door, int number, uint8_t& selection) {
  const char* which = "Not Selected";
  if (selection != 0) {
    if ((selection & kSelectAll) != 0) {
      which = "All Mail";
    } else {
      // Changes the caller's byte, not just the text: "5OT" arrives here as 8 and leaves as 10.
      selection |= kSelectSince;
      which = "New Mail";
    }
  }
  const bool from = (selection & kSelectFrom) != 0;
  const bool to = (selection & kSelectTo) != 0;
  const char* whose = from && to ? " To or From You"
                      : from     ? " From You Only"
                      : to       ? " To You Only"
                                 : "";
  Print(door, "Conference {C1%i{C0, {C2%s{C0: %s%s.\r\n", number,
        door.conferences.Find(number)->name.c_str(), which, whose);
}

// Whether the caller may choose the conference: open to him, and he is a
// member or has just been added.
bool MayChoose(Door& door, int64_t number) {
  // Checked in 64 bits before the cast, so a huge number cannot turn into a valid conference.
  if (number < 0 || number >= static_cast<int64_t>(kConferenceSlots)) return false;
  const int conference = static_cast<int>(number);
  if (!ConferenceAccess(door, conference, AccessKind::kAvailable)) return false;
  if (door.conferences.Find(conference)->caller_record != 0) return true;
  // Asking can therefore make the caller a member, so call this once per item. When there is no
  // room the answer is false and the item is dropped.
  return AutoAddToConference(door, conference);
}

}  // namespace

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// With no digit at the position nothing is consumed, so a caller that loops must move on by
// itself.
int64_t ReadNumber(const std::string& line, size_t& pos) {
  const size_t start = pos;
  while (pos < line.size() && IsDigit(line[pos])) ++pos;
  return ReadDecimal(std::string_view(line).substr(start, pos - start));
}

size_t NextDigit(const std::string& line, size_t pos) {
  while (pos < line.size() && !IsDigit(line[pos])) ++pos;
  return pos;
}

void ListConferencesInRows(
    Door& door, std::string_view heading, AccessKind kind, std::string_view separator,
    const std::function<void(int number, const ConferenceEntry&)>& show_entry) {
  Print(door, "%s", std::string(heading).c_str());
  // A string_view need not end in a zero byte, which %s requires; hence the copy.
  const std::string separator_text(separator);
  bool non_stop = false;
  uint16_t line_count = kHeadingLines;
  int in_row = 0;
  for (int i = 0; i <= door.conferences.highest(); ++i) {
    if (!ConferenceAccess(door, i, kind)) continue;
    show_entry(i, *door.conferences.Find(i));
    // An entry that does not fill its row gets the separator even if no other follows. The entry
    // must not print a line end, as that would upset the rows and the page count.
    if (++in_row < kEntriesPerRow) {
      Print(door, "%s", separator_text.c_str());
      continue;
    }
    in_row = 0;
    NewLine(door);
    // Asked only after a full row, so an unfinished last row brings no More prompt.
    const char answer = MoreCheck(door, non_stop, true, line_count);
    if (answer == 'N' || answer == 'A') break;
    if (answer == 'C') non_stop = true;
    if (CheckAbortKey(door)) break;
  }
  // A full row has already ended its line, also when the caller stopped the list, so one line end
  // makes the empty line. An unfinished row needs another to close it first.
  Print(door, in_row == 0 ? "\r\n" : "\r\n\r\n");
}

void ListConferences(Door& door) {
  // Each entry fills 24 columns with its own trailing blanks, so no separator is needed.
  ListConferencesInRows(door, kListHeading, AccessKind::kAvailable, "",
                        [&door](int number, const ConferenceEntry& entry) {
                          Print(door, " {C1%3i{C4  %s{C2%-8s{C0    ", number,
                                FlagText(door.prefs.selections[number]).c_str(),
                                entry.name.c_str());
                        });
}

void SelectConferences(Door& door) {
  ListConferences(door);
  bool changed = false;
  while (true) {
    std::string line = ReadLine(door, true, kPrompt);
    NewLine(door);
    if (line.empty()) {
      if (changed) LogLine(door, 2, "  Modified Conference Selections.");
      return;
    }
    // ApplyLetters and the tests for L and H know capitals only.
    line = UpperCase(line);
    TrimBlanks(line);

    bool reported = false;
    size_t pos = 0;
    while (pos < line.size()) {
      const char c = line[pos];
      // Reached only before the first number of a line; after a number, an L is read as one of its
      // letters or skipped.
      if (c == 'L') {
        ListConferences(door);
        break;
      }
      if (c == 'H') {
        DisplayTextFile(door, kHelpFile);
        break;
      }
      if (!IsDigit(c)) {
        ++pos;
        continue;
      }
      const int64_t number = ReadNumber(line, pos);
      if (!MayChoose(door, number)) {
        // The letters after an unknown number go with it.
        pos = NextDigit(line, pos);
        continue;
      }
      const int conference = static_cast<int>(number);
      while (pos < line.size() && (line[pos] == ' ' || IsPunctuation(line[pos]))) ++pos;
      uint8_t selection;
      // No letters follow, so the item is a toggle. In "1,3,5" the comma is skipped and the next
      // digit shows that 1 stands alone. A number given twice toggles twice.
      if (pos == line.size() || IsDigit(line[pos])) {
        selection = door.prefs.selections[conference] == 0 ? kSelectSince : 0;
      } else {
        selection = ApplyLetters(line, pos);
        // Whatever follows the first run of letters is passed over: "5A,S 3" gives 5 all mail,
        // drops the S and goes on with 3.
        pos = NextDigit(line, pos);
      }
      ReportSelection(door, conference, selection);
      // Stored after the report because ReportSelection may still add Since to the byte.
      door.prefs.selections[conference] = selection;
      reported = true;
      changed = true;
    }
    if (reported) NewLine(door);
  }
}

}  // namespace zeb

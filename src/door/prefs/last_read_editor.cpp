/*
 * Runs the dialogue in which a caller sees and changes how far he has read in each active
 * conference. EditLastRead takes one line at a time and walks a position through it with
 * ReadNumber and NextDigit, which the conference selection uses too. Pairs are written straight
 * into the entries of door.conferences, C, M and R go through ChangeAllPointers, and S passes to
 * UpdateLastRead. The table is the shared state, so a later listing or save sees the edits made
 * before it.
 */
#include "door/prefs/last_read_editor.h"

#include <cstdint>
#include <string>

#include "door/host/users_file.h"
#include "door/prefs/select_conferences.h"
#include "door/run/door.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/terminal/prompts.h"
#include "door/terminal/text_file.h"
#include "shared/text.h"

namespace zeb {

namespace {

// Exactly three lines, since ListConferencesInRows starts its page counter at three; a heading of
// another height would put the More prompt out of step.
constexpr const char* kListHeading =
    "    High Last                High Last                High Last              \r\n"
    " #  Msg  Read Name        #  Msg  Read Name        #  Msg  Read Name        \r\n"
    "--- ---- ---- --------   --- ---- ---- --------   --- ---- ---- ------------\r\n";
constexpr const char* kChoices =
    "{C4L{C0)ist, {C4C{C0)lear, {C4S{C0)ave, {C4R{C0)estore, {C4M{C0)aximize or\r\n";
constexpr const char* kPrompt = "Type Conf # and Last Read, {C4H{C0)elp ({C5[ENTER]{C0 Quits)";
constexpr const char* kHelpFile = "HELP\\LSTREAD.HLP";

// What C, M and R set every active conference's pointer to.
enum class AllPointers { kClear, kMaximize, kRestore };

// The prompt carries no question mark of its own; on the screen it is followed by "? ".
struct AllPointersTexts {
  const char* warning;
  const char* prompt;
  const char* done;
};

AllPointersTexts TextsFor(AllPointers change) {
  switch (change) {
    case AllPointers::kClear:
      return {"This Will Set Your Last Read Pointers to Zero.\r\n",
              "Really Do This ({C4Y{C0,{C5[N]{C0)",
              "\r\nConferences Last Read Pointers Have Been Cleared.\r\n"};
    case AllPointers::kMaximize:
      return {"This Will Set Your Last Read Pointers to the Maximum Value.\r\n",
              "Really Do this ({C4Y{C0,{C5[N]{C0)",
              "\r\nConferences Last Read Pointers Have Been Maximized.\r\n"};
    case AllPointers::kRestore:
      break;
  }
  // Restore breaks out of the switch to reach this return, so control cannot run off the end of
  // the function.
  return {"This Will Restore Your Original Last Read Pointers.\r\n",
          "Really Do This ({C4Y{C0,{C5[N]{C0)",
          "\r\nConferences Last Read Pointers Have Been Restored.\r\n"};
}

// Asks, and on yes changes the pointer of every active conference; true
// when they were changed.
bool ChangeAllPointers(Door& door, AllPointers change) {
  const AllPointersTexts texts = TextsFor(change);
  Print(door, "%s", texts.warning);
  const bool confirmed = PromptKey(door, "NY", false, texts.prompt) == 'Y';
  if (confirmed) {
    for (int i = 0; i <= door.conferences.highest(); ++i) {
      // The access check comes before Find, whose result is dereferenced without a test.
      if (!ConferenceAccess(door, i, AccessKind::kActive)) continue;
      ConferenceEntry& entry = *door.conferences.Find(i);
      // With highest message 80 and a start value of 20, C gives 0, M gives 80 and R gives 20. The
      // start value itself is not touched here, so R still works after any number of changes.
      entry.last_read = change == AllPointers::kClear      ? 0
                        : change == AllPointers::kMaximize ? entry.highest_message
                                                           : entry.last_read_at_start;
    }
    Print(door, "%s", texts.done);
  }
  NewLine(door);
  return confirmed;
}

// Returns nothing, so saving does not count as a modification in EditLastRead.
void SavePointers(Door& door) {
  Print(door, "This Will Make Your Last Read Pointers Permanent.\r\n");
  const int answer = PromptKey(door, "NY", false, "Really Do this ({C4Y{C0,{C5[N]{C0)");
  NewLine(door);
  if (answer == 'Y') UpdateLastRead(door, false);
}

}  // namespace

void ListLastRead(Door& door) {
  // An entry takes 22 columns and the separator 3, matching the 25-column groups of the heading. A
  // name longer than eight characters is not cut and pushes the rest of its row to the right.
  ListConferencesInRows(door, kListHeading, AccessKind::kActive, "   ",
                        [&door](int number, const ConferenceEntry& entry) {
                          Print(door, "{C1%3i {C3%4i {C2%4i {C4%-8s{C0", number,
                                entry.highest_message, entry.last_read, entry.name.c_str());
                        });
}

void EditLastRead(Door& door) {
  ListLastRead(door);
  bool modified = false;
  while (true) {
    Print(door, "%s", kChoices);
    std::string line = ReadLine(door, true, kPrompt);
    NewLine(door);
    if (line.empty()) {
      if (modified) LogLine(door, 2, "  Modified Conference Last Read Values.");
      return;
    }
    // Trimmed only after the test for an empty line: a line of blanks does not quit but brings the
    // prompt again.
    TrimBlanks(line);

    bool reported = false;
    bool listed = false;
    size_t pos = 0;
    while (pos < line.size()) {
      const char c = line[pos];
      // A command letter counts wherever a new pair could begin, so "5 10 L" sets conference 5 and
      // then lists. The break drops the rest of the line.
      if (c == 'L') {
        ListLastRead(door);
        listed = true;
        break;
      }
      if (c == 'H') {
        DisplayTextFile(door, kHelpFile);
        break;
      }
      if (c == 'C' || c == 'M' || c == 'R') {
        const AllPointers change = c == 'C'   ? AllPointers::kClear
                                   : c == 'M' ? AllPointers::kMaximize
                                              : AllPointers::kRestore;
        if (ChangeAllPointers(door, change)) modified = true;
        break;
      }
      if (c == 'S') {
        SavePointers(door);
        break;
      }
      if (!IsDigit(c)) {
        ++pos;
        continue;
      }
      const int64_t number = ReadNumber(line, pos);
      // The range is checked on the 64-bit number, before the cast to int could change it.
      const bool active = number < static_cast<int64_t>(kConferenceSlots) &&
                          ConferenceAccess(door, static_cast<int>(number), AccessKind::kActive);
      // The value is the next number on the line, whatever stands between.
      pos = NextDigit(line, pos);
      int64_t value = ReadNumber(line, pos);
      // Skipped only now that the value is read; otherwise the 50 in "9 50 5 10" would be taken
      // for a conference number.
      if (!active) continue;

      ConferenceEntry& entry = *door.conferences.Find(static_cast<int>(number));
      // Both limits are applied in 64 bits, before the narrowing: 65536 cast directly to 16 bits
      // would become 0, but here it becomes the highest message.
      if (value > entry.highest_message) value = entry.highest_message;
      if (value < 1) value = 0;
      entry.last_read = static_cast<int16_t>(value);
      Print(door, "Conference {C1%i{C0, {C2%s{C0's Last Read Set to {C1%i{C0.\r\n",
            static_cast<int>(number), entry.name.c_str(), static_cast<int>(value));
      reported = true;
      modified = true;
    }
    // After a listing the choices come again at once.
    if (listed) continue;
    if (reported) NewLine(door);
  }
}

}  // namespace zeb

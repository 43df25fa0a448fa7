/*
 * Finds, shows, changes, adds, deletes, lists and packs the records of ZEBU.DEF for the sysop,
 * from a menu or from a /P argument. RunZebuedit opens the file, connects the editor to the MISC
 * lock and starts either the menu or one pack. The commands share one working record: a search or
 * read fills it, the edit screen changes it in memory, and a write puts it back at its position.
 * Edit, add and date repair write in place, while delete and pack build a new file and swap it in.
 * A failed read or write sets failed_, which ends the menu and makes the exit code 1.
 */
#include "zebuedit/user_file_editor.h"

#include <array>
#include <string_view>

#include "shared/text.h"
#include "zebuedit/selection_flags.h"

namespace zeb {

namespace {

constexpr int32_t kListPage = 22;
// The grid reads selections 0 to 999 (20 rows of 50), so the selections array must have at least
// 1000 entries.
constexpr int32_t kGridRows = 20;
constexpr int32_t kGridColumns = 50;
// The menu and the command line both accept 1 to 999 days. The check is made on the 64-bit number,
// before it is narrowed for PackPrefsFile.
constexpr int64_t kMaxPackDays = 999;

const char* YesNo(uint8_t flag) { return flag != 0 ? "Yes" : "No"; }
char YesNoLetter(uint8_t flag) { return flag != 0 ? 'Y' : 'N'; }

const char* ArchiverName(uint16_t archiver) {
  static constexpr std::array<const char*, 4> kNames = {"ARC", "ZIP", "LZH", "ARJ"};
  return archiver < kNames.size() ? kNames[archiver] : "???";
}

// Looks at the lowest bit alone, the same bit the O command of the edit screen toggles.
const char* FormatName(uint16_t output_format) { return (output_format & 1) != 0 ? "Txt" : "QWK"; }

// Any non-zero byte counts as on, so a stored 5 becomes 0 and then 1; two flips bring back the old
// byte only if it was 0 or 1.
void Flip(uint8_t& flag) { flag = flag != 0 ? 0 : 1; }

// A /P or -P argument: the days after those two characters, 0 without any.
bool IsPackArgument(std::string_view arg) {
  return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'P' || arg[1] == 'p');
}

}  // namespace

// The record is changed in memory before the write, so after kWriteFailed it holds today's date
// although the file may not.
RepairResult RepairLastOnDate(UserPrefsRecord& record, int32_t position, const ShortDate& today,
                              PrefsFile& file) {
  if (IsValidLastCall(LastCallDate(record), today)) return RepairResult::kValid;
  SetLastCallDate(record, today);
  return file.Write(position, record) ? RepairResult::kRepaired : RepairResult::kWriteFailed;
}

UserFileEditor::UserFileEditor(Console& console, PrefsFile& file, platform::FileSystem& files,
                               platform::Clock& clock)
    : console_(console), file_(file), files_(files), clock_(clock) {}

// The upper-casing matters for FindPrefsByName, which compares names exactly; names stored by add
// and rename are upper-cased too. Callers take an empty result as a cancel.
std::string UserFileEditor::PromptLine(const char* prompt) {
  console_.Printf("%s? ", prompt);
  std::string line = console_.ReadLine();
  console_.Print("\n");
  line = UpperCase(line);
  TrimBlanks(line);
  return line;
}

// The failure is shown and recorded here, so callers just return on false and print nothing more.
bool UserFileEditor::ReadWorking(int32_t position) {
  if (file_.Read(position, working_)) return true;
  console_.Print("Error Reading ZEBU.DEF.\n");
  failed_ = true;
  return false;
}

void UserFileEditor::WriteFailed() {
  console_.Print("Error Writing ZEBU.DEF.\n");
  failed_ = true;
}

// AddPrefsRecord already has a hold on the same lock when it calls this, so MiscHold has to allow
// nesting.
bool UserFileEditor::WriteWorking(int32_t position) {
  MiscHold hold(misc_lock_);
  if (file_.Write(position, working_)) return true;
  WriteFailed();
  return false;
}

// A valid date and a repaired one both count as success. Works on the record already in working_,
// which must be the one read from `position`.
bool UserFileEditor::RepairWorking(int32_t position) {
  MiscHold hold(misc_lock_);
  if (RepairLastOnDate(working_, position, Today(clock_), file_) != RepairResult::kWriteFailed) {
    return true;
  }
  WriteFailed();
  return false;
}

bool UserFileEditor::CommitRewrite(PrefsRewrite& rewrite) {
  if (rewrite.Commit(file_)) return true;
  WriteFailed();
  return false;
}

void UserFileEditor::WarnIfOwnershipLost(const PrefsRewrite& rewrite) {
  if (rewrite.ownership_kept()) return;
  console_.Print(
      "Warning: ZEBU.DEF Has a New Owner or Group - Check That the Door Can Still Use It.\n\n");
}

// Reads from position 0 up, so the first of several equal names wins. Each read overwrites
// working_, and after a miss it holds the last record read. Since -1 means both "not found" and
// "read failed", callers must test failed_ before they report a missing user.
int32_t UserFileEditor::FindPrefsByName(const std::string& name) {
  const int32_t count = file_.RecordCount();
  for (int32_t position = 0; position < count; ++position) {
    if (!ReadWorking(position)) return -1;
    if (working_.name == name) return position;
  }
  return -1;
}

// Keys outside `allowed` are dropped without an echo; the caller prints the accepted one.
std::optional<char> UserFileEditor::ReadChoice(std::string_view allowed) {
  for (;;) {
    const std::optional<char> key = console_.ReadKey();
    if (!key) return std::nullopt;
    const char upper = UpperChar(*key);
    if (allowed.find(upper) != std::string_view::npos) return upper;
  }
}

void UserFileEditor::RunMenu() {
  // Tested before each new prompt, so a command that failed on the file does not come back to the
  // menu.
  while (!failed_) {
    console_.Print(
        "[E]dit ......... Edit an Existing User's Setup\n"
        "[A]dd .......... Add a New User\n"
        "[D]elete ....... Delete a User\n"
        "[P]ack ......... Remove Old Users by Date\n"
        "[L]ist ......... List Users\n"
        "[Q]uit ......... Exit to DOS\n\n"
        "Enter a Command: ");
    const std::optional<char> command = ReadChoice("EADPLQ");
    if (!command) {
      // No more keys: leave as Q would.
      console_.Print("\n");
      return;
    }
    console_.Printf("%c\n\n", *command);
    switch (*command) {
      case 'E':
        EditPrefsRecord();
        break;
      case 'A':
        AddPrefsRecord();
        break;
      case 'D':
        DeletePrefsRecord();
        break;
      case 'L':
        ListPrefsFile();
        break;
      case 'P': {
        const int64_t days = ReadDecimal(PromptLine("Pack Users Older Than How Many Days"));
        // Days outside the range bring the menu back without a message.
        if (days >= 1 && days <= kMaxPackDays) {
          PackPrefsFile(static_cast<int32_t>(days));
          console_.Print("\n");
        }
        break;
      }
      case 'Q':
        return;
      default:
        break;
    }
  }
}

void UserFileEditor::ShowEditScreen() {
  const ShortDate date = LastCallDate(working_);
  console_.Printf("[N]ame ........... %s\n", working_.name.c_str());
  console_.Printf("[B]ulletins ...... %s\n", YesNo(working_.bulletins));
  console_.Printf("New [F]iles ...... %s\n", YesNo(working_.new_files));
  console_.Printf("Ne[W]s ........... %s\n", YesNo(working_.news));
  console_.Printf("[X]pert .......... %s\n", YesNo(working_.expert));
  console_.Printf("[A]rchiver ....... %s\n", ArchiverName(working_.archiver));
  console_.Printf("[O]utput Format .. %s\n", FormatName(working_.output_format));
  console_.Printf("[P]rotocol ....... %c\n", working_.protocol);
  console_.Printf("[L]ast Date ...... %s\n", FormatShortDate(date).c_str());
  console_.Print("[C]onferences\n\n");
  console_.Print("Enter a Command, [S]ave or [Q]uit w/o Writing: ");
}

void UserFileEditor::EditPrefsRecord() {
  const std::string name = PromptLine("Enter the Name of the User to Edit");
  if (name.empty()) return;
  // On success the record is already in working_, so it needs no second read.
  const int32_t position = FindPrefsByName(name);
  if (failed_) return;
  if (position < 0) {
    console_.Print("Sorry, User Not Found.\n\n");
    return;
  }
  if (!RepairWorking(position)) return;
  // Copied after the repair: a corrected date is already in the file, so it does not count as a
  // change when Q compares the two.
  const UserPrefsRecord unchanged = working_;

  for (;;) {
    ShowEditScreen();
    const std::optional<char> command = ReadChoice("NBFWXAOPLCQS");
    if (!command) {
      // No more keys: nothing more is written.
      console_.Print(working_ == unchanged ? "\n" : "\nChanges Not Written.\n\n");
      return;
    }
    console_.Printf("%c\n\n", *command);
    switch (*command) {
      case 'N': {
        console_.Print("New Name: ");
        std::string new_name = console_.ReadLine();
        TrimBlanks(new_name);
        new_name = UpperCase(new_name);
        // A name of 30 characters passes and one of 31 is refused. An empty answer keeps the old
        // name.
        if (new_name.size() > kMaxEditorNameLength) {
          console_.Printf("Sorry, Names Are Limited to %zu Characters.\n\n", kMaxEditorNameLength);
        } else if (!new_name.empty()) {
          working_.name = new_name;
        }
        break;
      }
      case 'B':
        Flip(working_.bulletins);
        break;
      case 'F':
        Flip(working_.new_files);
        break;
      case 'W':
        Flip(working_.news);
        break;
      case 'X':
        Flip(working_.expert);
        break;
      case 'A': {
        console_.Print("Archiver [AZLJ]: ");
        const std::optional<char> key = console_.ReadKey();
        console_.Print("\n\n");
        if (key) {
          // The letter's index is the stored value: L gives 2, which ArchiverName shows as LZH.
          // Any other key leaves the archiver as it was.
          const size_t index = std::string_view("AZLJ").find(UpperChar(*key));
          if (index != std::string_view::npos) working_.archiver = static_cast<uint16_t>(index);
        }
        break;
      }
      case 'O':
        // Toggles between QWK and Txt and keeps the other bits of the field.
        working_.output_format ^= 1;
        break;
      case 'P': {
        console_.Print("Protocol Letter: ");
        const std::optional<char> key = console_.ReadKey();
        console_.Print("\n\n");
        if (key) working_.protocol = UpperChar(*key);
        break;
      }
      case 'L': {
        console_.Print("Last On Date as MM-DD-YY: ");
        std::string line = console_.ReadLine();
        TrimBlanks(line);
        console_.Print("\n");
        // An empty line keeps the old date. A date that IsValidLastCall refuses lasts until the
        // record is next edited, listed or packed, when it becomes that day's date.
        if (!line.empty()) SetLastCallDate(working_, ParseTypedDate(line));
        break;
      }
      case 'C':
        EditSelections();
        break;
      case 'Q': {
        // Compares whole records, so a change that was undone by hand brings no question.
        if (working_ == unchanged) return;
        console_.Print("User Has Been Modified.  Save Changes [Y/n]: ");
        const std::optional<char> key = console_.ReadKey();
        // Without an answer nothing is written: Q is the command that quits
        // without writing.
        if (!key || UpperChar(*key) == 'N') {
          console_.Print("N\n\n");
          return;
        }
        console_.Print("Y\n\n");
        if (WriteWorking(position)) console_.Print("Changes Written.\n\n");
        return;
      }
      case 'S':
        // Writes even when nothing was changed. After a failed write the error is already on the
        // screen and the menu ends.
        if (WriteWorking(position)) console_.Print("Changes Written.\n\n");
        return;
      default:
        break;
    }
  }
}

// Changes working_ alone; the file sees the new flags when the edit screen saves the record.
void UserFileEditor::EditSelections() {
  for (;;) {
    console_.Print(
        "               1111111111222222222233333333334444444444  *=Selected\n"
        "     01234567890123456789012345678901234567890123456789  .=Unselected\n");
    for (int32_t row = 0; row < kGridRows; ++row) {
      const int32_t first = row * kGridColumns;
      std::string line = Format("%3i  ", first);
      for (int32_t column = 0; column < kGridColumns; ++column) {
        // Row 2 starts at 100, so its column 7 stands for conference 107.
        line.push_back(working_.selections[static_cast<size_t>(first + column)] != 0 ? '*' : '.');
      }
      line.push_back('\n');
      console_.Print(line);
    }
    const std::string answer = PromptLine("\nModify Which Conference, or [Q]uit Changing");
    if (answer.empty() || answer[0] == 'Q') return;
    const int64_t conference = ReadDecimal(answer);
    // The range is checked before the number becomes an index; a number outside it shows the grid
    // again.
    if (conference < 0 || conference >= static_cast<int64_t>(kConferenceSlots)) continue;
    // A reference into the working record, so the assignment below changes the record itself.
    uint8_t& selection = working_.selections[static_cast<size_t>(conference)];
    for (;;) {
      console_.Printf("Conference %i Flags Are: %s", static_cast<int>(conference),
                      DescribeSelectionFlags(selection).c_str());
      const std::string flags =
          PromptLine("\nSet Flags to [O]ff, [A]ll, [S]ince, [M]ine, [T]o, [F]rom, e.g. SF");
      if (flags.empty()) break;
      // The answer replaces the whole byte; flags set earlier are not merged in. The loop then
      // shows the new flags until an empty answer.
      selection = ParseSelectionFlags(flags);
    }
  }
}

void UserFileEditor::AddPrefsRecord() {
  const std::string name = PromptLine("Enter the Name of the User to Add");
  if (name.empty()) return;
  // From the search to the write: no door may take the position meanwhile.
  MiscHold hold(misc_lock_);
  const int32_t found = FindPrefsByName(name);
  if (failed_) return;
  if (found >= 0) {
    console_.Printf("Sorry, User Already Exists (Record %i).\n\n", found);
    return;
  }
  if (name.size() > kMaxEditorNameLength) {
    console_.Printf("Sorry, Names Are Limited to %zu Characters.\n\n", kMaxEditorNameLength);
    return;
  }
  // Counted under the hold, this is both the position and the record index of the new record: with
  // six records, 0 to 5, the new one gets 6.
  const int32_t count = file_.RecordCount();
  // The search left the last record it read in working_; without this reset its fields would pass
  // to the new user.
  working_ = UserPrefsRecord{};
  working_.name = name;
  // 1 is ZIP in ArchiverName.
  working_.archiver = 1;
  working_.bulletins = 1;
  working_.new_files = 1;
  working_.news = 1;
  working_.protocol = 'N';
  working_.expert = 0;
  working_.output_format = 0;
  working_.record_index = static_cast<uint16_t>(count);
  SetLastCallDate(working_, Today(clock_));
  working_.selections[0] = kSelectSince;
  // At the end of the whole records: a trailing part record is overwritten,
  // so the new record lies at its record index.
  if (!WriteWorking(count)) return;
  console_.Printf("%s Added to the Users File.\n\n", name.c_str());
}

void UserFileEditor::DeletePrefsRecord() {
  const std::string name = PromptLine("Enter the Name of the User to Delete");
  if (name.empty()) return;
  // This search runs without the hold, so the lock is not kept while the question waits for a key.
  int32_t position = FindPrefsByName(name);
  if (failed_) return;
  if (position < 0) {
    console_.Print("Sorry, User Not Found.\n\n");
    return;
  }
  console_.Printf("Really Delete %s [y/N]: ", working_.name.c_str());
  const std::optional<char> key = console_.ReadKey();
  if (!key || UpperChar(*key) != 'Y') {
    console_.Print("N\n\n");
    return;
  }
  console_.Print("Y\n\n");
  // From the reading of the records to the new file in place, no door
  // writes one; the record is looked for again under the hold.
  MiscHold hold(misc_lock_);
  const int32_t position_now = FindPrefsByName(name);
  if (failed_) return;
  if (position_now < 0) {
    console_.Print("Sorry, User Not Found.\n\n");
    return;
  }
  position = position_now;
  // The records before the deleted one stay as they are; each later one
  // moves one place up with its record index one less.
  const int32_t count = file_.RecordCount();
  // Declared after the hold and so destroyed before it. Each early return below drops the
  // unfinished new file and leaves ZEBU.DEF as it was.
  PrefsRewrite rewrite(files_, file_);
  if (!rewrite.ok()) {
    WriteFailed();
    return;
  }
  for (int32_t earlier = 0; earlier < position; ++earlier) {
    // Copied as raw bytes, without decoding, so these records come out byte for byte the same.
    PrefsRecordBytes bytes;
    if (!file_.ReadBytes(earlier, bytes)) {
      console_.Print("Error Reading ZEBU.DEF.\n");
      failed_ = true;
      return;
    }
    if (!rewrite.records().WriteBytes(earlier, bytes)) {
      WriteFailed();
      return;
    }
  }
  for (int32_t later = position + 1; later < count; ++later) {
    if (!ReadWorking(later)) return;
    // Deleting position 1 of six copies record 0 and writes records 2 to 5 at 1 to 4, with indexes
    // 1 to 4.
    working_.record_index = static_cast<uint16_t>(later - 1);
    if (!rewrite.records().Write(later - 1, working_)) {
      WriteFailed();
      return;
    }
  }
  // Until this succeeds the user is still in ZEBU.DEF, so the message has to come after it.
  if (!CommitRewrite(rewrite)) return;
  console_.Print("User Deleted.\n\n");
  WarnIfOwnershipLost(rewrite);
}

void UserFileEditor::ListPrefsFile() {
  const int32_t count = file_.RecordCount();
  bool stopped = false;
  for (int32_t position = 0; position < count; ++position) {
    // The heading comes at positions 0, 22, 44 and so on, with the question before each page but
    // the first.
    if (position % kListPage == 0) {
      if (position != 0) {
        console_.Print("More [Y/n]: ");
        const std::optional<char> key = console_.ReadKey();
        // The end of the input counts as No, so the listing cannot run on without a reader.
        if (!key || UpperChar(*key) == 'N') {
          console_.Print("N\n");
          stopped = true;
          break;
        }
        console_.Print("Y\n");
      }
      console_.Print(
          "Rec  Name                          Bul Fil Nws Arc Prt Fmt Xpt Last On\n"
          "---- ----------------------------- --- --- --- --- --- --- --- --------\n");
    }
    if (!ReadWorking(position)) return;
    console_.Printf("%4i %-30s %c   %c   %c  %3s  %c  %3s  %c  ", position, working_.name.c_str(),
                    YesNoLetter(working_.bulletins), YesNoLetter(working_.new_files),
                    YesNoLetter(working_.news), ArchiverName(working_.archiver), working_.protocol,
                    FormatName(working_.output_format), YesNoLetter(working_.expert));
    // Listing can write to the file: an invalid date is corrected here, after the first part of
    // the row is printed, and the row ends with the corrected date.
    if (!RepairWorking(position)) return;
    console_.Printf("%s\n", FormatShortDate(LastCallDate(working_)).c_str());
  }
  // Skipped after a No, since the sysop has already answered a prompt.
  if (!stopped) {
    console_.Print("End of List.  Press a Key: ");
    console_.ReadKey();
    console_.Print("\n");
  }
  console_.Print("\n");
}

void UserFileEditor::PackPrefsFile(int32_t days) {
  // From the reading of the records to the new file in place, no door
  // writes one.
  MiscHold hold(misc_lock_);
  // Taken once, so one date decides for all the records even if midnight passes.
  const ShortDate today = Today(clock_);
  const int32_t today_number = DayNumber(today);
  const int32_t count = file_.RecordCount();
  // The callers who stay go to the new file in their order, each with a
  // valid last-on date and its new position as its record index.
  PrefsRewrite rewrite(files_, file_);
  if (!rewrite.ok()) {
    WriteFailed();
    return;
  }
  int32_t kept = 0;
  for (int32_t position = 0; position < count; ++position) {
    if (!ReadWorking(position)) return;
    // An invalid date becomes today, which gives an age of 0, so such a caller stays in this pack.
    if (!IsValidLastCall(LastCallDate(working_), today)) SetLastCallDate(working_, today);
    const ShortDate date = LastCallDate(working_);
    const int32_t age = today_number - DayNumber(date);
    // With 30 days, a caller last on exactly 30 days ago stays and one of 31 days goes.
    if (age > days) {
      console_.Printf("Deleting %s, Last On: %s (%li Days Old)\n", working_.name.c_str(),
                      FormatShortDate(date).c_str(), static_cast<long>(age));
      continue;
    }
    // `kept` counts the records written so far, so it is the next free position and closes the
    // gaps: if position 0 is dropped, position 1 is written at 0.
    working_.record_index = static_cast<uint16_t>(kept);
    if (!rewrite.records().Write(kept, working_)) {
      WriteFailed();
      return;
    }
    ++kept;
  }
  // The "Deleting" lines above only announce; the callers leave ZEBU.DEF here. The swap is made
  // even when nobody was dropped, because dates or record indexes may have been corrected.
  if (!CommitRewrite(rewrite)) return;
  const int32_t removed = count - kept;
  if (removed == 0) {
    console_.Print("There Were No Users Purged.\n");
  } else {
    console_.Printf("\nThere %s %i User%s Purged.\n", removed == 1 ? "Was" : "Were", removed,
                    removed == 1 ? "" : "s");
  }
  WarnIfOwnershipLost(rewrite);
}

int RunZebuedit(const std::vector<std::string>& args, Console& console, platform::FileSystem& files,
                platform::Clock& clock) {
  console.Print("ZEBUEDIT v1.10  Users File Maintenance Utility\n\n");
  platform::File opened = files.Open(kEditorPrefsFileName, platform::OpenMode::kUpdateBinary);
  if (!opened) {
    console.Print("Can't Find ZEBU.DEF.  Run ZEBUEDIT From Your ZEB Directory.\n");
    return 1;
  }
  // Declared before the editor, which keeps a reference to it.
  PrefsFile file(std::move(opened));
  UserFileEditor editor(console, file, files, clock);
  MiscLock misc_lock(files);
  // Must come before the first command, because without a lock set the editor changes the file
  // unlocked.
  editor.set_misc_lock(&misc_lock);
  if (args.empty()) {
    editor.RunMenu();
    return editor.failed() ? 1 : 0;
  }
  // Looks at the first argument alone.
  if (!IsPackArgument(args[0])) {
    console.Print(
        "Unrecognized Command Line Parameter.\n\n"
        "The Only Parameter Allowed is /P<days old>\n"
        "   Where: /P tells ZEB to pack ZEBU.DEF\n"
        "          <days old> = Delete users older than this # days.\n");
    return 1;
  }
  // Skips the two characters of the switch: "/P30" gives 30.
  const int64_t days = ReadDecimal(std::string_view(args[0]).substr(2));
  // Without days, or with days outside 1 to 999, nothing is packed and the exit code is 0.
  if (days >= 1 && days <= kMaxPackDays) {
    console.Printf("Packing Users Older Than %li Days...\n", static_cast<long>(days));
    editor.PackPrefsFile(static_cast<int32_t>(days));
  }
  return editor.failed() ? 1 : 0;
}

}  // namespace zeb

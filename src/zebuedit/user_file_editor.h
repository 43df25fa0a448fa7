// ZEBUEDIT: the sysop's editor for the door's user preferences file ZEBU.DEF.
//
// Every command works on one record at a time, the working record, read
// from the file by position and written back whole. Positions count from 0,
// and every record's record index is kept equal to its position, because the
// door writes a caller's record back at its index.
//
// Delete and pack write the resulting file whole under a temporary name and
// rename it over ZEBU.DEF (see PrefsRewrite): a program stopped at any point
// leaves the old file or the new one, never a mixture. ZEBUEDIT takes none
// of the door's locks; it is run while no node of the door uses the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "shared/user_prefs_record.h"
#include "zebuedit/console.h"
#include "zebuedit/last_on_date.h"
#include "zebuedit/misc_lock.h"
#include "zebuedit/prefs_file.h"

namespace zeb {

// The longest name the editor stores: the name field keeps a 0 after it.
inline constexpr size_t kMaxEditorNameLength = 30;

enum class RepairResult { kValid, kRepaired, kWriteFailed };

// Sets an invalid last-on date of `record` (see IsValidLastCall) to `today`
// and writes the whole record back at `position`. A valid date changes
// nothing.
RepairResult RepairLastOnDate(UserPrefsRecord& record, int32_t position, const ShortDate& today,
                              PrefsFile& file);

class UserFileEditor {
 public:
  // `files` makes the new file of a delete or a pack beside `file`.
  UserFileEditor(Console& console, PrefsFile& file, platform::FileSystem& files,
                 platform::Clock& clock);

  // The commands. A failed read or write of the file is shown and ends the
  // command; failed() then stays true and the menu ends.
  void RunMenu();
  void EditPrefsRecord();
  void AddPrefsRecord();
  void DeletePrefsRecord();
  void ListPrefsFile();
  void PackPrefsFile(int32_t days);

  bool failed() const { return failed_; }
  // The door's MISC lock, taken around every change to the file; null: none.
  void set_misc_lock(MiscLock* lock) { misc_lock_ = lock; }

 private:
  // Shows "prompt? ", reads a line, upper-cased and trimmed.
  std::string PromptLine(const char* prompt);
  // The position of the first record named `name` (left in the working
  // record), or -1 (also after a failed read).
  int32_t FindPrefsByName(const std::string& name);
  bool ReadWorking(int32_t position);
  bool WriteWorking(int32_t position);
  bool RepairWorking(int32_t position);
  // Shows the failed write and ends the menu.
  void WriteFailed();
  // Puts the new file of a delete or pack in place; false when ZEBU.DEF
  // stays as it was (shown as a failed write).
  bool CommitRewrite(PrefsRewrite& rewrite);
  // Shown after the command when the new file could not be given the old
  // one's owner or group.
  void WarnIfOwnershipLost(const PrefsRewrite& rewrite);
  // Reads keys until one of `allowed` (upper-cased); nothing at the end of
  // the input.
  std::optional<char> ReadChoice(std::string_view allowed);
  void ShowEditScreen();
  void EditSelections();

  Console& console_;
  PrefsFile& file_;
  platform::FileSystem& files_;
  platform::Clock& clock_;
  UserPrefsRecord working_;
  bool failed_ = false;
  MiscLock* misc_lock_ = nullptr;
};

// What --help shows.
inline constexpr const char* kZebueditUsageText =
    "Usage: zebuedit\n"
    "       zebuedit /P<days>\n"
    "Edits the door's user preferences file, ZEBU.DEF, in the current directory:\n"
    "without an argument it shows its menu (edit, add, delete, list and pack);\n"
    "/P<days> packs out, unattended, the callers not seen for that many days.\n"
    "Run it while no node of the door is using the file. See zebuedit(1).\n";

// The whole program: banner, ZEBU.DEF in the current directory of `files`,
// the command line (`args` without the program name). Returns the exit code.
int RunZebuedit(const std::vector<std::string>& args, Console& console, platform::FileSystem& files,
                platform::Clock& clock);

}  // namespace zeb

/*
 * Runs the caller's visit as a loop of prompt, key and command. MainMenu shows the minutes left,
 * reads one key out of MenuCommands and hands it to RunCommand, whose true result ends the loop.
 * The switches and choices change door.prefs or fields of the door in memory; the three commands
 * that can end the visit (Q, G and !) pass them to SaveUserPrefsIfChanged first. Messages carry
 * codes in braces that are filled in from the door when printed or logged, so a value has to be
 * changed before the line that reports it.
 */
#include "door/app/main_menu.h"

#include <cstdint>

#include "door/app/mail_flows.h"
#include "door/host/config.h"
#include "door/packet/packet.h"
#include "door/prefs/last_read_editor.h"
#include "door/prefs/select_conferences.h"
#include "door/prefs/user_prefs.h"
#include "door/reply/import.h"
#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/key_wait.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/run/serial_link.h"
#include "door/run/ticks.h"
#include "door/terminal/prompts.h"
#include "door/terminal/text_file.h"
#include "door/transfer/protocols.h"
#include "shared/text.h"

namespace zeb {

namespace {

// Every command of the menu, in the order of the prompt; ALLOWLOGOFF off cuts
// the string at "!".
constexpr std::string_view kAllCommands = "\rAPSTDUQBFNOXLWRH!G?";
// The help prompt offers every command letter, whatever ALLOWLOGOFF says.
constexpr std::string_view kHelpKeys = "\rAPSDUQGBFNOX!LWRHT";
// The archiver letters in the order of the four definitions.
constexpr std::string_view kArchiverLetters = "AZLJ";

constexpr const char* kMenuFile = "TEXT\\MENU";
constexpr const char* kHelpFile = "HELP\\HELP.HLP";

// Any value but 0 counts as on, so a stored 2 becomes 0; the result is 0 or 1.
uint8_t Flipped(uint8_t flag) { return flag != 0 ? 0 : 1; }

// Shared by L and W: `date` refers to the door's own field and is replaced only when ReadDate
// gives a date, so an empty or refused answer keeps the old one. The text is rebuilt with dashes
// and leading zeros: 010226 is stored as 01-02-26. `log_format` must hold exactly one %s, for the
// new date.
void ChangeDate(Door& door, const char* prompt, std::string& date, const char* log_format) {
  const std::optional<TypedDate> typed = ReadDate(door, prompt);
  if (!typed) return;
  date = Format("%02i-%02i-%02i", typed->month, typed->day, typed->year);
  LogLine(door, 2, log_format, date.c_str());
}

// Carries out one command; true when the caller has left.
bool RunCommand(Door& door, int key) {
  UserPrefsRecord& prefs = door.prefs;
  switch (key) {
    case kKeyEnter:
      return false;
    case '?':
      // Experts don't get the menu text in MainMenu's loop, so ? shows it to them once. Novices
      // have it on the screen already and get the help instead.
      if (prefs.expert != 0) {
        DisplayTextFile(door, kMenuFile);
      } else {
        HelpCommand(door);
      }
      return false;
    case '!':
      // The flag is set before the download and read again after it. If it was cleared in between,
      // or the countdown returns false, the caller is back at the menu instead of being logged
      // off.
      door.auto_logoff_pending = true;
      SaveUserPrefsIfChanged(door);
      DownloadMail(door);
      if (!door.auto_logoff_pending) return false;
      if (!LogoffCountdown(door, false)) return false;
      LogLine(door, 1, "Auto-Logged Off.\n");
      SayGoodbye(door);
      return true;
    case 'A':
      SelectArchiver(door);
      return false;
    case 'B':
      // The flip comes first because {BI prints the current state: from 0 the message says On,
      // from 1 Off. The F, N, O and T commands keep the same order.
      prefs.bulletins = Flipped(prefs.bulletins);
      Print(door, "{TY{VNNew Bulletin Check is Now {BI.\r\n\r\n");
      LogLine(door, 2, "  Turned New Bulletins {BI.");
      return false;
    case 'D':
      DownloadMail(door);
      return false;
    case 'F':
      prefs.new_files = Flipped(prefs.new_files);
      Print(door, "{TY{VNNew Files Check is Now {FI.\r\n\r\n");
      LogLine(door, 2, "  Turned New Files {FI.");
      return false;
    case 'G': {
      // Saving comes before the question, so the settings have been offered for saving even when
      // the caller then answers N and stays.
      SaveUserPrefsIfChanged(door);
      const int answer = PromptKey(door, "NY", false, "Really Log Off ({C4Y{C0,{C5[N]{C0)");
      NewLine(door);
      if (answer != 'Y') return false;
      LogLine(door, 1, "Logged Off.\n");
      SayGoodbye(door);
      return true;
    }
    case 'H':
      HelpCommand(door);
      return false;
    case 'L':
      ChangeDate(door, "Change Last On Date From {LD to (MMDDYY)", door.last_on_date,
                 "  Set Last On Date to %s.");
      return false;
    case 'N':
      prefs.news = Flipped(prefs.news);
      Print(door, "{TY{VNNews File Check is Now {NI.\r\n\r\n");
      LogLine(door, 2, "  Turned News {NI.");
      return false;
    case 'O':
      // The low byte holds the format: 0 QWK, 1 text.
      prefs.output_format = static_cast<uint16_t>((prefs.output_format & 0xFF00) |
                                                  Flipped(prefs.output_format & 0xFF));
      Print(door, "{TY{VNPackets Will Be in {OF Format.\r\n\r\n");
      LogLine(door, 2, "  Changed Output Format to {OF.");
      return false;
    case 'U':
      UploadReplies(door);
      return false;
    case 'P': {
      ChosenProtocol chosen;
      SelectProtocol(door, chosen, TransferDirection::kSend, std::nullopt);
      // An empty name means that nothing was chosen. It has to be ruled out before name[0] is
      // read; the preference keeps just that first character.
      if (chosen.name.empty()) return false;
      prefs.protocol = chosen.name[0];
      Print(door, "Protocol: %s\r\n\r\n", chosen.name.c_str());
      LogLine(door, 2, "  Set Protocol to %s.", chosen.name.c_str());
      return false;
    }
    case 'Q':
      SaveUserPrefsIfChanged(door);
      Print(door, "Returning to %s... Please Wait.\r\n", door.config.system_name.c_str());
      LogLine(door, 1, "Returned to the BBS.\n");
      return true;
    case 'R':
      EditLastRead(door);
      return false;
    case 'S':
      SelectConferences(door);
      return false;
    case 'T':
      door.turbo_keys = !door.turbo_keys;
      Print(door, "{TY{VNTurboKeys are Now {TK.\r\n\r\n");
      LogLine(door, 2, "  Turned TurboKeys {TK.");
      return false;
    case 'W':
      ChangeDate(door, "Change New Files Date From {FD to (MMDDYY)", door.new_files_date,
                 "  Set New Files Date to %s.");
      return false;
    case 'X':
      prefs.expert = Flipped(prefs.expert);
      Print(door, "%s\r\n\r\n", prefs.expert != 0 ? "Expert Mode." : "Novice Mode.");
      return false;
    default:
      return false;
  }
}

}  // namespace

// Cutting at "!" removes everything from there on, so a command that must survive ALLOWLOGOFF off
// has to stand before it in kAllCommands.
std::string MenuCommands(const Door& door) {
  std::string_view all = kAllCommands;
  if (!door.config.allow_logoff) all = all.substr(0, all.find('!'));
  return std::string(all);
}

// The accepted keys are worked out once, as the configuration decides them; the minutes are worked
// out anew for each prompt. A refused answer comes back as Enter, for which RunCommand does
// nothing, so the menu simply appears again.
void MainMenu(Door& door) {
  const std::string commands = MenuCommands(door);
  Print(door, "\r\n");
  while (true) {
    // Whole minutes, with the rest dropped: 119 seconds left show as 1, and 59 as 0. The cast
    // below is needed because %i takes an int, not 64 bits.
    const int64_t minutes = (door.caller.forced_logoff - door.clock.Now()) / 60;
    Print(door, "ZEB Door: %i Mins Left\r\n", static_cast<int>(minutes));
    if (door.prefs.expert == 0) DisplayTextFile(door, kMenuFile);
    const int key = PromptKey(door, commands, false, door.config.zeb_prompt);
    NewLine(door);
    // Cleared before each command, so that a flag left from an earlier ! can't log the caller off
    // after a plain download.
    door.auto_logoff_pending = false;
    if (RunCommand(door, key)) return;
  }
}

// The outer loop shows the general help, the inner one asks for letters. After a help file that
// exists, the inner loop asks again at once; H or a missing file breaks out of it, so the general
// help is shown again first. Enter is the only key that returns.
void HelpCommand(Door& door) {
  while (true) {
    DisplayTextFile(door, kHelpFile);
    while (true) {
      const int key =
          PromptKey(door, kHelpKeys, false,
                    "Display Help With What Command, {C4H{C0)elp ({C5[ENTER]{C0 Quits)");
      if (key == kKeyEnter) {
        NewLine(door);
        return;
      }
      if (key == 'H') break;
      std::string name = "HELP\\ .HLP";
      // Position 5 is the blank after the backslash, so D makes HELP\D.HLP. Changing the path text
      // means changing this index too.
      name[5] = static_cast<char>(key);
      if (!FileExists(door, name)) {
        Print(door, "\r\nSorry, No Help Found for %c.\r\n", key);
        break;
      }
      DisplayTextFile(door, name);
    }
  }
}

void SelectArchiver(Door& door) {
  // A blank first: Enter has no default and is taken only as the listed
  // carriage return.
  std::string allowed = " AZLJ\r";
  // Position i in the configuration belongs to letter i, so both must keep the same order. An
  // archiver without a menu line is neither shown nor accepted: with just the second one
  // configured, the allowed keys shrink from " AZLJ" and Enter to a blank, Z and Enter.
  for (size_t i = 0; i < kArchiverLetters.size(); ++i) {
    const std::string& menu_line = door.config.archivers[i].menu_line;
    if (menu_line.empty()) {
      allowed.erase(allowed.find(kArchiverLetters[i]), 1);
    } else {
      Print(door, "%s\r\n", menu_line.c_str());
    }
  }
  NewLine(door);
  const int key = PromptKey(door, allowed, false, "Select an Archiver to Use");
  NewLine(door);
  // The position of the letter is the stored value: A 0, Z 1, L 2, J 3. The blank isn't among the
  // letters and, like Enter, leaves the preference alone.
  const size_t index = kArchiverLetters.find(static_cast<char>(key));
  if (key == kKeyEnter || index == std::string_view::npos) return;
  door.prefs.archiver = static_cast<uint16_t>(index);
  LogLine(door, 2, "  Changed Archiver to {AT.");
  Print(door, "Packets are {AT Files.\r\n\r\n");
}

// The empty answer is tested before trimming, so it returns without a message, while an answer of
// blanks alone is trimmed to length 0 and gets "Invalid Date.". Dashes are removed wherever they
// stand, and then exactly six characters must remain: 12-20-2026 leaves eight and is refused.
// Letters aren't refused; AB-CD-EF reads as zeros and becomes 01-01-00.
std::optional<TypedDate> ReadDate(Door& door, std::string_view prompt) {
  std::string line = ReadLine(door, false, prompt);
  NewLine(door);
  if (line.empty()) return std::nullopt;
  TrimBlanks(line);
  std::erase(line, '-');
  if (line.size() != 6) {
    Print(door, "Invalid Date.\r\n\r\n");
    return std::nullopt;
  }
  TypedDate date;
  date.month = static_cast<int>(ReadDecimal(line.substr(0, 2)));
  date.day = static_cast<int>(ReadDecimal(line.substr(2, 2)));
  date.year = static_cast<int>(ReadDecimal(line.substr(4, 2)));
  // Dates after 1999 are typed with their two digits too: every year of two
  // digits stands (00-79 read back as 2000-2079).
  if (date.year < 0 || date.year > 99) date.year = 91;
  if (date.month < 1 || date.month > 12) date.month = 1;
  if (date.day < 1 || date.day > 31) date.day = 1;
  return date;
}

// HangUp comes last because the texts still need the line. Without a goodbye file there is no
// pause, and a local caller never waits. RunCommand returns true right after this, so the menu
// isn't shown again.
void SayGoodbye(Door& door) {
  Print(door, "It's Now: {DT at {TM\r\n");
  const std::string& exit_file = door.config.exit_file;
  if (!exit_file.empty()) {
    DisplayTextFile(door, exit_file);
    Print(door, "\r\n");
  }
  Print(door, "{FN, Thanks for Calling.  Please Call Again!\r\n");
  // Time to read the goodbye file before the line drops.
  if (door.Remote() && !exit_file.empty()) DelayTicksWhileOnline(door, kTicksTenSeconds);
  HangUp(door);
}

}  // namespace zeb

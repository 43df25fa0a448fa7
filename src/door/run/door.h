// The state of one run of the door. Every operation takes the Door by
// reference; nothing lives in globals, so a test can build as many as it needs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "door/run/caller_info.h"
#include "door/run/conference_table.h"
#include "door/run/door_config.h"
#include "door/run/local_keyboard.h"
#include "door/run/local_screen.h"
#include "door/run/output.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/link.h"
#include "shared/user_prefs_record.h"

namespace zeb {

inline constexpr const char* kProductWord = "ZEB";
inline constexpr const char* kVersion = "v1.11";

struct Door {
  Door(char node, platform::Clock& clock_in, platform::FileSystem files_in,
       platform::OutputChannel screen_out);

  char node_character;
  std::string config_file_name = "ZEB.CFG";

  platform::Clock& clock;
  platform::FileSystem files;
  LocalScreen screen;
  LocalKeyboard keyboard;

  DoorConfig config;
  ConferenceTable conferences;
  CallerInfo caller;

  // The caller's preferences and the two date texts derived from them.
  UserPrefsRecord prefs;
  std::string last_on_date;    // MM-DD-YY
  std::string new_files_date;  // MM-DD-YY

  bool turbo_keys = false;
  uint16_t page_length = 0;
  std::array<std::string, 6> colour_strings;
  bool fixed_width_mode = false;
  bool auto_logoff_pending = false;

  // The link to a remote caller; null in local mode and until it is open,
  // so that until then the door counts as local for everything that would
  // use it.
  std::unique_ptr<platform::LinkDevice> link;

  // Readable when the call must end (SIGHUP or SIGTERM); -1 watches nothing.
  int end_descriptor = -1;

  // Hold counts of the three lock resources: 0 MESSAGE, 1 MISC, 2 USER.
  std::array<int, 3> lock_holds{};

  // The activity log, opened at its first line and kept open for the run.
  platform::File log;
  // Log lines held back while HoldLog is in force, written whole.
  bool log_held = false;
  std::string held_log;
  // The time of day of the last log line and its calendar second.
  int64_t log_second = 0;
  std::string log_time;

  // Origin of the tick clock on the monotonic clock.
  int64_t tick_origin_ns;

  // True when the door talks to a remote caller through an open link.
  bool Remote() const { return link != nullptr; }

  // --- The BBS's own files: the caller's main users record, the locks. ---
  // The caller's record in the main users file, as found at start-up.
  BbsUserRecord main_user_record{};
  // The progress spinner of long operations.
  Spinner spinner;
  // Output held for the caller until the door waits.
  HeldOutput held_output;
  // The open lock files: IBMFLAGS in SHARE mode, the semaphore files of
  // MESSAGE, MISC and USER in DESQview mode.
  platform::File lock_flag_file;
  std::array<platform::File, 3> semaphore_files;

  // --- The caller's preferences file (ZEBU.DEF). ---
  // The preferences record as it stood after start-up or the last save: the
  // caller changed something when `prefs` differs from it.
  UserPrefsRecord prefs_unchanged;
  // False when ZEBU.DEF had no position left for a new caller's record (a
  // record index numbers 65,536): the preferences then last this call only.
  bool prefs_in_file = false;
};

}  // namespace zeb

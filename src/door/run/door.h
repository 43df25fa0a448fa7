// The state of one run of the door. Every operation takes the Door by
// reference; nothing lives in globals, so a test can build as many as it needs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "door/run/caller_info.h"
#include "door/host/conference.h"
#include "door/host/config.h"
#include "door/host/users_file.h"
#include "door/host/message_base.h"
#include "door/run/local_keyboard.h"
#include "door/run/local_screen.h"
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

  // Origin of the tick clock on the monotonic clock.
  int64_t tick_origin_ns;

  // True when the door talks to a remote caller through an open link.
  bool Remote() const { return link != nullptr; }

  // --- The BBS's own files: users records, the message window, the locks. ---
  // The one record buffer of users-file work (FindBbsUser leaves the record
  // it read last here) and the caller's main users record kept at start-up.
  BbsUserRecord user_record{};
  BbsUserRecord main_user_record{};
  // The general work buffer, and which message-file records it holds.
  std::array<uint8_t, kGeneralBufferSize> general_buffer{};
  MessageWindow message_window;
  // The progress spinner: calls since its last move, next cycle position.
  uint8_t spinner_count = 0;
  uint8_t spinner_position = 0;
  // The open lock files: IBMFLAGS in SHARE mode, the semaphore files of
  // MESSAGE, MISC and USER in DESQview mode.
  platform::File lock_flag_file;
  std::array<platform::File, 3> semaphore_files;

  // --- Text files shown and copied for the caller. ---
  // The modification time of the file FindTextVariant found last, for the
  // packet build's test whether a file is new since a date.
  platform::FileStamp text_file_stamp{};

  // --- Message export. ---
  // The text buffer: one message's text records (at most 128), converted in
  // place. The reply import uses it too, never at the same time.
  std::array<uint8_t, 128 * kBbsRecordSize> text_buffer{};

  // --- The caller's preferences file (ZEBU.DEF). ---
  // The preferences record as it stood after start-up or the last save: the
  // caller changed something when `prefs` differs from it.
  UserPrefsRecord prefs_unchanged;
  // False when ZEBU.DEF had no position left for a new caller's record (a
  // record index numbers 65,536): the preferences then last this call only.
  bool prefs_in_file = false;
};

}  // namespace zeb

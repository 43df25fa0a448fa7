// ZEBUPGR: converts ZEBU.DEF from the 320-byte records of versions 1.00 and
// 1.01 to the current 1056-byte records.
//
// The converted records go to a temporary file beside the old one, which is
// flushed to disk and then renamed over the old file in one step: at every
// moment the name holds either the whole old file or the whole new one. The
// new file has the old one's owner, group and permission bits (the owner and
// group only when the program may give them, as root may; otherwise it says
// so after the conversion).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_input.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "shared/user_prefs_record.h"
#include "zebupgr/old_prefs_record.h"

namespace zeb {

// Exit codes: converted, or left by the sysop at the prompt; or not
// converted, the old file unchanged.
// What --help shows.
inline constexpr const char* kZebUpgrUsageText =
    "Usage: zebupgr\n"
    "Converts the door's ZEBU.DEF from the old 320-byte record layout to the\n"
    "current one. It asks for the file's name (an empty answer ends it without\n"
    "a change); the old file is replaced only once the new one is on disk.\n"
    "Run it with no node of the door running. See zebupgr(1).\n";

inline constexpr int kZebUpgrDone = 0;
inline constexpr int kZebUpgrFailed = 1;

inline constexpr size_t kZebUpgrAnswerLimit = 79;
inline constexpr char kUpgradeTempFileName[] = "$$TMP$$.$$$";

// One record in the current layout: the name up to its first 0 byte, the
// 256 selections with conferences 256-999 not selected, the settings and
// the record index as they were, and a zero date of last call (the door
// dates it on the caller's next call).
PrefsRecordBytes UpgradePrefsRecord(const OldPrefsRecordBytes& old);

// True when the file's contents can only be records of the current layout:
// a whole number of 1056-byte records whose record indexes count 0, 1, 2...,
// while read as 320-byte records their indexes do not. Converting such a file
// again would garble every record.
bool IsCurrentLayout(std::span<const uint8_t> file);

// The file of old records converted: one current record for each whole old
// record (a trailing part record is dropped); nothing when the file already
// has the current layout (IsCurrentLayout).
std::optional<std::vector<uint8_t>> UpgradePrefsFile(std::span<const uint8_t> file);

// The temporary file's name, in the directory of `target` (a DOS name).
std::string TempFileBeside(std::string_view target);

// Renames `temp` over `target` in one step, keeping the name `target` has on
// disk. When that fails, `target` is as it was and `temp` is removed.
bool ReplaceFile(platform::FileSystem& fs, std::string_view temp, std::string_view target);

// The whole program: texts to `out`, the answer from `input`, files through
// `fs`. Returns the exit code.
int RunZebUpgr(platform::FileSystem& fs, platform::ConsoleInput& input,
               const platform::OutputChannel& out);

}  // namespace zeb

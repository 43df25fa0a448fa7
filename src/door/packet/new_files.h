// The list of the BBS's new files in the caller's packet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zeb {

struct Door;

// Whether a line of a plain directory is a file entry dated on or after
// `new_files_date` (MM-DD-YY): its date is found at the first "/" (else
// "-"), which must stand at offset 2 to 32 behind a digit.
bool PlainLineIsNew(std::string_view line, std::string_view new_files_date);

// What the header line of an FMS directory says (upper-cased inside).
struct FmsHeader {
  bool fms = false;                  // "\FMS" in it; otherwise a plain file read the FMS way
  bool top = false;                  // TOP: newest at the top, read forward
  bool sorted = true;                // not NOSORT: a backward scan stops at the first old entry
  std::optional<std::string> chain;  // CH(name): the directory read next
};
FmsHeader ReadFmsHeader(std::string_view header);

// Who reads the FMS lines: the caller's new-files date, his security level
// and the sysop level from the configuration.
struct FmsReader {
  std::string_view new_files_date;
  int level = 0;
  std::optional<int16_t> sysop_sec;
};

// One line of an FMS directory (its line end included or not) and what the
// scan does with it.
enum class FmsLineKind {
  kIgnored,       // a comment or a line too short: nothing changes
  kSkipped,       // an entry the caller does not get; ends a continuation
  kContinuation,  // a description line, written when its entry was
  kHeading,       // a heading, always written; ends a continuation
  kEntry,         // a new file the caller may see
  kStop,          // an old entry in a sorted backward scan: the file ends here
};
struct FmsLine {
  FmsLineKind kind = FmsLineKind::kIgnored;
  std::string text;  // the line to write, without its security field
};
FmsLine ReadFmsLine(std::string line, bool stop_at_old, const FmsReader& reader);

// Writes NEWFILES.DAT (QWK format) or NEWFILES.TXT (Text format) in the
// work directory with the lines of the BBS's file directories that are dated
// on or after the caller's new-files date. FMSDIR names one FMS directory
// (fixed-length lines, "\FMS" in the header line; the header words TOP and
// NOSORT and a "CH(name)" chain), or after "@" a list file of directory
// files, each FMS or plain. Entries the caller's security level may not see
// are left out. When nothing new was found the file is removed. Does nothing
// when FMSDIR is empty or the caller's new-files check is off.
void ScanNewFiles(Door& door);

}  // namespace zeb

// The list of the BBS's new files in the caller's packet.
#pragma once

namespace zeb {

struct Door;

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

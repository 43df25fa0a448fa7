// Packet assembly: the download command's build of a mail packet in the
// work directory, its archiving and the hand-over to the download, with the
// two text-file helpers the build uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "door/host/receipt_file.h"
#include "platform/file_system.h"

namespace zeb {

struct Door;

// Builds the caller's packet in the work directory (QWK: DOOR.ID,
// CONTROL.DAT, MESSAGES.DAT and the indexes; Text: MESSAGES.TXT; both: the
// welcome, news and goodbye texts) and packs it with the caller's archiver.
// Every build begins without the files of an earlier build of the call.
// With receipts on, the receipt of the caller's last upload goes in as a
// message of its own, and `receipt`, when given, is set to it (the download
// removes it once the packet arrived).
// True when the packet is ready to send; otherwise clears
// door.auto_logoff_pending (no transfer starts).
bool BuildPacket(Door& door, std::optional<Receipt>* receipt = nullptr);

// Whether a file of modification time `stamp` is dated on or after
// `reference`, a text MM-DD-YY. Two-digit years 80-99
// stand for 1980-1999 and 00-79 for 2000-2079.
bool IsDatedSince(const platform::FileStamp& stamp, std::string_view reference);

// Copies a text file, expanding its text macros, in chunks of at most 4,096
// bytes that never split a three-character macro. A NUL byte ends the text
// of its chunk. Fatal ("Error Opening File %s") when either file cannot be
// opened.
void CopyTextFile(Door& door, std::string destination, std::string source);

}  // namespace zeb

// The receipt of the caller's last upload as a message of his packet: from
// "ZEB" to the caller, private, in conference 0, never stored in the BBS's
// message files.
#pragma once

#include <string>
#include <vector>

#include "door/host/receipt_file.h"

namespace zeb {

struct Door;

inline constexpr const char* kReceiptSubject = "Receipt of Your Replies";

// The receipt's lines of text, without line ends.
std::vector<std::string> ReceiptTextLines(const Receipt& receipt);

// Appends the receipt to the packet being built: QWK format to MESSAGES.DAT
// with its records in 000.NDX and PERSONAL.NDX; Text format to MESSAGES.TXT.
void ExportReceipt(Door& door, const Receipt& receipt);

}  // namespace zeb

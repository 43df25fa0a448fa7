// The sysop's bulletins in the caller's packet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zeb {

struct Door;

// The bulletin names of a list file, given its bytes (a DOS text file): its
// fields (as FieldReader reads them), each trimmed and cut at its first inner
// blank.
std::vector<std::string> ReadBulletinList(std::string_view bytes);

// Copies every bulletin dated on or after the caller's last-on date into the
// work directory (BLT-0.n in the QWK format, BULLETn.TXT in the Text format,
// n counting the bulletins copied). BULLFCK is either the number of
// bulletins (BULLPREFIX followed by 1 to N) or the name of a list file whose
// fields, each trimmed and cut at its first inner blank, follow BULLPREFIX.
// A bulletin path longer than 79 characters is passed over like a missing
// bulletin. Does nothing when BULLFCK is empty or the caller's new-bulletin
// check is off.
void CollectBulletins(Door& door);

}  // namespace zeb

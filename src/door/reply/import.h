// The reply import: the caller's REP packet posted into the BBS message files.
#pragma once

#include <string_view>

namespace zeb {

struct Door;

// Takes the reply packet PacketPath("REP") from the work directory, unpacks
// it with the archiver its first bytes name, and walks the reply message
// file PacketPath("MSG"): first the control messages addressed to "ZEB"
// (ADD, DROP, RESET), then every reply, each posted at the end of its
// conference's message file with the addressee's mail-waiting bit set.
// A reply that cannot be posted is named to the caller and logged. The
// MESSAGE lock is held from the first reply to the last. The packet, the
// reply message file and every other file the unpack command left in the
// work directory are deleted. `protocol_name` is the transfer protocol that
// brought the packet, for the upload's log lines.
void ImportReplies(Door& door, std::string_view protocol_name);

}  // namespace zeb

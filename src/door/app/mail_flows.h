// The caller's two mail commands as whole flows: D builds and packs the
// packet, sends it and imports a reply packet a two-way protocol brought
// along; U receives a reply packet and imports it.
#pragma once

namespace zeb {

struct Door;

void DownloadMail(Door& door);
void UploadReplies(Door& door);

}  // namespace zeb

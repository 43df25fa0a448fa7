#include "door/app/mail_flows.h"

#include "door/packet/packet.h"
#include "door/reply/import.h"
#include "door/run/door.h"
#include "door/transfer/protocols.h"

namespace zeb {

void DownloadMail(Door& door) {
  if (!BuildPacket(door)) return;
  ChosenProtocol chosen;
  // A protocol that sends both ways may have brought a reply packet along.
  if (DownloadPacket(door, chosen).reply_waiting) ImportReplies(door, chosen.name);
}

void UploadReplies(Door& door) {
  ChosenProtocol chosen;
  if (ReceiveReplies(door, chosen)) ImportReplies(door, chosen.name);
}

}  // namespace zeb

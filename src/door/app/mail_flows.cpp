#include "door/app/mail_flows.h"

#include "door/host/receipt_file.h"
#include "door/packet/packet.h"
#include "door/reply/import.h"
#include "door/run/door.h"
#include "door/transfer/protocols.h"

namespace zeb {

void DownloadMail(Door& door) {
  std::optional<Receipt> receipt;
  if (!BuildPacket(door, &receipt)) return;
  ChosenProtocol chosen;
  const DownloadOutcome outcome = DownloadPacket(door, chosen);
  // The receipt went out with the packet; one of a later upload stays.
  if (outcome.downloaded && receipt) DropReceipt(door, *receipt);
  // A protocol that sends both ways may have brought a reply packet along.
  if (outcome.reply_waiting) ImportReplies(door, chosen.name);
}

void UploadReplies(Door& door) {
  ChosenProtocol chosen;
  if (ReceiveReplies(door, chosen)) ImportReplies(door, chosen.name);
}

}  // namespace zeb

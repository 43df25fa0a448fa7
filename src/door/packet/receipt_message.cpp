/*
 * Turns the receipt of an upload into lines of text and appends them to the packet in the work
 * directory as one message. The lines are the same for both formats; only their wrapping differs.
 * Text format adds a printed heading and writes to one file, while QWK format pads the text to
 * whole blocks, puts a header block before it and adds index records that point to that header.
 * Everything is appended, so the message files of the current build must already have been
 * started.
 */
#include "door/packet/receipt_message.h"

#include <algorithm>

#include "door/host/message_base.h"
#include "door/qwk/qwk_format.h"
#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/run/work_dir.h"
#include "shared/text.h"
#include "shared/user_prefs_record.h"

namespace zeb {

std::vector<std::string> ReceiptTextLines(const Receipt& receipt) {
  // Unlisted replies count too: 3 listed and 2 unlisted give "held 5 replies".
  const size_t count = receipt.lines.size() + static_cast<size_t>(receipt.unlisted);
  std::vector<std::string> text;
  text.push_back(
      Format("Your reply packet, imported %s at %s, held %zu repl%s:", receipt.date.c_str(),
             receipt.time.c_str(), count, count == 1 ? "y" : "ies"));
  text.push_back("");
  for (const ReceiptLine& line : receipt.lines) {
    std::string what;
    switch (line.outcome) {
      case ReceiptOutcome::kPosted:
        what = Format("Posted as #%i in Conference %i", line.number, line.conference);
        break;
      case ReceiptOutcome::kAlreadyPosted:
        // A number of 0 or less means there is none to quote, so only the conference is named.
        what = line.number > 0
                   ? Format("Already Posted as #%i in Conference %i", line.number, line.conference)
                   : Format("Already Posted in Conference %i", line.conference);
        break;
      case ReceiptOutcome::kNotPosted:
        what = Format("Not Posted in Conference %i (%s)", line.conference, line.reason.c_str());
        break;
    }
    text.push_back(
        Format("%s: To %s, Re: %s", what.c_str(), line.to.c_str(), line.subject.c_str()));
  }
  if (receipt.unlisted > 0) {
    text.push_back(Format("%li More Repl%s Not Listed.", receipt.unlisted,
                          receipt.unlisted == 1 ? "y" : "ies"));
  }
  return text;
}

void ExportReceipt(Door& door, const Receipt& receipt) {
  const std::vector<std::string> lines = ReceiptTextLines(receipt);
  if (IsTextFormat(door.prefs)) {
    // Each width is given with an equal precision, so a long name or subject is cut and a short
    // one padded, and the columns stay in line.
    std::string entry = Format(
        "==[ %s Receipt ]============================================\n\n"
        "Msg #:     0\n"
        " From:  %-31.31s Sent: %8.8s %5.5s\n"
        "   To:  %-22.22s\n"
        " Subj:  %-25.25s\n\n",
        kProductWord, kProductWord, receipt.date.c_str(), receipt.time.c_str(),
        door.caller.name.c_str(), kReceiptSubject);
    for (const std::string& line : lines) entry += line + "\n";
    entry += "\n\n";
    std::string name = WorkPath(door, "MESSAGES.TXT");
    platform::File file = OpenShared(door, name, platform::OpenMode::kAppendText, true);
    WriteChecked(door, entry.data(), 1, entry.size(), file);
  } else {
    std::string text;
    for (const std::string& line : lines) {
      text += line;
      text += static_cast<char>(kLineEnd);
    }
    // Rounds up to whole blocks: 300 bytes give (300 + 127) / 128 = 3, and the text is padded with
    // spaces to 384.
    const size_t blocks = std::max<size_t>((text.size() + kQwkBlockSize - 1) / kQwkBlockSize, 1);
    text.resize(blocks * kQwkBlockSize, ' ');

    QwkHeader fields;
    fields.status = '*';
    fields.number = "0";
    fields.date = receipt.date;
    fields.time = receipt.time;
    fields.to = door.caller.name;
    fields.from = kProductWord;
    fields.subject = kReceiptSubject;
    // The header counts as a block itself, so 3 blocks of text are recorded as 4.
    fields.block_count = static_cast<uint32_t>(blocks + 1);
    fields.conference = 0;
    const QwkMessageHeader header = EncodeQwkHeader(fields);

    std::string dat_name = WorkPath(door, "MESSAGES.DAT");
    platform::File dat = OpenShared(door, dat_name, platform::OpenMode::kAppendBinary, true);
    // Must be worked out before the write below, while the length still ends where the header will
    // start. Blocks count from 1: a file holding only its first 128-byte block gives 128 / 128 + 1
    // = 2. A negative length is taken as 0.
    const uint32_t block_number =
        static_cast<uint32_t>(std::max<int64_t>(dat.Length(), 0) / kQwkBlockSize) + 1;
    std::string bytes(header.begin(), header.end());
    bytes += text;
    WriteChecked(door, bytes.data(), 1, bytes.size(), dat);

    const NdxRecord index = MakeNdxRecord(block_number, 0);
    // Both indexes get the same record, so the one stored message is listed under conference 0 and
    // among the caller's personal mail.
    for (const char* ndx : {"000.NDX", "PERSONAL.NDX"}) {
      std::string ndx_name = WorkPath(door, ndx);
      platform::File file = OpenShared(door, ndx_name, platform::OpenMode::kAppendBinary, true);
      WriteChecked(door, index.data(), 1, index.size(), file);
    }
  }
  // Comes after the writes of either format, so the caller is told only once the message has been
  // appended.
  Print(door, " Receipt of Your Last Upload Included.\r\n");
  LogLine(door, 2, "  Receipt of the Last Upload Included.");
}

}  // namespace zeb

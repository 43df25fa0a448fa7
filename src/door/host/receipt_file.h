// The pending receipts file ZEBRCPT.DAT in the door's directory, beside the
// posted-replies file: for each caller whose last upload has not yet been
// answered by a downloaded packet, what became of every reply of it. The
// import writes a caller's receipt (replacing his earlier one), the packet
// build puts it into the caller's next packet as a message from the door,
// and a successful download of that packet removes it. Every change
// rewrites the file under the MISC lock and puts it in place in one rename.
//
// The file is text, CR LF line ends, fields separated by a tab (texts never
// hold tabs or control characters):
//
//   R <caller> <MM-DD-YY> <HH:MM> <unlisted>     a receipt: whose, when the
//                                                upload was imported, and how
//                                                many replies it does not list
//   L <outcome> <conference> <number> <to> <subject> <reason>
//                                                one reply of the receipt
//                                                above: outcome P posted as
//                                                <number>, A already posted
//                                                (as <number>, 0 unknown),
//                                                N not posted for <reason>
//
// Lines that do not read this way are skipped, and L lines before the first
// R line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

struct Door;

inline constexpr const char* kReceiptFileName = "ZEBRCPT.DAT";

enum class ReceiptOutcome : char { kPosted = 'P', kAlreadyPosted = 'A', kNotPosted = 'N' };

struct ReceiptLine {
  ReceiptOutcome outcome = ReceiptOutcome::kPosted;
  int conference = 0;
  int number = 0;
  std::string to;
  std::string subject;
  std::string reason;
  bool operator==(const ReceiptLine&) const = default;
};

struct Receipt {
  std::string caller;  // upper case, as the caller's name
  std::string date;    // MM-DD-YY
  std::string time;    // HH:MM
  long unlisted = 0;
  std::vector<ReceiptLine> lines;
  bool operator==(const Receipt&) const = default;
};

// A receipt lists this many replies at most; the rest are counted.
inline constexpr size_t kReceiptLineLimit = 150;

std::string EncodeReceipts(const std::vector<Receipt>& receipts);
std::vector<Receipt> DecodeReceipts(std::string_view bytes);

// The caller's pending receipt, if any.
std::optional<Receipt> FindReceipt(Door& door, std::string_view caller);
// Puts the receipt in place of the caller's earlier one. A failure is
// logged; the upload's replies stay posted.
void SaveReceipt(Door& door, const Receipt& receipt);
// Removes the caller's receipt when it is still `delivered` (a receipt of a
// later upload stays).
void DropReceipt(Door& door, const Receipt& delivered);

}  // namespace zeb

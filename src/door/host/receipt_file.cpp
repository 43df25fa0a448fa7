/*
 * Keeps at most one pending receipt for each caller in a tab-separated text file, an R line for
 * the receipt followed by an L line for each of its replies. Saving and dropping read the whole
 * file, change the list in memory and write it all back through a rename. The MISC lock is held
 * from the read to the write, since otherwise two nodes could each put back a list without the
 * other's change. ReadAll and WriteAll take no lock themselves, so a caller must hold it.
 */
#include "door/host/receipt_file.h"

#include <charconv>

#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/locking.h"
#include "door/run/log.h"
#include "shared/text.h"

namespace zeb {
namespace {

// A text as a field: control characters (a tab among them) become blanks.
std::string Field(std::string_view text) {
  std::string field(text);
  for (char& c : field) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would turn
    // into blanks too.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return field;
}

// Gives at least one field, even for an empty line, so callers may look at the first without a
// test. A tab at the end gives an empty last field, which is how an empty reason keeps its L line
// at seven. The views point into the caller's text.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// The whole text must be the number: "12x" stops early, an overflow comes back as an error and
// "-3" is refused by the last test. Leading zeros pass. The value may have been changed even when
// the answer is false.
template <typename Number>
bool ReadNumber(std::string_view text, Number& value) {
  if (text.empty() || text.size() > 12) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

std::vector<Receipt> ReadAll(Door& door) {
  std::string name = kReceiptFileName;
  if (!FileExists(door, name)) return {};
  platform::File file = OpenShared(door, name, platform::OpenMode::kReadBinary, false);
  const int64_t length = file ? file.Length() : -1;
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  // Cut to the bytes really read, so that no zero bytes reach the decoder after a short read.
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  return DecodeReceipts(bytes);
}

// The new contents in a file of their own, put in place in one rename once
// they are on the disk.
bool WriteAll(Door& door, const std::vector<Receipt>& receipts) {
  // The node's character ends the working name, so nodes with different characters do not share
  // one: 2 gives ZEBRCPT.$$2.
  return ReplaceWhole(door, std::string("ZEBRCPT.$$") + door.node_character, kReceiptFileName,
                      EncodeReceipts(receipts));
}

}  // namespace

// Texts pass through Field, so a tab or line end inside one cannot change the field counts, five
// for R and seven for L, by which DecodeReceipts knows its lines.
std::string EncodeReceipts(const std::vector<Receipt>& receipts) {
  std::string text;
  for (const Receipt& receipt : receipts) {
    text += Format("R\t%s\t%s\t%s\t%li\r\n", Field(receipt.caller).c_str(),
                   Field(receipt.date).c_str(), Field(receipt.time).c_str(), receipt.unlisted);
    for (const ReceiptLine& line : receipt.lines) {
      text += Format("L\t%c\t%i\t%i\t%s\t%s\t%s\r\n", static_cast<char>(line.outcome),
                     line.conference, line.number, Field(line.to).c_str(),
                     Field(line.subject).c_str(), Field(line.reason).c_str());
    }
  }
  return text;
}

std::vector<Receipt> DecodeReceipts(std::string_view bytes) {
  std::vector<Receipt> receipts;
  bool in_receipt = false;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\n', start);
    std::string_view line = bytes.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? bytes.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = Split(line);
    if (fields[0] == "R" && fields.size() == 5) {
      Receipt receipt;
      receipt.caller = Field(fields[1]);
      receipt.date = Field(fields[2]);
      receipt.time = Field(fields[3]);
      // A count that does not read or an empty caller also clears the flag, so the L lines that
      // follow are dropped and not added to the receipt before. While it is set, receipts is not
      // empty and back() below is valid.
      in_receipt = ReadNumber(fields[4], receipt.unlisted) && !receipt.caller.empty();
      if (in_receipt) receipts.push_back(std::move(receipt));
    } else if (fields[0] == "L" && fields.size() == 7 && in_receipt) {
      ReceiptLine entry;
      // The length is tested first because the field may be empty. A bad L line costs only itself;
      // the receipt stays open for the next.
      if (fields[1].size() != 1 ||
          std::string_view("PAN").find(fields[1][0]) == std::string_view::npos ||
          !ReadNumber(fields[2], entry.conference) || !ReadNumber(fields[3], entry.number)) {
        continue;
      }
      entry.outcome = static_cast<ReceiptOutcome>(fields[1][0]);
      entry.to = Field(fields[4]);
      entry.subject = Field(fields[5]);
      entry.reason = Field(fields[6]);
      receipts.back().lines.push_back(std::move(entry));
    }
  }
  return receipts;
}

std::optional<Receipt> FindReceipt(Door& door, std::string_view caller) {
  LockResource(door, kLockMisc);
  const std::vector<Receipt> receipts = ReadAll(door);
  UnlockResource(door, kLockMisc);
  for (const Receipt& receipt : receipts) {
    if (receipt.caller == caller) return receipt;
  }
  return std::nullopt;
}

void SaveReceipt(Door& door, const Receipt& receipt) {
  LockResource(door, kLockMisc);
  std::vector<Receipt> receipts = ReadAll(door);
  // Removing the caller's old receipt before adding the new one is what keeps it to one a caller.
  std::erase_if(receipts, [&](const Receipt& r) { return r.caller == receipt.caller; });
  receipts.push_back(receipt);
  const bool written = WriteAll(door, receipts);
  UnlockResource(door, kLockMisc);
  if (!written) LogLine(door, 1, "! Error Writing %s: No Receipt Kept.", kReceiptFileName);
}

void DropReceipt(Door& door, const Receipt& delivered) {
  LockResource(door, kLockMisc);
  std::vector<Receipt> receipts = ReadAll(door);
  const size_t before = receipts.size();
  // The whole receipt is compared, not just the caller, so one saved since the delivery stays.
  std::erase_if(receipts, [&](const Receipt& r) { return r == delivered; });
  // When nothing matched, the file is left untouched and that counts as success.
  const bool written = receipts.size() == before || WriteAll(door, receipts);
  UnlockResource(door, kLockMisc);
  if (!written) LogLine(door, 1, "! Error Writing %s: Receipt Not Removed.", kReceiptFileName);
}

}  // namespace zeb

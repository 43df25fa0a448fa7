// Transfer protocols: the protocol definitions file, the caller's choice of
// protocol, the run of a transfer program over the caller's link, the packet
// download and the reply upload.
//
// The protocol definitions file is a sequence of entries of 13 fields each,
// counted across lines (an empty line is an empty field):
//    1 description   shown in the list; its first character is the entry's
//                    letter; trimmed, without a ")" in second place and cut
//                    at its first line feed it is the protocol's name
//    2 min_security  lowest security level the entry is offered to
//    3 kind_letters  "N": choosing it declines the transfer; "I" without
//                    "N": never offered
//    5 link_requirement  "R...": offered only on a reliable link
//    8 result_check  "F...": the XFER file is not looked at after a download
//    9 efficiency    for the time estimate; empty: 0.87
//   11 result_rule   "n=TEXT[=A]": failure when field n of the XFER file
//                    begins with TEXT; "=A" writes the XFER file first
//   12 send_command, 13 receive_command: command templates
// Fields 4, 6, 7 and 10 are not used.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/transfer/command.h"

namespace zeb {

struct Door;

// The longest field ReadField returns; the rest of a longer field is read
// and thrown away.
inline constexpr size_t kFieldLimit = 511;

// ReadField: the fields of a text (a file's text as text mode reads it,
// each CR LF one line feed). Fields end at a comma or a line end; blanks
// and tabs in front of a field are skipped; a field that begins with a
// double quote runs to the next double quote (commas and line ends
// included), and the first character after the blanks and tabs that follow
// it is used up as its separator; any other field runs to the next comma or
// line end, its blanks kept. A comma or line end met at once is an empty
// field. The reader keeps the last character it read, forgotten whenever it
// stands at the start of the text.
class FieldReader {
 public:
  explicit FieldReader(std::string text) : text_(std::move(text)) {}
  // The next field, or nothing at the end of the text.
  std::optional<std::string> Next();

 private:
  static constexpr int kEnd = -1;
  static constexpr int kNothing = -2;
  int Get();

  std::string text_;
  size_t position_ = 0;
  int last_ = kNothing;
};

inline constexpr size_t kProtocolFields = 13;
using ProtocolFields = std::array<std::string, kProtocolFields>;

// The next entry's fields; nothing at the end of the text, and for a last
// entry with fewer than 13 fields (it is left out).
std::optional<ProtocolFields> ReadProtocolEntry(FieldReader& reader);

// Every whole entry of the protocol file, given its bytes (a DOS text file).
std::vector<ProtocolFields> ReadProtocolEntries(std::string_view bytes);

struct ResultRule {
  int64_t field = 4;
  std::string failure_text = "F";
  bool write_xfer = false;  // "=A": the XFER file is written before the transfer
};

// Field 11. Without "=", or with a field number not above 0: 4=F without =A.
ResultRule ParseResultRule(std::string_view text);

// The XFER file's verdict, given its bytes: failure when its field number
// `rule.field` (from 1) begins with the failure text; a field that is not
// there is no failure.
bool XferReportsFailure(std::string_view bytes, const ResultRule& rule);

// Field 9: a decimal fraction; empty gives 0.87.
float ParseEfficiency(std::string_view text);

// Field 1 as a name: leading blanks and trailing blanks and line feeds
// trimmed, a ")" in second place removed, cut at the first line feed.
std::string ProtocolName(std::string_view description);

// The protocol the caller chose last (one for the whole run).
struct ChosenProtocol {
  char letter = ' ';  // the entry's letter, for [PROTO]
  std::string name;
  bool no_transfer = false;
  bool skip_result_check = false;
  float efficiency = 0.87f;
  ResultRule result_rule;
  // The send or the receive command, expanded.
  std::string command;
  // The expansion succeeded (otherwise the door has said why and the
  // command is empty).
  bool command_ok = false;
};

enum class TransferDirection { kSend, kReceive };

// Lets the caller choose a protocol from the entries offered to him (his
// security level, the link's reliability): with a stored letter that names
// an offered entry which transfers, that entry without a question; otherwise
// the list and a one-key question, Enter showing the list again. Fills
// `chosen` with the entry and its command for `direction`, expanded. False
// when the chosen entry declines the transfer, and when no entry at all is
// offered (`chosen` then holds an empty name). A missing protocol file ends
// the door with "Error Opening File %s".
bool SelectProtocol(Door& door, ChosenProtocol& chosen, TransferDirection direction,
                    std::optional<char> stored_letter);

// Seconds a transfer of `size` bytes takes: size / (speed * efficiency) * 10,
// truncated. The speed is the connect speed, or the port speed when the
// connect speed is 0; an efficiency that is not a positive number counts as
// 0.87. With both speeds 0 nothing can be estimated: 0.
int32_t EstimateTransferSeconds(int64_t size, uint32_t connect_speed, uint32_t link_speed,
                                float efficiency);

// The XFER file, XFER-<node>.DEF in RBBSDIR (the door's directory when
// RBBSDIR is empty, since transfers then run there).
std::string XferFileName(const Door& door);

struct TransferRun {
  // The command ran. Not when its expansion failed, it is empty or too long,
  // RBBSDIR is no directory, or no process could be started.
  bool ran = false;
  // The caller was lost while it ran (or the door must end).
  bool caller_lost = false;
};

// The transfer run for the chosen protocol's command: the output drained, the
// XFER file deleted (and written anew for "=A": "<packet host path>,,<first
// letter of the name>"), the program run in RBBSDIR on the link's relay (its
// standard error on the local screen), the status line redrawn, a pause of
// 36 ticks, and the caller's input thrown away until the line is quiet
// (longer when his program was still talking after the transfer).
TransferRun RunTransfer(Door& door, const ChosenProtocol& chosen, PacketKind kind);

struct DownloadOutcome {
  bool downloaded = false;  // the last-read pointers were updated
  // A reply packet came with the download: the caller imports it now.
  bool reply_waiting = false;
};

// Offers the finished packet PacketPath("QWK") to the caller and sends it
// with the chosen protocol; judges the result from the carrier and the XFER
// file; on success updates the last-read pointers. In local mode the packet
// stays in the work directory and the pointers are updated; otherwise the
// packet is deleted in every outcome. Uses the caller's stored protocol
// letter; leaves the choice in `chosen`.
DownloadOutcome DownloadPacket(Door& door, ChosenProtocol& chosen);

// Receives the reply packet with the chosen protocol. True when the import
// is to run now: in local mode (the sysop put the packet there) and after
// the receive program ran (the import tells from the packet whether it
// came). False when the caller declined; when the command could not be run
// or the caller was lost during the upload ("Upload Aborted" shown and
// logged; a packet that came is deleted, it may be cut short); and when the
// packet came under another name than BBSID.REP (both names shown and
// logged, the packet deleted).
bool ReceiveReplies(Door& door, ChosenProtocol& chosen);

}  // namespace zeb

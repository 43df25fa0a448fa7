/*
 * Reads the protocol definitions, lets the caller choose an entry and runs its external program to
 * send the mail packet or receive the reply packet. SelectProtocol reads the definitions file once
 * for each listing and once more for the chosen entry, then leaves an expanded command and the
 * rules for judging the result in a ChosenProtocol. DownloadPacket and ReceiveReplies pass that to
 * RunTransfer, which hands the line to the program and reports only whether it ran and whether the
 * caller was lost. Whether a download worked is then read from the carrier and from the XFER file,
 * a small result file in the BBS's directory. The same FieldReader splits both files into fields.
 */
#include "door/transfer/protocols.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "door/host/config.h"
#include "door/host/users_file.h"
#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "door/run/key_wait.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/run/serial_link.h"
#include "door/run/status_line.h"
#include "door/run/ticks.h"
#include "door/terminal/prompts.h"
#include "platform/process.h"
#include "shared/text.h"

namespace zeb {

namespace {

// Stands in for an empty efficiency field, and in the time estimate for a value that is zero,
// negative or not finite.
constexpr float kDefaultEfficiency = 0.87f;
// The letter of an entry the caller cannot choose.
constexpr char kNotChoosable = '\xFE';

namespace field {
// Positions within one entry, counted from 0 in the order the fields stand in the file. Positions
// 3, 5, 6 and 9 are read to keep the count right but are not used here.
constexpr size_t kDescription = 0;
constexpr size_t kMinSecurity = 1;
constexpr size_t kKindLetters = 2;
constexpr size_t kLinkRequirement = 4;
constexpr size_t kResultCheck = 7;
constexpr size_t kEfficiency = 8;
constexpr size_t kResultRule = 10;
constexpr size_t kSendCommand = 11;
constexpr size_t kReceiveCommand = 12;
}  // namespace field

bool Has(const std::string& text, char c) { return text.find(c) != std::string::npos; }

// An entry with this letter can be chosen like others, but choosing it means that no transfer
// takes place.
bool NoTransferEntry(const ProtocolFields& fields) { return Has(fields[field::kKindLetters], 'N'); }

// Decides whether this caller may see and choose an entry: the caller's security level must reach
// the entry's minimum, and a link requirement beginning with "R" needs a reliable connection.
bool Offered(const Door& door, const ProtocolFields& fields) {
  if (ReadDecimal(fields[field::kMinSecurity]) > door.caller.security_level) return false;
  const std::string& kind = fields[field::kKindLetters];
  // "I" alone hides an entry, while "I" together with "N" leaves it on offer as a way to decline.
  if (Has(kind, 'I') && !Has(kind, 'N')) return false;
  if (fields[field::kLinkRequirement].starts_with("R") && !door.caller.reliable) return false;
  return true;
}

// The letter an entry is chosen by, upper case; kNotChoosable for an entry
// without a description and for one that begins with a blank, a control
// character (Enter among them) or 0xFE: none of these can be an answer.
char SelectionLetter(const ProtocolFields& fields) {
  const std::string& description = fields[field::kDescription];
  if (description.empty()) return kNotChoosable;
  const char first = description[0];
  // The cast matters where char is signed: a letter above 0x7F would be negative there and be
  // taken for a control character.
  if (static_cast<unsigned char>(first) <= ' ' || first == kNotChoosable) return kNotChoosable;
  return UpperChar(first);
}

// What the listing pass learnt of one entry.
struct Listed {
  char letter = kNotChoosable;  // kNotChoosable when not offered
  // Stays false for an entry that is not offered; its letter already keeps it from being found.
  bool no_transfer = false;
};

// The description as the list shows it: each part up to a line feed with
// CR LF after it and a More check, the rest without a line end.
void ShowDescription(Door& door, const std::string& description, bool& non_stop,
                     uint16_t& line_count) {
  size_t start = 0;
  size_t line_feed;
  while ((line_feed = description.find('\n', start)) != std::string::npos) {
    Print(door, "%s\r\n", description.substr(start, line_feed - start).c_str());
    // The flag and the line count belong to ListEntries and run on from one description to the
    // next, so the pause comes by lines shown in the whole list.
    MoreCheck(door, non_stop, false, line_count);
    start = line_feed + 1;
  }
  // Leaves the cursor behind the text, so a last part without a line feed can serve as the prompt.
  // A description ending in a line feed has nothing left to print here.
  if (start < description.size()) Print(door, "%s", description.substr(start).c_str());
}

// The entries of the protocol file; the door ends when it cannot be opened.
std::vector<ProtocolFields> LoadProtocolFile(Door& door) {
  std::string name = door.config.proto_def;
  // Without the keyword there is no file name to show: the keyword is named.
  if (name.empty()) {
    ExitDoor(door, kExitError, "Protocol File (PROTODEF) Not Set in %s",
             UpperCase(door.config_file_name).c_str());
  }
  // The last argument makes a failed open end the door, so the read below has an open file. The
  // XFER file is opened with false instead, because its absence is an ordinary result.
  platform::File file = OpenShared(door, name, platform::OpenMode::kReadBinary, true);
  return ReadProtocolEntries(file.ReadRest());
}

// The listing pass: every complete entry, shown when `show` and offered.
std::vector<Listed> ListEntries(Door& door, bool show) {
  std::vector<Listed> entries;
  bool non_stop = false;
  uint16_t line_count = 0;
  for (const ProtocolFields& fields : LoadProtocolFile(door)) {
    Listed listed;
    if (Offered(door, fields)) {
      listed.letter = SelectionLetter(fields);
      listed.no_transfer = NoTransferEntry(fields);
      if (show) ShowDescription(door, fields[field::kDescription], non_stop, line_count);
    }
    // Entries not offered are added too, with the letter that cannot be chosen. This keeps a
    // position in this list equal to the position in the file, which LoadEntry relies on.
    entries.push_back(listed);
  }
  return entries;
}

// The first offered entry with the letter, or nothing.
std::optional<size_t> FindLetter(const std::vector<Listed>& entries, char letter) {
  const char wanted = UpperChar(letter);
  // Without this test a stored letter of 0xFE would match the first entry that is not offered.
  if (wanted == kNotChoosable) return std::nullopt;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].letter == wanted) return i;
  }
  return std::nullopt;
}

// The loading pass: the fields of entry `index` (from 0).
ProtocolFields LoadEntry(Door& door, size_t index) {
  const std::vector<ProtocolFields> entries = LoadProtocolFile(door);
  // The file is read anew and may have become shorter since the listing. Empty fields are then
  // returned in place of a read past the end, and they give an empty command.
  return index < entries.size() ? entries[index] : ProtocolFields{};
}

// Falls back to the DOS name when the drive is not mapped, so the XFER line has a path in either
// case.
std::string PacketHostPath(Door& door, PacketKind kind) {
  const std::string packet = PacketPath(door, kind == PacketKind::kQwk ? "QWK" : "REP");
  return CommandHostPath(door, packet).value_or(packet);
}

// Prepares the result file for a program that appends to it or leaves it alone. The line has three
// fields: the packet's path, an empty one and the first character of the protocol's name, for
// example "/work/MYBBS.QWK,,Z". A blank takes the place of a missing name.
void WriteXferFile(Door& door, const ChosenProtocol& chosen, PacketKind kind) {
  std::string name = XferFileName(door);
  platform::File file = OpenShared(door, name, platform::OpenMode::kWriteText, true);
  const std::string line = Format("%s,,%c\n", PacketHostPath(door, kind).c_str(),
                                  chosen.name.empty() ? ' ' : chosen.name[0]);
  WriteChecked(door, line.data(), 1, line.size(), file);
}

// The XFER file after a download: false when it is missing or its result
// field begins with the failure text. It is deleted after reading.
bool XferReportsSuccess(Door& door, const ResultRule& rule) {
  std::string name = XferFileName(door);
  platform::File file = OpenShared(door, name, platform::OpenMode::kReadBinary, false);
  // A missing file counts as a failed download, whatever the rule says; only an entry that skips
  // the result check does without it.
  if (!file) {
    door.screen.Write(Format("\n\xFE Warning: %s Not Found.\n", name.c_str()));
    return false;
  }
  const bool failed = XferReportsFailure(file.ReadRest(), rule);
  // The file is closed before it is deleted, and its bytes have been judged by then.
  file.Close();
  door.files.Delete(name);
  return !failed;
}

// `name` in the directory of the DOS path `path`.
std::string BesidePath(const std::string& path, const std::string& name) {
  // Keeps the backslash: "C:\WORK\MYBBS.REP" with "*.REP" gives "C:\WORK\*.REP". A path without a
  // backslash gives the bare name.
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

// A reply packet the upload left beside `packet` under another name (a
// caller's packet for another board): its name, upper case.
std::optional<std::string> OtherReplyPacket(Door& door, const std::string& packet) {
  // Returns the first usable name found; further reply packets are neither reported nor touched.
  for (const std::string& name : door.files.FindFiles(BesidePath(packet, "*.REP"))) {
    // A host name with a backslash would read as a path out of the directory.
    if (name.find('\\') != std::string::npos) continue;
    return UpperCase(name);
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// The protocol definitions file

int FieldReader::Get() {
  // The position stays at the end, so further calls keep returning kEnd. The cast below keeps
  // bytes above 0x7F from turning negative.
  if (position_ >= text_.size()) return kEnd;
  return static_cast<unsigned char>(text_[position_++]);
}

// Returns the next field, or nothing at the end of the text. Commas and line feeds separate fields
// alike, so a blank line counts as an empty field. last_ carries the character that ended the
// previous field; it matters only when it is a quote, since the next quoted field has then already
// been opened, as in "a" "b".
std::optional<std::string> FieldReader::Next() {
  if (position_ == 0) last_ = kNothing;
  int c = last_;
  if (c != '"') {
    do {
      c = Get();
    } while (c == ' ' || c == '\t');
    last_ = c;
  }
  if (c == kEnd) return std::nullopt;
  if (c == '\n' || c == ',') return std::string();

  std::string value;
  auto keep = [&value](int ch) {
    // Characters beyond the limit are dropped but still consumed, so the reader stays in step with
    // the separators.
    if (value.size() < kFieldLimit) value.push_back(static_cast<char>(ch));
  };
  // Inside quotes, commas and line feeds belong to the value; this is how a description can span
  // several lines. A missing closing quote lets the value run to the end of the text.
  if (c == '"') {
    while ((c = Get()) != kEnd && c != '"') keep(c);
    if (c == '"') {
      // Steps over blanks to the separator behind the closing quote. Any other character found
      // there is consumed as if it were the separator, except a quote, which opens the next field.
      do {
        c = Get();
      } while (c == ' ' || c == '\t');
    }
    last_ = c;
    return value;
  }
  // The first character is known to be neither blank, quote nor separator. Blanks further on, also
  // those before the separator, are kept.
  keep(c);
  while ((c = Get()) != kEnd && c != '\n' && c != ',') keep(c);
  last_ = c;
  return value;
}

// An entry is a fixed number of fields, not a line. One field too few in the file therefore shifts
// everything after it, and an incomplete entry at the end is dropped.
std::optional<ProtocolFields> ReadProtocolEntry(FieldReader& reader) {
  ProtocolFields fields;
  for (std::string& value : fields) {
    std::optional<std::string> next = reader.Next();
    if (!next) return std::nullopt;
    value = std::move(*next);
  }
  return fields;
}

std::vector<ProtocolFields> ReadProtocolEntries(std::string_view bytes) {
  FieldReader reader(DosText(bytes));
  std::vector<ProtocolFields> entries;
  while (std::optional<ProtocolFields> fields = ReadProtocolEntry(reader)) {
    entries.push_back(std::move(*fields));
  }
  return entries;
}

bool XferReportsFailure(std::string_view bytes, const ResultRule& rule) {
  FieldReader reader(DosText(bytes));
  // Counts fields from 1 across line ends. With field 4 and failure text "E", a fourth field "E12"
  // means failure. A file with fewer fields, or a rule whose field is not above 0, does not report
  // one.
  for (int64_t number = 1; number <= rule.field; ++number) {
    const std::optional<std::string> value = reader.Next();
    if (!value) return false;
    if (number == rule.field) return value->starts_with(rule.failure_text);
  }
  return false;
}

// Splits a rule such as "4=E=A" into field 4, failure text "E" and the wish to have the XFER file
// written beforehand; "4=E" gives the same without that wish. Text without "=" or without a
// positive number gives the default rule.
ResultRule ParseResultRule(std::string_view text) {
  ResultRule rule;
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return rule;
  const int64_t number = ReadDecimal(text.substr(0, equals));
  if (number <= 0) return rule;
  rule.field = number;
  std::string_view failure = text.substr(equals + 1);
  // "=A" counts from the second character of the failure text on, so a
  // failure text may itself begin with "=A".
  const size_t append = text.find("=A", equals + 2);
  if (append != std::string_view::npos) {
    rule.write_xfer = true;
    failure = text.substr(equals + 1, append - equals - 1);
  }
  rule.failure_text = std::string(failure);
  return rule;
}

float ParseEfficiency(std::string_view text) {
  if (text.empty()) return kDefaultEfficiency;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are removed by hand.
  if (text.starts_with("+")) text.remove_prefix(1);
  float value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text behind the number is ignored. Unreadable text gives 0, which EstimateTransferSeconds
  // replaces with the default; std::from_chars also reads "inf" and "nan", which is caught there
  // too.
  return result.ec == std::errc() ? value : 0.0f;
}

std::string ProtocolName(std::string_view description) {
  std::string name(description);
  // Blanks go first, so that the parenthesis of the selection letter is at position 1: "
  // Z)Modem\nFast" becomes "ZModem".
  TrimBlanks(name);
  if (name.size() >= 2 && name[1] == ')') name.erase(1, 1);
  const size_t line_feed = name.find('\n');
  if (line_feed != std::string::npos) name.erase(line_feed);
  return name;
}

// ---------------------------------------------------------------------------
// Choosing

bool SelectProtocol(Door& door, ChosenProtocol& chosen, TransferDirection direction,
                    std::optional<char> stored_letter) {
  size_t index = 0;
  bool found = false;
  // A stored letter gets one silent pass without a list. If it does not lead to an entry, the
  // following passes show the list and ask until a choice is made.
  while (!found) {
    const std::vector<Listed> entries = ListEntries(door, !stored_letter);
    if (stored_letter) {
      const std::optional<size_t> stored = FindLetter(entries, *stored_letter);
      // A stored letter that leads to a no-transfer entry is passed over, so the caller is asked
      // instead of being turned away unasked.
      if (stored && !entries[*stored].no_transfer) {
        index = *stored;
        found = true;
      }
      // Cleared after its single try; otherwise a letter that matches nothing would repeat this
      // pass forever.
      stored_letter.reset();
      continue;
    }
    std::string allowed = " ";
    for (const Listed& entry : entries) {
      // Entries may share a letter: it is allowed once, and FindLetter takes the first of them.
      if (entry.letter != kNotChoosable && !Has(allowed, entry.letter)) allowed += entry.letter;
    }
    if (allowed.size() == 1) {
      // Nothing is offered: there is nothing to choose, and asking would
      // keep the caller at an unanswerable prompt.
      chosen = ChosenProtocol{};
      chosen.no_transfer = true;
      return false;
    }
    allowed += '\r';
    const int key = PromptKey(door, allowed, false, "");
    NewLine(door);
    // Enter shows the list again. So does a blank, which is allowed above but is not the letter of
    // any entry.
    if (key == kKeyEnter) continue;
    const std::optional<size_t> typed = FindLetter(entries, static_cast<char>(key));
    if (typed) {
      index = *typed;
      found = true;
    }
  }

  const ProtocolFields fields = LoadEntry(door, index);
  chosen = ChosenProtocol{};
  // The letter is kept as written in the file, not in upper case, and it is what [PROTO] becomes;
  // it must be set before the command is expanded.
  chosen.letter = fields[field::kDescription].empty() ? ' ' : fields[field::kDescription][0];
  chosen.name = ProtocolName(fields[field::kDescription]);
  chosen.no_transfer = NoTransferEntry(fields);
  chosen.skip_result_check = fields[field::kResultCheck].starts_with("F");
  chosen.efficiency = ParseEfficiency(fields[field::kEfficiency]);
  chosen.result_rule = ParseResultRule(fields[field::kResultRule]);
  const bool send = direction == TransferDirection::kSend;
  // The direction also decides what [FILE] means: the mail packet when sending, the reply packet
  // when receiving.
  chosen.command = fields[send ? field::kSendCommand : field::kReceiveCommand];
  chosen.command_ok = ExpandCommand(door, chosen.command, chosen.letter,
                                    send ? PacketKind::kQwk : PacketKind::kRep);
  // False for a no-transfer entry, though `chosen` is filled. A command that failed to expand does
  // not make the choice fail; RunTransfer refuses it through command_ok.
  return !chosen.no_transfer;
}

// ---------------------------------------------------------------------------
// Transfers

int32_t EstimateTransferSeconds(int64_t size, uint32_t connect_speed, uint32_t link_speed,
                                float efficiency) {
  // The connect speed is preferred, as the link speed may be higher than what the caller's
  // connection carries. With neither known the estimate is 0.
  const uint32_t speed = connect_speed != 0 ? connect_speed : link_speed;
  if (speed == 0) return 0;
  if (!std::isfinite(efficiency) || efficiency <= 0) efficiency = kDefaultEfficiency;
  // Ten bits are counted for each byte: 100000 bytes at 14400 and 0.87 give 100000 / 12528 * 10,
  // cut to 79 seconds.
  const double seconds =
      static_cast<double>(size) / (static_cast<double>(speed) * efficiency) * 10.0;
  // Converting a double that is too large for int32_t is undefined, so the estimate is capped
  // first.
  if (seconds >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(seconds);
}

std::string XferFileName(const Door& door) {
  // The node character keeps nodes that share the directory from using one another's file. Without
  // a configured directory the name is relative.
  if (door.config.rbbs_dir.empty()) return Format("XFER-%c.DEF", door.node_character);
  return Format("%s\\XFER-%c.DEF", door.config.rbbs_dir.c_str(), door.node_character);
}

TransferRun RunTransfer(Door& door, const ChosenProtocol& chosen, PacketKind kind) {
  TransferRun run;
  // A refused command returns before anything is touched: the line is not drained and an old XFER
  // file stays.
  if (!chosen.command_ok || !CommandRunnable(door, chosen.command)) return run;
  platform::ProgramSetup setup;
  // The program runs in the BBS's directory; the door's own current
  // directory never changes.
  if (!door.config.rbbs_dir.empty()) {
    // Checked before the start, so that a wrong setting is named on the local screen and in the
    // log.
    if (!door.files.IsDirectory(door.config.rbbs_dir)) {
      door.screen.Write(
          Format("\n\xFE Command Not Run: No Directory %s.\n", door.config.rbbs_dir.c_str()));
      LogLine(door, 1, "! Command Not Run: No Directory %s.", door.config.rbbs_dir.c_str());
      return run;
    }
    setup.directory = CommandHostPath(door, door.config.rbbs_dir).value_or("");
  }

  // Text still on its way must leave before the program takes over the line, or it would mix with
  // the protocol's data.
  WaitTransmitEmpty(door);
  std::string xfer = XferFileName(door);
  // An XFER file left by an earlier run would be read as the result of this one. The deletion has
  // to come before the prepared line is written.
  door.files.Delete(xfer);
  if (chosen.result_rule.write_xfer) WriteXferFile(door, chosen, kind);
  ShowExecuting(door, chosen.command);

  // The program's messages go to the local screen, never to the caller.
  setup.error_fd = ProgramErrorDescriptor(door);
  const platform::ProgramEnd end = RunOnLink(door, CommandProcessor(), chosen.command, setup);
  // Says only that the program was started; its success is for the calling methods to judge.
  run.ran = end.started;
  // The caller also counts as lost when the door had to end the program or when the carrier is
  // gone by now. Without a link there is no carrier to ask.
  run.caller_lost =
      end.caller_hung_up || end.ended_by_door || (door.link != nullptr && !door.link->Carrier());

  DrawStatusLine(door);
  DelayTicksWhileOnline(door, kTicksTwoSeconds);
  // A receiver's repeated closing frames may come during the pause and after.
  PurgeInputUntilQuiet(door, end.caller_spoke_after_end);
  return run;
}

// Offers the mail packet and sends it. Each way out after the question deletes the packet, and
// each one without a successful download also clears the pending logoff, so that the caller is not
// disconnected after a failure.
DownloadOutcome DownloadPacket(Door& door, ChosenProtocol& chosen) {
  DownloadOutcome outcome;
  const std::string packet = PacketPath(door, "QWK");
  const std::string extension = PacketExtension(door, "QWK");
  const char* bbs_id = door.config.bbs_id.c_str();
  // A missing packet is shown with size 0. The size is taken now because the packet is deleted
  // before the final log line needs it.
  const long size = static_cast<long>(door.files.FileLength(packet).value_or(0));

  // A local caller needs no transfer: the packet stays in the work directory and counts as
  // downloaded.
  if (door.caller.local_mode) {
    Print(door, "%s.%s Has Been Created in %s.\r\n\r\n", bbs_id, extension.c_str(),
          door.config.work_dir.c_str());
    UpdateLastRead(door, true);
    outcome.downloaded = true;
    return outcome;
  }

  Print(door, "%s.%s is %li Bytes in Size.  ", bbs_id, extension.c_str(), size);
  const int answer = PromptKey(door, "YN", false, "Download It Now ({C5[Y]{C0,{C4N{C0)");
  NewLine(door);
  std::optional<char> stored;
  if (door.prefs.protocol != '\0') stored = door.prefs.protocol;
  // "N" ends the test before SelectProtocol is called, so a caller who declines is not shown the
  // protocols.
  if (answer == 'N' || !SelectProtocol(door, chosen, TransferDirection::kSend, stored)) {
    door.auto_logoff_pending = false;
    LogLine(door, 2, "  Didn't Download Packet.");
    door.files.Delete(packet);
    return outcome;
  }

  const int32_t estimate = EstimateTransferSeconds(size, door.caller.connect_speed,
                                                   door.caller.link_speed, chosen.efficiency);
  // An estimate that ends exactly at the forced logoff time is still allowed.
  if (door.clock.Now() + estimate > door.caller.forced_logoff) {
    Print(door, "Not Enough Time Left for Transfer\r\n\r\n");
    LogLine(door, 2, "! Not Enough Time Left for Download.");
    door.files.Delete(packet);
    door.auto_logoff_pending = false;
    return outcome;
  }

  Print(door, "File Size    : %li Bytes\r\n", size);
  // An estimate of 79 seconds is shown as 1 minute and 19 seconds.
  Print(door, "Transfer Time: %i Minutes, %i Seconds (Approx)\r\n", estimate / 60, estimate % 60);
  Print(door, "Protocol     : %s\r\n\r\n", chosen.name.c_str());
  Print(door, "Ready to Send %s.%s\r\n", bbs_id, extension.c_str());
  if (door.auto_logoff_pending) Print(door, "\r\nAuto Logoff After a Successful Download.\r\n");

  bool success = RunTransfer(door, chosen, PacketKind::kQwk).ran;
  if (success) {
    const bool carrier = door.Remote() && door.link->Carrier();
    // Evaluated even when the carrier is gone, so that the XFER file is still read and deleted.
    // With the result check skipped the file stays until the next run removes it.
    const bool reported = chosen.skip_result_check || XferReportsSuccess(door, chosen.result_rule);
    success = carrier && reported;
  }
  door.files.Delete(packet);

  if (!success) {
    Print(door, "\r\nDownload Aborted.\r\n\r\n");
    LogLine(door, 1, "! Download Aborted using %s.", chosen.name.c_str());
    door.auto_logoff_pending = false;
    return outcome;
  }
  Print(door, "\r\nDownload Complete.\r\n\r\n");
  LogLine(door, 1, "  Downloaded Packet (%li Bytes) with %s.", size, chosen.name.c_str());
  // Reached only after a successful transfer; an aborted one leaves the last-read state as it was.
  UpdateLastRead(door, true);
  outcome.downloaded = true;
  // Tells the calling code that a reply packet is in the work directory once the download is over.
  outcome.reply_waiting = FileExists(door, PacketPath(door, "REP"));
  return outcome;
}

// False means that the upload was refused, aborted or arrived under another name. True does not
// promise a packet: it is also returned for a local caller and when no reply packet was found.
bool ReceiveReplies(Door& door, ChosenProtocol& chosen) {
  if (door.caller.local_mode) return true;
  std::optional<char> stored;
  if (door.prefs.protocol != '\0') stored = door.prefs.protocol;
  if (!SelectProtocol(door, chosen, TransferDirection::kReceive, stored)) {
    LogLine(door, 2, "  Refused to Upload Replies.");
    return false;
  }
  Print(door, "Protocol     : %s\r\n\r\n", chosen.name.c_str());
  Print(door, "Ready to Receive %s.REP\r\n", door.config.bbs_id.c_str());
  const TransferRun run = RunTransfer(door, chosen, PacketKind::kRep);
  const std::string packet = PacketPath(door, "REP");
  // When the program never started, a reply packet already in the directory is left alone; only a
  // lost caller makes it suspect.
  if (!run.ran || run.caller_lost) {
    // A packet that came while the line dropped may be cut short.
    if (run.caller_lost) door.files.Delete(packet);
    Print(door, "\r\nUpload Aborted.\r\n\r\n");
    LogLine(door, 1, "! Upload Aborted using %s.", chosen.name.c_str());
    return false;
  }
  if (!FileExists(door, packet)) {
    // Looked for only when the expected name is absent, so other reply packets do not disturb a
    // correct upload.
    if (const std::optional<std::string> other = OtherReplyPacket(door, packet)) {
      const std::string expected = door.config.bbs_id + ".REP";
      Print(door, "\r\nReply Packet Arrived as %s, Expected %s.\r\n\r\n", other->c_str(),
            expected.c_str());
      LogLine(door, 1, "! Reply Packet Arrived as %s, Expected %s.", other->c_str(),
              expected.c_str());
      // Removes the misnamed packet, so that a later upload does not come upon it again.
      door.files.Delete(BesidePath(packet, *other));
      return false;
    }
  }
  return true;
}

}  // namespace zeb

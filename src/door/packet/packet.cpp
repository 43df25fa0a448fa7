#include "door/packet/packet.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "door/host/conference.h"
#include "door/host/config.h"
#include "door/packet/bulletins.h"
#include "door/packet/export.h"
#include "door/packet/new_files.h"
#include "door/packet/receipt_message.h"
#include "door/qwk/qwk_format.h"
#include "door/qwk/qwke.h"
#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/terminal/prompts.h"
#include "door/terminal/text_file.h"
#include "door/transfer/command.h"
#include "door/transfer/protocols.h"
#include "shared/text.h"

namespace zeb {

namespace {

constexpr size_t kCopyChunk = 4096;
constexpr uint16_t kUnlimited = 65535;

// Holds the caller's graphics mode as it was when the build began and puts
// it back on every way out, the door's end included.
class GraphicsModeKeeper {
 public:
  explicit GraphicsModeKeeper(Door& door) : door_(door), mode_(door.caller.graphics_mode) {}
  ~GraphicsModeKeeper() { door_.caller.graphics_mode = mode_; }
  int original() const { return mode_; }
  GraphicsModeKeeper(const GraphicsModeKeeper&) = delete;
  GraphicsModeKeeper& operator=(const GraphicsModeKeeper&) = delete;

 private:
  Door& door_;
  int mode_;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A two-digit year as a full year: 80-99 are 1980-1999, 00-79 2000-2079.
int FullYear(int two_digits) { return two_digits >= 80 ? 1900 + two_digits : 2000 + two_digits; }

int TwoDigits(std::string_view text) {
  if (text.size() < 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') {
    return 0;
  }
  return (text[0] - '0') * 10 + (text[1] - '0');
}

void WriteText(Door& door, platform::File& file, const std::string& text) {
  WriteChecked(door, text.data(), 1, text.size(), file);
}

// Removes what an earlier build of this call left in the work directory, so
// that a second packet neither repeats the first one's messages nor carries
// its stale indexes, bulletins, texts or archive. Other files (a waiting
// reply packet) stay.
void RemoveEarlierBuild(Door& door) {
  for (const char* name : {"MESSAGES.DAT", "MESSAGES.TXT", "PERSONAL.NDX", "DOOR.ID", "CONTROL.DAT",
                           "TOREADER.EXT", "HEADERS.DAT", "WELCOME", "NEWS", "EPILOG"}) {
    door.files.Delete(WorkPath(door, name));
  }
  for (const char* pattern : {"???.NDX", "NEWFILES.*", "BLT-0.*", "BULLET*.TXT"}) {
    for (const std::string& found : door.files.FindFiles(WorkPath(door, pattern))) {
      if (std::string_view(pattern) == "???.NDX" &&
          !(IsDigit(found[0]) && IsDigit(found[1]) && IsDigit(found[2]))) {
        continue;
      }
      door.files.Delete(WorkPath(door, found));
    }
  }
  // Both packet names: the format may have changed since the last build.
  door.files.Delete(PacketPath(door, "QWK"));
  door.files.Delete(WorkPath(door, door.config.bbs_id + ".QWK"));
}

// A conference's flags in TOREADER.EXT: "a" when it is selected (or "p"
// when only the mail to the caller is), then "R" when he may not write in
// it, even once he has joined it, else "X": private and public replies are
// both taken.
std::string AreaFlags(const Door& door, int number, const ConferenceEntry& entry) {
  std::string flags;
  if (ConferenceAccess(door, number, AccessKind::kActive)) {
    const uint8_t selection = door.prefs.selections[number];
    flags += (selection & kSelectTo) != 0 && (selection & kSelectFrom) == 0 ? 'p' : 'a';
  }
  const bool writable =
      ConferenceAccess(door, number, AccessKind::kWritable) ||
      (entry.caller_record == 0 && door.caller.security_level >= entry.write_level);
  flags += writable ? 'X' : 'R';
  return flags;
}

// DOOR.ID, TOREADER.EXT, and CONTROL.DAT up to its conference lines;
// CONTROL.DAT is left open at its end.
platform::File WriteControlFiles(Door& door) {
  std::string door_id = WorkPath(door, "DOOR.ID");
  platform::File id = OpenShared(door, door_id, platform::OpenMode::kWriteText, true);
  WriteText(door, id, EncodeDoorId(ThisDoorId()));
  id.Close();

  std::string name = WorkPath(door, "CONTROL.DAT");
  platform::File control = OpenShared(door, name, platform::OpenMode::kWriteText, true);
  const DoorConfig& config = door.config;
  ControlDat fields;
  fields.system_name = config.system_name;
  fields.city = config.bbs_city;
  fields.phone = config.bbs_phone;
  fields.sysop = door.caller.sysop_name;
  fields.bbs_id = config.bbs_id;
  fields.date = FormatNow(door, 1);
  fields.time = FormatNow(door, 4);
  fields.caller = door.caller.name;
  ToReaderExt to_reader;
  for (int number = 0; number <= door.conferences.highest(); ++number) {
    const ConferenceEntry* entry = door.conferences.Find(number);
    if (entry == nullptr || !ConferenceAccess(door, number, AccessKind::kAvailable)) continue;
    fields.conferences.push_back({number, entry->name});
    to_reader.areas.push_back({number, AreaFlags(door, number, *entry)});
  }
  WriteText(door, control, EncodeControlDat(fields));

  // RBBS-PC keeps no alias for a caller: the file carries no ALIAS line.
  std::string to_reader_name = WorkPath(door, std::string(kToReaderExt));
  platform::File ext = OpenShared(door, to_reader_name, platform::OpenMode::kWriteText, true);
  WriteText(door, ext, EncodeToReaderExt(to_reader));
  ext.Close();
  return control;
}

std::string LimitText(uint16_t value) {
  return value == kUnlimited ? std::string("Unlimited") : Format("%u", value);
}

// Exports the conferences in increasing number within the message limits;
// returns the total exported.
uint32_t ExportAll(Door& door, platform::File& to_user_list) {
  // Every conference starts the build at its last read, so one the limit
  // stops the walk before (or an earlier build of the call that was never
  // delivered) cannot move its pointer after the download.
  for (int number = 0; number <= door.conferences.highest(); ++number) {
    ConferenceEntry* entry = door.conferences.Find(number);
    if (entry != nullptr) entry->packed_up_to = entry->last_read;
  }
  uint32_t total = 0;
  for (int number = 0; number <= door.conferences.highest(); ++number) {
    uint16_t limit = door.config.max_msgs_conf;
    const uint32_t rest = total >= door.config.max_msgs_tot ? 0 : door.config.max_msgs_tot - total;
    if (rest < limit) limit = static_cast<uint16_t>(rest);
    if (limit == 0) {
      Print(door, "\r\nPacket Maximum Size Reached.\r\n");
      break;
    }
    total += ExportConference(door, static_cast<uint16_t>(number), limit, to_user_list);
  }
  return total;
}

// The welcome, news and goodbye texts; in the QWK format their three lines
// of CONTROL.DAT.
void CopyPacketTexts(Door& door, platform::File* control) {
  struct Text {
    const std::string& configured;
    const char* name;
    const char* packet_name;
    bool news;
  };
  const Text texts[] = {{door.config.welcome_file, "Welcome", "WELCOME", false},
                        {door.config.news_file, "News", "NEWS", true},
                        {door.config.exit_file, "Epilog", "EPILOG", false}};
  bool copied_one = false;
  for (const Text& text : texts) {
    std::string path = text.configured;
    const std::optional<platform::FileStamp> stamp =
        path.empty() ? std::nullopt : FindTextVariant(door, path);
    bool put_in = stamp.has_value();
    if (put_in && text.news) {
      put_in = door.prefs.news == 1 && IsDatedSince(*stamp, door.last_on_date);
    }
    if (put_in) {
      Print(door, "%s %s File... ", copied_one ? "\b\b\b\b," : "Copying", text.name);
      copied_one = true;
      CopyTextFile(door, WorkPath(door, text.packet_name), path);
    }
    if (control != nullptr) {
      WriteText(door, *control, Format("%s\n", put_in ? text.packet_name : ""));
    }
  }
  if (copied_one) Print(door, "Done.\r\n");
}

}  // namespace

bool IsDatedSince(const platform::FileStamp& stamp, std::string_view reference) {
  const std::string found =
      Format("%02i-%02i-%02i", stamp.month, stamp.day, (stamp.year - 1900) % 100);
  const int found_year = FullYear(TwoDigits(std::string_view(found).substr(6)));
  const int reference_year = FullYear(reference.size() >= 8 ? TwoDigits(reference.substr(6)) : 0);
  if (found_year != reference_year) return found_year > reference_year;
  return std::string_view(found).substr(0, 5) >= reference.substr(0, 5);
}

void CopyTextFile(Door& door, std::string destination, std::string source) {
  platform::File in = OpenShared(door, source, platform::OpenMode::kReadBinary, true);
  platform::File out = OpenShared(door, destination, platform::OpenMode::kWriteBinary, true);
  int64_t remaining = in.Length();
  std::vector<char> chunk(kCopyChunk);
  while (remaining > 0) {
    size_t size = in.Read(chunk.data(), kCopyChunk);
    if (size == 0) break;
    // Give back a "{" or "{x" at the chunk's end, so that the next chunk
    // starts with the whole macro.
    if (size > 3) {
      size_t give_back = 0;
      if (chunk[size - 1] == '{') {
        give_back = 1;
      } else if (chunk[size - 2] == '{') {
        give_back = 2;
      }
      if (give_back > 0) {
        in.Seek(in.Tell() - static_cast<int64_t>(give_back));
        size -= give_back;
      }
    }
    remaining -= static_cast<int64_t>(size);
    std::string text(chunk.data(), size);
    const size_t nul = text.find('\0');
    // Only this chunk is cut; remaining already counts it whole, and copying goes on with the next
    // chunk.
    if (nul != std::string::npos) text.resize(nul);
    ExpandMacros(door, text);
    if (!text.empty()) WriteChecked(door, text.data(), 1, text.size(), out);
  }
}

bool BuildPacket(Door& door, std::optional<Receipt>* receipt) {
  if (receipt != nullptr) receipt->reset();
  GraphicsModeKeeper graphics(door);
  const bool text_format = IsTextFormat(door.prefs);
  RemoveEarlierBuild(door);

  platform::File control;
  if (!text_format) {
    CreateMessagesDat(door);
    control = WriteControlFiles(door);
  } else if (door.caller.graphics_mode == 2) {
    door.caller.graphics_mode = 1;
  }

  if (door.config.max_msgs_conf != kUnlimited || door.config.max_msgs_tot != kUnlimited) {
    Print(door, "Maximum Conf Messages : {C1%s{C0\r\nMaximum Total Messages: {C1%s{C0\r\n\r\n",
          LimitText(door.config.max_msgs_conf).c_str(),
          LimitText(door.config.max_msgs_tot).c_str());
  }

  std::string list_name = door.config.to_user_file;
  platform::File to_user_list = OpenShared(door, list_name, platform::OpenMode::kWriteBinary, true);
  Print(door, "Scanning for Mail...\r\n");
  LogLine(door, 2, "  Creating Packet:");
  uint32_t total = ExportAll(door, to_user_list);
  to_user_list.Close();
  if (door.config.receipts) {
    if (std::optional<Receipt> pending = FindReceipt(door, door.caller.name)) {
      ExportReceipt(door, *pending);
      ++total;
      if (receipt != nullptr) *receipt = std::move(pending);
    }
  }

  if (total == 0) {
    const int answer = PromptKey(
        door, "NY", false, "\r\nNo Messages Bundled.  Continue with Transfer ({C4Y{C0,{C5[N]{C0)");
    if (answer != 'Y') {
      LogLine(door, 2, "  No Messages Bundled.  Transfer Skipped.");
      door.auto_logoff_pending = false;
      control.Close();
      NewLine(door);
      return false;
    }
  }
  NewLine(door);
  ScanNewFiles(door);
  CollectBulletins(door);

  CopyPacketTexts(door, text_format ? nullptr : &control);
  control.Close();
  door.caller.graphics_mode = graphics.original();

  Print(door, "\r\nCreating Archive, Please Wait... ");
  std::string command;
  if (door.prefs.archiver < door.config.archivers.size()) {
    command = door.config.archivers[door.prefs.archiver].pack_command;
  }
  const std::string packet = PacketPath(door, "QWK");
  const std::string pack_template = command;
  if (command.empty() || !ExpandCommand(door, command, 'N', PacketKind::kQwk)) {
    // Nothing was run: the log names the template as configured.
    command = pack_template;
  } else {
    RunExternalCommand(door, command);
  }
  if (FileExists(door, packet)) {
    Print(door, "Done.\r\n\r\n");
    LogLine(door, 2, "  Archived Packet Created.");
    return true;
  }
  Print(door, "Error Creating Archive.\r\n\r\n");
  LogLine(door, 1, "! Error Creating Archive with Command '%s'.", command.c_str());
  door.auto_logoff_pending = false;
  return false;
}

}  // namespace zeb

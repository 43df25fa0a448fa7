#include "zebupgr/zebupgr.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/file.h"
#include "shared/text.h"

namespace zeb {

namespace {

using platform::File;
using platform::OpenMode;

// Everything a file holds, or nothing when it cannot all be read.
std::optional<std::vector<uint8_t>> ReadWhole(File& file) {
  const int64_t length = file.Length();
  if (length < 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t n = file.Read(bytes.data() + done, bytes.size() - done);
    if (n == 0) return std::nullopt;
    done += n;
  }
  return bytes;
}

// Whether each whole record's index field holds its own position.
bool IndexesCountUp(std::span<const uint8_t> file, size_t record_size, size_t index_offset) {
  for (size_t position = 0; (position + 1) * record_size <= file.size(); ++position) {
    if (GetU16(file.data() + position * record_size + index_offset) !=
        static_cast<uint16_t>(position)) {
      return false;
    }
  }
  return true;
}

// Whether two names lead to the same file on disk.
bool SameHostPath(platform::FileSystem& fs, std::string_view a, std::string_view b) {
  const std::optional<std::string> host_a = fs.HostPath(a);
  const std::optional<std::string> host_b = fs.HostPath(b);
  return host_a && host_b && *host_a == *host_b;
}

// The directory part of a DOS name, with its last separator or drive colon.
std::string_view DirectoryPart(std::string_view name) {
  const size_t cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string_view() : name.substr(0, cut + 1);
}

}  // namespace

PrefsRecordBytes UpgradePrefsRecord(const OldPrefsRecordBytes& old) {
  namespace o = old_prefs_offset;
  UserPrefsRecord record;
  const auto* name = reinterpret_cast<const char*>(old.data() + o::kName);
  record.name.assign(name, strnlen(name, o::kNameWidth));
  std::copy_n(old.begin() + o::kSelections, kOldConferenceSlots, record.selections.begin());
  record.bulletins = old[o::kBulletins];
  record.new_files = old[o::kNewFiles];
  record.news = old[o::kNews];
  record.archiver = GetU16(old.data() + o::kArchiver);
  record.protocol = static_cast<char>(old[o::kProtocol]);
  record.output_format = GetU16(old.data() + o::kOutputFormat);
  record.expert = old[o::kExpert];
  record.record_index = GetU16(old.data() + o::kRecordIndex);
  return EncodePrefsRecord(record);
}

bool IsCurrentLayout(std::span<const uint8_t> file) {
  return !file.empty() && file.size() % kPrefsRecordSize == 0 &&
         IndexesCountUp(file, kPrefsRecordSize, prefs_offset::kRecordIndex) &&
         !IndexesCountUp(file, kOldPrefsRecordSize, old_prefs_offset::kRecordIndex);
}

std::optional<std::vector<uint8_t>> UpgradePrefsFile(std::span<const uint8_t> file) {
  if (IsCurrentLayout(file)) return std::nullopt;
  const size_t count = file.size() / kOldPrefsRecordSize;
  std::vector<uint8_t> upgraded;
  upgraded.reserve(count * kPrefsRecordSize);
  for (size_t i = 0; i < count; ++i) {
    OldPrefsRecordBytes old;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(i * kOldPrefsRecordSize),
                kOldPrefsRecordSize, old.begin());
    const PrefsRecordBytes record = UpgradePrefsRecord(old);
    upgraded.insert(upgraded.end(), record.begin(), record.end());
  }
  return upgraded;
}

std::string TempFileBeside(std::string_view target) {
  return std::string(DirectoryPart(target)) + kUpgradeTempFileName;
}

bool ReplaceFile(platform::FileSystem& fs, std::string_view temp, std::string_view target) {
  // The new file takes the name the old one has on disk: "zebu.def" typed
  // for ZEBU.DEF must not leave both.
  if (fs.Replace(temp, target)) return true;
  fs.Delete(temp);
  return false;
}

int RunZebUpgr(platform::FileSystem& fs, platform::ConsoleInput& input,
               const platform::OutputChannel& out) {
  out.Write("ZEBUPGR v1.02a - ZEBU.DEF Upgrade Program.\n\n");
  out.Write(
      "This program will convert your ZEB v1.00 or v1.01 users file to\n"
      "v1.02 format.  Before running ZEBUPGR, be sure and back up your\n"
      "ZEBU.DEF file (in your ZEB directory)\n\n");
  out.Write("Enter the Name/Path for your ZEBU.DEF file: ");
  const std::optional<std::string> answer = input.ReadLine(kZebUpgrAnswerLimit);
  if (!answer) out.Write("\n");
  if (!answer || answer->empty()) return kZebUpgrDone;
  const std::string& name = *answer;

  File old_file = fs.Open(name, OpenMode::kReadBinary);
  if (!old_file) {
    out.Write("Can't Open File Specified.\n");
    return kZebUpgrFailed;
  }
  // The old file stays open until the new one has taken its owner and mode.
  const std::optional<std::vector<uint8_t>> old_bytes = ReadWhole(old_file);
  if (!old_bytes) {
    out.Write(Format("Error Reading %s - It Was Not Changed.\n", name.c_str()));
    return kZebUpgrFailed;
  }
  const std::optional<std::vector<uint8_t>> upgraded = UpgradePrefsFile(*old_bytes);
  if (!upgraded) {
    out.Write(Format("%s Is Already in v1.02 Format - It Was Not Changed.\n", name.c_str()));
    return kZebUpgrFailed;
  }

  // The temporary file must not be the file being converted: creating it
  // would remove that file. It takes the old file's owner, group and
  // permission bits, so that a door running as another user can still use
  // the new one.
  const std::string temp_name = TempFileBeside(name);
  File temp = SameHostPath(fs, name, temp_name) ? File() : fs.CreateFresh(temp_name);
  const platform::OwnershipCopied ownership =
      temp ? platform::CopyOwnership(old_file, temp) : platform::OwnershipCopied{};
  old_file.Close();
  if (temp && !ownership.mode) {
    temp.Close();
    fs.Delete(temp_name);
  }
  if (!temp || !ownership.mode) {
    out.Write("Can't Open Temporary File.\n");
    return kZebUpgrFailed;
  }

  out.Write("\nConverting... ");
  bool written = true;
  // One write a record, as the records were converted.
  for (size_t at = 0; at < upgraded->size() && written; at += kPrefsRecordSize) {
    written = temp.Write(upgraded->data() + at, kPrefsRecordSize) == kPrefsRecordSize;
  }
  written = written && temp.Sync();
  temp.Close();
  if (!written) {
    fs.Delete(temp_name);
    out.Write(
        Format("\nError Writing %s - %s Was Not Changed.\n", temp_name.c_str(), name.c_str()));
    return kZebUpgrFailed;
  }
  if (!ReplaceFile(fs, temp_name, name)) {
    out.Write(Format("\nCan't Replace %s - It Was Not Changed.\n", name.c_str()));
    return kZebUpgrFailed;
  }
  out.Write("Done.\n");
  if (!ownership.all()) {
    out.Write(
        Format("Warning: %s Has a New Owner or Group - Check That the Door Can Still Use It.\n",
               name.c_str()));
  }
  return kZebUpgrDone;
}

}  // namespace zeb

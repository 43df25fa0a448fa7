#include "door/packet/new_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "door/host/users_file.h"
#include "door/packet/export.h"
#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "shared/text.h"

namespace zeb {

namespace {

// FMS header lines (and so all its lines) are 50 to 99 bytes with CR LF.
constexpr size_t kFmsLineMax = 99;
constexpr size_t kFmsLineMin = 50;
// A file entry reaches at least to the level of a "=" entry at offset 33;
// a shorter line (a damaged file: a line that ends in a run of line ends)
// holds no entry.
constexpr size_t kFmsEntryMin = 34;
// Lines of plain directories and of the list file are read whole, whatever
// their length, up to this many bytes.
constexpr size_t kLongLine = 4096;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A two-digit year as a full year: 80-99 are 1980-1999, 00-79 2000-2079.
// Anything but two digits is older than every year.
int FullYear(std::string_view two) {
  if (two.size() < 2 || !IsDigit(two[0]) || !IsDigit(two[1])) return 0;
  const int value = (two[0] - '0') * 10 + (two[1] - '0');
  return value >= 80 ? 1900 + value : 2000 + value;
}

// Whether a date given as its two year characters and its "MM-DD" is on or
// after the caller's new-files date (MM-DD-YY).
bool IsNew(std::string_view reference, std::string_view year, std::string_view month_day) {
  const int reference_year = FullYear(reference.size() >= 8 ? reference.substr(6, 2) : "");
  const int line_year = FullYear(year);
  if (line_year != reference_year) return line_year > reference_year;
  return month_day >= reference.substr(0, std::min<size_t>(5, reference.size()));
}

// Whether `word` stands in `line` as a blank-delimited word.
bool HasWord(std::string_view line, std::string_view word) {
  size_t start = 0;
  while (start < line.size()) {
    while (start < line.size() && (line[start] == ' ' || line[start] == '\r' ||
                                   line[start] == '\n' || line[start] == '\t')) {
      ++start;
    }
    size_t end = start;
    while (end < line.size() && line[end] != ' ' && line[end] != '\r' && line[end] != '\n' &&
           line[end] != '\t') {
      ++end;
    }
    if (line.substr(start, end - start) == word) return true;
    start = end;
  }
  return false;
}

class NewFilesScan {
 public:
  NewFilesScan(Door& door, platform::File& out) : door_(door), out_(out) {}

  uint16_t count() const { return count_; }
  bool written() const { return written_; }

  // A list file of directory files, one a line.
  void ScanList(std::string list_name) {
    platform::File list = OpenShared(door_, list_name, platform::OpenMode::kReadText, true);
    std::string name;
    while (list.ReadLine(name, kLongLine)) {
      TrimBlanks(name);
      if (name.empty()) continue;
      platform::File directory = OpenShared(door_, name, platform::OpenMode::kReadText, false);
      if (!directory) {
        door_.screen.Write(
            Format("\nWarning: Can't Find Directory %s... Skipping.\n", name.c_str()));
        continue;
      }
      std::string first;
      if (!directory.ReadLine(first, kFmsLineMax)) continue;
      if (UpperCase(first).find("\\FMS") != std::string::npos) {
        directory.Close();
        ScanFmsChain(name);
      } else {
        directory.Seek(0);
        ScanPlain(directory);
      }
    }
  }

  // An FMS directory and the files it chains to. A chain that comes back to
  // a file it already scanned ends there.
  void ScanFmsChain(std::string name) {
    std::set<std::string> scanned;
    std::optional<std::string> next = std::move(name);
    while (next) {
      std::string key = UpperCase(*next);
      if (!scanned.insert(key).second) break;
      next = ScanFms(*next);
    }
  }

 private:
  void Write(std::string_view text) {
    WriteChecked(door_, text.data(), 1, text.size(), out_);
    written_ = true;
  }

  void ScanPlain(platform::File& directory) {
    std::string line;
    bool entry_written = false;
    while (directory.ReadLine(line, kLongLine)) {
      if (!line.empty() && line[0] == ' ') {
        if (entry_written) WriteLine(line);
      } else {
        entry_written = PlainLineIsNew(line, door_.new_files_date);
        if (entry_written) {
          ++count_;
          WriteLine(line);
        }
      }
      AdvanceSpinner(door_, 100);
    }
  }

  void WriteLine(const std::string& line) {
    Write(line);
    if (line.empty() || line.back() != '\n') Write("\n");
  }

  // Scans one FMS directory; the file its header chains to, if any.
  std::optional<std::string> ScanFms(std::string name) {
    platform::File file = OpenShared(door_, name, platform::OpenMode::kReadBinary, true);
    std::string header;
    file.ReadLine(header, kFmsLineMax);
    const size_t length = header.size();
    if (length < kFmsLineMin || header.back() != '\n') return std::nullopt;
    const int64_t last = file.Length() / static_cast<int64_t>(length) - 1;
    const FmsHeader read = ReadFmsHeader(header);
    const bool top = read.top;
    const bool sorted = read.sorted;
    const bool fms = read.fms;
    const std::optional<std::string>& chain = read.chain;
    const int64_t first_line = top ? 1 : last;
    const int64_t end_line = top ? last : (fms ? 1 : 0);
    const int64_t step = top ? 1 : -1;

    Window window{file, length, top, end_line, buffer_.data(), buffer_.size()};
    bool entry_written = false;
    if ((top && first_line <= end_line) || (!top && first_line >= end_line)) {
      for (int64_t number = first_line;; number += step) {
        if (number == first_line) window.Empty();
        const char* bytes = window.Line(number);
        if (bytes == nullptr) break;
        if (!FmsLine(std::string(bytes, length), sorted && !top, entry_written)) break;
        if (number == end_line) break;
        AdvanceSpinner(door_, 100);
      }
    }
    file.Close();
    return chain;
  }

  // Whole lines of an FMS directory held in the general buffer, filled around
  // the line asked for in the direction of the scan.
  struct Window {
    platform::File& file;
    size_t length;
    bool forward;
    int64_t end_line;
    uint8_t* buffer;
    size_t capacity;
    int64_t first = 0;
    int64_t count = 0;

    void Empty() { count = 0; }
    const char* Line(int64_t number) {
      if (number < first || number >= first + count) {
        const int64_t fit = static_cast<int64_t>(capacity / length);
        const int64_t start = forward ? number : std::max(end_line, number - fit + 1);
        const int64_t lines = forward ? std::min(fit, end_line - number + 1) : number - start + 1;
        const size_t got = file.ReadAt(start * static_cast<int64_t>(length), buffer,
                                       static_cast<size_t>(lines) * length);
        first = start;
        count = static_cast<int64_t>(got / length);
        if (number < first || number >= first + count) return nullptr;
      }
      return reinterpret_cast<const char*>(buffer) + (number - first) * length;
    }
  };

  // One line of an FMS directory; false when it ends the scan of the file.
  bool FmsLine(std::string line, bool stop_at_old, bool& entry_written) {
    const FmsReader reader{door_.new_files_date, door_.caller.security_level,
                           door_.config.sysop_sec};
    zeb::FmsLine read = ReadFmsLine(std::move(line), stop_at_old, reader);
    switch (read.kind) {
      case FmsLineKind::kIgnored:
        break;
      case FmsLineKind::kSkipped:
        entry_written = false;
        break;
      case FmsLineKind::kContinuation:
        if (entry_written) WriteFms(read.text, 4);
        break;
      case FmsLineKind::kHeading:
        WriteFms(read.text, 0);
        entry_written = false;
        break;
      case FmsLineKind::kEntry:
        ++count_;
        WriteFms(read.text, -1);
        entry_written = true;
        break;
      case FmsLineKind::kStop:
        entry_written = false;
        return false;
    }
    return true;
  }

  // Writes a line (without its security field); `colour` is the colour of a
  // heading (0) or continuation (4) line, -1 for a file entry.
  void WriteFms(const std::string& text, int colour) {
    const bool colours = door_.caller.graphics_mode == 2 && !IsTextFormat(door_.prefs);
    if (!colours) {
      Write(Format("%s\n", text.c_str()));
    } else if (colour >= 0) {
      Write(Format("%s%s\n", door_.colour_strings[colour].c_str(), text.c_str()));
    } else {
      const auto part = [&](size_t from, size_t to) {
        return from < text.size() ? text.substr(from, to - from) : std::string();
      };
      const auto& c = door_.colour_strings;
      Write(Format("%s%s %s%s %s%s %s%s\n", c[1].c_str(), part(0, 12).c_str(), c[2].c_str(),
                   part(13, 21).c_str(), c[3].c_str(), part(22, 31).c_str(), c[4].c_str(),
                   part(32, std::string::npos).c_str()));
    }
  }

  Door& door_;
  platform::File& out_;
  // The read window on the directory file being scanned.
  std::array<uint8_t, kGeneralBufferSize> buffer_{};
  uint16_t count_ = 0;
  bool written_ = false;
};

}  // namespace

bool PlainLineIsNew(std::string_view text, std::string_view new_files_date) {
  std::string line(text);
  size_t at = line.find('/');
  if (at == std::string::npos) at = line.find('-');
  if (at == std::string::npos || at < 2 || at > 32 || !IsDigit(line[at - 1])) return false;
  if (line.size() < at + 6) return false;
  if (line[at - 2] == ' ') line[at - 2] = '0';
  if (line[at + 1] == ' ') line[at + 1] = '0';
  std::string month_day = line.substr(at - 2, 5);
  month_day[2] = '-';
  return IsNew(new_files_date, std::string_view(line).substr(at + 4, 2), month_day);
}

FmsHeader ReadFmsHeader(std::string_view text) {
  const std::string header = UpperCase(text);
  FmsHeader read;
  read.fms = header.find("\\FMS") != std::string::npos;
  read.top = read.fms && HasWord(header, "TOP");
  read.sorted = !(read.fms && HasWord(header, "NOSORT"));
  if (read.fms) {
    const size_t open = header.find("CH(");
    if (open != std::string::npos) {
      const size_t close = header.find(')', open + 3);
      if (close != std::string::npos) {
        std::string chained = header.substr(open + 3, close - open - 3);
        TrimBlanks(chained);
        if (!chained.empty()) read.chain = chained;
      }
    }
  }
  return read;
}

FmsLine ReadFmsLine(std::string line, bool stop_at_old, const FmsReader& reader) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.size() < 3) return {};
  const std::string security = line.substr(line.size() - 3);
  const auto text = [&line] { return line.substr(0, line.size() - 3); };
  const char kind = line[0];
  if (kind == '\\') return {};
  if (kind == ' ') return {FmsLineKind::kContinuation, text()};
  if (kind == '*') return {FmsLineKind::kHeading, text()};
  const zeb::FmsLine skipped{FmsLineKind::kSkipped, {}};
  if (line.size() < kFmsEntryMin) return skipped;
  const int level = reader.level;
  if (security == "***" && (!reader.sysop_sec || level < *reader.sysop_sec)) return skipped;
  if (!IsNew(reader.new_files_date, std::string_view(line).substr(29, 2),
             std::string_view(line).substr(23, 5))) {
    return stop_at_old ? zeb::FmsLine{FmsLineKind::kStop, {}} : skipped;
  }
  if (kind == '=') {
    const int64_t needed = ReadDecimal(std::string_view(line).substr(33));
    if (needed > level) return skipped;
    const size_t width = Format(" %lli", static_cast<long long>(needed)).size();
    line.erase(33, std::min(width, line.size() - 33));
    std::memmove(line.data(), line.data() + 1, 13);
  } else if (security[0] == ' ' && ReadDecimal(std::string_view(security).substr(1)) > level) {
    return skipped;
  }
  return {FmsLineKind::kEntry, text()};
}

void ScanNewFiles(Door& door) {
  const std::string& fms_dir = door.config.fms_dir;
  if (fms_dir.empty() || door.prefs.new_files == 0) return;
  std::string output = WorkPath(door, IsTextFormat(door.prefs) ? "NEWFILES.TXT" : "NEWFILES.DAT");
  platform::File out = OpenShared(door, output, platform::OpenMode::kWriteText, true);
  NewFilesScan scan(door, out);
  Print(door, "Looking for New Files  ");
  if (fms_dir[0] == '@') {
    scan.ScanList(fms_dir.substr(1));
  } else {
    scan.ScanFmsChain(fms_dir);
  }
  out.Close();
  if (scan.written() && scan.count() != 0) {
    Print(door, "\b\b... %u New File%s Found.\r\n", static_cast<unsigned>(scan.count()),
          scan.count() == 1 ? "" : "s");
    LogLine(door, 2, "    %i New Files Bundled.", static_cast<int>(scan.count()));
  } else {
    Print(door, "\b\b... None Found.\r\n");
    door.files.Delete(output);
  }
}

}  // namespace zeb

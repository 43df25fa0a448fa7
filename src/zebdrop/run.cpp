// The program around the parsers: reading the source, writing the two files
// safely, and the messages.
#include <optional>
#include <string>

#include "shared/program_info.h"
#include "shared/text.h"
#include "zebdrop/zebdrop.h"

namespace zeb {

namespace {

// A drop file is a few hundred bytes; anything this big is something else.
constexpr size_t kSourceLimit = 64 * 1024;

// Gives nothing for a directory or a file that does not open. The buffer is one byte larger than
// the limit so that the caller can tell a file of exactly 65536 bytes, which is accepted, from a
// longer one, without reading all of the latter.
std::optional<std::string> ReadSource(platform::FileSystem& fs, const std::string& name) {
  if (fs.IsDirectory(name)) return std::nullopt;
  platform::File file = fs.Open(name, platform::OpenMode::kReadBinary);
  if (!file) return std::nullopt;
  std::string text(kSourceLimit + 1, '\0');
  size_t total = 0;
  // One Read may return less than was asked for, so reading goes on until it returns 0 or the
  // buffer is full.
  while (total < text.size()) {
    const size_t count = file.Read(text.data() + total, text.size() - total);
    if (count == 0) break;
    total += count;
  }
  text.resize(total);
  return text;
}

// The node character in a source named DORINFOn.DEF.
std::optional<char> NodeOfSourceName(const std::string& source) {
  const size_t slash = source.find_last_of("/\\");
  const std::string name =
      UpperCase(slash == std::string::npos ? source : source.substr(slash + 1));
  // Twelve characters are the 7 of DORINFO, one for the node and the 4 of .DEF, which puts the
  // node at index 7. NodeCharacter still has to accept it: DORINFO0.DEF names no node.
  if (name.size() == 12 && name.starts_with("DORINFO") && name.ends_with(".DEF")) {
    return NodeCharacter(name.substr(7, 1));
  }
  return std::nullopt;
}

// The name a file gets in the output directory: the one a file of that name
// (in any case) has on disk, so the door, which matches names without
// regard to case, never finds two.
std::string TargetName(platform::FileSystem& fs, const std::string& dir, const std::string& name) {
  const std::string dos_name = dir + "/" + name;
  if (fs.IsOrdinaryFile(dos_name)) {
    // If the disk holds dorinfo1.def and DORINFO1.DEF is asked for, the result ends in
    // dorinfo1.def, so the later rename replaces that file instead of adding a second one.
    if (const std::optional<std::string> host = fs.HostPath(dos_name)) {
      return dir + "/" + host->substr(host->rfind('/') + 1);
    }
  }
  return dos_name;
}

bool WriteWhole(platform::FileSystem& fs, const std::string& name, const std::string& text) {
  platform::File file = fs.Open(name, platform::OpenMode::kWriteText);
  if (!file) return false;
  // A short write or a failed Sync counts as failure. The file is closed in both cases, before the
  // caller renames or deletes it.
  const bool written = file.Write(text) == text.size() && file.Sync();
  file.Close();
  return written;
}

// Writes an error message and hands the exit code back, so that a failing step can report and
// return in one statement.
class Reporter {
 public:
  explicit Reporter(const platform::OutputChannel& err) : err_(err) {}
  int Error(int code, const std::string& message) const {
    err_.Write("zebdrop: " + message + "\n");
    if (code == kZebDropUsage) err_.Write("Try 'zebdrop --help'.\n");
    return code;
  }

 private:
  // Held by reference, so the channel must outlive the reporter.
  const platform::OutputChannel& err_;
};

}  // namespace

// Runs the whole job in order: options, source, format, node, overrides, then the files. Every
// check on the options and the source comes before the first write, so an error there leaves the
// directory untouched.
int RunZebDrop(platform::FileSystem& fs, const std::vector<std::string>& args,
               const platform::OutputChannel& out, const platform::OutputChannel& err) {
  const Reporter report(err);
  std::string error;
  const std::optional<ZebDropOptions> options = ParseZebDropArguments(args, &error);
  if (!options) return report.Error(kZebDropUsage, error);
  if (options->help) {
    out.Write(kZebDropUsageText);
    return kZebDropDone;
  }
  if (options->version) {
    out.Write(VersionText("zebdrop"));
    return kZebDropDone;
  }

  const std::optional<std::string> text = ReadSource(fs, options->source);
  if (!text) return report.Error(kZebDropBadSource, "cannot read " + options->source);
  if (text->size() > kSourceLimit) {
    return report.Error(kZebDropBadSource, options->source + " is too big for a drop file");
  }
  const std::vector<std::string> lines = SplitLines(*text);
  SourceFormat format = options->format;
  if (format == SourceFormat::kAuto) format = DetectFormat(lines);
  // Still kAuto here means that neither --from nor the contents settled the format.
  if (format == SourceFormat::kAuto) {
    return report.Error(kZebDropBadSource, options->source +
                                               " is neither a DOOR32.SYS nor a DORINFO file "
                                               "(give --from=door32 or --from=dorinfo)");
  }
  std::optional<char> node;
  std::optional<DropInfo> info;
  if (format == SourceFormat::kDoor32) {
    info = ReadDoor32(lines, options->use_alias, &node, &error);
  } else {
    info = ReadDorinfoSource(lines, &error);
    node = NodeOfSourceName(options->source);
  }
  if (!info) return report.Error(kZebDropBadSource, options->source + ": " + error);
  // An explicit --node wins over what the source says. The check for a missing node has to wait
  // until after this.
  if (options->node) node = options->node;
  if (!node) {
    return report.Error(kZebDropUsage, "the source names no node 1-35 (give --node)");
  }
  if (!ApplyOptions(*options, *info, &error)) {
    return report.Error(kZebDropBadSource, options->source + ": " + error);
  }

  const std::string& dir = options->out_dir;
  if (!fs.IsDirectory(dir)) return report.Error(kZebDropWriteFailed, "no directory " + dir);
  // The node character goes into all four names: node A gives DORINFOA.DEF and DRSTA.DEF.
  const std::string dorinfo = Format("DORINFO%c.DEF", *node);
  const std::string drst = Format("DRST%c.DEF", *node);
  const std::string dorinfo_temp = dir + "/" + Format("DORINFO%c.$$$", *node);
  const std::string drst_temp = dir + "/" + Format("DRST%c.$$$", *node);
  // The && chain fixes the order: both temporary files are written in full before the first
  // rename, so a failed write leaves existing drop files as they were. DORINFO is put in place
  // last, when its DRST is already there.
  const bool written = WriteWhole(fs, dorinfo_temp, DorinfoText(*info)) &&
                       WriteWhole(fs, drst_temp, DrstText(*info)) &&
                       fs.Rename(drst_temp, TargetName(fs, dir, drst)) &&
                       fs.Rename(dorinfo_temp, TargetName(fs, dir, dorinfo));
  if (!written) {
    // Depending on the step that failed, either temporary file may not exist, so the results of
    // the deletes are not looked at.
    fs.Delete(dorinfo_temp);
    fs.Delete(drst_temp);
    return report.Error(kZebDropWriteFailed,
                        "cannot write " + dorinfo + " and " + drst + " in " + dir);
  }
  return kZebDropDone;
}

}  // namespace zeb

#include "cm2zeb/cm2zeb.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "shared/short_name.h"
#include "shared/text.h"

namespace zeb {

namespace {

using platform::File;
using platform::OpenMode;

// True when the file holds something and its last byte is not a line feed:
// a line appended to it would run on from its last line.
bool LacksFinalLineEnd(platform::FileSystem& fs, std::string_view name) {
  File file = fs.Open(name, OpenMode::kReadBinary);
  const int64_t length = file ? file.Length() : 0;
  if (length <= 0 || !file.Seek(length - 1)) return false;
  char last = '\n';
  return file.Read(&last, 1) == 1 && last != '\n';
}

}  // namespace

std::string ConfLine(int number, std::string_view short_name, std::string_view message_file,
                     std::string_view users_file, const ConferenceLevels& levels) {
  const std::string name_field = std::string(short_name) + ",";
  const std::string message_field = std::string(message_file) + ",";
  const std::string users_field = std::string(users_file) + ",";
  return Format("Conf=%3i, %-8s  %-21s  %-21s  %3i,  %3i,   %3i\n", number, name_field.c_str(),
                message_field.c_str(), users_field.c_str(), levels.read, levels.write, levels.join);
}

ConfmailList ReadConfmail(std::string_view bytes) {
  ConfmailList list;
  const std::string text = DosText(bytes);
  TextLines lines(text);
  std::string read;
  while (lines.Next(read, std::string::npos)) {
    const std::string line = UpperCase(read);
    const size_t comma = line.find(',');
    if (comma == std::string::npos) {
      list.invalid_line = static_cast<int>(list.entries.size()) + 1;
      break;
    }
    ConfmailEntry entry{line.substr(0, comma), line.substr(comma + 1), {}};
    TrimBlanks(entry.users_file);
    TrimBlanks(entry.message_file);
    entry.short_name = ConferenceShortName(entry.message_file);
    TrimBlanks(entry.short_name);
    list.entries.push_back(std::move(entry));
  }
  return list;
}

namespace {

// The CONF line of conference `number`.
std::string ConvertEntry(const ConfmailEntry& entry, int number, const ConferenceLevels& levels) {
  return ConfLine(number, entry.short_name, entry.message_file, entry.users_file, levels);
}

}  // namespace

int RunCm2Zeb(platform::FileSystem& fs, platform::ConsoleInput& input,
              const platform::OutputChannel& out) {
  out.Write("CM2ZEB - CONFMAIL.DEF to ZEB.CFG Conversion Program.\n\n");

  // An empty answer to either name ends the program; so does the end of the
  // input (after a line end, since nothing was echoed).
  out.Write("Enter the Name/Path for your CONFMAIL.DEF file: ");
  std::optional<std::string> answer = input.ReadLine(kCm2ZebAnswerLimit);
  if (!answer) out.Write("\n");
  if (!answer || answer->empty()) return kCm2ZebDone;
  TrimBlanks(*answer);
  const std::string confmail_name = UpperCase(*answer);
  File confmail = fs.Open(confmail_name, OpenMode::kReadBinary);
  if (!confmail) {
    out.Write("Can't Open File Specified.\n");
    return kCm2ZebFailed;
  }

  out.Write("Enter the Name/Path for your ZEB.CFG file: ");
  answer = input.ReadLine(kCm2ZebAnswerLimit);
  if (!answer) out.Write("\n");
  if (!answer || answer->empty()) return kCm2ZebDone;
  std::string config_name = *answer;
  TrimBlanks(config_name);
  File config = fs.Open(config_name, OpenMode::kAppendText);
  if (!config) {
    out.Write("Can't Open File Specified.\n");
    return kCm2ZebFailed;
  }
  // Where this run's lines begin: a line that does not reach the file whole
  // would make the door refuse the configuration (or read a level cut short),
  // so a failed write cuts the file back to what it was.
  const int64_t length_before = config.Length();

  // Without all three levels nothing is converted: a missing answer must
  // not silently become level 0.
  ConferenceLevels levels;
  const std::pair<const char*, int16_t*> level_prompts[] = {
      {"Default Conference Read Security: ", &levels.read},
      {"Default Conference Write Security: ", &levels.write},
      {"Default Conference Join Security: ", &levels.join}};
  for (const auto& [prompt, level] : level_prompts) {
    out.Write(prompt);
    answer = input.ReadLine(kCm2ZebAnswerLimit);
    if (!answer) {
      out.Write("\n");
      return kCm2ZebFailed;
    }
    *level = ReadInt16(*answer);
  }

  out.Write("\nConverting... ");
  // Every line is read before anything is appended, so a list that names
  // the configuration file itself cannot grow under the reader.
  const ConfmailList list = ReadConfmail(confmail.ReadRest());
  // A CONF line the door would cut in two stops the run before anything is
  // written: half a list of conferences is worse than none.
  for (size_t i = 0; i < list.entries.size(); ++i) {
    const size_t length = ConvertEntry(list.entries[i], static_cast<int>(i), levels).size() - 1;
    if (length > kCm2ZebConfLineLimit) {
      out.Write(
          Format("\nLine %zu of %s Gives a CONF Line of %zu Characters; ZEB Reads at Most "
                 "%zu - %s Was Not Changed.\n",
                 i + 1, confmail_name.c_str(), length, kCm2ZebConfLineLimit, config_name.c_str()));
      return kCm2ZebFailed;
    }
  }
  bool line_end_checked = false;
  for (size_t i = 0; i < list.entries.size(); ++i) {
    std::string text = ConvertEntry(list.entries[i], static_cast<int>(i), levels);
    if (!line_end_checked) {
      // A configuration whose last line has no line end gets one first.
      if (LacksFinalLineEnd(fs, config_name)) text = "\n" + text;
      line_end_checked = true;
    }
    if (config.Write(text) != text.size()) {
      if (length_before >= 0 && config.Truncate(length_before)) {
        out.Write(Format("\nError Writing to %s - It Was Not Changed.\n", config_name.c_str()));
      } else {
        out.Write(Format("\nError Writing to %s.\n", config_name.c_str()));
      }
      return kCm2ZebFailed;
    }
  }
  if (list.invalid_line) {
    out.Write(
        Format("\nInvalid Format for %s at Line %i.\n", confmail_name.c_str(), *list.invalid_line));
    return kCm2ZebFailed;
  }
  out.Write("Done.\n");
  return kCm2ZebDone;
}

}  // namespace zeb

/*
 * Reads the configuration file into the door's settings and conference table, and ends the program
 * when a line is wrong. LoadConfig opens the file and hands its bytes to ReadConfig, which finds
 * the keyword of each line and passes the value to Reader::ApplyLine. Reader gathers the result
 * and the first error, and asks about files through a ConfigProbe, so the parsing itself needs no
 * Door. The door receives the new settings after the whole file has been read without error.
 */
#include "door/host/config.h"

#include <array>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>

#include "door/host/conference.h"
#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/exit.h"
#include "shared/text.h"

namespace zeb {

namespace {

// The order matters in two places: kSmartC1 to kSmartC4 and kArc to kArj must stay consecutive,
// because ApplyLine subtracts the first of each run to get an array index.
enum class Keyword {
  kSysopPw,
  kSysopSec,
  kSystemName,
  kBbsCity,
  kBbsPhone,
  kBbsId,
  kFmsDir,
  kBullPrefix,
  kBullFck,
  kNewsFile,
  kWelcomeFile,
  kExitFile,
  kProtoDef,
  kWorkDir,
  kFileLock,
  kRbbsDir,
  kConf,
  kSmartC1,
  kSmartC2,
  kSmartC3,
  kSmartC4,
  kEmphasizeOn,
  kZebPrompt,
  kArc,
  kZip,
  kLzh,
  kArj,
  kLogFile,
  kAllowLogoff,
  kMaxMsgsConf,
  kMaxMsgsTot,
  kLogLevel,
  kFidoStrip,
  kMarkAsRead,
  kReceipts,
  kPostedDays,
};

struct KeywordEntry {
  std::string_view word;
  Keyword keyword;
};

// Matched by prefix in this order; no keyword is a prefix of another.
constexpr std::array<KeywordEntry, 36> kKeywords = {{
    {"SYSOPPW", Keyword::kSysopPw},
    {"SYSOPSEC", Keyword::kSysopSec},
    {"SYSTEMNAME", Keyword::kSystemName},
    {"BBSCITY", Keyword::kBbsCity},
    {"BBSPHONE", Keyword::kBbsPhone},
    {"BBSID", Keyword::kBbsId},
    {"FMSDIR", Keyword::kFmsDir},
    {"BULLPREFIX", Keyword::kBullPrefix},
    {"BULLFCK", Keyword::kBullFck},
    {"NEWSFILE", Keyword::kNewsFile},
    {"WELCOMEFILE", Keyword::kWelcomeFile},
    {"EXITFILE", Keyword::kExitFile},
    {"PROTODEF", Keyword::kProtoDef},
    {"WORKDIR", Keyword::kWorkDir},
    {"FILELOCK", Keyword::kFileLock},
    {"RBBSDIR", Keyword::kRbbsDir},
    {"CONF", Keyword::kConf},
    {"SMARTC1", Keyword::kSmartC1},
    {"SMARTC2", Keyword::kSmartC2},
    {"SMARTC3", Keyword::kSmartC3},
    {"SMARTC4", Keyword::kSmartC4},
    {"EMPHASIZEON", Keyword::kEmphasizeOn},
    {"ZEBPROMPT", Keyword::kZebPrompt},
    {"ARC", Keyword::kArc},
    {"ZIP", Keyword::kZip},
    {"LZH", Keyword::kLzh},
    {"ARJ", Keyword::kArj},
    {"LOGFILE", Keyword::kLogFile},
    {"ALLOWLOGOFF", Keyword::kAllowLogoff},
    {"MAXMSGSCONF", Keyword::kMaxMsgsConf},
    {"MAXMSGSTOT", Keyword::kMaxMsgsTot},
    {"LOGLEVEL", Keyword::kLogLevel},
    {"FIDOSTRIP", Keyword::kFidoStrip},
    {"MARKASREAD", Keyword::kMarkAsRead},
    {"RECEIPTS", Keyword::kReceipts},
    {"POSTEDDAYS", Keyword::kPostedDays},
}};

// Longest line read at once; the rest of a longer line is the next line.
constexpr size_t kConfigLineLimit = 119;
constexpr size_t kBbsIdLimit = 8;

// The first letter decides, so "Yes" and "y" are true, while an empty value, "1" or "No" is false.
bool YesNo(std::string_view value) {
  return !value.empty() && (value[0] == 'Y' || value[0] == 'y');
}

// A negative number wraps round: -1 becomes 65535.
uint16_t ReadUnsigned16(std::string_view value) { return static_cast<uint16_t>(ReadInt16(value)); }

// A packet name: the characters DOS allows in a file name, less those that
// mean something to the command processor (the name reaches command lines).
bool ValidBbsId(std::string_view id) {
  if (id.empty() || id.size() > kBbsIdLimit) return false;
  // Expects an upper-cased id, since lower-case letters are refused like any other character
  // outside the two sets.
  for (char c : id) {
    const bool letter_or_digit = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit && std::string_view("!#%-@^_~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The reading of one file: the configuration so far, and the first error.
struct Reader {
  // Held by reference, so the probe must live as long as the Reader.
  const ConfigProbe& probe;
  char node_character;
  ConfigFile file;
  std::optional<ConfigError> error;

  // Records the error without stopping the caller. ApplyLine may still store the value, but
  // ReadConfig gives up the whole result after this line.
  void LineError(std::string message, std::optional<std::string> missing_name = std::nullopt) {
    error = ConfigError{std::move(message), std::move(missing_name)};
  }

  // An empty name passes, so a keyword with nothing after it leaves that file unset without an
  // error.
  void RequireFile(const std::string& name, int line_number) {
    if (!name.empty() && !probe.file_exists(name)) {
      LineError(Format("\n\xFE Error at Line %i - File %s Not Found.\n", line_number, name.c_str()),
                name);
    }
  }

  // Unlike RequireFile, it does not let an empty name through by itself. The name goes to the
  // probe as a changeable reference, so callers store it after this call, with whatever the probe
  // made of it.
  void RequireDirectory(std::string& name, int line_number) {
    if (!probe.directory_exists(name)) {
      LineError(
          Format("\n\xFE Error at Line %i - Directory %s Not Found.\n", line_number, name.c_str()),
          name);
    }
  }

  // Splits at the first two commas and leaves further ones in the unpack command. "Zip, zip -j
  // ,unzip -o" gives the menu line "Zip" and the commands "zip -j" and "unzip -o". The menu line
  // is not trimmed.
  void SetArchiver(int index, const std::string& value, int line_number) {
    const size_t first = value.find(',');
    // Without a first comma the search must not go on: npos + 1 is 0, and it would start again
    // from the beginning.
    const size_t second = first == std::string::npos ? first : value.find(',', first + 1);
    if (second == std::string::npos) {
      LineError(Format("\n\xFE Error at Line %i - 3 Fields Required.\n", line_number));
      return;
    }
    ArchiverDef& def = file.config.archivers[index];
    def.menu_line = value.substr(0, first);
    // The commands keep their case: Linux programs and options are case-sensitive.
    def.pack_command = value.substr(first + 1, second - first - 1);
    TrimBlanks(def.pack_command);
    def.unpack_command = value.substr(second + 1);
    TrimBlanks(def.unpack_command);
  }

  // Takes one line's value; sets `error` when the line is wrong.
  void ApplyLine(Keyword keyword, const std::string& written, std::string upper, int line_number) {
    DoorConfig& c = file.config;
    switch (keyword) {
      case Keyword::kSysopPw:
        c.sysop_pw = upper;
        break;
      case Keyword::kSysopSec:
        c.sysop_sec = ReadInt16(written);
        break;
      case Keyword::kSystemName:
        c.system_name = written;
        break;
      case Keyword::kBbsCity:
        c.bbs_city = written;
        break;
      case Keyword::kBbsPhone:
        c.bbs_phone = written;
        break;
      case Keyword::kBbsId:
        if (!ValidBbsId(upper)) {
          LineError(
              Format("\n\xFE Error at Line %i - BBSID %s Must Be 1 to 8 Letters or "
                     "Digits.\n",
                     line_number, upper.c_str()));
          return;
        }
        c.bbs_id = upper;
        break;
      case Keyword::kFmsDir:
        // A leading '@' is not part of the file name, so it is left out for the check. When the
        // file is there the '@' stays in the stored value, where later code can see it.
        if (!upper.empty() && upper[0] == '@') {
          if (!probe.file_exists(upper.substr(1))) {
            upper.erase(0, 1);
            RequireFile(upper, line_number);
          }
        } else {
          RequireFile(upper, line_number);
        }
        c.fms_dir = upper;
        break;
      case Keyword::kBullPrefix:
        c.bull_prefix = upper;
        break;
      case Keyword::kBullFck:
        // A value that begins with a digit is stored without looking for a file of that name.
        if (upper.empty() || !std::isdigit(static_cast<unsigned char>(upper[0]))) {
          RequireFile(upper, line_number);
        }
        c.bull_fck = upper;
        break;
      case Keyword::kNewsFile:
        RequireFile(upper, line_number);
        c.news_file = upper;
        break;
      case Keyword::kWelcomeFile:
        RequireFile(upper, line_number);
        c.welcome_file = upper;
        break;
      case Keyword::kExitFile:
        RequireFile(upper, line_number);
        c.exit_file = upper;
        break;
      case Keyword::kProtoDef:
        RequireFile(upper, line_number);
        c.proto_def = upper;
        break;
      case Keyword::kWorkDir:
        // Each node has its own directory below the configured one: "C:\WORK" for node 2 becomes
        // "C:\WORK\2", and that directory must already exist.
        upper += '\\';
        upper += node_character;
        RequireDirectory(upper, line_number);
        c.work_dir = upper;
        break;
      case Keyword::kFileLock:
        // The first letter is enough. Any other value leaves the mode as it was, be it the default
        // or that of an earlier FILELOCK line.
        if (!upper.empty() && upper[0] == 'D') c.lock_mode = LockMode::kDesqview;
        if (!upper.empty() && upper[0] == 'S') c.lock_mode = LockMode::kShare;
        break;
      case Keyword::kRbbsDir:
        RequireDirectory(upper, line_number);
        c.rbbs_dir = upper;
        break;
      case Keyword::kConf:
        // The upper-cased value is used, so conference names and file names end up in upper case.
        if (std::optional<ConfigError> conf =
                ReadConfLine(upper, line_number, probe, file.conferences)) {
          error = std::move(conf);
        }
        break;
      case Keyword::kSmartC1:
      case Keyword::kSmartC2:
      case Keyword::kSmartC3:
      case Keyword::kSmartC4:
      case Keyword::kEmphasizeOn: {
        std::string colour = written;
        // Lets the sysop write the escape character as the letters ESC: "ESC[1;31m" becomes the
        // byte 0x1B followed by "[1;31m".
        ReplaceAll("ESC", "\x1b", colour);
        // SMARTC1 to SMARTC4 go to places 1 to 4 and EMPHASIZEON to 5. Place 0 is not set from the
        // file.
        const int index = keyword == Keyword::kEmphasizeOn
                              ? 5
                              : 1 + static_cast<int>(keyword) - static_cast<int>(Keyword::kSmartC1);
        c.smart_colours[index] = colour;
        break;
      }
      case Keyword::kZebPrompt:
        c.zeb_prompt = written;
        break;
      case Keyword::kArc:
      case Keyword::kZip:
      case Keyword::kLzh:
      case Keyword::kArj:
        // Gives ARC 0, ZIP 1, LZH 2 and ARJ 3. The value is passed as written, not upper-cased,
        // for the sake of the commands in it.
        SetArchiver(static_cast<int>(keyword) - static_cast<int>(Keyword::kArc), written,
                    line_number);
        break;
      case Keyword::kLogFile:
        // Gives each node its own log file if the name asks for it: for node 2, "zeb{nd.log"
        // becomes "ZEB2.LOG". The value is already in upper case, so "{nd" works too.
        ReplaceAll("{ND", std::string(1, node_character), upper);
        c.log_file = upper;
        break;
      case Keyword::kAllowLogoff:
        c.allow_logoff = YesNo(written);
        break;
      case Keyword::kMaxMsgsConf:
        c.max_msgs_conf = ReadUnsigned16(written);
        break;
      case Keyword::kMaxMsgsTot:
        c.max_msgs_tot = ReadUnsigned16(written);
        break;
      case Keyword::kLogLevel: {
        const uint16_t level = ReadUnsigned16(written);
        // Higher levels count as 2, and so does a negative one, which has wrapped to a large
        // number by now.
        c.log_level = level > 2 ? 2 : level;
        break;
      }
      case Keyword::kFidoStrip:
        c.fido_strip = YesNo(written);
        break;
      case Keyword::kMarkAsRead:
        c.mark_as_read = YesNo(written);
        break;
      case Keyword::kReceipts:
        c.receipts = YesNo(written);
        break;
      case Keyword::kPostedDays:
        c.posted_days = ReadUnsigned16(written);
        break;
    }
  }
};

}  // namespace

DoorConfig DefaultConfig(char node_character) {
  DoorConfig config;
  // The node character ends the name, so nodes do not share the file: node 3 gets TO_USER.$$3.
  config.to_user_file = std::string("TO_USER.$$") + node_character;
  return config;
}

std::variant<ConfigFile, ConfigError> ReadConfig(std::string_view bytes, char node_character,
                                                 const ConfigProbe& probe) {
  Reader reader{probe, node_character, {DefaultConfig(node_character), {}}, std::nullopt};
  const std::string text = DosText(bytes);
  TextLines lines(text);
  std::string line;
  int line_number = 0;
  while (lines.Next(line, kConfigLineLimit)) {
    // Blank lines and comments are counted as well, so the number in a message matches the file. A
    // line over the limit counts once for each piece it is read in.
    ++line_number;
    TrimBlanks(line);
    if (line.empty() || line[0] == ';') continue;

    // Used for finding the keyword; the value is cut from the line as written, because names,
    // prompts and commands keep their case.
    const std::string upper_line = UpperCase(line);
    const KeywordEntry* match = nullptr;
    for (const KeywordEntry& entry : kKeywords) {
      if (upper_line.starts_with(entry.word)) {
        match = &entry;
        break;
      }
    }
    if (match == nullptr) {
      return ConfigError{Format("\n\xFE Error at Line %i - Unknown Parameter.\n", line_number), {}};
    }
    // The value follows the keyword and exactly one separator character.
    const size_t start = match->word.size() + 1;
    // For "BBSID=TEST" start is 6 and the value "TEST". The separator may be any character, as it
    // is skipped unseen. A keyword standing alone gives an empty value, and the length check keeps
    // substr from throwing.
    const std::string written = line.size() > start ? line.substr(start) : std::string();
    reader.ApplyLine(match->keyword, written, UpperCase(written), line_number);
    // Checked after each line, so the first wrong line is the one reported and later lines are not
    // read.
    if (reader.error) return std::move(*reader.error);
  }
  return std::move(reader.file);
}

// Both functions keep a reference to the door, so the probe must not outlive it.
ConfigProbe HostProbe(Door& door) {
  return ConfigProbe{[&door](std::string_view name) { return FileExists(door, name); },
                     [&door](std::string& name) { return DirectoryExists(door, name); }};
}

void SetConfigDefaults(Door& door) {
  door.config = DefaultConfig(door.node_character);
  door.conferences.Clear();
}

// Returns after a complete reading. On failure it ends the program with kExitError through
// EndBeforeCall, with the door still holding the defaults set at the start.
void LoadConfig(Door& door, std::string file_name) {
  SetConfigDefaults(door);
  platform::File file = OpenShared(door, file_name, platform::OpenMode::kReadBinary, false);
  if (!file) {
    door.screen.Write(
        Format("\xFE Error Opening Config File %s - ZEB Aborted.\n", file_name.c_str()) +
        WhereLookedText(door, file_name));
    EndBeforeCall(kExitError);
  }
  // No line end is written: on success more text follows on the same line, and the messages for
  // wrong lines begin with their own line break.
  door.screen.Write(Format("\xFE Reading %s... ", file_name.c_str()));
  const std::string bytes = file.ReadRest();
  file.Close();

  // The lambda is called at once and bounds the life of the step, which is over before an error is
  // written and the missing file is looked up again.
  std::variant<ConfigFile, ConfigError> read = [&door, &bytes] {
    // The files and directories the lines name are looked at as one step.
    const platform::FileSystem::Step step(door.files);
    return ReadConfig(bytes, door.node_character, HostProbe(door));
  }();
  if (ConfigError* error = std::get_if<ConfigError>(&read)) {
    // ReadConfig knows nothing of Linux paths, so it hands back the missing name and the text
    // about where it was looked for is added here.
    door.screen.Write(error->message +
                      (error->missing_name ? WhereLookedText(door, *error->missing_name) : ""));
    // Must not return: read holds an error here, and the std::get below would throw.
    EndBeforeCall(kExitError);
  }
  ConfigFile& config = std::get<ConfigFile>(read);
  door.config = std::move(config.config);
  door.conferences = std::move(config.conferences);
}

}  // namespace zeb

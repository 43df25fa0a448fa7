/*
 * Turns a BBS's drop file and the command line into the text of the two files the door reads.
 * ParseZebDropArguments collects the options; SplitLines and DetectFormat prepare the source;
 * ReadDoor32 or ReadDorinfoSource fills a DropInfo. ApplyOptions then lays the given options over
 * it, and DorinfoText and DrstText format the result. Nothing here opens a file or prints:
 * failures come back as a false or empty result with a message in *error, for the caller to
 * report.
 */
#include "zebdrop/zebdrop.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "shared/text.h"

namespace zeb {

// The defaults told here are carried out in ReadDoor32, ReadDorinfoSource and ApplyOptions, and
// the accepted values in SetOption, so a change there needs one here.
const char kZebDropUsageText[] =
    "Usage: zebdrop [options] SOURCE\n"
    "Writes DORINFOn.DEF and DRSTn.DEF, the drop files ZEB reads, for node n from\n"
    "SOURCE: a DOOR32.SYS (11 lines) or a DORINFO file (12 or 13 lines) written\n"
    "by the BBS. Run it in the door's launch line, before zeb.\n"
    "\n"
    "  --node=N           node: 1-9 or A-Z (10-35 give A-Z); the same node goes to\n"
    "                     zeb. Default: DOOR32.SYS line 11, or the character in a\n"
    "                     source named DORINFOn.DEF\n"
    "  --out-dir=DIR      where to write: the door's RBBSDIR, as a host path or as\n"
    "                     the door names it (C:\\RBBS with ZEB_DRIVE_C set);\n"
    "                     default the current directory\n"
    "  --from=KIND        door32 or dorinfo; default: told from the contents\n"
    "  --caller=NAME      the caller's name as the RBBS users file holds it\n"
    "                     (first name, blank, last name); default from SOURCE\n"
    "  --alias            DOOR32.SYS: take the handle (line 7), not the real name\n"
    "  --sysop=NAME       the sysop's name; default SOURCE's, DOOR32.SYS: SYSOP\n"
    "  --bbs-name=TEXT    the BBS name (line 1); default SOURCE's\n"
    "  --city=TEXT        the caller's city (line 9); default SOURCE's or empty\n"
    "  --port=COMn        COM0 is a local caller, COM1-COM9 a remote one. Default:\n"
    "                     DOOR32.SYS comm type 0 gives COM0, 1 and 2 give COM1;\n"
    "                     a DORINFO keeps its own\n"
    "  --speed=BPS        the port speed (line 5); default SOURCE's\n"
    "  --connect-speed=BPS  the modem-to-modem speed (DRSTn.DEF); default --speed\n"
    "  --reliable=yes|no  an error-correcting link (\"-R\"); default: yes for a\n"
    "                     DOOR32.SYS telnet caller, else SOURCE's\n"
    "  --graphics=0|1|2   0 plain text, 1 graphics characters, 2 ANSI colour.\n"
    "                     Default: ANSI (DOOR32.SYS emulation 1, 3, 4; DORINFO 1\n"
    "                     or 2) gives 2, Avatar gives 1, plain text 0\n"
    "  --security=N       the caller's security level; default SOURCE's\n"
    "  --time-left=MIN    minutes left; default SOURCE's\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "\n"
    "The door finds the caller in the RBBS main users file by name, so no\n"
    "record number is needed; --caller fixes a name that differs there.\n"
    "Nothing is printed on success. Exit codes: 0 written, 1 bad option,\n"
    "2 SOURCE missing or malformed, 3 files not written (nothing is written on\n"
    "any error).\n";

namespace {

// Takes digits alone: no sign, no blanks, not empty. A number too large for 64 bits fails in
// from_chars, one above max in the last comparison. In the latter case *value has already been
// changed, so callers may use it only after a true result.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* value) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && *value <= max;
}

// A number as a source line holds it: blanks around it, one sign allowed.
bool ParseSigned(std::string text, int64_t* value) {
  TrimBlanks(text);
  // The sign must touch the digits: "-5" is read, while "- 5" fails because the blank reaches
  // ParseUnsigned. So does a second sign.
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.erase(0, 1);
  }
  uint64_t magnitude = 0;
  // Capping the magnitude at the largest int64_t keeps the negation below from overflowing; the
  // price is that the smallest int64_t is refused.
  if (!ParseUnsigned(text, std::numeric_limits<int64_t>::max(), &magnitude)) return false;
  *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// TrimBlanks leaves tabs and carriage returns, and either can hide further blanks, so the two
// kinds of trimming alternate. "NAME \t\r" loses the \r, then the \t, then the blank. A tab at the
// front stays.
std::string Trimmed(std::string text) {
  TrimBlanks(text);
  while (!text.empty() && (text.back() == '\t' || text.back() == '\r')) {
    text.pop_back();
    TrimBlanks(text);
  }
  return text;
}

// First word and the rest, as RBBS-PC keeps a name in two DORINFO lines.
void SplitName(const std::string& name, std::string* first, std::string* last) {
  // "MARY ANN SMITH" gives "MARY" and "ANN SMITH". A single word becomes the first name and leaves
  // the last name empty.
  const std::string whole = Trimmed(name);
  const size_t blank = whole.find(' ');
  *first = whole.substr(0, blank);
  *last = blank == std::string::npos ? std::string() : Trimmed(whole.substr(blank + 1));
}

// Accepts any case but exactly one digit, so COM10 is refused. Callers that store the port turn it
// to upper case themselves.
bool IsComPort(std::string_view text) {
  return text.size() == 4 && UpperCase(text.substr(0, 3)) == "COM" && text[3] >= '0' &&
         text[3] <= '9';
}

// The cast matters where char is signed: an accented letter above 0x7F would otherwise be negative
// and count as a control character.
bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The door's view of a terminal: DOOR32.SYS emulation 0 ASCII, 1 ANSI,
// 2 Avatar, 3 RIP, 4 maximum graphics.
int GraphicsOfEmulation(int64_t emulation) {
  // RIP and maximum graphics count as ANSI colour, and an unknown number falls back to plain text
  // instead of failing.
  switch (emulation) {
    case 1:
    case 3:
    case 4:
      return 2;
    case 2:
      return 1;
    default:
      return 0;
  }
}

// The clamp comes before the cast, so a huge value cannot be cut to a wrong int: -5 gives 0 and
// 100000 gives 32767.
int ClampMinutes(int64_t minutes) {
  return static_cast<int>(std::clamp<int64_t>(minutes, 0, kInt16Max));
}

// Names a source line for both reading and messages. The number counts as a person would, so
// ReadNumber takes 1 off to get the index.
struct NumberField {
  size_t line;  // from 1
  const char* what;
};

// Does not check that the line exists; the callers compare the number of lines with their minimum
// first.
bool ReadNumber(const std::vector<std::string>& lines, const char* kind, NumberField field,
                int64_t* value, std::string* error) {
  if (ParseSigned(lines[field.line - 1], value)) return true;
  *error = Format("%s line %zu (%s) is not a number: \"%s\"", kind, field.line, field.what,
                  lines[field.line - 1].c_str());
  return false;
}

// Accepts "--node=3" and "--node 3". In the second form it moves i on to the value, so the
// caller's loop does not take the value for SOURCE. Only the first '=' splits, so "--bbs-name=A=B"
// gives "A=B", and "--city=" gives an empty value.
bool ValueOf(const std::vector<std::string>& args, size_t& i, const std::string& name,
             std::string* value, std::string* error) {
  const std::string& arg = args[i];
  const size_t equals = arg.find('=');
  if (equals != std::string::npos) {
    *value = arg.substr(equals + 1);
    return true;
  }
  if (i + 1 >= args.size()) {
    *error = "option --" + name + " needs a value";
    return false;
  }
  *value = args[++i];
  return true;
}

// The false result lets a caller set the message and return in one statement.
bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// One option with a value; false with `*error` when the value is bad.
bool SetOption(ZebDropOptions& o, const std::string& name, const std::string& value,
               std::string* error) {
  uint64_t number = 0;
  const auto bad = [&](const char* expected) {
    return Fail(error, "bad value for --" + name + ": \"" + value + "\" (" + expected + ")");
  };
  // Checked ahead of the option's name, so it holds for all of them. These texts end up as single
  // lines of the drop files, where a line feed inside a value would shift the lines after it.
  if (HasControlCharacter(value)) return bad("no control characters");
  if (name == "node") {
    o.node = NodeCharacter(value);
    return o.node ? true : bad("1-9, A-Z or 10-35");
  }
  if (name == "out-dir") {
    if (value.empty()) return bad("a directory");
    o.out_dir = value;
  } else if (name == "from") {
    const std::string kind = UpperCase(value);
    if (kind == "DOOR32") {
      o.format = SourceFormat::kDoor32;
    } else if (kind == "DORINFO") {
      o.format = SourceFormat::kDorinfo;
    } else {
      return bad("door32 or dorinfo");
    }
  } else if (name == "caller") {
    // A blank caller is refused at once, whereas --sysop, --bbs-name and --city may be empty,
    // which clears what the source holds.
    if (Trimmed(value).empty()) return bad("a name");
    o.caller = value;
  } else if (name == "sysop") {
    o.sysop = value;
  } else if (name == "bbs-name") {
    o.bbs_name = value;
  } else if (name == "city") {
    o.city = value;
  } else if (name == "port") {
    if (!IsComPort(value)) return bad("COM0 to COM9");
    o.port = UpperCase(value);
  } else if (name == "speed" || name == "connect-speed") {
    // The bound is the largest uint32_t, so the cast below loses nothing.
    if (!ParseUnsigned(value, std::numeric_limits<uint32_t>::max(), &number)) {
      return bad("bits per second");
    }
    (name == "speed" ? o.speed : o.connect_speed) = static_cast<uint32_t>(number);
  } else if (name == "reliable") {
    const std::string answer = UpperCase(value);
    if (answer != "YES" && answer != "NO") return bad("yes or no");
    o.reliable = answer == "YES";
  } else if (name == "graphics") {
    if (!ParseUnsigned(value, 2, &number)) return bad("0, 1 or 2");
    o.graphics = static_cast<int>(number);
  } else if (name == "security") {
    int64_t level = 0;
    // The range is tested on the 64-bit value, before the cast to int.
    if (!ParseSigned(value, &level) || level < -kInt16Max - 1 || level > kInt16Max) {
      return bad("-32768 to 32767");
    }
    o.security = static_cast<int>(level);
  } else if (name == "time-left") {
    if (!ParseUnsigned(value, kInt16Max, &number)) return bad("0 to 32767 minutes");
    o.minutes = static_cast<int>(number);
  } else {
    return Fail(error, "unknown option --" + name);
  }
  return true;
}

}  // namespace

// A single character stands for itself, with letters turned to upper case; "0" is no node. Longer
// text must be a number from 10 to 35, and empty text gives nothing.
std::optional<char> NodeCharacter(std::string_view text) {
  if (text.size() == 1) {
    const char c = UpperChar(text[0]);
    if ((c >= '1' && c <= '9') || (c >= 'A' && c <= 'Z')) return c;
    return std::nullopt;
  }
  uint64_t number = 0;
  if (ParseUnsigned(text, 35, &number) && number >= 10) {
    // 10 gives 'A', 12 gives 'C' and 35 gives 'A' + 25, which is 'Z'.
    return static_cast<char>('A' + (number - 10));
  }
  return std::nullopt;
}

std::optional<ZebDropOptions> ParseZebDropArguments(const std::vector<std::string>& args,
                                                    std::string* error) {
  ZebDropOptions options;
  // Kept apart from options.source because an empty argument also counts as a SOURCE.
  bool have_source = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    if (arg == "--alias") {
      options.use_alias = true;
      continue;
    }
    // The three options without a value are handled above, so whatever gets here takes one. A bare
    // "--" falls through and is reported as unknown, while a single "-" is taken as SOURCE.
    if (arg.starts_with("--") && arg.size() > 2) {
      // For "--node=5" the '=' is at index 6, which leaves 4 characters, "node". Without '=' the
      // length comes out huge and substr stops at the end of the text.
      const std::string name = arg.substr(2, arg.find('=') - 2);
      std::string value;
      if (!ValueOf(args, i, name, &value, error)) return std::nullopt;
      if (!SetOption(options, name, value, error)) return std::nullopt;
      continue;
    }
    if (arg.starts_with("-") && arg.size() > 1) {
      *error = "unknown option " + arg;
      return std::nullopt;
    }
    if (have_source) {
      *error = "more than one SOURCE: " + options.source + ", " + arg;
      return std::nullopt;
    }
    options.source = arg;
    have_source = true;
  }
  // Help and version need no SOURCE, and the caller answers them before it would read one.
  if (!have_source && !options.help && !options.version) {
    *error = "no SOURCE file given";
    return std::nullopt;
  }
  return options;
}

// A line feed at the very end adds no empty line: "a\r\nb\n" gives "a" and "b", while "a\n\n"
// gives "a" and an empty line. One \r before each line end is dropped, and empty text gives no
// lines.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

SourceFormat DetectFormat(const std::vector<std::string>& lines) {
  const auto port_line = [&] { return lines.size() >= 4 && IsComPort(Trimmed(lines[3])); };
  if (lines.size() >= 12 && port_line()) return SourceFormat::kDorinfo;
  int64_t comm_type = -1;
  if (lines.size() >= 11 && ParseSigned(lines[0], &comm_type) && comm_type >= 0 && comm_type <= 2) {
    return SourceFormat::kDoor32;
  }
  return SourceFormat::kAuto;
}

std::optional<DropInfo> ReadDoor32(const std::vector<std::string>& lines, bool use_alias,
                                   std::optional<char>* node, std::string* error) {
  constexpr const char* kKind = "DOOR32.SYS";
  // Further lines are ignored. This check also covers each fixed index used below, up to
  // lines[10].
  if (lines.size() < 11) {
    *error = Format("%s has %zu lines, 11 are needed", kKind, lines.size());
    return std::nullopt;
  }
  int64_t comm_type = 0, baud = 0, security = 0, minutes = 0, emulation = 0, node_number = 0;
  // The first line that fails ends the chain, so *error names the earliest bad line.
  if (!ReadNumber(lines, kKind, {1, "comm type"}, &comm_type, error) ||
      !ReadNumber(lines, kKind, {3, "baud rate"}, &baud, error) ||
      !ReadNumber(lines, kKind, {8, "security level"}, &security, error) ||
      !ReadNumber(lines, kKind, {9, "minutes left"}, &minutes, error) ||
      !ReadNumber(lines, kKind, {10, "emulation"}, &emulation, error)) {
    return std::nullopt;
  }
  // A node line that is no number only leaves the node to --node.
  if (!ParseSigned(lines[10], &node_number)) node_number = 0;
  if (comm_type < 0 || comm_type > 2) {
    *error = Format("%s line 1 (comm type) is %lld: 0, 1 or 2 expected", kKind,
                    static_cast<long long>(comm_type));
    return std::nullopt;
  }
  // Unlike the baud rate and the minutes, which are clamped, a security level out of range is an
  // error: changing it silently would give the caller other rights.
  if (security < -kInt16Max - 1 || security > kInt16Max) {
    *error = Format("%s line 8 (security level) %lld is out of range", kKind,
                    static_cast<long long>(security));
    return std::nullopt;
  }
  DropInfo info;
  info.bbs_name = Trimmed(lines[3]);
  // The fields read here include no sysop name, so this one stands unless ApplyOptions replaces
  // it.
  info.sysop_first = "SYSOP";
  info.port = comm_type == 0 ? "COM0" : "COM1";
  info.speed = static_cast<uint32_t>(std::clamp<int64_t>(baud, 0, UINT32_MAX));
  // A telnet connection is error-free end to end.
  info.reliable = comm_type == 2;
  SplitName(lines[use_alias ? 6 : 5], &info.first_name, &info.last_name);
  info.graphics = GraphicsOfEmulation(emulation);
  info.security = static_cast<int>(security);
  info.minutes = ClampMinutes(minutes);
  info.connect_speed = info.speed;
  *node = node_number >= 1 && node_number <= 35 ? NodeCharacter(std::to_string(node_number))
                                                : std::nullopt;
  // A node outside 1-35 leaves *node empty without failing, since --node may still supply it; 12
  // becomes "12" and then 'C'.
  return info;
}

std::optional<DropInfo> ReadDorinfoSource(const std::vector<std::string>& lines,
                                          std::string* error) {
  constexpr const char* kKind = "DORINFO";
  if (lines.size() < 12) {
    *error = Format("%s has %zu lines, 12 or 13 are needed", kKind, lines.size());
    return std::nullopt;
  }
  // Turned to upper case here because the port is copied to the output as it stands.
  const std::string port = UpperCase(Trimmed(lines[3]));
  if (!IsComPort(port)) {
    *error = Format("%s line 4 (port) is \"%s\": COM0 to COM9 expected", kKind, lines[3].c_str());
    return std::nullopt;
  }
  int64_t graphics = 0, security = 0, minutes = 0;
  if (!ReadNumber(lines, kKind, {10, "graphics"}, &graphics, error) ||
      !ReadNumber(lines, kKind, {11, "security level"}, &security, error) ||
      !ReadNumber(lines, kKind, {12, "minutes left"}, &minutes, error)) {
    return std::nullopt;
  }
  if (security < -kInt16Max - 1 || security > kInt16Max) {
    *error = Format("%s line 11 (security level) %lld is out of range", kKind,
                    static_cast<long long>(security));
    return std::nullopt;
  }
  DropInfo info;
  info.bbs_name = Trimmed(lines[0]);
  info.sysop_first = Trimmed(lines[1]);
  info.sysop_last = Trimmed(lines[2]);
  info.port = port;
  const int64_t speed = ReadDecimal(lines[4]);
  info.speed = static_cast<uint32_t>(std::clamp<int64_t>(speed, 0, UINT32_MAX));
  // The same mark that DorinfoText writes after BAUD, so the setting survives a DORINFO source
  // being rewritten.
  info.reliable = lines[4].find("-R") != std::string::npos;
  info.network = Trimmed(lines[5]);
  info.first_name = Trimmed(lines[6]);
  info.last_name = Trimmed(lines[7]);
  info.city = Trimmed(lines[8]);
  // Today's BBSes write 1 for ANSI; the door's ANSI colour is 2.
  info.graphics = graphics == 1 || graphics == 2 ? 2 : 0;
  info.security = static_cast<int>(security);
  info.minutes = ClampMinutes(minutes);
  if (lines.size() >= 13 && !Trimmed(lines[12]).empty()) info.last_line = Trimmed(lines[12]);
  info.connect_speed = info.speed;
  return info;
}

// Has to run after the source is read, since it overwrites just the fields whose option was given.
bool ApplyOptions(const ZebDropOptions& o, DropInfo& info, std::string* error) {
  if (o.bbs_name) info.bbs_name = Trimmed(*o.bbs_name);
  if (o.sysop) SplitName(*o.sysop, &info.sysop_first, &info.sysop_last);
  if (o.caller) SplitName(*o.caller, &info.first_name, &info.last_name);
  if (o.city) info.city = Trimmed(*o.city);
  if (o.port) info.port = *o.port;
  if (o.speed) info.speed = *o.speed;
  // The order is --connect-speed, then --speed, then the source. With 38400 in the source,
  // --speed=19200 alone sets both speeds to 19200, while --connect-speed=2400 alone leaves the
  // port at 38400.
  info.connect_speed = o.connect_speed.value_or(o.speed.value_or(info.connect_speed));
  if (o.reliable) info.reliable = *o.reliable;
  if (o.graphics) info.graphics = *o.graphics;
  if (o.security) info.security = *o.security;
  if (o.minutes) info.minutes = *o.minutes;
  // Tested after the overrides because --caller can fill in a name the source lacks. A missing
  // last name is accepted.
  if (info.first_name.empty()) {
    *error = "the source names no caller (give --caller)";
    return false;
  }
  return true;
}

std::string DorinfoText(const DropInfo& info) {
  const std::vector<std::string> lines = {
      info.bbs_name,
      info.sysop_first,
      info.sysop_last,
      info.port,
      Format("%lu BAUD%s,N,8,1", static_cast<unsigned long>(info.speed), info.reliable ? "-R" : ""),
      info.network,
      info.first_name,
      info.last_name,
      info.city,
      std::to_string(info.graphics),
      std::to_string(info.security),
      std::to_string(info.minutes),
      info.last_line,
  };
  std::string text;
  for (const std::string& line : lines) {
    // The cut comes before the line feed is added, so an overlong field cannot swallow its line
    // end and move the fields below it.
    text += line.substr(0, kDorinfoLineLimit);
    text += '\n';
  }
  return text;
}

// With 45 minutes and a reliable link at 28800, the first two lines are "45" and "CONNECT 28800
// BPS-R,N,8,1". The speed here is the connect speed, which may differ from the port speed in
// DorinfoText.
std::string DrstText(const DropInfo& info) {
  // The door takes the number before "BPS," on line 2; it needs five lines.
  return Format("%i\nCONNECT %lu BPS%s,N,8,1\n0\n0\n0\n", info.minutes,
                static_cast<unsigned long>(info.connect_speed), info.reliable ? "-R" : "");
}

}  // namespace zeb

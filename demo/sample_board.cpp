// Writes a sample board for trying the door: conferences of messages with
// their users files, a sample caller (in colour), the node's drop files, the
// sample door's TEXT and HELP files (menu, welcome, help for every command)
// and a ZEB.CFG that uses the Debian archivers and lrzsz through the sample
// door's PROTOCOL.DEF in the source tree.
//
//   zeb_sample_board [--conferences N] [--messages N] DIRECTORY SOURCE_DIRECTORY
//
// --conferences: how many conferences (1 to 1000, default 3); --messages:
// messages in each (1 to 9999, default 12). The messages mix public mail,
// mail to the caller, private mail to him and private mail between others
// (which he must not get), lines longer than a screen without a blank,
// letters of code page 437, and dates from 1990 to this year in order.
// DIRECTORY gets rbbs/, door/ and work/1/; what is there already is
// overwritten. Timing programs and scripts may call it for boards of any size.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/support/rbbs_files.h"

namespace {

using zeb::testing::FixtureMessage;
using zeb::testing::MessageFileBuilder;
using zeb::testing::UserFields;
using zeb::testing::UsersFileBuilder;

constexpr const char* kUsage =
    "usage: zeb_sample_board [--conferences N] [--messages N] DIRECTORY SOURCE_DIRECTORY\n";
constexpr const char* kCaller = "SAMPLE CALLER";
// The caller's colour byte: q = 48 / 3 = 16, white on the terminal's ground.
constexpr int8_t kCallerColour = 48;

struct Options {
  int conferences = 3;
  int messages = 12;
  std::string directory;
  std::string source;
};

std::optional<int> Number(std::string_view text, int low, int high) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--conferences" || arg == "--messages") && i + 1 < argc) {
      const bool conferences = arg == "--conferences";
      const std::optional<int> n = Number(argv[++i], 1, conferences ? 1000 : 9999);
      if (!n) return std::nullopt;
      (conferences ? options.conferences : options.messages) = *n;
    } else if (arg.starts_with("-")) {
      return std::nullopt;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return std::nullopt;
  options.directory = positional[0];
  options.source = positional[1];
  return options;
}

// Parent directories are not created, so DIRECTORY must already hold rbbs and door, or the open
// fails and the result is false.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first in the condition so the file is closed even after a short write, and its
  // result counts because buffered bytes may fail to reach the disk only then.
  return std::fclose(file) == 0 && ok;
}

int ThisYear() {
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(today).year());
}

std::string TwoDigits(int n) {
  return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

// Message n of `count`: dates climb from 1990 to this year.
std::string DateOf(int n, int count, int this_year) {
  const int span = this_year - 1990;
  const int year = count > 1 ? 1990 + (n - 1) * span / (count - 1) : this_year;
  const int month = 1 + (n * 5) % 12;
  const int day = 1 + (n * 7) % 28;
  return TwoDigits(month) + "-" + TwoDigits(day) + "-" + TwoDigits(year);
}

std::string Messages(const std::string& topic, int count, int this_year) {
  MessageFileBuilder messages;
  for (int n = 1; n <= count; ++n) {
    FixtureMessage m;
    m.number = n;
    m.from = n % 2 ? "SYSOP" : "JANE DOE";
    m.to = {n % 5 == 0 ? kCaller : "ALL"};
    m.subject = topic + " NOTE " + std::to_string(n);
    m.date = DateOf(n, count, this_year);
    m.time = TwoDigits(8 + n % 14) + ":" + TwoDigits(n * 7 % 60) + ":00";
    m.lines = {"This is message " + std::to_string(n) + " about " + topic + ".",
               "It was written for the sample board."};
    if (n % 7 == 3) {
      // Private mail to the caller: his alone.
      m.is_private = true;
      m.from = "JANE DOE";
      m.to = {kCaller};
      m.password = "^READ^";
      m.subject = "JUST FOR YOU " + std::to_string(n);
    } else if (n % 11 == 4) {
      // Private mail between two others: never in the caller's packet.
      m.is_private = true;
      m.from = "JANE DOE";
      m.to = {"SYSOP"};
      m.password = "^READ^";
      m.subject = "NOT FOR CALLERS " + std::to_string(n);
    }
    if (n % 4 == 1) {
      // Longer than any screen line and without a blank to break it at.
      std::string url = "http://example.org/";
      while (url.size() < 150) url += "sample/board/" + std::to_string(n) + "/";
      m.lines.push_back(url);
    }
    if (n % 3 == 2) {
      // Code page 437: u umlaut, e acute, o umlaut, sharp s, n tilde, box lines.
      m.lines.push_back(
          "Gr\x81\xE1"
          "e aus K\x94ln, caf\x82, se\xA4or \xC4\xC4\xC4 \xB3 \xDA\xBF");
    }
    m.lines.insert(m.lines.end(), {"", "Regards"});
    messages.Add(m);
  }
  return messages.Bytes();
}

std::string Users() {
  UsersFileBuilder users(100);
  users.Add(UserFields{.name = "SYSOP", .protocol = 'Z', .page_length = 23});
  users.Add(
      UserFields{.name = kCaller, .protocol = 'Z', .colour = kCallerColour, .page_length = 23});
  users.Add(UserFields{.name = "JANE DOE", .protocol = 'Z', .page_length = 23});
  return users.Bytes();
}

// The name of conference n (1 and up) on its CONF line.
std::string ConferenceName(int n) {
  static const char* const kTopics[] = {"Linux",    "Ham Radio", "Sports", "Cooking",
                                        "Retro PC", "Gardening", "Music",  "Travel"};
  const std::string topic = kTopics[(n - 1) % std::size(kTopics)];
  return n <= static_cast<int>(std::size(kTopics)) ? topic : topic + " " + std::to_string(n);
}

bool CopyTree(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy(
      from, to,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
      error);
  return !error;
}

std::string Config(const Options& options) {
  std::string config =
      "; Sample configuration: drive C: is the sample board's directory.\n"
      "SYSTEMNAME=Sample Board\n"
      "BBSCITY=Springfield\n"
      "BBSPHONE=555-0100\n"
      "BBSID=SAMPLE\n"
      "RBBSDIR=C:\\RBBS\n"
      "WORKDIR=C:\\WORK\n"
      "LOGFILE=C:\\DOOR\\ZEB.LOG\n"
      "ZEBPROMPT=Command\n"
      "SMARTC1=ESC[1;33m\n"
      "SMARTC2=ESC[1;36m\n"
      "SMARTC3=ESC[1;32m\n"
      "SMARTC4=ESC[1;37m\n"
      "EMPHASIZEON=ESC[1;31m\n"
      "PROTODEF=" +
      options.source +
      "/dist/door/PROTOCOL.DEF\n"
      "ZIP=Z) ZIP packets,rm -f [FILE]; zip -jqX [FILE] [WDIR]/*,unpack-reply ZIP [FILE] "
      "[WDIR]\n"
      "CONF=0,C:\\RBBS\\MESSAGES,C:\\RBBS\\USERS,0,10,0\n";
  for (int n = 1; n < options.conferences; ++n) {
    const std::string base = "C:\\RBBS\\CONF" + std::to_string(n);
    config += "CONF=" + std::to_string(n) + "," + ConferenceName(n) + "," + base + "M.DEF," + base +
              "U.DEF,0,10,0\n";
  }
  return config;
}

bool WriteBoard(const Options& options) {
  const std::string& dir = options.directory;
  std::error_code error;
  for (const char* sub : {"/rbbs", "/door", "/work/1"}) {
    std::filesystem::create_directories(dir + sub, error);
    if (error) return false;
  }
  const int this_year = ThisYear();
  const std::string rbbs = dir + "/rbbs/";
  const std::string users = Users();
  bool ok = WriteFile(rbbs + "MESSAGES", Messages("GENERAL", options.messages, this_year)) &&
            WriteFile(rbbs + "USERS", users);
  for (int n = 1; ok && n < options.conferences; ++n) {
    const std::string base = rbbs + "CONF" + std::to_string(n);
    ok = WriteFile(base + "M.DEF", Messages(ConferenceName(n), options.messages, this_year)) &&
         WriteFile(base + "U.DEF", users);
  }
  ok = ok && WriteFile(rbbs + "DORINFO1.DEF",
                       "Sample Board\r\nSample\r\nSysop\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nSample\r\n"
                       "Caller\r\nSpringfield\r\n2\r\n50\r\n60\r\n-1\r\n");
  ok = ok && WriteFile(rbbs + "DRST1.DEF", "60\r\nLOCAL 0 BPS,N,8,1\r\n0\r\n0\r\n0\r\n");
  ok = ok && CopyTree(options.source + "/dist/door/TEXT", dir + "/door/TEXT") &&
       CopyTree(options.source + "/dist/door/HELP", dir + "/door/HELP");
  return ok && WriteFile(dir + "/door/ZEB.CFG", Config(options));
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  if (!WriteBoard(*options)) {
    std::fprintf(stderr, "zeb_sample_board: cannot write the board in %s\n",
                 options->directory.c_str());
    return 1;
  }
  return 0;
}

// The download (D) of a whole board as a local caller causes it, timed as
// the door process's CPU time: start-up (configuration, drop files, the
// conference scan), the message walk into MESSAGES.DAT, the conference
// indexes and PERSONAL.NDX, CONTROL.DAT and DOOR.ID, the archiver (a
// command that only makes the packet file), the last-read update and the
// received-stamp pass, and the end of the call. Boards of 10,000 and
// 100,000 messages in 20 conferences; the door's screen goes to a file and,
// in a second run, to a pseudo-terminal of 80 x 25 (the sysop's console,
// with the status line).
//
// The baseline, run side by side in a forked child: reads the same
// configuration, drop files, users files and message files with 64 KiB
// reads, writes files of the sizes the door wrote (packet files, the to-you
// list, the log, the preferences file) with 64 KiB writes, writes the bytes
// the door showed on its screen to the same kind of screen, and for every
// message to the caller reads its header and writes a 6-byte stamp at its
// place, and one users record per conference. What it cannot avoid, done as
// cheaply as the system allows.
//
// Output: one line per case with the medians of the rounds (door and
// baseline CPU ms, their ratio, the door's peak RSS), the pseudo-terminal
// run against the file run, the machine's load, and last `ratio X.XX`: the
// 100,000-message export with its screen to a file against its baseline
// (the 10,000 one when run with --messages 10000).
//
//   zeb_export_bench [--rounds N] [--messages 10000|100000]
//   zeb_export_bench --packet-out DIR   (one door run on the 100,000 board;
//                                        the packet's files copied to DIR)
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/temp_dir.h"

namespace {

using zeb::bench::Numbered;
using zeb::testing::FixtureMessage;
using zeb::testing::MessageFileBuilder;
using zeb::testing::UserFields;
using zeb::testing::UsersFileBuilder;
namespace fs = std::filesystem;

constexpr int kConferences = 20;
constexpr const char* kCaller = "JOHN SMITH";

// A small deterministic generator, so every run sees the same base.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 11);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint64_t state_;
};

// Text records of the message: mostly short, a few long, one in a hundred
// beyond the 128 records the export takes.
int TextRecords(Random& random) {
  const uint32_t r = random.Below(100);
  if (r < 70) return 1 + static_cast<int>(random.Below(3));
  if (r < 95) return 4 + static_cast<int>(random.Below(9));
  if (r < 99) return 13 + static_cast<int>(random.Below(28));
  return 140;
}

FixtureMessage MakeMessage(Random& random, int number) {
  FixtureMessage m;
  m.number = number;
  m.from =
      random.Below(100) < 3 ? kCaller : Numbered("WRITER %d", static_cast<int>(random.Below(500)));
  const auto addressee = [&random] {
    return random.Below(100) < 5 ? std::string(kCaller)
                                 : Numbered("READER %d", static_cast<int>(random.Below(500)));
  };
  m.to = {addressee()};
  if (random.Below(100) < 5) {
    const int more = 1 + static_cast<int>(random.Below(2));
    for (int i = 0; i < more; ++i) m.to.push_back(addressee());
  }
  m.subject = Numbered("Subject of message %d", number);
  m.is_private = random.Below(100) < 5;
  if (random.Below(100) < 2) m.active = 0xE2;  // killed
  // Lines of 40 to 79 characters and their terminators, to fill the records.
  const size_t bytes = static_cast<size_t>(TextRecords(random)) * 128 - 20;
  const bool kludges = random.Below(100) < 10;
  if (kludges) m.lines.push_back("\x01MSGID: 1:234/5 6789abcd");
  size_t used = 0;
  while (used < bytes) {
    const size_t length = 40 + random.Below(40);
    m.lines.push_back(std::string(length, static_cast<char>('a' + random.Below(26))));
    used += length + 1;
  }
  if (kludges) m.lines.push_back("SEEN-BY: 234/5 6 7 8");
  return m;
}

std::string ConferenceFile(int c, const char* extension) {
  return Numbered("rbbs/C%02d.", c) + extension;
}

// The board on disk: the door's directory with ZEB.CFG, the BBS directory
// with the drop files (a local caller), 20 conferences whose users files
// hold the caller with his pointer at 0, and pristine copies of the message
// files to put back before each run (the stamp pass changes them).
class ExportBoard {
 public:
  explicit ExportBoard(int messages) {
    dir_.MakeDirectory("door");
    dir_.MakeDirectory("rbbs/pristine");
    dir_.MakeDirectory("work/1");
    std::string config =
        "SYSTEMNAME=Bench Board\nBBSID=BENCH\nRBBSDIR=C:\\RBBS\nWORKDIR=C:\\WORK\n"
        "LOGFILE=C:\\DOOR\\ZEB.LOG\nMARKASREAD=YES\n"
        "ZIP=Z) ZIP packets,touch [FILE],true\n";
    UsersFileBuilder users(100);
    for (int u = 0; u < 40; ++u) users.Add(UserFields{.name = Numbered("READER %d", u)});
    users.Add(UserFields{.name = kCaller});
    users_ = users.Bytes();
    // The message files are made in a child: the builder's memory stays out
    // of this process, whose resident size the door's peak figure includes.
    zeb::bench::RunForked([&] {
      for (int c = 0; c < kConferences; ++c) {
        Random random(static_cast<uint64_t>(c) + 1);
        MessageFileBuilder file;
        for (int n = 1; n <= messages / kConferences; ++n) file.Add(MakeMessage(random, n));
        dir_.WriteFile("rbbs/pristine/" + Numbered("C%02d.MSG", c), file.Bytes());
      }
    });
    config += zeb::bench::ConferenceLines(kConferences);
    dir_.WriteFile("door/ZEB.CFG", config);
    zeb::testing::WriteDropFilesIn(dir_, "rbbs", '1', zeb::bench::LocalCaller());
    dir_.WriteFile("keys", "d\rq\r");
  }

  // Every file as it was before the first call.
  void Reset() const {
    for (int c = 0; c < kConferences; ++c) {
      fs::copy_file(Path("rbbs/pristine/" + Numbered("C%02d.MSG", c)),
                    Path(ConferenceFile(c, "MSG")), fs::copy_options::overwrite_existing);
      dir_.WriteFile(ConferenceFile(c, "USR"), users_);
    }
    for (const char* name : {"door/ZEBU.DEF", "door/ZEB.LOG", "door/TO_USER.$$1",
                             "door/ZEBPOST.DAT", "door/ZEBRCPT.DAT"}) {
      fs::remove(Path(name));
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(Path("work/1"))) {
      fs::remove(entry.path());
    }
  }

  zeb::bench::ChildCost RunDoor(int screen_fd) const {
    Reset();
    return zeb::bench::RunDoor({"1"}, Path("door"), Path("keys"), screen_fd,
                               {"ZEB_DRIVE_C=" + dir_.path()});
  }

  std::string Path(const std::string& relative) const { return dir_.Path(relative); }

 private:
  zeb::testing::TempDir dir_;
  std::string users_;
};

// What the door wrote in one run, for the baseline to write as much.
struct Written {
  std::vector<std::pair<std::string, long long>> files;  // name in the work dir, size
  long long log = 0, prefs = 0, screen = 0;
  std::vector<std::pair<int, uint32_t>> stamps;  // conference, header position
};

Written WhatTheDoorWrote(const ExportBoard& board, const std::string& screen_path) {
  Written w;
  for (const fs::directory_entry& entry : fs::directory_iterator(board.Path("work/1"))) {
    w.files.emplace_back(entry.path().filename().string(),
                         static_cast<long long>(entry.file_size()));
  }
  w.log = zeb::bench::FileSize(board.Path("door/ZEB.LOG"));
  w.prefs = zeb::bench::FileSize(board.Path("door/ZEBU.DEF"));
  w.screen = zeb::bench::FileSize(screen_path);
  // The to-you list is gone with the call; the screen says how many
  // messages of each conference were to the caller ("(33 to You)"), and the
  // baseline stamps as many records spread over the conference's file.
  const std::string shown = zeb::testing::ReadHostFile(screen_path);
  size_t at = 0;
  for (int c = 0; c < kConferences; ++c) {
    const size_t end = shown.find(" to You)", at);
    if (end == std::string::npos) break;
    const size_t open = shown.rfind('(', end);
    const int count = std::atoi(shown.c_str() + open + 1);
    const long long records = zeb::bench::FileSize(board.Path(ConferenceFile(c, "MSG"))) / 128;
    for (int i = 0; i < count; ++i) {
      w.stamps.emplace_back(c, static_cast<uint32_t>((1 + records * i / (count + 1)) * 128));
    }
    at = end + 1;
  }
  return w;
}

// The baseline: the same files read, as many bytes written.
void Floor(const ExportBoard& board, const Written& w, int screen_fd) {
  using zeb::bench::ReadWhole;
  using zeb::bench::WriteSized;
  for (const char* name : {"door/ZEB.CFG", "rbbs/DORINFO1.DEF", "rbbs/DRST1.DEF", "keys"}) {
    ReadWhole(board.Path(name));
  }
  std::vector<int> messages;
  for (int c = 0; c < kConferences; ++c) {
    ReadWhole(board.Path(ConferenceFile(c, "USR")));
    ReadWhole(board.Path(ConferenceFile(c, "MSG")));
  }
  const std::string out = board.Path("work/floor.");
  for (const auto& [name, size] : w.files) WriteSized(out + name, size);
  WriteSized(out + "list", 6 * static_cast<long long>(w.stamps.size()));
  WriteSized(out + "log", w.log);
  WriteSized(out + "prefs", w.prefs);
  std::string screen(static_cast<size_t>(w.screen), 'x');
  for (size_t done = 0; done < screen.size();) {
    const ssize_t n = write(screen_fd, screen.data() + done, screen.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  char record[128] = {};
  for (int c = 0; c < kConferences; ++c) {
    const int fd = open(board.Path(ConferenceFile(c, "USR")).c_str(), O_RDWR | O_CLOEXEC);
    if (pread(fd, record, sizeof record, 40 * 128) < 0 ||
        pwrite(fd, record, sizeof record, 40 * 128) < 0) {
      std::abort();
    }
    close(fd);
  }
  int open_conference = -1;
  int fd = -1;
  for (const auto& [conference, position] : w.stamps) {
    if (conference != open_conference) {
      if (fd >= 0) close(fd);
      fd = open(board.Path(ConferenceFile(conference, "MSG")).c_str(), O_RDWR | O_CLOEXEC);
      open_conference = conference;
    }
    if (pread(fd, record, sizeof record, position) != 128) std::abort();
    if (pwrite(fd, record + 122, 6, position + 122) != 6) std::abort();
  }
  if (fd >= 0) close(fd);
}

struct Case {
  std::vector<double> door, floor;
  long peak_rss_kb = 0;
};

void Report(const char* name, int messages, const Case& c) {
  const double door = zeb::bench::Median(c.door);
  const double floor = zeb::bench::Median(c.floor);
  std::printf("export %6d %-4s  door %8.1f ms  baseline %7.1f ms  ratio %5.2f  peak RSS %ld kB\n",
              messages, name, door, floor, door / floor, c.peak_rss_kb);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = zeb::bench::Rounds(argc, argv, 7);
  const std::string packet_out = zeb::bench::Option(argc, argv, "--packet-out");
  const std::string only = zeb::bench::Option(argc, argv, "--messages");
  if (!packet_out.empty()) {
    const ExportBoard board(100000);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const zeb::bench::ChildCost cost = board.RunDoor(null_fd);
    if (cost.exit_code != 0) return 1;
    fs::create_directories(packet_out);
    for (const fs::directory_entry& entry : fs::directory_iterator(board.Path("work/1"))) {
      fs::copy_file(entry.path(), fs::path(packet_out) / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
    std::printf("packet files in %s\n", packet_out.c_str());
    return 0;
  }

  std::vector<int> sizes = {10000, 100000};
  if (!only.empty()) sizes = {std::atoi(only.c_str())};
  double headline = 0;
  for (const int messages : sizes) {
    const ExportBoard board(messages);
    zeb::bench::Console console;
    const std::string screen_path = board.Path("screen.out");
    // A first run, untimed: what the door writes, and that it works.
    int screen = open(screen_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    zeb::bench::ChildCost first = board.RunDoor(screen);
    close(screen);
    const Written written = WhatTheDoorWrote(board, screen_path);
    if (first.exit_code != 0 || written.stamps.empty()) {
      std::fprintf(stderr, "the door's download failed (exit %d); its screen:\n%s\n",
                   first.exit_code, zeb::testing::ReadHostFile(screen_path).c_str());
      return 1;
    }
    Case file_case, pty_case;
    for (int r = 0; r < rounds; ++r) {
      screen = open(screen_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const zeb::bench::ChildCost door_file = board.RunDoor(screen);
      close(screen);
      screen = open(screen_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const zeb::bench::ChildCost floor_file =
          zeb::bench::RunForked([&] { Floor(board, written, screen); });
      close(screen);
      const zeb::bench::ChildCost door_pty = board.RunDoor(console.slave());
      const zeb::bench::ChildCost floor_pty =
          zeb::bench::RunForked([&] { Floor(board, written, console.slave()); });
      if (door_file.exit_code != 0 || door_pty.exit_code != 0) {
        std::fprintf(stderr, "a door run failed\n");
        return 1;
      }
      file_case.door.push_back(door_file.cpu_ms);
      file_case.floor.push_back(floor_file.cpu_ms);
      file_case.peak_rss_kb = std::max(file_case.peak_rss_kb, door_file.peak_rss_kb);
      pty_case.door.push_back(door_pty.cpu_ms);
      pty_case.floor.push_back(floor_pty.cpu_ms);
      pty_case.peak_rss_kb = std::max(pty_case.peak_rss_kb, door_pty.peak_rss_kb);
    }
    Report("file", messages, file_case);
    Report("pty", messages, pty_case);
    std::vector<double> pty_over_file;
    for (size_t i = 0; i < pty_case.door.size(); ++i) {
      pty_over_file.push_back(pty_case.door[i] / file_case.door[i]);
    }
    std::printf("export %6d pty against file: %.2f (median of the rounds)\n", messages,
                zeb::bench::Median(pty_over_file));
    headline = zeb::bench::Median(file_case.door) / zeb::bench::Median(file_case.floor);
  }
  std::printf(
      "%d rounds, CPU time of the child (user + system), medians; this program's RSS %ld kB; %s\n",
      rounds, zeb::bench::BenchRssKb(), zeb::bench::LoadText().c_str());
  std::printf("each baseline includes a program start of %.2f ms (bench_run.h, RunForked)\n",
              zeb::bench::StartCostMs());
  std::printf("ratio %.2f\n", headline);
  return 0;
}

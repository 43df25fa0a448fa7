// The start of a call as a local caller causes it, on boards of 100 and 999
// conferences, timed as the door process's CPU time: the configuration with
// its CONF lines, the drop files, the caller's look-up, the scan of every
// conference (its users file searched for the caller, its message file's
// checkpoint read), the preferences file, the menu, and Q (the last-read
// pointers written back at the end of the call).
//
// The board: one directory holding a users file (200 records, the caller
// placed 1 to 5 probes deep among other users) and a message file (20
// messages) for each conference, named in mixed case on disk (Conf123U.Def)
// and in upper case in the configuration, so every open goes through the
// case-insensitive name resolution.
//
// The baseline, run side by side in a forked child: reads the configuration
// and the drop files, and for every conference opens the users file and
// reads the caller's record, opens the message file and reads its first
// record; then, for the end of the call, opens every users file again,
// reads and writes the caller's record. Exact host paths, no name search.
// The child then execs a program linked like the door that ends at once
// (bench_run.h, RunForked): the start of a program, which the door pays as
// the BBS starts it, is in both figures. The baseline without that start (the
// forked child alone) is printed too.
//
// Output: the medians of the rounds for each size (door and baseline CPU ms,
// their ratio, the door's cost per conference, the baseline and ratio
// without the program start), how the cost per conference grows from 100 to
// 999, the load, and last `ratio X.XX`: the worse of the two sizes.
//
//   zeb_scan_bench [--rounds N]
#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/temp_dir.h"

namespace {

using zeb::bench::Numbered;
using zeb::testing::FixtureMessage;
using zeb::testing::MessageFileBuilder;
using zeb::testing::UsersFileBuilder;

class ScanBoard {
 public:
  explicit ScanBoard(int conferences) : conferences_(conferences) {
    dir_.MakeDirectory("door");
    dir_.MakeDirectory("bbs");
    dir_.MakeDirectory("work/1");
    std::string config =
        "SYSTEMNAME=Bench Board\nBBSID=BENCH\nRBBSDIR=C:\\BBS\nWORKDIR=C:\\WORK\n"
        "LOGFILE=C:\\DOOR\\ZEB.LOG\n";
    for (int n = 0; n < conferences; ++n) {
      UsersFileBuilder users(200);
      for (int u = 0; u < 60; ++u) users.Add({Numbered("USER NUMBER %d", u * 1000 + n)});
      const uint32_t at = users.AddAtProbe({"JOHN SMITH", 0}, 1 + static_cast<size_t>(n) % 5);
      caller_records_.push_back(at);
      MessageFileBuilder messages;
      for (int m = 1; m <= 20; ++m) {
        FixtureMessage message;
        message.number = m;
        messages.Add(message);
      }
      const std::string users_name = Numbered("bbs/Conf%03dU.Def", n);
      const std::string messages_name = Numbered("bbs/Conf%03dM.Def", n);
      users_.push_back(users.Bytes());
      dir_.WriteFile(messages_name, messages.Bytes());
      users_paths_.push_back(users_name);
      message_paths_.push_back(dir_.Path(messages_name));
      config +=
          n == 0 ? std::string("CONF=0,") : Numbered("CONF=%d,", n) + Numbered("CONF%03d,", n);
      config +=
          Numbered("C:\\BBS\\CONF%03dM.DEF,", n) + Numbered("C:\\BBS\\CONF%03dU.DEF,0,10,0\n", n);
    }
    dir_.WriteFile("door/ZEB.CFG", config);
    zeb::testing::WriteDropFilesIn(dir_, "bbs", '1', zeb::bench::LocalCaller());
    dir_.WriteFile("keys", "q\r");
  }

  void Reset() const {
    for (size_t n = 0; n < users_.size(); ++n) dir_.WriteFile(users_paths_[n], users_[n]);
    std::remove(Path("door/ZEBU.DEF").c_str());
    std::remove(Path("door/ZEB.LOG").c_str());
    std::remove(Path("door/ZEBRCPT.DAT").c_str());
  }

  zeb::bench::ChildCost RunDoor(int screen_fd) const {
    Reset();
    return zeb::bench::RunDoor({"1"}, Path("door"), Path("keys"), screen_fd,
                               {"ZEB_DRIVE_C=" + dir_.path()});
  }

  void Floor() const {
    using zeb::bench::ReadWhole;
    for (const char* name : {"door/ZEB.CFG", "bbs/DORINFO1.DEF", "bbs/DRST1.DEF", "keys"}) {
      ReadWhole(Path(name));
    }
    char record[128];
    for (int n = 0; n < conferences_; ++n) {
      const off_t at = static_cast<off_t>(caller_records_[static_cast<size_t>(n)] - 1) * 128;
      int fd = open(Path(users_paths_[static_cast<size_t>(n)]).c_str(), O_RDONLY | O_CLOEXEC);
      if (pread(fd, record, sizeof record, at) != 128) std::abort();
      close(fd);
      fd = open(message_paths_[static_cast<size_t>(n)].c_str(), O_RDONLY | O_CLOEXEC);
      if (read(fd, record, sizeof record) != 128) std::abort();
      close(fd);
    }
    for (int n = 0; n < conferences_; ++n) {
      const off_t at = static_cast<off_t>(caller_records_[static_cast<size_t>(n)] - 1) * 128;
      const int fd = open(Path(users_paths_[static_cast<size_t>(n)]).c_str(), O_RDWR | O_CLOEXEC);
      if (pread(fd, record, sizeof record, at) != 128) std::abort();
      if (pwrite(fd, record, sizeof record, at) != 128) std::abort();
      close(fd);
    }
  }

  std::string Path(const std::string& relative) const { return dir_.Path(relative); }

 private:
  zeb::testing::TempDir dir_;
  int conferences_;
  std::vector<uint32_t> caller_records_;
  std::vector<std::string> users_;
  std::vector<std::string> users_paths_;
  std::vector<std::string> message_paths_;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = zeb::bench::Rounds(argc, argv, 9);
  const int screen = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::vector<int> sizes = {100, 999};
  std::vector<double> per_conference;
  double headline = 0;
  for (const int conferences : sizes) {
    const ScanBoard board(conferences);
    const zeb::bench::ChildCost first = board.RunDoor(screen);
    if (first.exit_code != 0) {
      std::fprintf(stderr, "the door's start failed (exit %d)\n", first.exit_code);
      return 1;
    }
    std::vector<double> door, floor, forked_floor;
    for (int r = 0; r < rounds; ++r) {
      door.push_back(board.RunDoor(screen).cpu_ms);
      board.Reset();
      floor.push_back(zeb::bench::RunForked([&] { board.Floor(); }).cpu_ms);
      board.Reset();
      forked_floor.push_back(zeb::bench::RunInForkedChild([&] { board.Floor(); }).cpu_ms);
    }
    const double d = zeb::bench::Median(door);
    const double f = zeb::bench::Median(floor);
    const double ff = zeb::bench::Median(forked_floor);
    per_conference.push_back(d / conferences);
    std::printf(
        "scan %3d conferences  door %7.2f ms  baseline %6.2f ms  ratio %5.2f  door per conference "
        "%.4f ms\n"
        "scan %3d conferences  without a program start: baseline %6.2f ms  ratio %5.2f\n",
        conferences, d, f, d / f, d / conferences, conferences, ff, d / ff);
    headline = std::max(headline, d / f);
  }
  std::printf("door per conference at 999 against at 100: %.2f (1.00 is linear)\n",
              per_conference[1] / per_conference[0]);
  std::printf("%d rounds, CPU time of the child (user + system), medians; %s\n", rounds,
              zeb::bench::LoadText().c_str());
  std::printf("ratio %.2f\n", headline);
  close(screen);
  return 0;
}

// The reply upload (U) as a local caller causes it, timed as the door
// process's CPU time: start-up (configuration, drop files, the scan of 10
// conferences), the reply packet found in the work directory and "unpacked"
// (the reply message file is already there; the unpack command is `true`),
// 10,000 replies posted into 10 conferences with the addressees' mail-waiting
// flags, and the end of the call. The replies come grouped by conference, as
// readers write them, or each to the next conference in turn (alternating,
// the worst case for keeping files open).
//
// The baseline, run side by side in a forked child: reads the same
// configuration, drop files, users files and reply file, and appends the same
// records to the same message files with one write per reply plus one
// checkpoint write per reply (the crash-safe floor: after each reply the
// checkpoint names it, so a killed import leaves every posted reply
// visible), every message file open from the start.
//
// Output: one line per order with the medians of the rounds (door and
// baseline CPU ms, their ratio, the door's peak RSS), the machine's load,
// and last `ratio X.XX`: the worse of the two orders.
//
//   zeb_import_bench [--rounds N] [--order grouped|alternating]
#include <malloc.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/temp_dir.h"

namespace {

using zeb::bench::Numbered;
using zeb::testing::MessageFileBuilder;
using zeb::testing::RbbsRecord;
using zeb::testing::UserFields;
using zeb::testing::UsersFileBuilder;
namespace fs = std::filesystem;

constexpr int kConferences = 10;
constexpr int kReplies = 10000;
constexpr int kReadersPerConference = 100;
constexpr const char* kCaller = "JOHN SMITH";
constexpr const char* kBbsId = "BENCH";

// A small deterministic generator, so every run sees the same replies.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Below(uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 11) % n;
  }

 private:
  uint64_t state_;
};

void Put(RbbsRecord& r, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size() && at + i < r.size(); ++i) {
    r[at + i] = static_cast<uint8_t>(text[i]);
  }
}

void Append(std::string& bytes, const RbbsRecord& record) {
  bytes.append(record.begin(), record.end());
}

// Text records of a reply: mostly one to three, a few up to eight.
int TextRecords(Random& random) {
  const uint32_t r = random.Below(100);
  if (r < 80) return 1 + static_cast<int>(random.Below(3));
  return 4 + static_cast<int>(random.Below(5));
}

struct ReplyFile {
  std::string bytes;
  // Byte ranges of each reply (header and text) and its conference, for
  // the plain loop.
  struct Span {
    size_t offset;
    size_t size;
    int conference;
    std::string to;
  };
  std::vector<Span> spans;
  // Where the bytes are kept once written out (the string is then emptied).
  std::string path;
};

// The reply message file as a reader writes it: record 1 the BBS id, then
// each reply's blank-padded header and its text records.
ReplyFile MakeReplyFile(int replies, bool interleaved) {
  Random random(7);
  ReplyFile file;
  RbbsRecord first;
  first.fill(' ');
  Put(first, 0, kBbsId);
  Append(file.bytes, first);
  const int per_conference = replies / kConferences;
  for (int i = 0; i < replies; ++i) {
    const int conference = interleaved ? i % kConferences : std::min(i / per_conference, 9);
    const int records = TextRecords(random);
    std::vector<std::string> lines;
    size_t used = 0;
    while (used + 80 < static_cast<size_t>(records) * 128) {
      const size_t length = 30 + random.Below(45);
      lines.push_back(std::string(length, static_cast<char>('a' + random.Below(26))));
      used += length + 1;
    }
    const std::vector<RbbsRecord> text = zeb::testing::TextRecords(lines);
    const std::string to =
        random.Below(4) == 0
            ? std::string("ALL")
            : Numbered("READER %d", static_cast<int>(random.Below(kReadersPerConference)));
    RbbsRecord h;
    h.fill(' ');
    // The conference number as readers write it, after one blank.
    Put(h, 2, std::to_string(conference));
    Put(h, 8, "12-19-26");
    Put(h, 16, "21:45");
    Put(h, 21, to);
    Put(h, 46, kCaller);
    Put(h, 71, Numbered("Re: topic %d", i));
    Put(h, 116, std::to_string(text.size() + 1));
    h[122] = 0xE1;
    h[123] = static_cast<uint8_t>(conference);
    h[124] = 0;
    file.spans.push_back({file.bytes.size(), (text.size() + 1) * 128, conference, to});
    Append(file.bytes, h);
    for (const RbbsRecord& t : text) Append(file.bytes, t);
  }
  return file;
}

std::string ConferenceFile(int c, const char* extension) {
  return Numbered("rbbs/C%02d.", c) + extension;
}

class ImportBoard {
 public:
  ImportBoard() {
    dir_.MakeDirectory("door");
    dir_.MakeDirectory("rbbs");
    dir_.MakeDirectory("work/1");
    MessageFileBuilder empty;
    empty.SetHighMessage(0);
    empty_messages_ = empty.Bytes();
    UsersFileBuilder users(4 * kReadersPerConference);
    users.Add(UserFields{.name = kCaller});
    for (int r = 0; r < kReadersPerConference; ++r) {
      users.Add(UserFields{.name = Numbered("READER %d", r)});
    }
    users_ = users.Bytes();
    std::string config =
        "SYSTEMNAME=Bench Board\nBBSID=BENCH\nRBBSDIR=C:\\RBBS\nWORKDIR=C:\\WORK\n"
        "LOGFILE=C:\\DOOR\\ZEB.LOG\nZIP=Z) ZIP packets,touch [FILE],true\n";
    config += zeb::bench::ConferenceLines(kConferences);
    dir_.WriteFile("door/ZEB.CFG", config);
    zeb::testing::WriteDropFilesIn(dir_, "rbbs", '1', zeb::bench::LocalCaller());
    dir_.WriteFile("keys", "u\rq\r");
  }

  // The files as they were before any import, and `replies` waiting in the
  // work directory.
  void Reset(const ReplyFile& replies) const {
    for (int c = 0; c < kConferences; ++c) {
      dir_.WriteFile(ConferenceFile(c, "MSG"), empty_messages_);
      dir_.WriteFile(ConferenceFile(c, "USR"), users_);
    }
    // The preferences, the log, and the posted replies and receipts (the
    // replies would otherwise count as posted already).
    for (const char* name :
         {"door/ZEBU.DEF", "door/ZEB.LOG", "door/ZEBPOST.DAT", "door/ZEBRCPT.DAT"}) {
      fs::remove(Path(name));
    }
    dir_.WriteFile("work/1/BENCH.REP", std::string("PK\x03\x04", 4) + std::string(60, '\0'));
    std::filesystem::copy_file(replies.path, Path("work/1/BENCH.MSG"),
                               std::filesystem::copy_options::overwrite_existing);
  }

  zeb::bench::ChildCost RunDoor(const ReplyFile& replies, int screen_fd) const {
    Reset(replies);
    return zeb::bench::RunDoor({"1"}, Path("door"), Path("keys"), screen_fd,
                               {"ZEB_DRIVE_C=" + dir_.path()});
  }

  // The message files hold every reply.
  bool Posted(const ReplyFile& replies) const {
    long long expected = 128LL * kConferences;
    for (const ReplyFile::Span& span : replies.spans) expected += static_cast<long long>(span.size);
    long long got = 0;
    for (int c = 0; c < kConferences; ++c)
      got += zeb::bench::FileSize(Path(ConferenceFile(c, "MSG")));
    return got == expected;
  }

  std::string Path(const std::string& relative) const { return dir_.Path(relative); }

 private:
  zeb::testing::TempDir dir_;
  std::string empty_messages_;
  std::string users_;
};

void Floor(const ImportBoard& board, const ReplyFile& replies) {
  using zeb::bench::ReadWhole;
  for (const char* name : {"door/ZEB.CFG", "rbbs/DORINFO1.DEF", "rbbs/DRST1.DEF", "keys"}) {
    ReadWhole(board.Path(name));
  }
  std::vector<int> out;
  for (int c = 0; c < kConferences; ++c) {
    ReadWhole(board.Path(ConferenceFile(c, "USR")));
    out.push_back(
        open(board.Path(ConferenceFile(c, "MSG")).c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
  }
  std::string input(static_cast<size_t>(zeb::bench::FileSize(replies.path)), '\0');
  const int in = open(board.Path("work/1/BENCH.MSG").c_str(), O_RDONLY | O_CLOEXEC);
  size_t have = 0;
  while (have < input.size()) {
    const ssize_t n = read(in, input.data() + have, std::min<size_t>(65536, input.size() - have));
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  close(in);
  char checkpoint[128];
  std::memset(checkpoint, ' ', sizeof checkpoint);
  for (const ReplyFile::Span& span : replies.spans) {
    const int fd = out[static_cast<size_t>(span.conference)];
    if (write(fd, input.data() + span.offset, span.size) != static_cast<ssize_t>(span.size)) {
      std::abort();
    }
    if (pwrite(fd, checkpoint, sizeof checkpoint, 0) != 128) std::abort();
  }
  for (const int fd : out) close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = zeb::bench::Rounds(argc, argv, 7);
  const ImportBoard board;
  // The reply files on disk, out of this process's memory.
  const auto kept = [&board](ReplyFile file, const char* name) {
    file.path = board.Path(name);
    zeb::bench::WriteSized(file.path, 0);
    const int fd = open(file.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (write(fd, file.bytes.data(), file.bytes.size()) !=
        static_cast<ssize_t>(file.bytes.size())) {
      std::abort();
    }
    close(fd);
    std::string().swap(file.bytes);
    return file;
  };
  const ReplyFile grouped = kept(MakeReplyFile(kReplies, false), "grouped.msg");
  const ReplyFile alternating = kept(MakeReplyFile(kReplies, true), "alternating.msg");
  malloc_trim(0);
  const int screen =
      open(board.Path("screen.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  struct Order {
    const char* name;
    const ReplyFile* replies;
    std::vector<double> door, floor;
    long peak_rss_kb = 0;
  };
  std::vector<Order> orders = {{"grouped", &grouped, {}, {}},
                               {"alternating", &alternating, {}, {}}};
  // --order grouped|alternating: that order alone (to profile one).
  const std::string only = zeb::bench::Option(argc, argv, "--order");
  if (!only.empty()) {
    std::erase_if(orders, [&only](const Order& order) { return only != order.name; });
  }
  for (Order& order : orders) {
    const zeb::bench::ChildCost first = board.RunDoor(*order.replies, screen);
    if (first.exit_code != 0 || !board.Posted(*order.replies)) {
      std::fprintf(stderr, "the %s import failed (exit %d); its screen:\n%s\n", order.name,
                   first.exit_code, zeb::testing::ReadHostFile(board.Path("screen.out")).c_str());
      return 1;
    }
  }
  for (int r = 0; r < rounds; ++r) {
    for (Order& order : orders) {
      const zeb::bench::ChildCost door = board.RunDoor(*order.replies, screen);
      if (door.exit_code != 0) return 1;
      board.Reset(*order.replies);
      const zeb::bench::ChildCost floor =
          zeb::bench::RunForked([&] { Floor(board, *order.replies); });
      order.door.push_back(door.cpu_ms);
      order.floor.push_back(floor.cpu_ms);
      order.peak_rss_kb = std::max(order.peak_rss_kb, door.peak_rss_kb);
    }
  }
  double worst = 0;
  for (const Order& order : orders) {
    const double door = zeb::bench::Median(order.door);
    const double floor = zeb::bench::Median(order.floor);
    std::printf(
        "import %5d %-11s  door %7.1f ms  baseline %6.1f ms  ratio %5.2f  peak RSS %ld kB\n",
        kReplies, order.name, door, floor, door / floor, order.peak_rss_kb);
    worst = std::max(worst, door / floor);
  }
  std::printf(
      "%d rounds, CPU time of the child (user + system), medians; this program's RSS %ld kB; %s\n",
      rounds, zeb::bench::BenchRssKb(), zeb::bench::LoadText().c_str());
  std::printf("each baseline includes a program start of %.2f ms (bench_run.h, RunForked)\n",
              zeb::bench::StartCostMs());
  std::printf("ratio %.2f\n", worst);
  close(screen);
  return 0;
}

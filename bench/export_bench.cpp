// The export of a whole board into one QWK packet (MESSAGES.DAT, the
// conference indexes, PERSONAL.NDX and the to-you list file), timed for
// bases of 10,000 and 100,000 messages in 20 conferences, against a plain
// loop that reads the same message files and writes the same number of
// bytes with read(2) and write(2) in 64 KiB pieces.
//
// The base: message sizes mixed (mostly one to three text records, some
// up to 40, one in a hundred above the 128 records a message brings into
// the packet), one in twenty messages with two or three headers, a few to
// or from the caller, private, killed, or with kludge and SEEN-BY lines.
// Every conference is selected for all mail.
//
// Counters: items_per_second is messages exported (or, for the plain loop,
// the same count) per second; bytes_per_second is message-file bytes read
// per second; out_MB the bytes written per run; user_ms and sys_ms the CPU
// time of one run; peak_rss_kB the process's ru_maxrss after the run, and
// vm_hwm_kB the same peak as the kernel keeps it for this program alone. The
// bases are generated in child processes, so the peak is the export's own;
// the runs go from the small base to the large one, and a peak that stays put
// means the memory does not grow with the base (run each size alone, with
// --benchmark_filter='Export/10000$' and 'Export/100000', to compare two
// processes).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/cpu_times.h"
#include "door/packet/export.h"
#include "door/run/door.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/temp_dir.h"

namespace {

using zeb::testing::FixtureMessage;
using zeb::testing::MessageFileBuilder;

constexpr int kConferences = 20;
constexpr const char* kCaller = "BOB SMITH";

std::string Numbered(const char* format, int n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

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
  if (random.Below(100) < 2) m.active = zeb::kMessageKilled;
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

// Measured without reading the file: the peak of this process stays the
// export's.
int64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<int64_t>(size);
}

class Base {
 public:
  explicit Base(int messages) : messages_(messages) {
    // Generated in a child: the builder's memory never counts towards the
    // peak of this process.
    const pid_t child = fork();
    if (child == 0) {
      for (int c = 0; c < kConferences; ++c) {
        Random random(static_cast<uint64_t>(c) + 1);
        MessageFileBuilder file;
        for (int n = 1; n <= messages / kConferences; ++n) file.Add(MakeMessage(random, n));
        dir_.WriteFile(Numbered("bbs/Conf%02dM.Def", c), file.Bytes());
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    dir_.MakeDirectory("work/1");
    for (int c = 0; c < kConferences; ++c) {
      host_paths_.push_back(dir_.Path(Numbered("bbs/Conf%02dM.Def", c)));
      input_bytes_ += FileSize(host_paths_.back());
    }
  }

  zeb::platform::FileSystem Files() const {
    const std::string root = dir_.path();
    return zeb::platform::FileSystem(
        [root](char drive) -> std::optional<std::string> {
          if (drive == 'C') return root;
          return std::nullopt;
        },
        root);
  }

  int messages() const { return messages_; }
  const std::vector<std::string>& host_paths() const { return host_paths_; }
  int64_t input_bytes() const { return input_bytes_; }
  std::string work_path() const { return dir_.Path("work/1"); }
  std::string root() const { return dir_.path(); }

 private:
  zeb::testing::TempDir dir_;
  int messages_;
  std::vector<std::string> host_paths_;
  int64_t input_bytes_ = 0;
};

long PeakRssKb() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The peak resident size of this process's own memory (VmHWM). ru_maxrss
// also carries over the high-water mark of the process that ran exec (a
// shell, a script), so it never reads below the launcher's size.
long HighWaterKb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

using zeb::bench::CpuNow;
using zeb::bench::CpuTimes;

// Per-iteration user and system time, as counters.
void ReportCpu(benchmark::State& state, const CpuTimes& start) {
  const CpuTimes end = CpuNow();
  const double n = static_cast<double>(state.iterations());
  state.counters["user_ms"] = (end.user_ms - start.user_ms) / n;
  state.counters["sys_ms"] = (end.system_ms - start.system_ms) / n;
}

// What the export wrote and how many messages: filled by the export runs,
// used by the plain loop of the same base.
struct ExportResult {
  int64_t output_bytes = 0;
  int64_t messages = 0;
};

int64_t WorkBytes(const Base& base) {
  int64_t total = 0;
  const std::string work = base.work_path();
  for (const char* name : {"MESSAGES.DAT", "PERSONAL.NDX"}) {
    total += FileSize(work + "/" + name);
  }
  for (int c = 0; c < kConferences; ++c) {
    total += FileSize(work + "/" + Numbered("%03d.NDX", c));
  }
  total += FileSize(base.root() + "/TO_USER.$$1");
  return total;
}

// A door for the caller with every conference of the base selected, and one
// packet's export: MESSAGES.DAT created first, then conference after
// conference, as the packet build does it.
class BoardExport {
 public:
  explicit BoardExport(const Base& base)
      : null_fd_(open("/dev/null", O_WRONLY | O_CLOEXEC)),
        door_('1', clock_, base.Files(), zeb::platform::OutputChannel(null_fd_)) {
    door_.caller.name = kCaller;
    door_.caller.security_level = 10;
    door_.config.work_dir = "C:\\WORK\\1";
    door_.config.to_user_file = "TO_USER.$$1";
    for (int c = 0; c < kConferences; ++c) {
      zeb::ConferenceEntry& entry = door_.conferences.Define(c);
      entry.name = Numbered("CONF%02d", c);
      entry.message_file = Numbered("C:\\BBS\\CONF%02dM.DEF", c);
      entry.caller_record = 1;
      door_.prefs.selections[static_cast<size_t>(c)] = zeb::kSelectAll;
    }
  }
  ~BoardExport() { close(null_fd_); }
  BoardExport(const BoardExport&) = delete;
  BoardExport& operator=(const BoardExport&) = delete;

  // PERSONAL.NDX is appended to: a packet starts without it.
  void Clean() { door_.files.Delete("C:\\WORK\\1\\PERSONAL.NDX"); }

  // The messages exported.
  int64_t Run() {
    zeb::CreateMessagesDat(door_);
    zeb::platform::File list =
        door_.files.Open(door_.config.to_user_file, zeb::platform::OpenMode::kWriteBinary);
    int64_t exported = 0;
    for (int c = 0; c < kConferences; ++c) {
      exported += zeb::ExportConference(door_, static_cast<uint16_t>(c), 65535, list);
    }
    return exported;
  }

 private:
  zeb::platform::ManualClock clock_;
  int null_fd_;
  zeb::Door door_;
};

void Export(benchmark::State& state, const Base& base, ExportResult& result) {
  BoardExport board(base);
  int64_t exported = 0;
  const CpuTimes start = CpuNow();
  for (auto _ : state) {
    state.PauseTiming();
    board.Clean();
    state.ResumeTiming();
    exported = board.Run();
  }
  ReportCpu(state, start);
  result.messages = exported;
  result.output_bytes = WorkBytes(base);
  state.SetItemsProcessed(state.iterations() * exported);
  state.SetBytesProcessed(state.iterations() * base.input_bytes());
  state.counters["out_MB"] = static_cast<double>(result.output_bytes) / 1e6;
  state.counters["exported"] = static_cast<double>(exported);
  state.counters["peak_rss_kB"] = static_cast<double>(PeakRssKb());
  state.counters["vm_hwm_kB"] = static_cast<double>(HighWaterKb());
}

void PlainLoop(benchmark::State& state, const Base& base, ExportResult& result) {
  if (result.output_bytes == 0) {
    // Run alone: one export (untimed) says how many bytes to write.
    BoardExport board(base);
    board.Clean();
    result.messages = board.Run();
    result.output_bytes = WorkBytes(base);
  }
  std::vector<char> buffer(65536, ' ');
  const std::string out_path = base.work_path() + "/PLAIN.OUT";
  const int64_t share = result.output_bytes / kConferences;
  const CpuTimes start = CpuNow();
  for (auto _ : state) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int c = 0; c < kConferences; ++c) {
      const int in = open(base.host_paths()[static_cast<size_t>(c)].c_str(), O_RDONLY | O_CLOEXEC);
      while (read(in, buffer.data(), buffer.size()) > 0) {
      }
      close(in);
      int64_t left = c + 1 < kConferences ? share : result.output_bytes - share * c;
      while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, 65536));
        benchmark::DoNotOptimize(write(out, buffer.data(), n));
        left -= static_cast<int64_t>(n);
      }
    }
    close(out);
  }
  ReportCpu(state, start);
  state.SetItemsProcessed(state.iterations() * result.messages);
  state.SetBytesProcessed(state.iterations() * base.input_bytes());
  state.counters["out_MB"] = static_cast<double>(result.output_bytes) / 1e6;
  state.counters["peak_rss_kB"] = static_cast<double>(PeakRssKb());
  state.counters["vm_hwm_kB"] = static_cast<double>(HighWaterKb());
}

}  // namespace

int main(int argc, char** argv) {
  const Base small(10000);
  const Base large(100000);
  ExportResult small_result;
  ExportResult large_result;
  for (auto* bench : {
           benchmark::RegisterBenchmark("Export/10000", Export, std::cref(small),
                                        std::ref(small_result)),
           benchmark::RegisterBenchmark("Export/100000", Export, std::cref(large),
                                        std::ref(large_result)),
           benchmark::RegisterBenchmark("PlainLoop/10000", PlainLoop, std::cref(small),
                                        std::ref(small_result)),
           benchmark::RegisterBenchmark("PlainLoop/100000", PlainLoop, std::cref(large),
                                        std::ref(large_result)),
       }) {
    bench->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

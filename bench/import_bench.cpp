// The reply import: a reply message file of 10,000 replies to 10
// conferences posted through ImportReplies, against a plain loop that reads
// the same reply file and appends the same 128-byte records to the same
// message files with one write(2) per reply.
//
// The replies: grouped by conference, as readers write them (Import), or
// each to the next conference in turn (ImportInterleaved, the worst case:
// every reply closes one message file and opens another); one to eight text
// records, most of them one to three; three in four to a user of the
// conference's users file (whose mail-waiting bit is then set), the rest to
// ALL. The caller is a member of every conference.
//
// What is timed: the import itself, from the reply packet in the work
// directory to the deleted reply file. The reply message file is put in
// place (a hard link to a copy made once) while the clock is stopped, and
// the unpack command is the shell's no-op, so no archiver runs in the timed
// loop; the one command the door starts is in the numbers, and Import/0 (a
// reply file without replies) shows what it and the rest of the fixed cost
// come to. Message and users files are made anew, untimed, before each run.
// The lock mode is the default, no locking (FILELOCK off).
//
// Counters: items_per_second is replies per second; user_ms and sys_ms the
// CPU time of one run (the timed part).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/cpu_times.h"
#include "door/reply/import.h"
#include "door/run/door.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/temp_dir.h"

namespace {

using zeb::testing::MessageFileBuilder;
using zeb::testing::RbbsRecord;
using zeb::testing::UserFields;
using zeb::testing::UsersFileBuilder;

constexpr int kConferences = 10;
constexpr int kReplies = 10000;
constexpr int kReadersPerConference = 100;
constexpr const char* kCaller = "JOHN SMITH";
constexpr const char* kBbsId = "MYBBS";

std::string Numbered(const char* format, int n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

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

using zeb::bench::CpuNow;
using zeb::bench::CpuTimes;

// CPU time of the timed part of each iteration, summed.
class CpuMeter {
 public:
  void Start() { start_ = CpuNow(); }
  void Stop() {
    const CpuTimes now = CpuNow();
    total_.user_ms += now.user_ms - start_.user_ms;
    total_.system_ms += now.system_ms - start_.system_ms;
  }
  void Report(benchmark::State& state) const {
    const double n = static_cast<double>(state.iterations());
    state.counters["user_ms"] = total_.user_ms / n;
    state.counters["sys_ms"] = total_.system_ms / n;
  }

 private:
  CpuTimes start_;
  CpuTimes total_;
};

// A board of 10 conferences on disk: empty message files, users files with
// the caller and the readers, and the work directory.
class Board {
 public:
  Board() {
    dir_.MakeDirectory("BBS");
    dir_.MakeDirectory("WORK/1");
    MessageFileBuilder empty;
    empty.SetHighMessage(0);
    empty_messages_ = empty.Bytes();
    UsersFileBuilder users(4 * kReadersPerConference);
    caller_record_ = static_cast<uint16_t>(users.Add(UserFields{.name = kCaller}));
    for (int r = 0; r < kReadersPerConference; ++r) {
      users.Add(UserFields{.name = Numbered("READER %d", r)});
    }
    users_ = users.Bytes();
    Reset();
  }

  // Every conference's files as they were before any import, and the
  // door's posted replies and receipts forgotten with them (the replies
  // would otherwise count as posted already).
  void Reset() const {
    for (int c = 0; c < kConferences; ++c) {
      dir_.WriteFile(MessagesRelative(c), empty_messages_);
      dir_.WriteFile(Numbered("BBS/USERS%d", c), users_);
    }
    unlink(dir_.Path("ZEBPOST.DAT").c_str());
    unlink(dir_.Path("ZEBRCPT.DAT").c_str());
  }

  std::string MessagesRelative(int c) const { return Numbered("BBS/MSGS%dM.DEF", c); }
  std::string Path(const std::string& relative) const { return dir_.Path(relative); }
  uint16_t caller_record() const { return caller_record_; }

  zeb::platform::FileSystem Files() const {
    const std::string root = dir_.path();
    return zeb::platform::FileSystem(
        [root](char drive) -> std::optional<std::string> {
          if (drive == 'C') return root;
          return std::nullopt;
        },
        root);
  }

  void WriteFile(const std::string& relative, const std::string& bytes) const {
    dir_.WriteFile(relative, bytes);
  }

 private:
  zeb::testing::TempDir dir_;
  std::string empty_messages_;
  std::string users_;
  uint16_t caller_record_ = 0;
};

// The door of the caller, his conferences defined as LoadConfig and
// ScanConferences leave them.
class ImportingDoor {
 public:
  explicit ImportingDoor(const Board& board)
      : null_fd_(open("/dev/null", O_WRONLY | O_CLOEXEC)),
        door_('1', clock_, board.Files(), zeb::platform::OutputChannel(null_fd_)) {
    door_.caller.name = kCaller;
    door_.caller.security_level = 50;
    door_.caller.local_mode = true;
    door_.config.bbs_id = kBbsId;
    door_.config.work_dir = "C:\\WORK\\1";
    door_.config.log_file = "C:\\ZEB.LOG";
    door_.config.log_level = 2;
    // The reply file is in place before the command runs.
    door_.config.archivers[1].unpack_command = std::string(1, ':');
    for (int c = 0; c < kConferences; ++c) {
      zeb::ConferenceEntry& entry = door_.conferences.Define(c);
      entry.name = Numbered("CONF%d", c);
      entry.message_file = Numbered("C:\\BBS\\MSGS%dM.DEF", c);
      entry.users_file = Numbered("C:\\BBS\\USERS%d", c);
      entry.read_level = 10;
      entry.write_level = 10;
      entry.caller_record = board.caller_record();
      door_.prefs.selections[static_cast<size_t>(c)] = zeb::kSelectAll;
    }
  }
  ~ImportingDoor() { close(null_fd_); }
  ImportingDoor(const ImportingDoor&) = delete;
  ImportingDoor& operator=(const ImportingDoor&) = delete;

  zeb::Door& door() { return door_; }

 private:
  zeb::platform::ManualClock clock_{1797780600};
  int null_fd_;
  zeb::Door door_;
};

// The packet's first bytes name ZIP; the unpack command does nothing.
void PlaceReplyPacket(const Board& board, const std::string& msg_copy) {
  board.WriteFile("WORK/1/MYBBS.REP", std::string("PK\x03\x04", 4) + std::string(60, '\0'));
  const std::string msg = board.Path("WORK/1/MYBBS.MSG");
  unlink(msg.c_str());
  if (link(msg_copy.c_str(), msg.c_str()) != 0) std::abort();
}

// The message files hold what the import should have posted and, after an
// import, every addressee has mail waiting.
void CheckPosted(benchmark::State& state, const Board& board, const ReplyFile& replies,
                 bool imported) {
  size_t expected = 128 * kConferences;
  for (const ReplyFile::Span& span : replies.spans) expected += span.size;
  size_t got = 0;
  for (int c = 0; c < kConferences; ++c) {
    got += zeb::testing::ReadHostFile(board.Path(board.MessagesRelative(c))).size();
  }
  if (got != expected) state.SkipWithError("the message files do not hold every reply");
  if (!imported) return;
  std::vector<std::vector<std::string>> waiting(kConferences);
  for (int c = 0; c < kConferences; ++c) {
    const std::string users = zeb::testing::ReadHostFile(board.Path(Numbered("BBS/USERS%d", c)));
    for (uint32_t r = 1; r * 128 <= users.size(); ++r) {
      const RbbsRecord record = zeb::testing::RecordOf(users, r);
      if ((record[57] & 2) != 0)
        waiting[static_cast<size_t>(c)].push_back(zeb::testing::UserName(record));
    }
  }
  for (const ReplyFile::Span& span : replies.spans) {
    if (span.to == "ALL") continue;
    const std::vector<std::string>& names = waiting[static_cast<size_t>(span.conference)];
    if (std::find(names.begin(), names.end(), span.to) == names.end()) {
      state.SkipWithError("an addressee has no mail waiting");
      return;
    }
  }
}

void Import(benchmark::State& state, const ReplyFile* replies) {
  Board board;
  ImportingDoor importing(board);
  const std::string msg_copy = board.Path("REPLIES.MSG");
  board.WriteFile("REPLIES.MSG", replies->bytes);
  CpuMeter cpu;
  for (auto _ : state) {
    state.PauseTiming();
    board.Reset();
    PlaceReplyPacket(board, msg_copy);
    cpu.Start();
    state.ResumeTiming();
    zeb::ImportReplies(importing.door(), "Zmodem");
    cpu.Stop();
  }
  cpu.Report(state);
  CheckPosted(state, board, *replies, true);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(replies->spans.size()));
}

void PlainLoop(benchmark::State& state, const ReplyFile* replies) {
  Board board;
  const std::string msg_copy = board.Path("REPLIES.MSG");
  board.WriteFile("REPLIES.MSG", replies->bytes);
  std::vector<std::string> paths;
  for (int c = 0; c < kConferences; ++c) paths.push_back(board.Path(board.MessagesRelative(c)));
  std::string input(replies->bytes.size(), '\0');
  CpuMeter cpu;
  for (auto _ : state) {
    state.PauseTiming();
    board.Reset();
    cpu.Start();
    state.ResumeTiming();
    const int in = open(msg_copy.c_str(), O_RDONLY | O_CLOEXEC);
    size_t have = 0;
    while (have < input.size()) {
      const ssize_t n = read(in, input.data() + have, std::min<size_t>(65536, input.size() - have));
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    close(in);
    std::vector<int> out(kConferences, -1);
    for (const ReplyFile::Span& span : replies->spans) {
      int& fd = out[static_cast<size_t>(span.conference)];
      if (fd < 0)
        fd = open(paths[static_cast<size_t>(span.conference)].c_str(),
                  O_WRONLY | O_APPEND | O_CLOEXEC);
      benchmark::DoNotOptimize(write(fd, input.data() + span.offset, span.size));
    }
    for (int fd : out) {
      if (fd >= 0) close(fd);
    }
    cpu.Stop();
  }
  cpu.Report(state);
  CheckPosted(state, board, *replies, false);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(replies->spans.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const ReplyFile none = MakeReplyFile(0, false);
  const ReplyFile grouped = MakeReplyFile(kReplies, false);
  const ReplyFile interleaved = MakeReplyFile(kReplies, true);
  for (auto* bench : {
           benchmark::RegisterBenchmark("Import/0", Import, &none),
           benchmark::RegisterBenchmark("Import/10000", Import, &grouped),
           benchmark::RegisterBenchmark("PlainLoop/10000", PlainLoop, &grouped),
           benchmark::RegisterBenchmark("ImportInterleaved/10000", Import, &interleaved),
           benchmark::RegisterBenchmark("PlainLoopInterleaved/10000", PlainLoop, &interleaved),
       }) {
    bench->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

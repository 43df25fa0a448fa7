// The start-up scan of the conferences, timed for boards of 100 to 999
// conferences, against a plain loop that opens, reads and closes the same
// files by their exact host paths.
//
// The board: one directory holding a users file (200 records, the caller
// placed 1 to 5 probes deep among other users) and a message file (20
// messages) for each conference, named in mixed case on disk (Conf123U.Def)
// and in upper case in the conference table, so every open goes through the
// case-insensitive name resolution. Each timed scan starts from a fresh
// FileSystem, as a start-up does, and with no conference membership known,
// so every users file is searched by the hash.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "door/host/users_file.h"
#include "door/run/door.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "tests/support/rbbs_files.h"
#include "tests/support/temp_dir.h"

namespace {

using zeb::testing::FixtureMessage;
using zeb::testing::MessageFileBuilder;
using zeb::testing::UsersFileBuilder;

constexpr int kMostConferences = 999;

std::string Numbered(const char* format, int n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

class Board {
 public:
  Board() {
    for (int n = 0; n < kMostConferences; ++n) {
      UsersFileBuilder users(200);
      for (int u = 0; u < 60; ++u) users.Add({Numbered("USER NUMBER %d", u * 1000 + n)});
      users.AddAtProbe({"JOHN SMITH", static_cast<uint16_t>(n)}, 1 + n % 5);
      MessageFileBuilder messages;
      for (int m = 1; m <= 20; ++m) {
        FixtureMessage message;
        message.number = m;
        messages.Add(message);
      }
      const std::string users_name = Numbered("bbs/Conf%03dU.Def", n);
      const std::string messages_name = Numbered("bbs/Conf%03dM.Def", n);
      dir_.WriteFile(users_name, users.Bytes());
      dir_.WriteFile(messages_name, messages.Bytes());
      host_paths_.push_back(dir_.Path(users_name));
      host_paths_.push_back(dir_.Path(messages_name));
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

  // The files of the first `conferences` conferences, users file first.
  const std::vector<std::string>& host_paths() const { return host_paths_; }

 private:
  zeb::testing::TempDir dir_;
  std::vector<std::string> host_paths_;
};

void ScanConferences(benchmark::State& state, const Board& board) {
  const int conferences = static_cast<int>(state.range(0));
  zeb::platform::ManualClock clock;
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  zeb::Door door('1', clock, board.Files(), zeb::platform::OutputChannel(null_fd));
  door.caller.name = "JOHN SMITH";
  for (int n = 0; n < conferences; ++n) {
    zeb::ConferenceEntry& entry = door.conferences.Define(n);
    entry.users_file = Numbered("C:\\BBS\\CONF%03dU.DEF", n);
    entry.message_file = Numbered("C:\\BBS\\CONF%03dM.DEF", n);
  }
  for (auto _ : state) {
    state.PauseTiming();
    door.files = board.Files();
    for (int n = 0; n < conferences; ++n) door.conferences.Find(n)->caller_record = 0;
    state.ResumeTiming();
    zeb::ScanConferences(door);
  }
  if (door.conferences.Find(conferences - 1)->caller_record == 0) state.SkipWithError("not found");
  state.SetComplexityN(conferences);
  close(null_fd);
}

void PlainLoop(benchmark::State& state, const Board& board) {
  const size_t files = static_cast<size_t>(state.range(0)) * 2;
  char record[128];
  for (auto _ : state) {
    for (size_t i = 0; i < files; ++i) {
      const int fd = open(board.host_paths()[i].c_str(), O_RDONLY | O_CLOEXEC);
      benchmark::DoNotOptimize(read(fd, record, sizeof record));
      close(fd);
    }
  }
  state.SetComplexityN(state.range(0));
}

// The same opens and reads through the door's file layer by DOS name: what
// the name resolution costs on its own.
void FileLayerLoop(benchmark::State& state, const Board& board) {
  const int conferences = static_cast<int>(state.range(0));
  char record[128];
  for (auto _ : state) {
    state.PauseTiming();
    zeb::platform::FileSystem files = board.Files();
    state.ResumeTiming();
    for (int n = 0; n < conferences; ++n) {
      for (const char* format : {"C:\\BBS\\CONF%03dU.DEF", "C:\\BBS\\CONF%03dM.DEF"}) {
        zeb::platform::File file =
            files.Open(Numbered(format, n), zeb::platform::OpenMode::kReadBinary);
        benchmark::DoNotOptimize(file.Read(record, sizeof record));
      }
    }
  }
  state.SetComplexityN(conferences);
}

}  // namespace

int main(int argc, char** argv) {
  const Board board;
  for (auto* bench : {
           benchmark::RegisterBenchmark("ScanConferences", ScanConferences, std::cref(board)),
           benchmark::RegisterBenchmark("PlainOpenAndRead", PlainLoop, std::cref(board)),
           benchmark::RegisterBenchmark("FileLayerOpenAndRead", FileLayerLoop, std::cref(board)),
       }) {
    bench->Arg(100)->Arg(200)->Arg(400)->Arg(600)->Arg(800)->Arg(999);
    bench->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

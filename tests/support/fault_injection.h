// Faults for the writers of shared files: a process killed at a chosen write,
// and writes that fail. Each run is a forked child that does the writer's
// work, so the test itself never runs under the fault.
//
// Two ways to stop a writer at a chosen point:
//   - A file-size limit (RLIMIT_FSIZE): no write may reach byte `limit` of
//     any regular file, whether it extends the file or overwrites it in
//     place. The first write that would is cut at the limit; the next one
//     (or a write that starts past it) either kills the process with SIGXFSZ
//     or fails with EFBIG. Stepping the limit therefore stops the writer at
//     each write that lies further into its file than the writes before it,
//     at any byte of it, the same way on every run (a write cut in the middle
//     is what a kill in the middle of a write that spans two pages leaves).
//     Writes to pipes and terminals are not limited.
//   - SIGKILL while the child opens a given file for writing, before it has
//     written anything to that file: between the writes of a writer that
//     moves from file to file, where a limit cannot stop it when a later
//     write lies at a smaller byte position than an earlier one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zeb::testing {

enum class PastLimit {
  kKills,  // SIGXFSZ at its default: the process dies at that write
  kFails,  // SIGXFSZ ignored: the write falls short and the program sees it
};

struct ChildEnd {
  bool killed = false;  // a signal ended it
  int exit_code = -1;   // when it exited
};

// Runs `body` in a forked child whose file writes are limited to `limit`
// bytes; its result is the child's exit code.
ChildEnd RunUnderFileSizeLimit(uint64_t limit, PastLimit mode, const std::function<int()>& body);

// Runs `body` in a forked child and kills it with SIGKILL at the moment it
// opens the file at `host_path` for writing: the test holds a read lease on
// the file, which makes such an open wait until the test lets it go. `killed`
// is false when the child ended without opening it so. `lease_taken` is false
// when the file system refuses leases (then nothing ran).
ChildEnd RunKilledOpeningForWriting(const std::string& host_path, const std::function<int()>& body,
                                    bool* lease_taken);

// The limits at which to stop a writer of a file `size` bytes long, made of
// `record_size`-byte records: every `step` bytes from 0 (so that writes are
// cut in the middle of records too), each record boundary and the bytes on
// either side of it, and `size` itself, where nothing is stopped any more.
std::vector<uint64_t> SizeLimitsUpTo(uint64_t size, uint64_t step, uint64_t record_size);

// How a write chosen by RunKilledAtWrite ends the child.
enum class KillAt {
  kBefore,  // the write never happens
  kHalf,    // half of its bytes (rounded down, at least 1) reach the file
};

struct WritesEnd {
  ChildEnd end;
  int writes = 0;  // writes counted, the fatal one included
};

// Runs `body` in a forked child traced with ptrace and kills it with SIGKILL
// at its `kill_at`-th write (write, pwrite, writev and the like) to a regular
// file whose path begins with `path_prefix`; other writes (the screen, pipes,
// files elsewhere) are not counted. With `kill_at` 0 the child runs to its
// end and `writes` is the number of such writes it made: a count to step
// through. Processes the child starts are not traced.
WritesEnd RunKilledAtWrite(int kill_at, KillAt how, const std::string& path_prefix,
                           const std::function<int()>& body);

// Runs `body` in a forked child that has given up root for `uid` and `gid`,
// without supplementary groups: a program run by a user who may not give
// files to others. The test must run as root.
ChildEnd RunAsUser(uint32_t uid, uint32_t gid, const std::function<int()>& body);

// A pipe whose read end collects what a child writes to the write end (a
// program's screen in a child under a file-size limit: pipes are not
// limited). Read it after the child has ended.
class OutputPipe {
 public:
  OutputPipe();
  ~OutputPipe();
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  int write_descriptor() const { return write_fd_; }
  // Everything written so far (the pipe holds 64 KiB).
  std::string Take();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// A pipe holding `bytes`: a program's keyboard. With `ends` the input ends
// after them; otherwise no more keys come while the object lives.
class InputPipe {
 public:
  explicit InputPipe(const std::string& bytes, bool ends = true);
  ~InputPipe();
  InputPipe(const InputPipe&) = delete;
  InputPipe& operator=(const InputPipe&) = delete;

  int read_descriptor() const { return read_fd_; }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace zeb::testing

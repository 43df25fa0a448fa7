/*
 * Keeps one temporary directory and one /dev/null descriptor in a static object that the first
 * helper needing either creates. The file helpers join their relative name to that directory and
 * drop errors, so a failed write or removal does not stop the run. The pipe, splitting and
 * message-record helpers use none of that state.
 */
#include "fuzz/support/scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zeb::fuzzing {

namespace fs = std::filesystem;

namespace {

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "zeb-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern must be writable and is the real path only
    // after this call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    null_fd_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    if (null_fd_ >= 0) close(null_fd_);
  }
  // A copy's destructor would remove the directory and close the descriptor while the original
  // still used them.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return path_; }
  int null_fd() const { return null_fd_; }

 private:
  std::string path_;
  int null_fd_ = -1;
};

const Scratch& TheScratch() {
  static const Scratch scratch;
  return scratch;
}

}  // namespace

const std::string& ScratchDir() { return TheScratch().path(); }

int NullDescriptor() { return TheScratch().null_fd(); }

void WriteScratchFile(std::string_view relative, const uint8_t* data, size_t size) {
  const fs::path target = ScratchDir() + "/" + std::string(relative);
  std::error_code ignored;
  fs::create_directories(target.parent_path(), ignored);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteScratchFile(std::string_view relative, std::string_view bytes) {
  WriteScratchFile(relative, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void MakeScratchDirectory(std::string_view relative) {
  std::error_code ignored;
  fs::create_directories(ScratchDir() + "/" + std::string(relative), ignored);
}

void RemoveScratch(std::string_view relative) {
  std::error_code ignored;
  fs::remove_all(ScratchDir() + "/" + std::string(relative), ignored);
}

platform::FileSystem ScratchFileSystem() {
  const std::string root = ScratchDir();
  return platform::FileSystem(
      [root](char drive) -> std::optional<std::string> {
        if (drive == 'C') return root;
        return std::nullopt;
      },
      root);
}

int PipeOf(std::string_view bytes) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  // A pipe holds 64 KiB; the bytes of one input are far fewer.
  if (bytes.size() > 4096) bytes = bytes.substr(0, 4096);
  const ssize_t written = write(fds[1], bytes.data(), bytes.size());
  (void)written;
  // With the write end closed, a reader gets end of file after the last byte instead of waiting
  // for more.
  close(fds[1]);
  return fds[0];
}

std::string_view TakeUntil(std::string_view& rest, char separator) {
  const size_t at = rest.find(separator);
  // Without a separator, `at` is npos and the part is the whole input; "ab,cd" split at a comma
  // gives "ab" and leaves "cd".
  std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return part;
}

std::string EmptyMessageFile() {
  // Numbers are ASCII digits padded with blanks. Each replace covers as many bytes as it inserts,
  // which keeps the record at 128: "500" fills offsets 88 to 90.
  std::string record(128, ' ');
  record.replace(0, 1, "9");
  record.replace(67, 1, "2");
  record.replace(74, 1, "2");
  record.replace(81, 2, "60");
  record.replace(88, 3, "500");
  return record;
}

}  // namespace zeb::fuzzing

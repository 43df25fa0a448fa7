/*
 * Backs the captured screen with an anonymous in-memory file, so a writer does not block as on a
 * full pipe and the whole output can be read again.
 */
#include "tests/support/captured_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace zeb::testing {

CapturedOutput::CapturedOutput() : fd_(memfd_create("zeb-screen", MFD_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("memfd_create failed");
}

CapturedOutput::~CapturedOutput() { close(fd_); }

std::string CapturedOutput::Text() const {
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  ssize_t n;
  // pread leaves the file position alone, which the writer needs to append its next bytes.
  while ((n = pread(fd_, buffer, sizeof buffer, offset)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

std::string CapturedOutput::Take() {
  std::string all = Text();
  std::string fresh = all.substr(taken_);
  taken_ = all.size();
  return fresh;
}

}  // namespace zeb::testing

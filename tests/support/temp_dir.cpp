/*
 * Gives a test a uniquely named directory that lives as long as its object, with file helpers that
 * take paths relative to it.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zeb::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "zeb-test-XXXXXX").string();
  // mkdtemp replaces the six X characters inside pattern itself, so the real name is known only
  // after it returns.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload taking an error code reports failure there instead of throwing out of a
  // destructor.
  fs::remove_all(path_, ignored);
}

std::string TempDir::Path(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void TempDir::WriteFile(std::string_view relative, std::string_view bytes) const {
  fs::path target = Path(relative);
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::ReadFile(std::string_view relative) const {
  return ReadHostFile(Path(relative));
}

bool TempDir::Exists(std::string_view relative) const { return fs::exists(Path(relative)); }

void TempDir::MakeDirectory(std::string_view relative) const {
  fs::create_directories(Path(relative));
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that failed to open or is empty only sets the stream's fail bit, so the result is an
  // empty string, not an exception.
  out << in.rdbuf();
  return out.str();
}

}  // namespace zeb::testing

// A scratch directory for one test, removed with everything in it.
#pragma once

#include <string>
#include <string_view>

namespace zeb::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `relative` joined to the directory with "/".
  std::string Path(std::string_view relative) const;

  // Writes a file (creating parent directories) with exactly these bytes.
  void WriteFile(std::string_view relative, std::string_view bytes) const;
  // Reads a whole file; empty when it does not exist.
  std::string ReadFile(std::string_view relative) const;
  bool Exists(std::string_view relative) const;
  void MakeDirectory(std::string_view relative) const;

 private:
  std::string path_;
};

// Reads a whole host file; empty when it does not exist.
std::string ReadHostFile(const std::string& path);

}  // namespace zeb::testing

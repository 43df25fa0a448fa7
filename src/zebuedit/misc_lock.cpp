#include "zebuedit/misc_lock.h"

#include <cstdint>
#include <string_view>

#include "platform/locks.h"
#include "shared/text.h"

namespace zeb {

namespace {

// The door reads ZEB.CFG lines of up to this many characters.
constexpr size_t kConfigLineLimit = 119;
// MISC is the second of the door's three two-byte ranges of IBMFLAGS.
constexpr int64_t kMiscStart = 2;
constexpr int64_t kRangeLength = 2;

// The value of a line that begins with `keyword`: what follows it and one
// separator character, as the door reads it.
bool ValueOf(const std::string& line, std::string_view keyword, std::string& value) {
  if (!UpperCase(line).starts_with(keyword)) return false;
  value = line.size() > keyword.size() + 1 ? UpperCase(line.substr(keyword.size() + 1)) : "";
  return true;
}

}  // namespace

MiscLock::MiscLock(platform::FileSystem& files) : files_(files) {
  platform::File config = files_.Open("ZEB.CFG", platform::OpenMode::kReadText);
  if (!config) return;
  std::string line;
  std::string value;
  while (config.ReadLine(line, kConfigLineLimit)) {
    TrimBlanks(line);
    if (line.empty() || line[0] == ';') continue;
    if (ValueOf(line, "FILELOCK", value)) {
      if (!value.empty() && value[0] == 'D') method_ = Method::kDesqview;
      if (!value.empty() && value[0] == 'S') method_ = Method::kShare;
    } else if (ValueOf(line, "RBBSDIR", value)) {
      rbbs_dir_ = value;
    }
  }
}

bool MiscLock::Take() {
  if (method_ == Method::kNone) return false;
  if (holds_ > 0) {
    ++holds_;
    return true;
  }
  if (!TakeFromSystem()) return false;
  holds_ = 1;
  return true;
}

bool MiscLock::TakeFromSystem() {
  if (method_ == Method::kShare) {
    const std::string name = rbbs_dir_ + "\\IBMFLAGS";
    if (!file_) file_ = files_.Open(name, platform::OpenMode::kUpdateBinary);
    if (!file_) {
      // Made as the door makes it: six zero bytes.
      platform::File created = files_.Open(name, platform::OpenMode::kAppendBinary);
      const uint8_t zeros[6] = {};
      if (created && created.Length() == 0) created.Write(zeros, sizeof zeros);
      created.Close();
      file_ = files_.Open(name, platform::OpenMode::kUpdateBinary);
    }
    return file_ &&
           platform::LockRange(file_, kMiscStart, kRangeLength) == platform::LockResult::kGranted;
  }
  const std::string name = rbbs_dir_ + "\\MISC.SEM";
  if (!file_) file_ = files_.Open(name, platform::OpenMode::kAppendBinary);
  if (!file_) file_ = files_.Open(name, platform::OpenMode::kReadBinary);
  return file_ && platform::LockWholeFile(file_) == platform::LockResult::kGranted;
}

void MiscLock::Give() {
  if (holds_ == 0 || --holds_ > 0 || !file_) return;
  if (method_ == Method::kShare) {
    platform::UnlockRange(file_, kMiscStart, kRangeLength);
  } else {
    platform::UnlockWholeFile(file_);
  }
}

}  // namespace zeb

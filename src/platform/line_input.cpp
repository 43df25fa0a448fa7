/*
 * Gathers bytes in pending_ until an LF is there, sleeping in WaitReadable while the channel has
 * nothing, then cuts one line off the front; bytes after it stay for the next call.
 */
#include "platform/line_input.h"

#include <array>
#include <cstdint>

#include "platform/wait.h"

namespace zeb::platform {

bool LineInput::Fill() {
  if (ended_) return false;
  std::array<uint8_t, 512> buffer;
  for (;;) {
    const InputChannel::ReadResult result = channel_.ReadWaiting(buffer);
    switch (result.status) {
      case InputChannel::Status::kData:
        pending_.append(reinterpret_cast<const char*>(buffer.data()), result.count);
        return true;
      case InputChannel::Status::kEnd:
        ended_ = true;
        return false;
      case InputChannel::Status::kNothing: {
        const int fd = channel_.descriptor();
        WaitReadable({&fd, 1}, kNoDeadline);
        break;
      }
    }
  }
}

std::optional<std::string> LineInput::ReadLine(size_t max_chars) {
  size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    // The end of input leaves `end` at npos, so the code below takes all that remains.
    if (!Fill()) break;
  }
  if (end == std::string::npos && pending_.empty()) return std::nullopt;
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end == std::string::npos ? std::string::npos : end + 1);
  // Done before the cut: afterwards, a CR inside a long line could land last and be dropped.
  if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > max_chars) line.resize(max_chars);
  return line;
}

}  // namespace zeb::platform

// Answers typed at the console, one line at a time: from a terminal in its
// ordinary line mode (the terminal echoes and edits the line) or from a pipe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/input_channel.h"

namespace zeb::platform {

class LineInput {
 public:
  explicit LineInput(InputChannel channel) : channel_(channel) {}

  // Blocks until a whole line is there and returns it without its line end
  // (LF or CR LF). Only the first `max_chars` characters are kept; the rest of
  // a longer line is read and thrown away, so it never becomes the next
  // answer. A last line without a line end is returned as it is. Nothing
  // once the input has ended and no characters are left.
  std::optional<std::string> ReadLine(size_t max_chars);

 private:
  // Reads what arrives next into pending_; false once the input has ended.
  bool Fill();

  InputChannel channel_;
  std::string pending_;
  bool ended_ = false;
};

}  // namespace zeb::platform

// The sysop's screen: standard output.
#pragma once

#include <string_view>

#include "platform/output_channel.h"

namespace zeb {

class LocalScreen {
 public:
  explicit LocalScreen(platform::OutputChannel out) : out_(out) {}

  // Writes text as it is (messages for the local screen only).
  void Write(std::string_view text);
  // Displays text the caller sees too, keeping the status row free.
  void Display(std::string_view text);

 private:
  platform::OutputChannel out_;
};

}  // namespace zeb

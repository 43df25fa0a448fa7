// Standard input and output as the link, as a BBS hands them to a door on a
// pty or socket. A terminal is raw while the link holds it.
#include "platform/link_common.h"

namespace zeb::platform::link_internal {

std::unique_ptr<LinkDevice> OpenStdioLink(std::string* error) {
  if (KindOf(0) == DescriptorKind::kClosed || KindOf(1) == DescriptorKind::kClosed) {
    *error = "standard input or output is closed";
    return nullptr;
  }
  auto link = std::make_unique<DescriptorLink>(
      DescriptorLink::Ends{.input_fd = 0, .output_fd = 1, .owns_input = false});
  if (!link->set_up()) {
    *error = "cannot set up the terminal on standard input";
    return nullptr;
  }
  return link;
}

}  // namespace zeb::platform::link_internal

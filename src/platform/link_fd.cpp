// An inherited descriptor, a socket or a tty, carrying the bytes as they are.
#include "platform/link_common.h"

namespace zeb::platform::link_internal {

std::unique_ptr<LinkDevice> OpenFdLink(int fd, std::string* error) {
  const std::string name = "descriptor " + std::to_string(fd);
  switch (KindOf(fd)) {
    case DescriptorKind::kClosed:
      *error = name + " is not open";
      return nullptr;
    case DescriptorKind::kOther:
      *error = name + " is neither a socket nor a terminal";
      return nullptr;
    case DescriptorKind::kSocket:
    case DescriptorKind::kTty:
      break;
  }
  // The descriptor stays open when the link ends: the BBS handed it over.
  auto link = std::make_unique<DescriptorLink>(
      DescriptorLink::Ends{.input_fd = fd, .output_fd = fd, .owns_input = false});
  if (!link->set_up()) {
    *error = "cannot set up the terminal on " + name;
    return nullptr;
  }
  return link;
}

}  // namespace zeb::platform::link_internal

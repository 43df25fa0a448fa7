// A tty device named by path: a serial port or the slave of a pty.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/link_common.h"

namespace zeb::platform::link_internal {

std::unique_ptr<LinkDevice> OpenTtyLink(const std::string& path, std::string* error) {
  // O_NONBLOCK only for the open: without it a serial port whose modem has
  // no carrier (and CLOCAL clear) would keep open(2) waiting for one.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return nullptr;
  }
  if (!isatty(fd)) {
    close(fd);
    *error = path + " is not a terminal";
    return nullptr;
  }
  // The descriptor goes to transfer programs later: they expect blocking I/O.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *error = "cannot set up " + path + ": " + strerror(errno);
    close(fd);
    return nullptr;
  }
  auto link = std::make_unique<DescriptorLink>(
      DescriptorLink::Ends{.input_fd = fd, .output_fd = fd, .owns_input = true});
  if (!link->set_up()) {
    *error = "cannot set up " + path + ": " + strerror(errno);
    return nullptr;
  }
  return link;
}

}  // namespace zeb::platform::link_internal

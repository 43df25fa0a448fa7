/*
 * Runs a program on one end of a socket pair or pseudo-terminal and shuttles bytes between the
 * other end and the door's link. The calling thread waits for the program while a relay thread
 * polls both sides, applying telnet framing if asked and recording each direction. The two threads
 * share the result and the `ended` flag, so the relay is joined before the result is returned.
 */
#include "tests/support/transfer_peer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "tests/support/test_caller.h"

namespace zeb::testing {

namespace {

// A short write advances `done` and the loop sends the rest. False means the other side no longer
// takes bytes. `send` works on sockets only, so a pty needs `write`; MSG_NOSIGNAL turns a closed
// peer into an error instead of a SIGPIPE that would kill the test.
bool WriteAll(int fd, const std::string& bytes, bool socket) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = socket ? send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                             : write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

PeerResult RunTransferPeer(const std::string& program, const std::vector<std::string>& args,
                           const std::string& directory, int link_fd, bool telnet, int timeout_ms,
                           PeerLine line) {
  PeerResult result;
  int ends[2];
  if (line == PeerLine::kPty) {
    ends[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ends[0] < 0 || grantpt(ends[0]) != 0 || unlockpt(ends[0]) != 0) return result;
    ends[1] = open(ptsname(ends[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ends[1] < 0) return result;
    // Raw from the start, as the program's own set-up would make it.
    termios mode{};
    tcgetattr(ends[1], &mode);
    cfmakeraw(&mode);
    tcsetattr(ends[1], TCSANOW, &mode);
  } else if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return result;
  }
  const int mine = ends[0];
  const bool mine_is_socket = line == PeerLine::kSocketPair;
  struct stat link_stat {};
  fstat(link_fd, &link_stat);
  const bool link_is_socket = S_ISSOCK(link_stat.st_mode);

  ProgramOptions options;
  options.directory = directory;
  options.stdio_fd = ends[1];
  RunningProgram peer(program, args, options);
  // While this copy stays open, the relay would never see end of file on `mine` after the program
  // exits.
  close(ends[1]);

  std::atomic<bool> ended{false};
  TelnetUnframer unframer;
  std::thread relay([&] {
    char buffer[4096];
    // After the program ended, what it sent last still goes out: the relay
    // runs until its end of the pair reads end of file.
    bool program_open = true;
    while (program_open || !ended) {
      // poll skips a negative descriptor, so a finished program's line no longer wakes the loop.
      pollfd fds[2] = {{link_fd, POLLIN, 0}, {program_open ? mine : -1, POLLIN, 0}};
      const int ready = poll(fds, 2, 50);
      if (ready <= 0) {
        // Leaves only after 50 ms with nothing from either side, so the door's last texts are
        // still collected.
        if (ended) break;
        continue;
      }
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = read(mine, buffer, sizeof buffer);
        if (n > 0) {
          const std::string bytes(buffer, static_cast<size_t>(n));
          result.to_door += bytes;
          WriteAll(link_fd, telnet ? telnet::Escape(bytes) : bytes, link_is_socket);
        } else if (n == 0 || errno != EINTR) {
          program_open = false;
        }
      }
      if (fds[0].revents & POLLIN) {
        const ssize_t n = read(link_fd, buffer, sizeof buffer);
        if (n <= 0) continue;
        const std::string data =
            telnet ? unframer.Data(std::string_view(buffer, static_cast<size_t>(n)))
                   : std::string(buffer, static_cast<size_t>(n));
        result.from_door += data;
        // Data arriving after the program ended is recorded but no longer passed on.
        if (program_open && !ended) WriteAll(mine, data, mine_is_socket);
      }
    }
  });
  result.program = peer.Wait(timeout_ms);
  ended = true;
  relay.join();
  close(mine);
  return result;
}

}  // namespace zeb::testing

#include "tests/support/zmodem_receiver.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>

#include "tests/support/test_caller.h"

namespace zeb::testing {

namespace {

// rz's closing frame, a ZFIN hex header: "**", ZDLE, "B", "08", eight hex
// digits of flags, four of CRC, CR and LF with its high bit set.
constexpr std::string_view kZfinStart =
    "**"
    "B08";
constexpr size_t kZfinFrameSize = 20;
constexpr std::chrono::milliseconds kOoPatience{1000};

// Writes everything; false when the other end is gone. Sockets get no
// SIGPIPE.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd polled{fd, POLLOUT, 0};
      poll(&polled, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

ProgramResult ReceiveWithRz(int link_fd, const std::string& directory, LinkFraming framing,
                            std::string* carried) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    return {};
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    return {};
  }
  // Raw from the start: nothing the sender says before rz sets up its
  // terminal is echoed back or cooked.
  termios mode{};
  if (tcgetattr(slave, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
  }
  ProgramOptions options;
  options.directory = directory;
  options.stdio_fd = slave;
  RunningProgram rz("/usr/bin/rz", {"-b", "-y", "-q"}, options);
  close(slave);

  const bool telnet = framing == LinkFraming::kTelnet;
  TelnetUnframer unframer;
  std::string from_rz;        // everything rz wrote
  size_t passed_on = 0;       // how much of it went to the link
  bool session_over = false;  // rz's first ZFIN has gone
  const auto to_link = [&](std::string_view raw) {
    if (session_over) return true;
    from_rz.append(raw);
    size_t limit = from_rz.size();
    const size_t zfin = from_rz.find(kZfinStart);
    if (zfin != std::string::npos && from_rz.size() >= zfin + kZfinFrameSize) {
      limit = zfin + kZfinFrameSize;
      session_over = true;
    }
    const std::string_view part = std::string_view(from_rz).substr(passed_on, limit - passed_on);
    passed_on = limit;
    return WriteAll(link_fd, telnet ? telnet::Escape(part) : std::string(part));
  };
  const auto from_link = [&](std::string_view raw) {
    const std::string data = telnet ? unframer.Data(raw) : std::string(raw);
    if (carried != nullptr) carried->append(data);
    return WriteAll(master, data);
  };
  const auto carry = [&](int from) {
    char buffer[4096];
    pollfd polled{from, POLLIN, 0};
    if (poll(&polled, 1, 0) <= 0) return false;
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    const std::string_view raw(buffer, static_cast<size_t>(n));
    return from == link_fd ? from_link(raw) : to_link(raw);
  };
  std::atomic<bool> done{false};
  std::thread relay([&] {
    bool nudged = false;
    std::chrono::steady_clock::time_point over_at;
    bool rz_gone = false;
    while (!done) {
      // Once rz has closed its terminal the master only reports the hang-up.
      pollfd fds[2] = {{link_fd, POLLIN, 0}, {rz_gone ? -1 : master, POLLIN, 0}};
      if (poll(fds, 2, 100) > 0) {
        for (int i = 0; i < 2; ++i) {
          if (fds[i].revents & POLLIN) carry(fds[i].fd);
        }
        if ((fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN)) rz_gone = true;
      }
      // A second after its ZFIN rz is still waiting for the sender's "OO":
      // it was lost, and the caller's program gives it in its place.
      if (!session_over || nudged) continue;
      const auto now = std::chrono::steady_clock::now();
      if (over_at == std::chrono::steady_clock::time_point{}) over_at = now;
      if (now - over_at < kOoPatience) continue;
      WriteAll(master, "OO");
      nudged = true;
    }
  });
  ProgramResult result = rz.Wait(60000);
  done = true;
  relay.join();
  // What rz wrote last and the relay had not taken yet.
  while (carry(master)) {
  }
  close(master);
  return result;
}

}  // namespace zeb::testing

// The caller's transfer program for end-to-end tests: a real sz or rz on a
// line of its own (a socket pair), with the bytes carried between it and the
// caller's end of the door's link as a modem (or a telnet client) would carry
// them. It never touches the terminal settings of the door's end; and unlike
// a pty, a socket keeps the last bytes lrzsz writes before it exits (on a pty
// its closing flush throws away the "OO" that ends a ZMODEM session, and the
// receiver then waits half a minute for it).
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace zeb::testing {

struct PeerResult {
  ProgramResult program;
  // Everything that came from the door over the link while the program ran
  // (telnet framing removed): what the caller's terminal would have shown
  // of the door's texts that followed the transfer.
  std::string from_door;
  // Everything the program sent toward the door, before any framing.
  std::string to_door;
};

// Runs `program` in `directory` on a line of its own and relays between
// it and `link_fd` until it ends (killed after `timeout_ms`). With `telnet`,
// 0xFF bytes toward the door are doubled and telnet commands from the door
// are removed, as a telnet client in binary mode does.
// The program's own line: a socket pair (as a client that runs it on pipes),
// or a pseudo-terminal (as zssh runs it; lrzsz then loses the last bytes it
// writes as it exits).
enum class PeerLine { kSocketPair, kPty };

PeerResult RunTransferPeer(const std::string& program, const std::vector<std::string>& args,
                           const std::string& directory, int link_fd, bool telnet,
                           int timeout_ms = 60000, PeerLine line = PeerLine::kSocketPair);

}  // namespace zeb::testing

// The caller's terminal program for a download: the real rz on a
// pseudo-terminal of its own, with the test carrying bytes between it and
// the caller's end of the door's link, as a modem or a telnet client would.
// rz then sets up its own terminal, never the door's end of the link.
#pragma once

#include <string>

#include "tests/support/run_program.h"

namespace zeb::testing {

enum class LinkFraming {
  kRaw,     // bytes as they are (a pty, a raw socket)
  kTelnet,  // the door speaks telnet: commands dropped, 0xFF doubled
};

// Runs rz (binary, overwriting, quiet) in `directory` until it ends and
// returns its result. With kTelnet, what comes from the link has the telnet
// framing undone and what rz sends has every 0xFF doubled.
//
// The caller's program ends the session at its closing frame, as terminal
// programs do: nothing rz sends after its first ZFIN reaches the door, and
// when the sender's closing "OO" has not come a second later, rz is given
// one. (sz's flush of its terminal as it exits can throw its "OO" away; rz
// would then repeat ZFIN into the door for up to 30 seconds.)
// Until rz ends it reads what the door shows after the transfer: with
// `carried`, everything that went from the link to rz is appended there.
ProgramResult ReceiveWithRz(int link_fd, const std::string& directory,
                            LinkFraming framing = LinkFraming::kRaw,
                            std::string* carried = nullptr);

}  // namespace zeb::testing

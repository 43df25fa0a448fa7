// The caller's terminal program for a download: the real rz on a line of its
// own (a socket pair, as a client that runs it on pipes does), with the bytes
// carried between it and the caller's end of the door's link as a modem or a
// telnet client would carry them. Nothing helps rz along: when the sender's
// closing "OO" does not reach it, it repeats its ZFIN and waits, as it would
// for a real caller.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/transfer_peer.h"

namespace zeb::testing {

enum class LinkFraming {
  kRaw,     // bytes as they are (a pty, a raw socket)
  kTelnet,  // the door speaks telnet: commands dropped, 0xFF doubled
};

// Runs rz (binary, overwriting, quiet) in `directory` until it ends. With
// kTelnet, what comes from the link has the telnet framing undone and what
// rz sends has every 0xFF doubled.
PeerResult ReceiveWithRz(int link_fd, const std::string& directory,
                         LinkFraming framing = LinkFraming::kRaw);

// How many ZFIN frames (hex headers) `bytes` hold: a receiver that got the
// sender's "OO" sends its ZFIN once.
int ZfinFrames(std::string_view bytes);

}  // namespace zeb::testing

// A transfer program for a caller on a telnet socket. Programs such as lrzsz
// know nothing of telnet, and a raw telnet socket would corrupt every 0xFF
// they send or receive; so the program gets a pseudo-terminal of its own and
// the door relays between the pty and the socket until the program ends:
//   - toward the caller every 0xFF is doubled;
//   - from the caller, IAC IAC becomes one 0xFF and every other telnet
//     command and option negotiation (with its subnegotiation) is removed.
//     The session runs in binary mode (the link asks for it when it opens),
//     so CR, LF and NUL bytes pass unchanged: a reply packet holds CR LF and
//     CR NUL pairs that must arrive as they were sent.
// Option requests that come during a transfer are dropped unanswered, so a
// relay never starts a negotiation the link would not know of.
#pragma once

#include <string>
#include <string_view>

#include "platform/process.h"

namespace zeb::platform {

// Runs `command` through the command processor (as RunCommandProcessor) on a
// new pseudo-terminal in raw mode, the program leading a session with it as
// its controlling terminal, and relays between the pty and `socket_fd`.
// setup.input_fd and setup.output_fd are not used. When the caller's side of
// the socket closes, the pty is hung up (the program gets SIGHUP) and the
// end reports caller_hung_up. Output the program left on the pty is still
// delivered after it ended, while the caller takes it.
ProgramEnd RunCommandOnTelnetRelay(std::string_view processor, const std::string& command,
                                   const ProgramSetup& setup, int socket_fd);

}  // namespace zeb::platform

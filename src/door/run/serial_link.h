// The link to a remote caller: opening it, the speed code of the line
// set-up, hanging up, and handing it over to a transfer program.
#pragma once

#include <cstdint>

namespace zeb {

struct Door;

// The line set-up code of a link speed: 300 to 19200 by their codes, every
// other speed (38400 and above included) 0x20.
uint8_t SpeedCode(uint32_t link_speed);

// Opens the link in remote mode (ZEB_LINK chooses its kind) and sets it up;
// ends the program with exit code 1 when it cannot be opened. Does nothing in
// local mode.
void OpenSerialLink(Door& door);

// Hands the link back (settings restored, descriptor kept open) and forgets it.
void ReleaseSerialLink(Door& door);

// How a transfer program reaches the caller while it holds the link.
struct TransferLink {
  int input_fd = -1;    // its standard input
  int output_fd = -1;   // its standard output
  bool telnet = false;  // the link speaks telnet: the program needs the relay
};

// Hands the link over to a transfer program: the terminal settings the door
// found are put back and the descriptor stays open. Says which descriptors
// the program gets (a stdio link reads 0 and writes 1).
TransferLink ReleaseLinkForTransfer(Door& door);

// Takes the link back after a transfer program has ended: the set-up is put
// in force again and the caller's input waiting is thrown away (a ZMODEM
// receiver repeats its closing frame; read as keys, those bytes would be
// menu commands). When the link cannot be set up again while the caller is
// still there, the door ends (kind 1); after a hang-up the lost carrier is
// left for the next key wait to notice.
void ReacquireLinkAfterTransfer(Door& door);

// Throws away the caller's input until the link has been quiet for half a
// second (five seconds at most): a transfer program's peer repeats its
// closing frames, which must not be read as keys.
void PurgeInputUntilQuiet(Door& door);

// Waits until everything sent to the caller has left (or the caller is gone).
void WaitTransmitEmpty(Door& door);

// Drops the line: DTR down and up, then "+++" and "ATH0" while carrier stays,
// at most ten times. Does nothing in local mode.
void HangUp(Door& door);

}  // namespace zeb

// The link to a remote caller: opening it, the speed code of the line
// set-up, hanging up, and handing it over to a transfer program.
#pragma once

#include <cstdint>
#include <string>

#include "platform/process.h"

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

// Runs a transfer program on the link (the link relays it, see
// LinkDevice::RunTransfer) until it ends or the door must end. Without a
// link the program gets /dev/null for its standard input and output.
platform::ProgramEnd RunOnLink(Door& door, const std::string& processor, const std::string& command,
                               platform::ProgramSetup setup);

// Throws away the caller's input until the link has been quiet for half a
// second (five seconds at most): a transfer program's peer repeats its
// closing frames, which must not be read as keys. After a transfer that
// ended with the caller's program still talking (`still_talking`), until
// it has been quiet for two seconds (twelve at most).
void PurgeInputUntilQuiet(Door& door, bool still_talking = false);

// Waits until everything sent to the caller has left (or the caller is gone).
void WaitTransmitEmpty(Door& door);

// Drops the line: DTR down and up, then "+++" and "ATH0" while carrier stays,
// at most ten times. Does nothing in local mode.
void HangUp(Door& door);

}  // namespace zeb

// The caller's link: the byte stream between the door and the caller's
// terminal, in the operations the door needs (carrier, receive, send, the
// transmit-empty state, DTR, purges, line set-up, release and take-back).
//
// Kinds of link, chosen by the value of ZEB_LINK:
//   (empty)     the serial device /dev/ttyS<port_index>
//   stdio       standard input and output (a socket or pty handed over by the BBS)
//   fd:N        the inherited descriptor N, a socket or a tty, bytes as they are
//   telnet:N    the inherited socket N speaking telnet
//   otherwise   the path of a tty device (serial port or pty slave)
//
// Every operation returns at once except WriteBlock/SendChar, which wait in
// poll(2) until the bytes are taken (or the peer is gone). No operation leaves
// O_NONBLOCK set on a descriptor the door inherited, and writes to a vanished
// peer never raise SIGPIPE: they mark the carrier lost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace zeb::platform {

class LinkDevice {
 public:
  virtual ~LinkDevice() = default;
  LinkDevice() = default;
  LinkDevice(const LinkDevice&) = delete;
  LinkDevice& operator=(const LinkDevice&) = delete;

  // The caller is still there: DCD on a device with modem lines; otherwise no
  // hang-up or end of file has been seen (and DTR was not lowered on a socket
  // or stdio link, and the end descriptor is not readable).
  virtual bool Carrier() = 0;
  // A byte from the caller is waiting.
  virtual bool ReceiveAvailable() = 0;
  // The next byte from the caller (0-255), or -1 when none is waiting.
  virtual int Receive() = 0;
  // Everything handed to WriteBlock has left: no unsent bytes in the kernel's
  // queue. True as well once the carrier is lost (nothing will ever go).
  virtual bool TransmitEmpty() = 0;
  // Sends all bytes, waiting while the link cannot take more. Gives up when
  // the carrier is lost.
  virtual void WriteBlock(std::string_view bytes) = 0;
  void SendChar(uint8_t byte) { WriteBlock(std::string_view(reinterpret_cast<char*>(&byte), 1)); }
  // Raises or lowers DTR on a device with modem lines. On a socket, and on a
  // stdio link, lowering it ends the link (the carrier reads lost at once); on
  // a tty without modem lines it does nothing.
  virtual void SetDtr(bool raise) = 0;
  // Throws away the caller's bytes that are waiting.
  virtual void PurgeInput() = 0;
  // Throws away output not sent yet, where the device allows it (a tty).
  virtual void PurgeOutput() = 0;
  // Sets a tty to raw 8N1 at the rate of a speed code (bits 5-7 of `parameter`:
  // 0x40 300, 0x60 600, 0x80 1200, 0xA0 2400, 0xC0 4800, 0xE0 9600, 0x00 19200,
  // 0x20 38400; the low bits are ignored). Does nothing on other kinds. False
  // when the device refuses the setting.
  virtual bool SetLine(uint8_t parameter) = 0;
  // Runs a transfer program through the command processor (as
  // RunCommandProcessor; setup.input_fd and setup.output_fd are not used) on
  // one end of a new socket pair, and relays between the other end and the
  // caller: telnet framing on a telnet link, bytes as they are on the
  // others. The link keeps its set-up (raw, 8 bits, no flow control
  // characters eaten) throughout, and what it had received already goes to
  // the program. The relay keeps reading until the program has closed its
  // end and passes every byte on before it returns (while the caller takes
  // them). It watches the carrier: when the caller is gone the program gets
  // SIGHUP (caller_hung_up); when the end descriptor is raised it is
  // stopped (ended_by_door).
  virtual ProgramEnd RunTransfer(std::string_view processor, const std::string& command,
                                 const ProgramSetup& setup) = 0;
  // Hands the link over for a transfer program: restores the terminal
  // settings and descriptor flags the door found, keeps the descriptor open
  // (closing a serial tty would hang up the modem) and stops reading it.
  virtual void Release() = 0;
  // Takes the link back after Release: re-applies the raw set-up and speed.
  // False when the descriptor is gone or the settings cannot be applied.
  virtual bool Reacquire() = 0;
  // The descriptor read from: for poll waits and for handing to a transfer
  // program. A stdio link reads 0 and writes 1. Bytes the link already took
  // from it are not seen by poll: check ReceiveAvailable() before waiting.
  virtual int descriptor() const = 0;
  // Whether the link speaks telnet.
  virtual bool IsTelnet() const = 0;
  // A descriptor that becomes readable when the call must end (the
  // SignalWatch's). Once it is readable the carrier reads lost and a waiting
  // WriteBlock gives up. -1 (the default) watches nothing.
  virtual void SetEndDescriptor(int fd) = 0;
};

// Opens the link named by `zeb_link` (the ZEB_LINK value, or empty for the
// serial device /dev/ttyS<port_index>). Null with a short text in `*error`
// when it cannot be opened: a missing or non-tty device, a closed descriptor,
// a descriptor that is neither a socket nor a tty, telnet on a non-socket.
std::unique_ptr<LinkDevice> OpenLinkDevice(std::string_view zeb_link, int port_index,
                                           std::string* error);

}  // namespace zeb::platform

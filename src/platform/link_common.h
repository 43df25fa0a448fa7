// The parts the kinds of link share: a link over one descriptor (or, for
// stdio, a pair), the terminal settings of a tty, and each kind's opener.
// Used inside src/platform only; the rest of the door sees link.h.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/link.h"

namespace zeb::platform::link_internal {

enum class DescriptorKind { kClosed, kTty, kSocket, kOther };
DescriptorKind KindOf(int fd);

// The terminal settings of one tty: those it had when attached, and the raw
// 8N1 set-up the link uses (hardware flow control where there are modem
// lines, reads that never wait).
class TtyLine {
 public:
  // Saves the settings; false when `fd` is not a terminal.
  bool Attach(int fd);
  bool attached() const { return fd_ >= 0; }
  // TIOCMGET works: a serial port with DCD and DTR (a pty has none).
  bool has_modem_lines() const { return modem_lines_; }
  // Puts the raw set-up in force.
  bool Apply();
  // Changes the set-up's speed; applied at once while the set-up is in force.
  bool SetSpeed(speed_t speed);
  // Puts back the saved settings; the set-up is no longer in force.
  void Restore();

 private:
  int fd_ = -1;
  bool modem_lines_ = false;
  bool in_force_ = false;
  termios original_{};
  termios raw_{};
};

// The speed of a speed code (bits 5-7 of the parameter byte).
speed_t SpeedOfCode(uint8_t parameter);

// A link over an input and an output descriptor (the same one except for
// stdio). Reads are taken into a buffer; writes wait in poll(2).
class DescriptorLink : public LinkDevice {
 public:
  struct Ends {
    int input_fd = -1;
    int output_fd = -1;
    bool owns_input = false;  // close input_fd on destruction
  };
  explicit DescriptorLink(const Ends& ends);
  ~DescriptorLink() override;
  // The raw set-up of the terminals among the ends took effect.
  bool set_up() const { return set_up_; }

  bool Carrier() override;
  bool ReceiveAvailable() override;
  int Receive() override;
  bool TransmitEmpty() override;
  void WriteBlock(std::string_view bytes) override;
  void SetDtr(bool raise) override;
  void PurgeInput() override;
  void PurgeOutput() override;
  bool SetLine(uint8_t parameter) override;
  void Release() override;
  bool Reacquire() override;
  int descriptor() const override { return input_fd_; }
  bool IsTelnet() const override { return false; }
  void SetEndDescriptor(int fd) override { end_fd_ = fd; }
  // In transfer_relay.cpp.
  ProgramEnd RunTransfer(std::string_view processor, const std::string& command,
                         const ProgramSetup& setup) override;

 protected:
  // The relay of a transfer begins (true) or ends (false).
  virtual void SetTransferMode(bool on) { (void)on; }
  // Bytes read from the caller during a transfer, as the program must get
  // them, appended to `data`.
  virtual void TakeTransferInput(std::string_view raw, std::string& data) { data.append(raw); }
  // Bytes from a transfer program as the caller must get them.
  virtual std::string FrameForCaller(std::string_view bytes) const { return std::string(bytes); }
  // Bytes read from the input descriptor. The plain link receives them as
  // they are; telnet decodes them.
  virtual void TakeInput(std::string_view raw) { AppendReceived(raw); }
  void AppendReceived(std::string_view bytes) { input_.append(bytes); }
  // Bytes to send once the read in progress is done (telnet's answers).
  void QueueAnswer(std::string_view bytes) { answers_.append(bytes); }
  // Sends bytes as they are, waiting while the descriptor cannot take more.
  void WriteRaw(std::string_view bytes);

 private:
  // Takes what the input descriptor has into the buffer, without waiting,
  // and notes a hang-up or end of file.
  void Fill();
  bool EndRaised() const;
  // The relay's reads and writes on the caller's side, without waiting;
  // false once the caller is gone.
  bool RelayReadCaller(std::string& to_program);
  bool RelayWriteCaller(std::string& to_caller);
  bool DcdLow();
  ssize_t WriteSome(std::string_view bytes);
  size_t Pending() const { return input_.size() - input_position_; }

  int input_fd_;
  int output_fd_;
  bool owns_input_;
  DescriptorKind input_kind_;
  DescriptorKind output_kind_;
  int input_flags_;
  int output_flags_;
  TtyLine input_tty_;
  TtyLine output_tty_;  // only when output is a different terminal
  bool set_up_ = true;
  int end_fd_ = -1;
  bool peer_gone_ = false;
  bool released_ = false;
  std::string input_;
  size_t input_position_ = 0;
  std::string answers_;
};

// Openers of each kind; null with `*error` set when the link cannot be used.
std::unique_ptr<LinkDevice> OpenTtyLink(const std::string& path, std::string* error);
std::unique_ptr<LinkDevice> OpenFdLink(int fd, std::string* error);
std::unique_ptr<LinkDevice> OpenTelnetLink(int fd, std::string* error);
std::unique_ptr<LinkDevice> OpenStdioLink(std::string* error);

}  // namespace zeb::platform::link_internal

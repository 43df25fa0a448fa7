// Raw, unechoed input on a terminal for as long as an object lives.
#pragma once

#include <memory>

struct termios;

namespace zeb::platform {

// Puts a tty descriptor into raw unechoed input: every byte is delivered as
// it is typed (no line editing, no echo, no signals from Ctrl-C or Ctrl-Z, no
// CR translation, no XON/XOFF), reads return once a byte is there. Output
// processing is left as it was, so the screen on the same terminal keeps its
// line ends. Restore() (or destruction) puts back the saved settings. Does
// nothing when the descriptor is not a terminal.
class RawMode {
 public:
  explicit RawMode(int fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // Whether the descriptor was put into raw mode and not restored yet.
  bool active() const { return active_; }
  void Restore();

 private:
  int fd_;
  bool active_ = false;
  std::unique_ptr<termios> saved_;
};

}  // namespace zeb::platform

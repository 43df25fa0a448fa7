// A caller's session with the door run as a process, for the end-to-end
// tests: a board on disk, the caller's end of a link of one kind, the door
// started on it (in real time or under faketime) and a transcript of what
// the caller was shown, read as the test goes on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/run_program.h"
#include "tests/support/test_caller.h"
#include "tests/support/transcript.h"

namespace zeb::testing {

// How long a step of a session may take before the test gives up on it: a
// hang, not a slow run, so the limit is generous.
inline constexpr int kSessionWaitMs = 30000;

inline constexpr const char* kFaketimePath = "/usr/bin/faketime";
bool HaveFaketime();
// faketime's clock specifications: sped up `rate` times from now, and a
// start at noon of a date ("2026-12-20").
std::string SpedUp(int rate);
std::string NoonOf(const std::string& date);

// The kind of link the door gets. kPty: the pty's slave by its path. kSocket,
// kTelnet: a socket pair or a loopback TCP connection the door inherits
// (fd:N, telnet:N). kStdio: the pty as the door's standard input and output.
// kLocal: none; the sysop is at the local keyboard (COM0 in the drop file).
enum class Link { kPty, kSocket, kTelnet, kStdio, kLocal };

struct DoorStart {
  std::string faketime = {};                      // faketime's -f text; empty: real time
  std::vector<std::string> environment = {};      // extra "NAME=value" entries
  std::vector<std::pair<int, int>> inherit = {};  // more descriptors: {here, in the door}
  std::string input = {};                         // standard input of a local session
  // The link's number(s) in the door and its ZEB_LINK text, instead of
  // descriptor 5 and what the kind says.
  std::vector<int> link_descriptors = {5};
  std::optional<std::string> link_text = std::nullopt;
};

class CallerSession {
 public:
  // A board for node 1 and, unless the link is kLocal, the caller's end.
  explicit CallerSession(Link link = Link::kPty, int wait_ms = kSessionWaitMs);

  Link link_kind() const { return link_kind_; }
  Board& board() { return board_; }
  const Board& board() const { return board_; }
  TestCaller& link() { return *caller_; }
  Transcript& seen() { return *seen_; }
  int wait_ms() const { return wait_ms_; }

  // Starts zeb 1 in the door's directory, the tools on its PATH, on the link.
  RunningProgram Start(const DoorStart& start = {});
  // Starts and waits for the end of a session whose keys are all given
  // (a local one, keys on standard input).
  ProgramResult Run(const DoorStart& start) { return Start(start).Wait(wait_ms_); }

  // Shortcuts to the transcript.
  void Send(std::string_view keys) { seen_->Send(keys); }
  std::string Await(std::string_view text) { return seen_->Await(text); }

  std::string Log() const { return board_.dir().ReadFile("door/ZEB.LOG"); }

 private:
  Link link_kind_;
  int wait_ms_;
  Board board_;
  std::optional<TestCaller> caller_;
  std::optional<Transcript> seen_;
};

}  // namespace zeb::testing

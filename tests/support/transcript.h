// What one end of a TestCaller shows, read as a test goes on: each wait
// starts where the previous one stopped, so text that arrived together with
// an earlier answer is never waited for again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_caller.h"

namespace zeb::testing {

// On a telnet link the door's negotiation is answered and only the data is
// kept.
class Transcript {
 public:
  enum class Framing { kRaw, kTelnet };
  // `wait_ms`: how long a wait lasts unless it names its own time.
  explicit Transcript(TestCaller& end, int wait_ms = 15000, Framing framing = Framing::kRaw);

  // Sends keys (escaped on a telnet link).
  void Send(std::string_view keys);
  // Reads until `text` comes after the mark; returns what came from the mark
  // up to and including `text` and moves the mark past it. Nothing when it
  // never came within the wait (or the door's end closed first).
  std::optional<std::string> TryAwait(std::string_view text, int timeout_ms = -1);
  // The same, failing the test (with what came instead) when it never came.
  std::string Await(std::string_view text, int timeout_ms = -1);
  // Reads for `milliseconds` without expecting anything; returns what came
  // after the mark and moves the mark to the end.
  std::string Quiet(int milliseconds);
  // After a transfer: like a caller, press Enter until the prompt comes back
  // and stays quiet. False when it does not.
  bool BackAtThePrompt(std::string_view prompt);
  // What a transfer program on the caller's side read from the link in the
  // caller's place: it follows what was shown before.
  void AddTransferred(const std::string& data);

  std::string Unread() const { return all_.substr(mark_); }
  // On a telnet link: the door's option commands so far, in order.
  const std::vector<TelnetCommand>& telnet_commands() const;
  const std::string& all() const { return all_; }

 private:
  void ReadFor(int milliseconds);
  bool ReadUntilAfterMark(std::string_view text, int timeout_ms);

  TestCaller& end_;
  std::optional<TelnetClient> telnet_;
  int wait_ms_;
  std::string all_;   // what the door sent, in order
  size_t taken_ = 0;  // how much of the telnet client's data is in all_
  size_t mark_ = 0;
};

}  // namespace zeb::testing

/*
 * Keeps one growing record of what the door showed, with or without telnet framing, and lets a
 * test step through it. ReadFor appends new output to all_; mark_ divides what the test has
 * already consumed from what is unread. The await methods move mark_ just past a found text, and
 * Quiet moves it to the end.
 */
#include "tests/support/transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace zeb::testing {

Transcript::Transcript(TestCaller& end, int wait_ms, Framing framing)
    : end_(end), wait_ms_(wait_ms) {
  if (framing == Framing::kTelnet) telnet_.emplace(end);
}

void Transcript::Send(std::string_view keys) {
  if (keys.empty()) return;
  if (telnet_) {
    telnet_->SendData(keys);
  } else {
    end_.Send(keys);
  }
}

void Transcript::ReadFor(int milliseconds) {
  if (telnet_) {
    // A text that never comes: the client reads and answers for a while.
    telnet_->ReadUntil("\x01\x02never\x03", milliseconds);
    // The client returns its data from the beginning, so taken_ counts what was already copied.
    // With taken_ at 10 and 14 bytes of data, only the last 4 are added.
    all_ += telnet_->data().substr(taken_);
    taken_ = telnet_->data().size();
  } else {
    all_ += end_.ReadSome(milliseconds);
  }
}

bool Transcript::ReadUntilAfterMark(std::string_view text, int timeout_ms) {
  if (timeout_ms < 0) timeout_ms = wait_ms_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Output already recorded is searched first, so a text that is there needs no waiting.
  while (all_.find(text, mark_) == std::string::npos && !end_.ended()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    // Under telnet ReadFor uses its full time even when the text arrives, so short slices let the
    // loop notice it soon.
    ReadFor(static_cast<int>(std::min<long>(left, 100)));
  }
  return all_.find(text, mark_) != std::string::npos;
}

std::optional<std::string> Transcript::TryAwait(std::string_view text, int timeout_ms) {
  // A miss leaves mark_ alone, so the same output can be searched for another text.
  if (!ReadUntilAfterMark(text, timeout_ms)) return std::nullopt;
  const size_t found = all_.find(text, mark_);
  // With "abcOK>x" unread from 0, awaiting "OK>" returns "abcOK>" and sets mark_ to 6.
  std::string seen = all_.substr(mark_, found + text.size() - mark_);
  mark_ = found + text.size();
  return seen;
}

std::string Transcript::Await(std::string_view text, int timeout_ms) {
  std::optional<std::string> seen = TryAwait(text, timeout_ms);
  if (!seen) {
    // ADD_FAILURE does not stop the test; the caller goes on with an empty string.
    ADD_FAILURE() << "never shown: " << text << "\nafter: " << Unread();
    return {};
  }
  return *seen;
}

std::string Transcript::Quiet(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || end_.ended()) break;
    ReadFor(static_cast<int>(left));
  }
  // This includes unread output from before the call, not just what came during the wait.
  std::string more = all_.substr(mark_);
  mark_ = all_.size();
  return more;
}

bool Transcript::BackAtThePrompt(std::string_view prompt) {
  for (int tries = 0; tries < 5; ++tries) {
    Send("\r");
    if (!TryAwait(prompt)) return false;
    // Anything after the prompt means it was not the last output. Quiet has consumed it, so the
    // next try needs a newly shown prompt.
    if (Quiet(1500).empty()) return true;
  }
  return false;
}

const std::vector<TelnetCommand>& Transcript::telnet_commands() const {
  static const std::vector<TelnetCommand> kNone;
  return telnet_ ? telnet_->commands() : kNone;
}

void Transcript::AddTransferred(const std::string& data) {
  if (telnet_) {
    // Decoded text not yet copied goes in first, so the transferred data lands after it in the
    // record.
    all_ += telnet_->data().substr(taken_);
    taken_ = telnet_->data().size();
  }
  all_ += data;
}

}  // namespace zeb::testing

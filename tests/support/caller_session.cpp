#include "tests/support/caller_session.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/source_tree.h"

namespace zeb::testing {

bool HaveFaketime() { return std::filesystem::exists(kFaketimePath); }
std::string SpedUp(int rate) { return "+0 x" + std::to_string(rate); }
std::string NoonOf(const std::string& date) { return "@" + date + " 12:00:00"; }

// ------------------------------------------------------------- the transcript

Transcript::Transcript(TestCaller& end, bool telnet, int wait_ms) : end_(end), wait_ms_(wait_ms) {
  if (telnet) telnet_.emplace(end);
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
    all_ += telnet_->data().substr(taken_);
    taken_ = telnet_->data().size();
  } else {
    all_ += end_.ReadSome(milliseconds);
  }
}

bool Transcript::ReadUntilAfterMark(std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms_);
  while (all_.find(text, mark_) == std::string::npos && !end_.ended()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    ReadFor(static_cast<int>(std::min<long>(left, 100)));
  }
  return all_.find(text, mark_) != std::string::npos;
}

std::optional<std::string> Transcript::TryAwait(std::string_view text) {
  if (!ReadUntilAfterMark(text)) return std::nullopt;
  const size_t found = all_.find(text, mark_);
  std::string seen = all_.substr(mark_, found + text.size() - mark_);
  mark_ = found + text.size();
  return seen;
}

std::string Transcript::Await(std::string_view text) {
  std::optional<std::string> seen = TryAwait(text);
  if (!seen) {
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
  std::string more = all_.substr(mark_);
  mark_ = all_.size();
  return more;
}

bool Transcript::BackAtThePrompt(std::string_view prompt) {
  for (int tries = 0; tries < 5; ++tries) {
    Send("\r");
    if (!TryAwait(prompt)) return false;
    if (Quiet(1500).empty()) return true;
  }
  return false;
}

void Transcript::AddTransferred(const std::string& data) {
  if (telnet_) {
    all_ += telnet_->data().substr(taken_);
    taken_ = telnet_->data().size();
  }
  all_ += data;
}

// ---------------------------------------------------------------- the session

CallerSession::CallerSession(Link link, int wait_ms) : link_kind_(link), wait_ms_(wait_ms) {
  switch (link) {
    case Link::kPty:
    case Link::kStdio:
      caller_.emplace(TestCaller::Kind::kPty);
      break;
    case Link::kSocket:
      caller_.emplace(TestCaller::Kind::kSocketPair);
      break;
    case Link::kTelnet:
      caller_.emplace(TestCaller::Kind::kTcp);
      break;
    case Link::kLocal:
      return;
  }
  seen_.emplace(*caller_, link == Link::kTelnet, wait_ms);
}

RunningProgram CallerSession::Start(const DoorStart& start) {
  ProgramOptions options;
  options.directory = board_.door_dir();
  options.environment = {board_.DriveEnvironment(), PathWithTools()};
  options.environment.insert(options.environment.end(), start.environment.begin(),
                             start.environment.end());
  options.inherit = start.inherit;
  options.input = start.input;
  std::string link_text;
  switch (link_kind_) {
    case Link::kPty:
      link_text = caller_->slave_path();
      break;
    case Link::kStdio:
      options.stdio_fd = caller_->door_descriptor();
      link_text = "stdio";
      break;
    case Link::kSocket:
    case Link::kTelnet:
      for (const int number : start.link_descriptors) {
        options.inherit.push_back({caller_->door_descriptor(), number});
      }
      link_text = std::string(link_kind_ == Link::kSocket ? "fd:" : "telnet:") +
                  std::to_string(start.link_descriptors.front());
      break;
    case Link::kLocal:
      break;
  }
  if (start.link_text) link_text = *start.link_text;
  if (!link_text.empty()) options.environment.push_back("ZEB_LINK=" + link_text);
  const std::string node(1, board_.node());
  if (start.faketime.empty()) return RunningProgram(ProgramPath("zeb"), {node}, options);
  // The sanitizer runtime must come first among the libraries, and faketime
  // preloads its own ahead of it.
  options.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return RunningProgram(kFaketimePath, {"-f", start.faketime, ProgramPath("zeb"), node}, options);
}

}  // namespace zeb::testing

/*
 * Sets up the two ends of an end-to-end session and launches the door on them. The constructor
 * opens the caller's end for the chosen link kind and attaches a transcript to it; Start then
 * turns the same kind into the descriptors and environment the door receives. A local session has
 * neither caller nor transcript, so its keys go in through DoorStart's input.
 */
#include "tests/support/caller_session.h"

#include <filesystem>

#include "tests/support/source_tree.h"

namespace zeb::testing {

bool HaveFaketime() { return std::filesystem::exists(kFaketimePath); }
std::string SpedUp(int rate) { return "+0 x" + std::to_string(rate); }
std::string NoonOf(const std::string& date) { return "@" + date + " 12:00:00"; }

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
      // Returning here leaves caller_ and seen_ empty, so link(), seen(), Send and Await must not
      // be used on a local session.
      return;
  }
  seen_.emplace(*caller_, wait_ms,
                link == Link::kTelnet ? Transcript::Framing::kTelnet : Transcript::Framing::kRaw);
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
      // Each listed number maps to the same descriptor and the first one goes into the text: {5,
      // 7} on a socket gives "fd:5". The list must not be empty, even when link_text replaces the
      // result.
      for (const int number : start.link_descriptors) {
        options.inherit.push_back({caller_->door_descriptor(), number});
      }
      link_text = std::string(link_kind_ == Link::kSocket ? "fd:" : "telnet:") +
                  std::to_string(start.link_descriptors.front());
      break;
    case Link::kLocal:
      break;
  }
  // An override holding an empty string adds no ZEB_LINK entry, just as for a local link.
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

#include "door/terminal/prompts.h"

#include <array>
#include <string>

#include "door/run/door.h"
#include "door/run/key_wait.h"
#include "door/run/output.h"

namespace zeb {

namespace {

constexpr int kKeyBackspace = 8;
// The Backspace key of Linux consoles and most terminal programs.
constexpr int kKeyDelete = 127;
// How often a wait for the output to drain looks at the link again: the
// kernel tells no descriptor event when its output queue runs empty.
constexpr int64_t kDrainLookNanos = 10'000'000;

constexpr const char* kMorePrompt = "{C0More {C5[Y]{C0es,{C4N{C0)o,{C4C{C0)ont,{C4A{C0)bort";

int UpperKey(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

// Waits until the caller has received what was sent, or until a key comes
// (CheckAbortKey then throws the rest away, so a caller who types ahead
// skips the output and the key becomes the answer).
void DrainOutput(Door& door) {
  FlushOutput(door);
  if (!door.Remote()) return;
  while (!door.link->TransmitEmpty()) {
    if (CheckAbortKey(door)) return;
    const std::array<int, 3> fds = {door.keyboard.descriptor(), door.link->descriptor(),
                                    door.end_descriptor};
    door.clock.WaitReadable(fds, door.clock.MonotonicNanos() + kDrainLookNanos);
  }
}

}  // namespace

int PromptKey(Door& door, std::string_view allowed, bool erase, std::string_view prompt) {
  DrainOutput(door);
  const std::string prompt_text(prompt);
  const char first_allowed = allowed.empty() ? ' ' : allowed.front();
  bool first_pass = true;
  int answer = kKeyEnter;
  while (true) {
    int key;
    if (door.turbo_keys) {
      if (first_pass) Print(door, "%s{C0: ", prompt_text.c_str());
      first_pass = false;
      key = WaitKey(door);
    } else {
      Print(door, "%s{C0", prompt_text.c_str());
      const std::string line = ReadLine(door, true, "");
      key = line.empty() ? kKeyEnter : static_cast<unsigned char>(line.front());
    }
    key = UpperKey(key);

    if (key == kKeyEnter && first_allowed != ' ') {
      answer = static_cast<unsigned char>(first_allowed);
      break;
    }
    if (key == ' ' && first_allowed == ' ') {
      // No default: a blank is refused, and what the caller typed ahead stays.
    } else if (allowed.find(static_cast<char>(key)) != std::string_view::npos) {
      answer = key;
      break;
    } else if (door.Remote()) {
      door.link->PurgeInput();
    }
    if (!door.turbo_keys) {
      answer = kKeyEnter;
      break;
    }
  }

  if (erase) {
    Print(door, "\r%s{C0  \r", std::string(prompt.size(), ' ').c_str());
  } else if (door.turbo_keys && answer != kKeyEnter) {
    Print(door, "%c\r\n", answer);
  } else {
    NewLine(door);
  }
  return answer;
}

std::string ReadLine(Door& door, bool no_new_line, std::string_view prompt) {
  DrainOutput(door);
  std::string line;
  Print(door, "{C0%s? ", std::string(prompt).c_str());
  while (true) {
    const int key = UpperKey(WaitKey(door));
    if (key == kKeyEnter) break;
    if (key == kKeyBackspace || key == kKeyDelete) {
      if (!line.empty()) {
        line.pop_back();
        Print(door, "\b \b");
      }
      continue;
    }
    if (line.size() < kLineLimit) {
      PutChar(door, static_cast<char>(key));
      line.push_back(static_cast<char>(key));
    }
  }
  if (!no_new_line) NewLine(door);
  return line;
}

bool CheckAbortKey(Door& door) {
  if (!KeyWaiting(door)) return false;
  if (door.Remote()) door.link->PurgeOutput();
  NewLine(door);
  return true;
}

char MoreCheck(Door& door, bool& non_stop, bool honour_non_stop, uint16_t& line_count) {
  if (line_count < door.page_length || (non_stop && honour_non_stop)) {
    if (CheckAbortKey(door)) return 'N';
    ++line_count;
    return 'Y';
  }
  line_count = 0;
  return static_cast<char>(PromptKey(door, "YNCA", true, kMorePrompt));
}

}  // namespace zeb

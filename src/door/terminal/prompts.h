// Questions to the caller: one-key prompts, line input, the check for a key
// that stops a listing, and the More prompt of listings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zeb {

struct Door;

inline constexpr size_t kLineLimit = 79;

// Asks `prompt` and returns the accepted key in upper case, or Enter (13).
// `allowed` lists the accepted keys in upper case; its first character is
// the answer Enter gives, unless it is a blank (Enter then has no default);
// a carriage return in it lets Enter through as an answer of its own. With
// TurboKeys one key answers and a wrong key is ignored; without, the first
// character of a typed line answers and a wrong answer gives Enter. With
// `erase` the prompt is wiped from the line afterwards.
int PromptKey(Door& door, std::string_view allowed, bool erase, std::string_view prompt);

// Shows "prompt? " and reads a line: upper case, at most 79 characters,
// backspace takes back the last one, Enter ends it (not part of the line).
// Ends with NewLine unless `no_new_line`.
std::string ReadLine(Door& door, bool no_new_line, std::string_view prompt);

// True when a key waits at the local keyboard or from the caller; the key
// stays waiting for the next prompt, and in remote mode the output not yet
// sent is thrown away.
bool CheckAbortKey(Door& door);

// Called after each line of a listing: 'Y' go on, 'N' stop (a key was
// pressed), or the More prompt's answer ('Y', 'N', 'C' go on without pages,
// 'A' abort, Enter after a wrong typed answer) once `line_count` reached the
// page length. Pages are not counted while `non_stop` is set and
// `honour_non_stop` allows it.
char MoreCheck(Door& door, bool& non_stop, bool honour_non_stop, uint16_t& line_count);

}  // namespace zeb

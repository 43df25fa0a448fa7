/*
 * Builds the status text afresh from the door's node, caller and lock counts at every call, so a
 * changed count shows only after the next DrawStatusLine.
 */
#include "door/run/status_line.h"

#include "door/run/door.h"
#include "shared/text.h"

namespace zeb {

namespace {

constexpr size_t kStatusLineLength = 79;

// One lock's two columns: "U" free or "L" held, then the resource's letter.
void PutLockLetters(std::string& line, size_t column, int holds, char resource) {
  line[column] = holds > 0 ? 'L' : 'U';
  line[column + 1] = resource;
}

}  // namespace

std::string StatusLineText(const Door& door) {
  std::string line = Format("Node %c                              %i %s", door.node_character,
                            door.caller.security_level, door.caller.name.c_str());
  // Fixing the length first keeps the writes up to column 78 inside the string, however short the
  // name.
  line.resize(kStatusLineLength, ' ');
  if (door.config.lock_mode != LockMode::kNone) {
    // Index 2 is shown before index 1.
    PutLockLetters(line, 71, door.lock_holds[0], 'M');
    PutLockLetters(line, 74, door.lock_holds[2], 'U');
    PutLockLetters(line, 77, door.lock_holds[1], 'D');
  }
  return line;
}

void DrawStatusLine(Door& door) {
  if (door.screen.kind() != LocalScreen::Kind::kStatusTerminal) return;
  door.screen.ShowStatusLine(StatusLineText(door));
}

}  // namespace zeb

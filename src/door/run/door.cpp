/*
 * Builds the state for one run of the door: node '1' gets the list file TO_USER.$$1, and ticks
 * count from this moment.
 */
#include "door/run/door.h"

namespace zeb {

Door::Door(char node, platform::Clock& clock_in, platform::FileSystem files_in,
           platform::OutputChannel screen_out)
    : node_character(node),
      clock(clock_in),
      files(std::move(files_in)),
      screen(screen_out),
      tick_origin_ns(clock_in.MonotonicNanos()) {
  config.to_user_file = std::string("TO_USER.$$") + node;
}

}  // namespace zeb

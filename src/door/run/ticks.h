// Timer ticks at 18.2 a second, counted from the monotonic clock.
#pragma once

#include <cstdint>

namespace zeb {

struct Door;

inline constexpr uint16_t kTicksOneSecond = 18;
inline constexpr uint16_t kTicksTwoSeconds = 36;
inline constexpr uint16_t kTicksTenSeconds = 182;

// Ticks since the door started; never goes backwards.
uint32_t TickClock(Door& door);
// Waits, without spinning, until TickClock has advanced by `ticks`.
void DelayTicks(Door& door, uint16_t ticks);

}  // namespace zeb

/*
 * Turns monotonic nanoseconds since the door's origin into ticks, and a target tick back into the
 * time to sleep until.
 */
#include "door/run/ticks.h"

#include "door/run/door.h"
#include "door/run/output.h"

namespace zeb {

namespace {

// 18.2 ticks a second: 182 ticks in 10^10 nanoseconds.
constexpr int64_t kTicksPerTenSeconds = 182;
constexpr int64_t kNanosPerTenSeconds = 10'000'000'000;

}  // namespace

uint32_t TickClock(Door& door) {
  const int64_t elapsed = door.clock.MonotonicNanos() - door.tick_origin_ns;
  // Whole ten-second spans are multiplied apart from the rest to keep the products small: 25 s
  // gives 2 * 182 + 91 = 455.
  return static_cast<uint32_t>(elapsed / kNanosPerTenSeconds * kTicksPerTenSeconds +
                               elapsed % kNanosPerTenSeconds * kTicksPerTenSeconds /
                                   kNanosPerTenSeconds);
}

void DelayTicks(Door& door, uint16_t ticks) {
  FlushOutput(door);
  const uint32_t target = TickClock(door) + ticks;
  while (TickClock(door) < target) {
    // The moment the target tick begins, rounded up to the next nanosecond.
    const int64_t t = target;
    // Tick 1 begins at 54945055 ns; rounded down to 54945054 the clock would still read 0 and the
    // loop would go round again.
    const int64_t wake = door.tick_origin_ns + t / kTicksPerTenSeconds * kNanosPerTenSeconds +
                         (t % kTicksPerTenSeconds * kNanosPerTenSeconds + kTicksPerTenSeconds - 1) /
                             kTicksPerTenSeconds;
    door.clock.SleepUntil(wake);
  }
}

}  // namespace zeb

// Clocks: a monotonic clock for delays and ticks, and the calendar clock for
// dates and the caller's time limit. The door takes a Clock by reference so
// in-process tests can hand it a ManualClock.
#pragma once

#include <cstdint>
#include <span>

namespace zeb::platform {

struct CalendarTime {
  int year = 0;   // four digits
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;   // 0-23
  int minute = 0;
  int second = 0;
  bool operator==(const CalendarTime&) const = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds on a clock that never goes backwards.
  virtual int64_t MonotonicNanos() = 0;
  // The same clock as the kernel last saw it at its tick: up to a tick (a
  // few milliseconds) behind MonotonicNanos, and several times cheaper to
  // read, for checks made at every piece of output.
  virtual int64_t CoarseMonotonicNanos() { return MonotonicNanos(); }
  // Calendar time in seconds since the epoch.
  virtual int64_t Now() = 0;
  // The local calendar date and time of a calendar time.
  virtual CalendarTime LocalTime(int64_t calendar_seconds) = 0;
  // Blocks until the monotonic clock reaches `nanos` (returns at once when
  // it already has).
  virtual void SleepUntil(int64_t nanos) = 0;
  // Blocks until one of `fds` is readable, hung up or in error (the index of
  // the first such one), or until the monotonic clock reaches the deadline
  // (-1). Negative entries are skipped; kNoDeadline waits for ever.
  virtual int WaitReadable(std::span<const int> fds, int64_t deadline_monotonic_ns) = 0;
};

// The system's clocks; the local time follows TZ.
class SystemClock final : public Clock {
 public:
  int64_t MonotonicNanos() override;
  int64_t CoarseMonotonicNanos() override;
  int64_t Now() override;
  CalendarTime LocalTime(int64_t calendar_seconds) override;
  void SleepUntil(int64_t nanos) override;
  int WaitReadable(std::span<const int> fds, int64_t deadline_monotonic_ns) override;
};

// A clock that moves only when told to, or when slept on. Local time is UTC.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t calendar_seconds = 0) : now_(calendar_seconds) {}
  int64_t MonotonicNanos() override { return mono_; }
  int64_t Now() override { return now_ + mono_ / 1'000'000'000; }
  CalendarTime LocalTime(int64_t calendar_seconds) override;
  void SleepUntil(int64_t nanos) override {
    if (nanos > mono_) mono_ = nanos;
  }
  // Looks at the descriptors without waiting; when none is ready the time
  // jumps to the deadline (a wait for ever returns -1 with the time kept).
  int WaitReadable(std::span<const int> fds, int64_t deadline_monotonic_ns) override;
  void Advance(int64_t nanos) { mono_ += nanos; }
  void SetCalendar(int64_t calendar_seconds) { now_ = calendar_seconds - mono_ / 1'000'000'000; }

 private:
  int64_t now_;
  int64_t mono_ = 0;
};

// Seconds since the epoch of a UTC calendar date and time.
int64_t UtcSeconds(const CalendarTime& time);

}  // namespace zeb::platform

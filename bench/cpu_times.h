// User and system CPU time of the benchmark process, for the timing programs'
// counters.
#pragma once

#include <sys/resource.h>

namespace zeb::bench {

// User and system CPU time of this process so far, in milliseconds.
struct CpuTimes {
  double user_ms = 0;
  double system_ms = 0;
};

inline CpuTimes CpuNow() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return {ms(usage.ru_utime), ms(usage.ru_stime)};
}

}  // namespace zeb::bench

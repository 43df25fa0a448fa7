// printf into a buffer of fixed size, without the C library's stream
// machinery for the common conversions.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace zeb {

// The first `capacity` bytes of what vsnprintf makes of `format` and `args`
// (all of it when shorter), stored at `out`, which has room for capacity + 1
// bytes, and a zero byte after them; returns how many were stored, 0 when
// vsnprintf would fail. The
// conversions d, i, u, x, X, o, c, s and %% with the flags - + blank 0,
// widths, precisions and the integer length modifiers are done here;
// anything else goes to vsnprintf.
size_t FormatInto(char* out, size_t capacity, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
// The same with the arguments given here.
size_t FormatTo(char* out, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace zeb

// The selection byte of one conference as the sysop types and reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zeb {

// The byte an answer such as "SF" gives, letter by letter from Since: O off,
// A all, S since, M mine (from and to), T to, F from; other characters change
// nothing. A byte with a condition but neither All nor Since gets Since.
uint8_t ParseSelectionFlags(std::string_view answer);

// "Off", or "All" / "Since" followed by ", Mine", ", To" or ", From".
std::string DescribeSelectionFlags(uint8_t selection);

}  // namespace zeb

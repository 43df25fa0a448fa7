// What the drop files say about the caller and the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zeb {

struct CallerInfo {
  std::string name;        // upper case
  std::string sysop_name;  // upper case
  int port = -1;           // COM1 = 0; -1 in local mode
  uint32_t link_speed = 0;
  uint32_t connect_speed = 0;
  bool reliable = false;
  bool local_mode = true;
  int graphics_mode = 0;  // 0 none, 1 ANSI, 2 colour
  int16_t security_level = 0;
  int64_t forced_logoff = 0;  // calendar seconds
};

// A record of an RBBS-PC users file (the field layout is the host's, in
// users_file.h); the door keeps the caller's main record for the whole run.
inline constexpr size_t kUserRecordSize = 128;
using BbsUserRecord = std::array<uint8_t, kUserRecordSize>;

}  // namespace zeb

// The door's settings as read from ZEB.CFG (the reader is the host's
// LoadConfig): plain values every layer may look at.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zeb {

enum class LockMode { kNone, kShare, kDesqview };

// One archiver line: ARC, ZIP, LZH or ARJ.
struct ArchiverDef {
  std::string menu_line;       // as written, not trimmed
  std::string pack_command;    // trimmed, case kept
  std::string unpack_command;  // trimmed, case kept
};

inline constexpr int kArchiverCount = 4;
inline constexpr std::array<const char*, kArchiverCount> kArchiverNames = {"ARC", "ZIP", "LZH",
                                                                           "ARJ"};

struct DoorConfig {
  std::string sysop_pw;
  std::optional<int16_t> sysop_sec;
  std::string system_name;
  std::string bbs_city;
  std::string bbs_phone;
  std::string bbs_id;
  std::string fms_dir;
  std::string bull_prefix;
  std::string bull_fck;
  std::string news_file;
  std::string welcome_file;
  std::string exit_file;
  std::string proto_def;
  std::string work_dir;
  LockMode lock_mode = LockMode::kNone;
  std::string rbbs_dir;
  std::array<std::string, 6> smart_colours;  // index 1-4 SMARTC1-4, 5 EMPHASIZEON; 0 unused
  std::string zeb_prompt;
  std::array<ArchiverDef, kArchiverCount> archivers;
  std::string log_file;
  bool allow_logoff = true;
  uint16_t max_msgs_conf = 65535;
  uint16_t max_msgs_tot = 65535;
  uint16_t log_level = 2;
  bool fido_strip = false;
  bool mark_as_read = true;
  // A receipt of each upload in the caller's next packet.
  bool receipts = true;
  // Days the posted-replies file keeps a reply's fingerprint.
  uint16_t posted_days = 90;
  // Derived: the node's to-you list file, "TO_USER.$$" and the node character.
  std::string to_user_file;
};

}  // namespace zeb

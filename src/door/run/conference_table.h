// The conference table, built from the configuration's CONF lines, with the
// run-time values of each conference.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "shared/user_prefs_record.h"

namespace zeb {

inline constexpr size_t kNameLimit = 59;
inline constexpr size_t kPathLimit = 79;

struct ConferenceEntry {
  std::string name;
  std::string message_file;
  std::string users_file;
  int16_t read_level = 0;
  int16_t write_level = 0;
  int16_t join_level = 0;
  // Run-time values.
  uint16_t caller_record = 0;  // 1-based record number in the users file; 0 = not a member
  int16_t last_read = 0;
  int16_t last_read_at_start = 0;
  int16_t highest_message = 0;
  int16_t packed_up_to = 0;
};

class ConferenceTable {
 public:
  // The entry of a conference, or null for an empty slot or a number out of
  // range.
  ConferenceEntry* Find(int number);
  const ConferenceEntry* Find(int number) const;
  // Creates or replaces the entry of a conference (0-999).
  ConferenceEntry& Define(int number);
  void Clear();
  int highest() const { return highest_; }

 private:
  std::array<std::unique_ptr<ConferenceEntry>, kConferenceSlots> slots_;
  int highest_ = 0;
};

}  // namespace zeb

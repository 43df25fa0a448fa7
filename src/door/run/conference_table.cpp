/*
 * Keeps conferences in a fixed array indexed by conference number, where a null slot means that
 * the conference is not defined.
 */
#include "door/run/conference_table.h"

namespace zeb {

ConferenceEntry* ConferenceTable::Find(int number) {
  if (number < 0 || number >= static_cast<int>(kConferenceSlots)) return nullptr;
  return slots_[number].get();
}

const ConferenceEntry* ConferenceTable::Find(int number) const {
  if (number < 0 || number >= static_cast<int>(kConferenceSlots)) return nullptr;
  return slots_[number].get();
}

ConferenceEntry& ConferenceTable::Define(int number) {
  // Replacing an entry destroys the old one, so pointers that Find gave for it dangle.
  slots_[number] = std::make_unique<ConferenceEntry>();
  if (number > highest_) highest_ = number;
  return *slots_[number];
}

void ConferenceTable::Clear() {
  for (auto& slot : slots_) slot.reset();
  highest_ = 0;
}

}  // namespace zeb

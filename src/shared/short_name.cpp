/*
 * Strips drive and directories before comparing, so D:MESSAGES also becomes MAIN; matching is
 * case-sensitive.
 */
#include "shared/short_name.h"

#include "shared/text.h"

namespace zeb {

std::string ConferenceShortName(std::string_view message_file) {
  std::string name = FileNamePart(message_file);
  // The whole name must match: MESSAGES.DAT passes through.
  if (name == "MESSAGES") return "MAIN";
  const size_t cut = name.find("M.DEF");
  if (cut != std::string::npos) name.erase(cut);
  return name;
}

}  // namespace zeb

// The conference short name derived from a message file name.
#pragma once

#include <string>
#include <string_view>

namespace zeb {

// "MESSAGES" gives "MAIN"; otherwise the file-name part cut at its first
// "M.DEF" ("HAMM.DEF" gives "HAM", "LOCAL.MSG" stays as it is).
std::string ConferenceShortName(std::string_view message_file);

}  // namespace zeb

/*
 * Turns the value of a CONF line into an entry of the conference table, and answers whether the
 * caller may see, read or write a conference. ReadConfLine splits the value, checks it and defines
 * the entry last, so an error leaves the table alone. ConferenceAccess later combines that entry's
 * levels with the caller's security level, membership and selection.
 */
#include "door/host/conference.h"

#include <utility>
#include <vector>

#include "door/run/door.h"
#include "shared/short_name.h"
#include "shared/text.h"

namespace zeb {

namespace {

ConfigError ConfError(std::string message, std::optional<std::string> missing_name = std::nullopt) {
  return ConfigError{std::move(message), std::move(missing_name)};
}

// Gives at least one field, since text without a comma is a field by itself. Empty fields are
// kept: "3,,X" gives "3", "" and "X", so later fields hold their positions.
std::vector<std::string> SplitFields(std::string_view value) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    std::string field(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
    TrimBlanks(field);
    fields.push_back(std::move(field));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

}  // namespace

std::optional<ConfigError> ReadConfLine(std::string_view value, int line_number,
                                        const ConfigProbe& probe, ConferenceTable& table) {
  const std::vector<std::string> fields = SplitFields(value);
  if (fields.size() < 6) {
    return ConfError(Format("\n\xFE Error at Line %i - 7 Fields Required.\n", line_number));
  }
  // The name is the optional second field, so the count alone decides the form. A comma inside a
  // name shifts the rest: in "4,SALES, EAST,..." EAST is taken as the message file. Fields after
  // the seventh are not looked at.
  const bool has_name = fields.size() >= 7;

  // Kept in 64 bits until the range check has passed; only then is it narrowed to int for the
  // table.
  const int64_t number = ReadDecimal(fields[0]);
  if (number < 0 || number >= static_cast<int64_t>(kConferenceSlots)) {
    return ConfError(Format("\n\xFE Error at Line %i - Conference %lld Out of Range (0-999).\n",
                            line_number, static_cast<long long>(number)));
  }
  // Walks over the fields in both forms: the message file is field 1 without a name and field 2
  // with one.
  size_t next = 1;
  std::string name = has_name ? fields[next++] : std::string();
  if (name.size() > kNameLimit) {
    return ConfError(
        Format("\n\xFE Error at Line %i - Conference Name Longer Than %zu "
               "Characters.\n",
               line_number, kNameLimit));
  }
  const std::string& message_file = fields[next++];
  if (!probe.file_exists(message_file)) {
    return ConfError(
        Format("\n\xFE Error at Line %i - File %s Not Found.\n", line_number, message_file.c_str()),
        message_file);
  }
  const std::string& users_file = fields[next++];
  if (!probe.file_exists(users_file)) {
    return ConfError(
        Format("\n\xFE Error at Line %i - File %s Not Found.\n", line_number, users_file.c_str()),
        users_file);
  }

  // Every check that can fail lies above this line, which is what keeps the table unchanged on an
  // error.
  ConferenceEntry& entry = table.Define(static_cast<int>(number));
  entry.message_file = message_file;
  entry.users_file = users_file;
  entry.read_level = ReadInt16(fields[next++]);
  entry.write_level = ReadInt16(fields[next++]);
  entry.join_level = ReadInt16(fields[next++]);
  entry.name = name.empty() ? ConferenceShortName(message_file) : name;
  return std::nullopt;
}

bool ConferenceAccess(const Door& door, int number, AccessKind kind) {
  const ConferenceEntry* entry = door.conferences.Find(number);
  // Must come before the switch, because number is used there as an index into the selections.
  if (entry == nullptr || number > door.conferences.highest()) return false;
  const int16_t level = door.caller.security_level;
  const bool member = entry->caller_record != 0;
  switch (kind) {
    case AccessKind::kAvailable:
      // A member needs just the read level; the join level counts for others. With read level 0
      // and join level 50, a caller at level 10 passes as a member and fails otherwise.
      return level >= entry->read_level && (member || level >= entry->join_level);
    case AccessKind::kActive:
      return member && level >= entry->read_level && door.prefs.selections[number] != 0;
    case AccessKind::kWritable:
      // The read level plays no part: with read level 20 and write level 10, a member at level 10
      // may write but not read.
      return member && level >= entry->write_level;
  }
  return false;
}

}  // namespace zeb

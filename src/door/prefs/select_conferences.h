// The S command: the caller chooses the conferences whose mail goes into the
// packet and, per conference, which messages (all, new, to or from him).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "door/host/conference.h"

namespace zeb {

struct Door;

// Shows the conferences open to the caller with their selection flags,
// three to a row, paging at the caller's page length and stopping at a key.
void ListConferences(Door& door);

// Lists the conferences, then reads lines of items such as "1 3 5A 7SF"
// until the caller enters an empty line. A number toggles its conference
// (off, or new mail) or, followed by letters, sets its filter: O or N off,
// A all, S new, F from him, T to him, M to or from him. Choosing a
// conference the caller may join adds him to its users file at once. "L"
// lists and "H" shows the help, each as the first item of a line.
void SelectConferences(Door& door);

// A listing of the conferences of one kind of access, three entries to a
// row under `heading`: `show_entry` prints one entry, `separator` stands
// after the first and second entry of a row. The page counter starts with
// the heading's three lines; the More prompt's N or A, or a key the caller
// types, ends the list. One empty line always follows it.
void ListConferencesInRows(
    Door& door, std::string_view heading, AccessKind kind, std::string_view separator,
    const std::function<void(int number, const ConferenceEntry&)>& show_entry);

// Item lines of the S and R commands.
bool IsDigit(char c);
// Reads the run of digits at `pos` and moves past it. A number too long for
// any conference or value saturates, so it never wraps round to a small one.
int64_t ReadNumber(const std::string& line, size_t& pos);
// The position of the next digit at or after `pos` (the line's end if none).
size_t NextDigit(const std::string& line, size_t pos);

}  // namespace zeb

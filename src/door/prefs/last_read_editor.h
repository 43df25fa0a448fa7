// The R command: the caller's last-read pointers in the conferences whose
// mail he takes, shown next to each conference's highest message and changed
// before a packet is built; on request written to the BBS users files.
#pragma once

namespace zeb {

struct Door;

// Shows the active conferences with their highest message and last-read
// pointer, three to a row, paging at the caller's page length and stopping
// at a key.
void ListLastRead(Door& door);

// Lists the pointers, then reads lines until the caller enters an empty
// one. A line holds pairs "conference value" (a value above the highest
// message becomes the highest, one below 1 becomes 0), or one of the
// commands L list, H help, C clear all to 0, M raise all to the highest
// message, R restore the values found at start-up (these three after a
// confirmation), S write the pointers to the users files. Changes stay in
// the conference table until S or a successful download writes them.
void EditLastRead(Door& door);

}  // namespace zeb

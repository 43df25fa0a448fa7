// The main menu: one key per command, from the end of start-up until the
// caller leaves, and its small commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zeb {

struct Door;

// The keys the menu prompt accepts: Enter first, then the commands; with
// ALLOWLOGOFF off the last three ("!", "G", "?") are left out.
std::string MenuCommands(const Door& door);

// Runs the menu until the caller leaves with Q (back to the BBS, the line
// stays up) or with G (goodbye and hang-up). Any key wait can also end the
// call through the watch of WaitKey.
void MainMenu(Door& door);

// The H command: the general help, then help for one command at a time.
void HelpCommand(Door& door);

// The A command: the configured archivers, one to choose.
void SelectArchiver(Door& door);

struct TypedDate {
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int year = 0;   // two digits, 0-99
};

// Asks for a date MMDDYY (dashes allowed). Nothing when the answer is empty
// or not six characters ("Invalid Date." is shown for the latter). A month
// or day out of range becomes 1; any two-digit year is taken.
std::optional<TypedDate> ReadDate(Door& door, std::string_view prompt);

// The goodbye: the time, the goodbye file, thanks, and the hang-up.
void SayGoodbye(Door& door);

}  // namespace zeb

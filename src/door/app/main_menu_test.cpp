/*
 * Tests the menu and its small commands inside the test process, without starting the door as a
 * program. PromptFixture supplies a Door and takes the keys typed ahead; the tests then compare
 * the screen, the log, the bytes a connected caller received and the door's fields. Key strings
 * for the menu must end with a command that leaves, since MainMenu returns on nothing else. While
 * TurboKeys is off an answer needs "\r" and the prompt ends in "? "; when it is on, single keys
 * answer and the prompt ends in ": ".
 */
#include "door/app/main_menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "door/run/door.h"
#include "door/run/ticks.h"
#include "shared/text.h"
#include "tests/support/prompt_fixture.h"

namespace zeb {
namespace {

using testing::PromptFixture;

// Counts the places where `part` starts, overlapping ones included, because the search goes on one
// character after each hit.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
    ++count;
  }
  return count;
}

// Fixes the prompt text and both dates, so that the expected screens can be written out in full.
class MainMenuTest : public ::testing::Test {
 protected:
  MainMenuTest() {
    door().config.zeb_prompt = "Command";
    door().last_on_date = "12-01-26";
    door().new_files_date = "11-15-26";
  }
  Door& door() { return f_.door(); }
  // Runs the menu on the keys typed ahead; the screen it showed.
  std::string Run(const std::string& keys) {
    f_.Type(keys);
    // No exit code means that the menu returned by itself, through Q or G, and the call wasn't
    // ended from inside a key wait.
    EXPECT_EQ(f_.ExitCodeOf([&] { MainMenu(door()); }), std::nullopt);
    return f_.screen().Take();
  }
  PromptFixture f_;
};

TEST_F(MainMenuTest, CommandStringFollowsAllowLogoff) {
  EXPECT_EQ(MenuCommands(door()), "\rAPSTDUQBFNOXLWRH!G?");
  door().config.allow_logoff = false;
  EXPECT_EQ(MenuCommands(door()), "\rAPSTDUQBFNOXLWRH");
  // G, ! and ? are refused: a typed answer that is refused gives Enter.
  const std::string shown = Run("g\r?\r!\rq\r");
  EXPECT_EQ(shown.find("Really Log Off"), std::string::npos);
  // Four menu lines: the first one, then one after each of the three refused answers. The q is
  // typed at the fourth.
  EXPECT_EQ(Count(shown, "ZEB Door: 45 Mins Left\r\n"), 4u);
}

TEST_F(MainMenuTest, QuitReturnsToTheBbsWithoutHangingUp) {
  // Without this the session is local and there would be no caller's side to read. The whole text
  // is compared, so an extra line end anywhere in the loop fails here.
  f_.ConnectCaller();
  Run("\rq\r");
  EXPECT_EQ(f_.Received(),
            "\r\n"
            "ZEB Door: 45 Mins Left\r\nCommand? \r\n\r\n"
            "ZEB Door: 45 Mins Left\r\nCommand? Q\r\n\r\n"
            "Returning to Test Board... Please Wait.\r\n");
  EXPECT_FALSE(f_.caller().ended());
  EXPECT_NE(f_.Log().find("Returned to the BBS.\r\n[ Next User ]\r\n"), std::string::npos);
}

// Each row gets a fresh fixture, so every switch starts from its default and a doubled key shows
// the way back. The message must be followed directly by the next "ZEB Door: " line. An empty
// `logged` marks X, which writes no log line.
TEST(MainMenuSwitchTest, SwitchesFlipWithTheirTextsAndLogLines) {
  struct Case {
    std::string keys;
    std::string shown;
    std::string logged;
  };
  const Case cases[] = {
      // The log keeps the blank of "On " and "QWK " before the full stop.
      {"b\r", "New Bulletin Check is Now On.\r\n\r\n", "  Turned New Bulletins On ."},
      {"b\rb\r", "New Bulletin Check is Now Off.\r\n\r\n", "  Turned New Bulletins Off."},
      {"f\r", "New Files Check is Now On.\r\n\r\n", "  Turned New Files On ."},
      {"n\r", "News File Check is Now On.\r\n\r\n", "  Turned News On ."},
      {"o\r", "Packets Will Be in Text Format.\r\n\r\n", "  Changed Output Format to Text."},
      {"o\ro\r", "Packets Will Be in QWK Format.\r\n\r\n", "  Changed Output Format to QWK ."},
      {"t\r", "TurboKeys are Now On.\r\n\r\n", "  Turned TurboKeys On ."},
      {"x\r", "Expert Mode.\r\n\r\n", ""},
      {"x\rx\r", "Novice Mode.\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    PromptFixture f;
    f.door().config.zeb_prompt = "Command";
    f.Type(c.keys + "q\r");
    MainMenu(f.door());
    const std::string shown = f.screen().Text();
    EXPECT_NE(shown.find("\r\n" + c.shown + "ZEB Door: "), std::string::npos) << c.keys << shown;
    if (!c.logged.empty()) {
      EXPECT_NE(f.Log().find(c.logged + "\r\n"), std::string::npos) << c.keys;
    }
  }
}

TEST_F(MainMenuTest, SwitchesChangeThePreferencesInMemory) {
  // The last q has no "\r" because t has just turned TurboKeys on.
  Run("b\rf\rn\ro\rt\rq");
  EXPECT_EQ(door().prefs.bulletins, 1);
  EXPECT_EQ(door().prefs.new_files, 1);
  EXPECT_EQ(door().prefs.news, 1);
  EXPECT_EQ(door().prefs.output_format, 1);
  EXPECT_TRUE(door().turbo_keys);
}

TEST_F(MainMenuTest, ExpertModeShowsTheMenuTextOnlyOnQuestionMark) {
  // Room for the short text on one page, so that no More prompt takes a key meant for the menu.
  door().page_length = 23;
  f_.dir().WriteFile("TEXT/MENU", "MENU TEXT\n");
  // Novice: the menu before the first prompt; X: expert, no menu; ?: once.
  const std::string shown = Run("x\r?\rq\r");
  // Three prompts but two listings: the novice menu before x, and the one asked for with ?. The
  // redraws after x and after ? show none.
  EXPECT_EQ(Count(shown, "MENU TEXT"), 2u);
  const size_t expert = shown.find("Expert Mode.");
  ASSERT_NE(expert, std::string::npos);
  EXPECT_LT(shown.find("MENU TEXT"), expert);
  // Searching from the expert message on makes sure that this is the listing ? asked for, not the
  // novice one.
  EXPECT_NE(shown.find("Command? ?\r\n\r\n\r\n* Ctrl-K", expert), std::string::npos);
}

TEST_F(MainMenuTest, LastOnAndNewFilesDates) {
  // One date is typed with dashes and one without; both must be stored and logged with them.
  Run("l\r12-31-91\rw\r010226\rq\r");
  EXPECT_EQ(door().last_on_date, "12-31-91");
  EXPECT_EQ(door().new_files_date, "01-02-26");
  const std::string log = f_.Log();
  EXPECT_NE(log.find("  Set Last On Date to 12-31-91.\r\n"), std::string::npos);
  EXPECT_NE(log.find("  Set New Files Date to 01-02-26.\r\n"), std::string::npos);
}

// The door holds 12-01-26, but the prompt shows 120126, the form in which a date can be typed
// back. Enter alone must leave the stored date as it was.
TEST_F(MainMenuTest, DatePromptShowsTheDateWithoutDashes) {
  const std::string shown = Run("l\r\rq\r");
  EXPECT_NE(shown.find("Command? L\r\n\r\nChange Last On Date From 120126 to (MMDDYY)? \r\n\r\n"
                       "ZEB Door"),
            std::string::npos)
      << shown;
  EXPECT_EQ(door().last_on_date, "12-01-26");
}

// Each row gives the typed text, the date expected from it and the message that follows. In
// 13-32-91 month and day both fall back to 1 and the year stays; 00-00-79 shows the same for
// values below the range.
TEST(ReadDateTest, AnyTwoDigitYearAndOutOfRangeMonthsAndDays) {
  struct Case {
    std::string typed;
    std::optional<std::string> date;
    std::string shown_after;
  };
  const Case cases[] = {
      {"12-31-91", "12-31-91", ""},
      {"123191", "12-31-91", ""},
      {"1231", std::nullopt, "Invalid Date.\r\n\r\n"},
      {"13-32-91", "01-01-91", ""},
      {"", std::nullopt, ""},
      {"12-20-26", "12-20-26", ""},
      {"010100", "01-01-00", ""},
      {"  02-29-80  ", "02-29-80", ""},
      {"00-00-79", "01-01-79", ""},
      {"12-20-2026", std::nullopt, "Invalid Date.\r\n\r\n"},
      {"AB-CD-EF", "01-01-00", ""},
  };
  for (const Case& c : cases) {
    PromptFixture f;
    f.Type(c.typed + "\r");
    const std::optional<TypedDate> date = ReadDate(f.door(), "Date");
    // This must stop the test at a mismatch: further down, *c.date is read whenever a date came
    // back, and that needs a value in the row.
    ASSERT_EQ(date.has_value(), c.date.has_value()) << c.typed;
    if (date) {
      EXPECT_EQ(Format("%02i-%02i-%02i", date->month, date->day, date->year), *c.date);
    }
    std::string typed = c.typed;
    for (char& ch : typed) ch = UpperChar(ch);
    // The echo keeps the blanks and dashes as typed, since ReadDate trims its own copy after the
    // line has been read. Comparing the whole screen also proves that accepted dates and the empty
    // answer show no message.
    EXPECT_EQ(f.screen().Text(), "Date? " + typed + "\r\n\r\n" + c.shown_after) << c.typed;
  }
}

// The keys run as follows: a opens the choice, a second a is refused because that archiver has no
// menu line, and z is taken as position 1. Then a opens it again, j is refused, Enter leaves ZIP
// in place and q quits. With TurboKeys on, a refused key doesn't end the prompt. The single log
// line shows that Enter changed nothing.
TEST_F(MainMenuTest, ArchiverChoiceOffersOnlyConfiguredArchivers) {
  door().config.archivers[1].menu_line = "  Z) ZIP (PKZip)";
  door().turbo_keys = true;
  // A refused, Z taken; then Enter leaves it as it is.
  const std::string shown = Run("aazaj\rq");
  EXPECT_EQ(door().prefs.archiver, 1);
  EXPECT_NE(shown.find("Command: A\r\n\r\n  Z) ZIP (PKZip)\r\n\r\nSelect an Archiver to Use: Z\r\n"
                       "\r\nPackets are ZIP Files.\r\n\r\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Select an Archiver to Use: \r\n\r\nZEB Door"), std::string::npos);
  EXPECT_EQ(Count(f_.Log(), "  Changed Archiver to ZIP."), 1u);
}

TEST_F(MainMenuTest, HelpForALetterWithoutAFileShowsTheGeneralHelpAgain) {
  door().page_length = 23;
  door().turbo_keys = true;
  door().config.allow_logoff = false;
  f_.dir().WriteFile("HELP/HELP.HLP", "GENERAL HELP\n");
  f_.dir().WriteFile("HELP/D.HLP", "HELP ON D\n");
  // The general help appears three times: on h, after the missing file for q and after the one for
  // !. Help for d exists, so the prompt comes back without it, Enter closes the help and the last
  // q leaves the menu.
  const std::string shown = Run("hq!d\rq");
  const std::string help_prompt = "Display Help With What Command, H)elp ([ENTER] Quits): ";
  EXPECT_NE(shown.find(help_prompt + "Q\r\n\r\nSorry, No Help Found for Q.\r\n"),
            std::string::npos);
  // "!" is listed whatever ALLOWLOGOFF says.
  EXPECT_NE(shown.find(help_prompt + "!\r\n\r\nSorry, No Help Found for !.\r\n"),
            std::string::npos);
  EXPECT_EQ(Count(shown, "GENERAL HELP"), 3u);
  EXPECT_NE(shown.find(help_prompt + "D\r\n\r\n* Ctrl-K"), std::string::npos);
  EXPECT_NE(shown.find("HELP ON D"), std::string::npos);
  EXPECT_NE(shown.find(help_prompt + "\r\n\r\nZEB Door"), std::string::npos) << shown;
}

TEST_F(MainMenuTest, GoodbyeAfterConfirmedLogOff) {
  f_.ConnectCaller();
  door().config.exit_file = "GOODBYE.TXT";
  f_.dir().WriteFile("GOODBYE.TXT", "So long.\n");
  door().page_length = 23;
  // The first g is answered with n and must lead back to the menu; the second, answered with y,
  // says goodbye. Hence two questions in the received text.
  Run("g\rn\rg\ry\r");
  const std::string received = f_.Received();
  EXPECT_EQ(Count(received, "Really Log Off (Y,[N])? "), 2u);
  EXPECT_NE(received.find("Really Log Off (Y,[N])? Y\r\n\r\n"
                          "It's Now: 12-20-2026 at  3:30 PM\r\n"
                          "\r\n* Ctrl-K(^K) or ^X Aborts, ^S Pauses (^Q Resumes) *\r\n"
                          "So long.\r\n\r\n"
                          "John, Thanks for Calling.  Please Call Again!\r\n"),
            std::string::npos)
      << received;
  EXPECT_NE(f_.screen().Text().find("\xFE Hanging Up... "), std::string::npos);
  EXPECT_NE(f_.Log().find("Logged Off.\r\n[ Next User ]\r\n"), std::string::npos);
}

TEST(GoodbyeTest, WaitsTenSecondsOnlyAfterAFileShownToARemoteCaller) {
  // The ticks a goodbye took, for a local or remote caller, with or without
  // a goodbye file.
  auto goodbye_ticks = [](bool remote, bool exit_file) {
    PromptFixture f;
    if (remote) f.ConnectCaller();
    if (exit_file) {
      f.door().config.exit_file = "GOODBYE.TXT";
      f.dir().WriteFile("GOODBYE.TXT", "So long.\n");
    }
    f.door().page_length = 23;
    SayGoodbye(f.door());
    if (remote) f.Received();
    return TickClock(f.door());
  };
  // Hanging up on a remote caller may take ticks of its own. Subtracting the run without a file
  // leaves just the reading pause.
  EXPECT_EQ(goodbye_ticks(true, true) - goodbye_ticks(true, false), kTicksTenSeconds);
  // For a local caller the tick clock must not have moved at all, although a file was shown.
  EXPECT_EQ(goodbye_ticks(false, true), 0u);
}

}  // namespace
}  // namespace zeb

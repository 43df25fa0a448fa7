#include "door/run/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "door/run/door.h"
#include "door/run/ticks.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/link.h"
#include "platform/output_channel.h"
#include "shared/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_caller.h"

namespace zeb {
namespace {

std::optional<std::string> NoDrives(char) { return std::nullopt; }

// 20 December 2026, 23:05:09 (the manual clock's local time is UTC).
const int64_t kNow = platform::UtcSeconds(platform::CalendarTime{2026, 12, 20, 23, 5, 9});

platform::File OpenScreenFile(const testing::TempDir& tmp) {
  platform::FileSystem files(NoDrives, tmp.path());
  return files.Open("SCREEN.TXT", platform::OpenMode::kWriteBinary);
}

// A door whose local screen is a file, with a caller on line for half an
// hour and every macro source filled.
class OutputTest : public ::testing::Test {
 protected:
  OutputTest()
      : screen_file_(OpenScreenFile(tmp_)),
        door_('1', clock_, platform::FileSystem(NoDrives, tmp_.path()),
              platform::OutputChannel(screen_file_.descriptor())) {
    door_.caller.name = "JOHN SMITH";
    door_.caller.sysop_name = "FRED BLOGGS";
    door_.caller.security_level = 50;
    door_.caller.forced_logoff = kNow + 30 * 60 + 59;
    door_.prefs.bulletins = 1;
    door_.prefs.news = 0;
    door_.prefs.new_files = 1;
    door_.prefs.protocol = 'Z';
    door_.prefs.archiver = 1;
    door_.prefs.output_format = 0;
    door_.last_on_date = "12-01-26";
    door_.new_files_date = "11-15-26";
    door_.turbo_keys = true;
    for (size_t i = 0; i < door_.colour_strings.size(); ++i) {
      door_.colour_strings[i] = "<" + std::to_string(i) + ">";
    }
  }

  std::string Expand(std::string text) {
    ExpandMacros(door_, text);
    return text;
  }
  std::string Shown() const { return tmp_.ReadFile("SCREEN.TXT"); }

  testing::TempDir tmp_;
  platform::ManualClock clock_{kNow};
  platform::File screen_file_;
  Door door_;
};

TEST_F(OutputTest, MacroValues) {
  const struct {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"{FN, Thanks for Calling.", "John, Thanks for Calling."},
      {"{FN {LN / {FS {LS", "John Smith / Fred Bloggs"},
      {"{C0a{C1b{C2c{C3d{C4e{C5", "<0>a<1>b<2>c<3>d<4>e<5>"},
      {"{DT {TM", "12-20-2026 11:05 PM"},
      {"{SL {ND {TR", "50 1 30"},
      {"[{BI][{NI][{FI][{TK]", "[On ][Off][On ][On ]"},
      {"{LD {FD", "120126 111526"},
      {"{PL {AT {OF|{VE", "Z ZIP QWK |v1.11"},
      // Codes missing from the table go with their brace; the text after a
      // deleted code is looked at again.
      {"a{ZZb{c0c", "abc"},
      {"{ZZ{C1x", "<1>x"},
      // A brace without two characters after it stays and ends the expansion.
      {"end{", "end{"},
      {"end{C", "end{C"},
      {"{C1{", "<1>{"},
      {"no macros", "no macros"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Expand(c.text), c.expanded) << c.text;
    EXPECT_FALSE(door_.fixed_width_mode);
  }
}

TEST_F(OutputTest, FixedWidthModeOverwritesAndPersists) {
  // {VY itself becomes three blanks; JOHN covers the macro and the "|" after
  // it; the On/Off and short values fill exactly three columns.
  EXPECT_EQ(Expand("{VY{FN|X"), "   JohnX");
  EXPECT_TRUE(door_.fixed_width_mode);
  EXPECT_EQ(Expand("{BI|{SL|{AT|{ND|"), "On |50 |ZIP|1  |");
  EXPECT_EQ(Expand("a{ZZb{c0c"), "a   b   c");
  // A longer value runs past the end of the text.
  EXPECT_EQ(Expand("{DT"), "12-20-2026");
  // {VN is deleted and switches the mode off for what follows.
  EXPECT_EQ(Expand("{BI{VN{BI|"), "On On |");
  EXPECT_FALSE(door_.fixed_width_mode);

  // The mode is shared with Print.
  Print(door_, "{VY");
  EXPECT_TRUE(door_.fixed_width_mode);
  EXPECT_EQ(Expand("{TY{ZZ."), "      .");
}

TEST_F(OutputTest, TrimModeHoldsForTheRestOfOneText) {
  EXPECT_EQ(Expand("{TY{VNNew Bulletin Check is Now {BI.\r\n\r\n"),
            "New Bulletin Check is Now On.\r\n\r\n");
  EXPECT_EQ(Expand("  Turned New Bulletins {BI."), "  Turned New Bulletins On .");
  EXPECT_EQ(Expand("{BI.{TY{BI.{NI."), "On .On.Off.");
}

TEST_F(OutputTest, NodeNumbers) {
  const struct {
    char node;
    const char* shown;
  } cases[] = {{'7', "7"}, {'1', "1"}, {'A', "10"}, {'B', "11"}, {'Z', "35"}};
  for (const auto& c : cases) {
    door_.node_character = c.node;
    EXPECT_EQ(Expand("{ND"), c.shown) << c.node;
  }
}

TEST_F(OutputTest, MinutesLeftTruncateTowardZero) {
  door_.caller.forced_logoff = kNow + 59;
  EXPECT_EQ(Expand("{TR"), "0");
  clock_.Advance(int64_t{60} * 1'000'000'000);
  EXPECT_EQ(Expand("{TR"), "0");
  clock_.Advance(int64_t{150} * 1'000'000'000);
  EXPECT_EQ(Expand("{TR"), "-2");
}

TEST_F(OutputTest, NameWithoutBlank) {
  door_.caller.name = "PRINCE";
  EXPECT_EQ(Expand("[{FN][{LN]"), "[Prince][]");
  EXPECT_EQ(Expand("{VY[{LN]{VN"), "   [   ]");
}

TEST_F(OutputTest, InsertedValuesAreNotExpandedAgain) {
  door_.caller.name = "{FN{LN";
  EXPECT_EQ(Expand("Hello {FN!"), "Hello {fn{ln!");
  door_.colour_strings[1] = "{C1";
  EXPECT_EQ(Expand("{C1x{C1"), "{C1x{C1");
  door_.prefs.protocol = '{';
  EXPECT_EQ(Expand("{PLC1"), "{C1");
  EXPECT_EQ(Expand("{VY{PLC1{VN"), "   {  C1");
}

TEST_F(OutputTest, OtherArchiverNumbersHaveNoName) {
  const char* const names[] = {"ARC", "ZIP", "LZH", "ARJ", "", ""};
  for (uint16_t archiver = 0; archiver < 6; ++archiver) {
    door_.prefs.archiver = archiver;
    EXPECT_EQ(Expand("{AT"), names[archiver]) << archiver;
  }
  door_.prefs.output_format = 1;
  EXPECT_EQ(Expand("{OF"), "Text");
}

TEST_F(OutputTest, PrintFormatsExpandsAndShows) {
  Print(door_, "Hello {FN\r\nLine %i of %s\r\n", 2, "two");
  Print(door_, "Prompt? ");
  EXPECT_EQ(Shown(), "Hello John\r\nLine 2 of two\r\nPrompt? ");
}

TEST_F(OutputTest, PrintWithoutColourSendsNoEscape) {
  for (std::string& colour : door_.colour_strings) colour.clear();
  Print(door_, "{C1Hello{C0, {C2%s{C0{C3{C4{C5!\r\n", "{C1World");
  EXPECT_EQ(Shown(), "Hello, World!\r\n");
}

TEST_F(OutputTest, PrintCutsAt511) {
  // Expanded beyond the limit.
  Print(door_, "%s{DT{DT", std::string(500, 'x').c_str());
  EXPECT_EQ(Shown(), std::string(500, 'x') + "12-20-20261");
}

TEST_F(OutputTest, PrintCutsTheFormattedTextBeforeExpanding) {
  // The cut leaves a lone brace at the end, which stays.
  Print(door_, "%s{VE", std::string(510, 'y').c_str());
  Print(door_, "%s", std::string(600, 'z').c_str());
  EXPECT_EQ(Shown(), std::string(510, 'y') + "{" + std::string(511, 'z'));
}

// Print formats into a buffer of its own and expands in one pass; what it
// shows must be what formatting the whole text, cutting it, ExpandMacros and
// cutting again give, with every kind of colour string, in and out of
// fixed-width mode, and the mode it leaves must be the same.
class PrintAsBeforeTest : public OutputTest {
 protected:
  template <typename... Args>
  void ExpectAsBefore(const char* format, Args... args) {
    const std::array<std::string, 4> colour_kinds = {"<#>", "\x1b[0;1;3#m", "",
                                                     std::string(60, '#')};
    for (const std::string& kind : colour_kinds) {
      for (const bool fixed_width : {false, true}) {
        for (size_t i = 0; i < door_.colour_strings.size(); ++i) {
          std::string colour = kind;
          std::replace(colour.begin(), colour.end(), '#', static_cast<char>('0' + i));
          door_.colour_strings[i] = colour;
        }
        door_.fixed_width_mode = fixed_width;
        // A trailing 0 the formats leave unused: a call with the format
        // alone would read as a format from outside.
        std::string before = Format(format, args..., 0);
        if (before.size() > kPrintLimit) before.resize(kPrintLimit);
        ExpandMacros(door_, before);
        if (before.size() > kPrintLimit) before.resize(kPrintLimit);
        const bool mode_before = door_.fixed_width_mode;

        door_.fixed_width_mode = fixed_width;
        const size_t shown = Shown().size();
        Print(door_, format, args..., 0);
        EXPECT_EQ(Shown().substr(shown), before)
            << format << " colours " << kind << " fixed width " << fixed_width;
        EXPECT_EQ(door_.fixed_width_mode, mode_before) << format;
      }
    }
  }
};

TEST_F(PrintAsBeforeTest, TextsWithAndWithoutMacros) {
  ExpectAsBefore("no macros at all\r\n");
  ExpectAsBefore("");
  ExpectAsBefore(" Conference {C1%3i{C0, {C2%-8s{C0: ", 7, "GENERAL");
  ExpectAsBefore("{C1%3i {C0Message%s Imported.\r\n", 1, "");
  ExpectAsBefore("%i%%{C2%li|%u|%zu|%02d", -5, 123456789L, 7u, size_t{42}, 3);
  ExpectAsBefore("{FN {LN {DT {TM {SL {ND {TR {BI{NI{FI{LD{FD{PL{AT{OF{VE{TK.");
  ExpectAsBefore("{TY{BI.{VY{NI{VN.{BI");
  ExpectAsBefore("{VY{C1{C2x{VN{C3y");
  ExpectAsBefore("a{ZZb{c0c{C1{");
  ExpectAsBefore("end{C");
  // The arguments are expanded too.
  ExpectAsBefore("%s|%s", "{FN{C1x", "{");
  ExpectAsBefore("a%cb{C1", '\0');
  ExpectAsBefore("[%-12.3s][%12s]", "abcdef", "{C1");
}

TEST_F(PrintAsBeforeTest, TextsPastTheLimit) {
  const std::string long_text(600, 'z');
  ExpectAsBefore("%s", long_text.c_str());
  ExpectAsBefore("%s%s", long_text.c_str(), long_text.c_str());
  ExpectAsBefore("%-700s|{C1", "x");
  ExpectAsBefore("{C1%.520s{C2", long_text.c_str());
  // A macro cut in two, ending exactly at the limit, one past it.
  for (const size_t length : {507, 508, 509, 510, 511}) {
    const std::string text(length, 'y');
    ExpectAsBefore("%s{VE{C1", text.c_str());
  }
  // Values that run past the limit, also in fixed-width mode.
  ExpectAsBefore("%s{DT{DT", std::string(500, 'x').c_str());
  ExpectAsBefore("%s{VY{DT{C1", std::string(505, 'x').c_str());
  std::string colours;
  for (int i = 0; i < 200; ++i) colours += "{C1";
  ExpectAsBefore("%s", colours.c_str());
  ExpectAsBefore(colours.c_str());
}

// Held output, on a link to a caller and on the screen: nothing is written
// while the door works for less than the interval; a pause writes it all; a
// spinner turning for longer than the interval shows; and the caller and the
// screen get exactly the bytes, in the order, that unheld output gives them.
TEST_F(OutputTest, HeldOutputGoesOutWhenTheDoorPausesOrAfterTheIntervalUnchanged) {
  testing::TestCaller caller(testing::TestCaller::Kind::kSocketPair);
  std::string error;
  door_.link =
      platform::OpenLinkDevice("fd:" + std::to_string(caller.door_descriptor()), 0, &error);
  ASSERT_NE(door_.link, nullptr) << error;
  const auto work = [this] {
    Print(door_, "Scanning {C1%s{C0  ", "CONF");
    for (int i = 0; i < 40; ++i) AdvanceSpinner(door_, 2);
    PutChar(door_, '\a');
    SendToCaller(door_, "\x1b[K");
    NewLine(door_);
  };
  work();
  const std::string unheld_caller = caller.ReadFor(200);
  const std::string unheld_screen = Shown();
  ASSERT_NE(unheld_caller.find("\b/\b-"), std::string::npos) << unheld_caller;

  HoldOutput(door_);
  door_.spinner = Spinner{};
  work();
  EXPECT_EQ(caller.ReadFor(100), "");
  EXPECT_EQ(Shown(), unheld_screen);
  DelayTicks(door_, 0);
  EXPECT_EQ(caller.ReadFor(200), unheld_caller);
  EXPECT_EQ(Shown(), unheld_screen + unheld_screen);

  // Working on past the interval: what was held goes out without a pause.
  PutChar(door_, 'x');
  clock_.SleepUntil(clock_.MonotonicNanos() + kHeldOutputNanos);
  PutChar(door_, 'y');
  EXPECT_EQ(caller.ReadFor(200), "xy");
  EXPECT_EQ(Shown(), unheld_screen + unheld_screen + "xy");
}

TEST_F(OutputTest, FormatNowModes) {
  EXPECT_EQ(FormatNow(door_, 1), "12-20-2026");
  EXPECT_EQ(FormatNow(door_, 2), "12-20-26");
  EXPECT_EQ(FormatNow(door_, 3), "23:05");
  EXPECT_EQ(FormatNow(door_, 4), "23:05:09");
  EXPECT_EQ(FormatNow(door_, 5), "11:05 PM");
  EXPECT_EQ(FormatNow(door_, 6), std::string("\x0c\x14\x7e\x17\x05\x09", 6));
  EXPECT_EQ(FormatNow(door_, 0), "");
  EXPECT_EQ(FormatNow(door_, 7), "");
  clock_.Advance(int64_t{3600} * 1'000'000'000);
  EXPECT_EQ(FormatNow(door_, 5), " 0:05 AM");
  EXPECT_EQ(FormatNow(door_, 1), "12-21-2026");
}

// q = byte / 3 (truncated toward zero): 9 to 16 are the eight colours, 17 to
// 23 the bright ones from red; anything else would give double underline
// ([0;21m) or a broken extended-colour sequence ([0;1;38m and up), so it is
// the plain reset.
TEST(BaseColourStringTest, ColoursForNineToTwentyThreeAndThePlainResetOutside) {
  const struct {
    int byte;
    const char* expected;
  } cases[] = {
      {-128, "\x1b[0m"},    {-4, "\x1b[0m"},      {0, "\x1b[0m"},     {26, "\x1b[0m"},
      {27, "\x1b[0;30m"},   {30, "\x1b[0;31m"},   {50, "\x1b[0;37m"}, {51, "\x1b[0;1;31m"},
      {53, "\x1b[0;1;31m"}, {71, "\x1b[0;1;37m"}, {72, "\x1b[0m"},    {127, "\x1b[0m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BaseColourString(static_cast<int8_t>(c.byte)), c.expected) << c.byte;
  }
}

}  // namespace
}  // namespace zeb

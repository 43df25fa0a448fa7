/*
 * Drives the prompt functions with typed or sent keys and compares the answer, the exact text
 * shown and the keys left waiting. Keys are queued before the call that reads them, because a
 * prompt waits until it has its answer. Typed keys are those of the local keyboard; sent ones come
 * from a connected caller, where purged input and output can be seen.
 */
#include "door/terminal/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "door/run/door.h"
#include "door/run/key_wait.h"
#include "tests/support/prompt_fixture.h"

namespace zeb {
namespace {

using testing::PromptFixture;

TEST(PromptKeyTest, AnswersDefaultsAndRefusals) {
  struct Case {
    bool turbo;
    std::string allowed;
    bool erase;
    std::string keys;
    int answer;
    std::string shown;
  };
  // The prompt with its macro codes, in blanks.
  const std::string erased = "\r" + std::string(std::string("Log Off? {C4Y").size(), ' ') + "  \r";
  // In the third case x and q are refused, Enter gives N, and z and y are never read. With " AZLJ"
  // Enter is refused like a wrong key, because a leading blank means no default and no carriage
  // return is listed.
  const Case cases[] = {
      // TurboKeys: one key answers and is echoed; Enter gives the default;
      // a wrong key is ignored without repeating the prompt.
      {true, "NY", false, "y", 'Y', "Log Off? Y: Y\r\n"},
      {true, "NY", false, "\r", 'N', "Log Off? Y: N\r\n"},
      {true, "NY", false, "xq\rzy", 'N', "Log Off? Y: N\r\n"},
      {true, "\rQH", false, "\r", kKeyEnter, "Log Off? Y: \r\n"},
      // A blank first: no default; Enter only because the carriage return is listed.
      {true, " AZLJ\r", false, " \r", kKeyEnter, "Log Off? Y: \r\n"},
      {true, " AZLJ", false, "\rz", 'Z', "Log Off? Y: Z\r\n"},
      {true, "YNCA", true, "c", 'C', "Log Off? Y: " + erased},
      // A typed line: its first character answers; a wrong one gives Enter.
      {false, "NY", false, "yes\r", 'Y', "Log Off? Y? YES\r\n"},
      {false, "NY", false, "\r", 'N', "Log Off? Y? \r\n"},
      {false, "NY", false, "x\r", kKeyEnter, "Log Off? Y? X\r\n"},
      {false, " AZLJ\r", false, " z\r", kKeyEnter, "Log Off? Y?  Z\r\n"},
      {false, " AZLJ\r", false, "\r", kKeyEnter, "Log Off? Y? \r\n"},
      {false, "YNCA", true, "n\r", 'N', "Log Off? Y? N" + erased},
  };
  for (const Case& c : cases) {
    PromptFixture f;
    f.door().turbo_keys = c.turbo;
    f.door().colour_strings[4] = "";
    f.Type(c.keys);
    EXPECT_EQ(PromptKey(f.door(), c.allowed, c.erase, "Log Off? {C4Y"), c.answer) << c.keys;
    EXPECT_EQ(f.screen().Text(), c.shown) << c.keys;
  }
}

TEST(PromptKeyTest, ARefusedKeyThrowsAwayTheCallersTypeAheadButABlankDoesNot) {
  PromptFixture f;
  f.ConnectCaller();
  // ReadLine takes x and Enter; the refused X then purges the Y still waiting.
  f.Send("x\rY");
  EXPECT_EQ(PromptKey(f.door(), "NY", false, "Sure"), kKeyEnter);
  EXPECT_FALSE(KeyWaiting(f.door()));
  EXPECT_EQ(f.Received(), "Sure? X\r\n");

  // A line that starts with a blank takes the branch that purges nothing, so Z is still there
  // afterwards.
  f.Send(" \rZ");
  EXPECT_EQ(PromptKey(f.door(), " AZLJ\r", false, "Pick"), kKeyEnter);
  EXPECT_TRUE(KeyWaiting(f.door()));
  EXPECT_EQ(WaitKey(f.door()), 'Z');
}

TEST(ReadLineTest, UpperCaseBackspaceAndTheLimitOf79) {
  PromptFixture f;
  // The first backspace finds an empty line and shows nothing; the next two take back B and C.
  // After AD only 77 of the 85 x fit, and the other 8 are neither stored nor echoed. "\x7f" stands
  // apart from "d" because a hex escape would take the d in as another digit.
  f.Type(
      "\b"
      "ab\bc"
      "\x7f"
      "d" +
      std::string(85, 'x') + "\r");
  const std::string line = ReadLine(f.door(), false, "Name");
  EXPECT_EQ(line, "AD" + std::string(77, 'X'));
  EXPECT_EQ(f.screen().Text(), "Name? AB\b \bC\b \bD" + std::string(77, 'X') + "\r\n");

  f.Type("\r");
  EXPECT_EQ(ReadLine(f.door(), true, ""), "");
  EXPECT_EQ(f.screen().Text().substr(f.screen().Text().size() - 2), "? ");
}

TEST(CheckAbortKeyTest, AWaitingKeyStaysForTheNextPrompt) {
  PromptFixture f;
  f.ConnectCaller();
  EXPECT_FALSE(CheckAbortKey(f.door()));
  f.Send("q");
  EXPECT_TRUE(CheckAbortKey(f.door()));
  // The line end is printed after the output purge, so the caller still gets it.
  EXPECT_EQ(f.Received(), "\r\n");
  // Still lower case: the prompts change the case, not WaitKey.
  EXPECT_EQ(WaitKey(f.door()), 'q');

  f.Type("k");
  EXPECT_TRUE(CheckAbortKey(f.door()));
  EXPECT_EQ(WaitKey(f.door()), 'k');
}

TEST(MoreCheckTest, ThePromptComesWhenTheCountReachesThePageLength) {
  struct Case {
    uint16_t page_length;
    bool non_stop;
    bool honour_non_stop;
    int lines_before_prompt;  // -1: never asks
  };
  // The count rises on each quiet call, so a page length of 23 gives 23 quiet calls and a prompt
  // on the 24th.
  const Case cases[] = {
      {23, false, true, 23},  // 24 lines shown when the prompt follows the 24th
      {0, false, true, 0},
      {5, true, true, -1},
      {5, true, false, 5},  // the protocol list pauses whatever
  };
  // Has to match the prompt in prompts.cpp, macro codes included: the wipe prints one blank per
  // character of the source text, not of the shown one, and two more.
  const std::string more = "{C0More {C5[Y]{C0es,{C4N{C0)o,{C4C{C0)ont,{C4A{C0)bort";
  const std::string erased = "\r" + std::string(more.size(), ' ') + "  \r";
  for (const Case& c : cases) {
    PromptFixture f;
    f.door().page_length = c.page_length;
    f.door().turbo_keys = true;
    bool non_stop = c.non_stop;
    uint16_t count = 0;
    const int quiet_calls = c.lines_before_prompt < 0 ? 40 : c.lines_before_prompt;
    for (int i = 0; i < quiet_calls; ++i) {
      ASSERT_EQ(MoreCheck(f.door(), non_stop, c.honour_non_stop, count), 'Y') << i;
    }
    EXPECT_EQ(f.screen().Text(), "") << c.page_length;
    if (c.lines_before_prompt < 0) continue;
    f.Type("c");
    EXPECT_EQ(MoreCheck(f.door(), non_stop, c.honour_non_stop, count), 'C');
    EXPECT_EQ(count, 0);
    EXPECT_EQ(f.screen().Text(), "More [Y]es,N)o,C)ont,A)bort: " + erased) << c.page_length;
  }
}

TEST(MoreCheckTest, AKeyBelowThePageLengthStopsTheListing) {
  PromptFixture f;
  f.door().page_length = 23;
  bool non_stop = false;
  uint16_t count = 3;
  f.Type("x");
  EXPECT_EQ(MoreCheck(f.door(), non_stop, true, count), 'N');
  // The count is raised only when no key waits.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(f.screen().Text(), "\r\n");
  EXPECT_EQ(WaitKey(f.door()), 'x');
}

}  // namespace
}  // namespace zeb

/*
 * Drives the key wait, the logoff countdown and the pause that watches the carrier. Keys are typed
 * or sent before the call under test, and the fixture's clock moves on when the door waits, so
 * time limits are checked to the second. The screen, the caller's received text and the log then
 * show how the wait ended.
 */
#include "door/run/key_wait.h"

#include <gtest/gtest.h>

#include <string>

#include "door/run/door.h"
#include "door/run/ticks.h"
#include "shared/text.h"
#include "tests/support/prompt_fixture.h"

namespace zeb {
namespace {

using testing::PromptFixture;
using testing::TestCaller;

// The text the count leaves behind: two backspaces and a number two wide per step. The 15 is
// written over the 15 of the opening line, and 9 comes out as " 9".
std::string Countdown(int from, int to) {
  std::string text;
  for (int n = from; n >= to; --n) text += Format("\b\b%2i", n);
  return text;
}

TEST(WaitKeyTest, TheLocalKeyboardGoesBeforeTheCaller) {
  PromptFixture f;
  f.ConnectCaller();
  f.Send("c");
  f.Type("k");
  EXPECT_EQ(WaitKey(f.door()), 'k');
  EXPECT_EQ(WaitKey(f.door()), 'c');
  // A zero byte from the caller is a key; the waits took no time.
  f.Send(std::string(1, '\0'));
  EXPECT_EQ(WaitKey(f.door()), 0);
  // Both keys were already there, so WaitKey returned before reaching its blocking wait and the
  // clock stands at zero.
  EXPECT_EQ(f.clock().MonotonicNanos(), 0);
}

TEST(WaitKeyTest, TheTimeLimitEndsTheWaitAtTheSecondAfterIt) {
  PromptFixture f;
  const int64_t start = f.clock().Now();
  // Earlier than the 60-second keyboard deadline, so WaitKey sleeps toward this one: 30 + 1 - 0
  // gives 31 seconds, the first second later than the limit.
  f.door().caller.forced_logoff = start + 30;
  EXPECT_EQ(f.ExitCodeOf([&] { WaitKey(f.door()); }), 2);
  // One wait until the limit had passed, not a minute of keyboard time-out.
  EXPECT_EQ(f.clock().Now(), start + 31);
  EXPECT_EQ(f.screen().Text(), "\r\n\r\nTime Limit Exceeded... Returning to the BBS.\r\n");
  EXPECT_NE(f.Log().find("Time Limit Exceeded - Returning to the BBS.\r\n[ Next User ]"),
            std::string::npos);
}

TEST(WaitKeyTest, TheTimeLimitGoesBeforeAWaitingKey) {
  PromptFixture f;
  // Already one second past, so the first check ends the call and the "x" stays unread.
  f.door().caller.forced_logoff = f.clock().Now() - 1;
  f.Type("x");
  EXPECT_EQ(f.ExitCodeOf([&] { WaitKey(f.door()); }), 2);
  EXPECT_NE(f.screen().Text().find("Time Limit Exceeded"), std::string::npos);
}

TEST(WaitKeyTest, HangUpAndEndSignalEndTheCallAsLostCarrier) {
  {
    PromptFixture f;
    f.ConnectCaller();
    f.caller().HangUp();
    EXPECT_EQ(f.ExitCodeOf([&] { WaitKey(f.door()); }), 2);
    EXPECT_NE(f.Log().find("Lost Carrier - Returning to the BBS."), std::string::npos);
  }
  {
    // SIGHUP or SIGTERM makes the end descriptor readable; local mode too.
    PromptFixture f;
    // One end of a socket pair serves as the end descriptor; an unread byte keeps it readable,
    // which is what EndRequested looks for.
    TestCaller end(TestCaller::Kind::kSocketPair);
    f.door().end_descriptor = end.door_descriptor();
    end.Send("!");
    EXPECT_EQ(f.ExitCodeOf([&] { WaitKey(f.door()); }), 2);
    EXPECT_EQ(f.screen().Text(), "\r\n\r\nLost Carrier... Returning to the BBS.\r\n");
  }
}

TEST(WaitKeyTest, KeyboardTimeoutCountsDownAndEndsTheCall) {
  PromptFixture f;
  f.ConnectCaller();
  const int64_t start = f.clock().Now();
  EXPECT_EQ(f.ExitCodeOf([&] { WaitKey(f.door()); }), 2);
  // The caller gets the bell as \x07, while the colour codes in the printed text do not show up as
  // characters.
  EXPECT_EQ(f.Received(),
            "\r\n\r\n\x07Returning to the BBS.  Press [ENTER] to Abort.\r\n"
            "Returning in 15" +
                Countdown(15, 1) + "\r\n\r\nKeyboard Timeout... Returning to the BBS.\r\n");
  // 60 seconds of waiting, then the count.
  EXPECT_GE(f.clock().Now() - start, 61 + 14);
  EXPECT_NE(f.Log().find("Keyboard Timeout - Returning to the BBS."), std::string::npos);
}

TEST(LogoffCountdownTest, EnterAbortsOtherKeysDoNot) {
  struct Case {
    bool returning;
    std::string keys;
    bool ran_out;
    std::string shown;
  };
  // No bell here: LogoffCountdown gives it to SendToCaller, and these texts are compared with the
  // local screen.
  const std::string logging_off = "Logging You Off.  Press [ENTER] to Abort.\r\nAuto-Logoff in 15";
  const std::string returning = "Returning to the BBS.  Press [ENTER] to Abort.\r\nReturning in 15";
  // The literal is split after \x18 because the B and the digits behind it would otherwise be read
  // as part of the hex escape.
  const std::string zfin =
      "**\x18"
      "B0800000000022d\r\x8a\x11";
  // In the case with two frames and a Ctrl-X run, every CR has a \x18 between it and the CR
  // before, so none stops the count. In the last case the frame's CR clears that state and the
  // next CR counts as Enter.
  const Case cases[] = {
      {false, "x\r", false, logging_off + "\rAuto-Logoff Aborted.\r\n\r\n"},
      {true, "\r", false, returning},
      {false, "", true, logging_off + Countdown(15, 1) + "\r\n\r\n"},
      {true, "abc", true, returning + Countdown(15, 1)},
      // Twenty bytes of noise ahead of the Enter: all are read in the first second.
      {false, std::string(20, '*') + "\r", false, logging_off + "\rAuto-Logoff Aborted.\r\n\r\n"},
      // A receiver's repeated closing frame (a ZFIN hex header) and a
      // Ctrl-X run ending in CR are no Enter; a real one after them is.
      {false, zfin + zfin + std::string(8, '\x18') + "\b\b\r", true,
       logging_off + Countdown(15, 1) + "\r\n\r\n"},
      {false, zfin + "\r", false, logging_off + "\rAuto-Logoff Aborted.\r\n\r\n"},
  };
  for (const Case& c : cases) {
    PromptFixture f;
    // The keys are waiting before the count begins and are read ahead of the first number, which
    // is why the aborted cases show no count at all.
    f.Type(c.keys);
    EXPECT_EQ(LogoffCountdown(f.door(), c.returning), c.ran_out) << c.keys;
    EXPECT_EQ(f.screen().Text(), c.shown) << c.keys;
  }
}

TEST(LogoffCountdownTest, AnEndSignalStopsTheCountAsLostCarrier) {
  PromptFixture f;
  TestCaller end(TestCaller::Kind::kSocketPair);
  f.door().end_descriptor = end.door_descriptor();
  end.Send("!");
  EXPECT_EQ(f.ExitCodeOf([&] { LogoffCountdown(f.door(), true); }), 2);
  EXPECT_NE(f.screen().Text().find("Lost Carrier... Returning"), std::string::npos);
  // 54 ticks are about three seconds, where a full count would take fifteen.
  EXPECT_LT(TickClock(f.door()), 36u + 18u);
}

TEST(DelayTicksWhileOnlineTest, EndsEarlyWhenTheCallEnds) {
  PromptFixture f;
  DelayTicksWhileOnline(f.door(), kTicksTenSeconds);
  // With the call still on, the pause lasts its full length.
  EXPECT_EQ(TickClock(f.door()), kTicksTenSeconds);

  TestCaller end(TestCaller::Kind::kSocketPair);
  f.door().end_descriptor = end.door_descriptor();
  end.Send("!");
  DelayTicksWhileOnline(f.door(), kTicksTenSeconds);
  // The clock has not moved since the first pause: the end is noticed before any waiting.
  EXPECT_EQ(TickClock(f.door()), kTicksTenSeconds);
}

}  // namespace
}  // namespace zeb

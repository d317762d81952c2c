// The words of a pair run's status line on the sharing panel and on the
// joining side.
#include <gtest/gtest.h>

#include "controls/pair_code_panel.h"
#include "l10n/desk_words.h"

using namespace velmo;
using namespace velmo::controls;

namespace {

TEST(PairLineText, EachLineReadsItsWordsOnEachSide) {
  struct Case {
    PairLine line;
    const char* panel;
    const char* joiner;
  };
  const Case cases[] = {
      {PairLine::none, "", ""},
      {PairLine::making, "Putting your invite in place", "Putting your invite in place"},
      {PairLine::inviteNotReady, "Your invite is not ready yet", "Your invite is not ready yet"},
      {PairLine::unreached, "Couldn't reach the relays. Try again in a moment.",
       "Couldn't reach the relays. Try again in a moment."},
      {PairLine::failed, "That didn't work. Try again.", "That didn't work. Try again."},
      {PairLine::looking, "Looking\u2026", "Looking\u2026"},
      {PairLine::nothingYet, "Nothing there yet \u00b7 trying again", "Nothing there yet \u00b7 trying again"},
      {PairLine::waiting, "", "Waiting for them\u2026"},
      {PairLine::wrongTyped, "A wrong code was typed. Read it out again, slowly.",
       "A wrong code was typed. Read it out again, slowly."},
      {PairLine::burned, "That code burned. Make a new one when they're ready.",
       "That code burned. Make a new one when they're ready."},
      {PairLine::ranOut, "That code ran out. Ask them for a new one.", "That code ran out. Ask them for a new one."},
      {PairLine::eightDigits, "Eight digits", "Eight digits"},
      {PairLine::notAdded, "Not added. Make a new code when they're ready.", "Not added. Ask them for a new code."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pairLineText(c.line, true), c.panel) << nameOf(c.line);
    EXPECT_EQ(pairLineText(c.line, false), c.joiner) << nameOf(c.line);
  }
  // Every line from the first to the last has words on the joining side but none.
  for (int i = 1; i <= static_cast<int>(PairLine::notAdded); ++i) {
    EXPECT_FALSE(pairLineText(static_cast<PairLine>(i), false).empty()) << nameOf(static_cast<PairLine>(i));
  }
}

TEST(PairLineText, TheTorWaitTakesThePlaceOfTheRelaysLineAndTheOldCodeLineFollowsTheDesktop) {
  EXPECT_EQ(pairLineText(PairLine::unreached, true, "Tor is not up"), "Tor is not up");
  EXPECT_EQ(pairLineText(PairLine::failed, true, "Tor is not up"), "That didn't work. Try again.");
  loc::setDesktopFlag(true);
  EXPECT_EQ(pairLineText(PairLine::oldCode, false),
            "That code is from an older Velmo. Both devices need Velmo 0.6 or newer.");
  loc::setDesktopFlag(false);
  EXPECT_EQ(pairLineText(PairLine::oldCode, false),
            "That code is from an older Velmo. Both phones need Velmo 0.6 or newer.");
}

TEST(PairBurnsIn, MinutesAndTwoDigitSecondsLeft) {
  EXPECT_EQ(pairBurnsIn(600), "Burns in 10:00");
  EXPECT_EQ(pairBurnsIn(599), "Burns in 9:59");
  EXPECT_EQ(pairBurnsIn(61), "Burns in 1:01");
  EXPECT_EQ(pairBurnsIn(5), "Burns in 0:05");
  EXPECT_EQ(pairBurnsIn(0), "Burns in 0:00");
  EXPECT_EQ(pairBurnsIn(-3), "Burns in 0:00");
}

}  // namespace

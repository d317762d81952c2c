// The availability line under the handle field: its words and colour for
// each state of the claimer.
#include <gtest/gtest.h>

#include "screens/handle_screen.h"

using namespace velmo;
using namespace velmo::screens;
using Tone = HandleAvailabilityLine::Tone;

namespace {

TEST(HandleAvailability, EachStateReadsItsLine) {
  struct Case {
    const char* state;
    bool slow;
    HandleAvailabilityLine line;
  };
  const Case cases[] = {
      {"", false, {"", Tone::muted}},
      {"", true, {"", Tone::muted}},
      {"checking", false, {"Checking\u2026", Tone::muted}},
      {"checking", true, {"Still reaching the registry.\nOver Tor this can take a while.", Tone::muted}},
      {"free", true, {"\u2713 Available", Tone::green}},
      {"taken", false, {"Already taken", Tone::rose}},
      {"shape", false, {"3 to 20 characters: a-z, 0-9 or _", Tone::accent}},
      {"error: timeout", false, {"Couldn't reach the registry.\nTry again in a minute.", Tone::accent}},
      {"Free", false, {"Couldn't reach the registry.\nTry again in a minute.", Tone::accent}},
  };
  for (const auto& c : cases) EXPECT_EQ(handleAvailability(c.state, c.slow), c.line) << c.state << c.slow;
}

TEST(HandleAvailability, GreenAndRoseFollowThePalette) {
  controls::WremColors::setLight(true);
  EXPECT_EQ(handleAvailabilityColour(Tone::green), controls::Color(0xFF096545));
  EXPECT_EQ(handleAvailabilityColour(Tone::rose), controls::Color(0xFF9F2962));
  controls::WremColors::setLight(false);
  EXPECT_EQ(handleAvailabilityColour(Tone::green), controls::Color(0xFF34D399));
  EXPECT_EQ(handleAvailabilityColour(Tone::rose), controls::Color(0xFFF472B6));
  controls::WremColors::resetForTesting();
}

}  // namespace

// The parts around message bubbles: the reaction picker and its press rule,
// the chips that pop once per process and roll their counts, the sent tick's
// nod and word, the typing dots, the bubble entrance, the corner swap and the
// rolling texts, in motion and under reduced motion.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "controls/bubble_marks.h"
#include "controls/reactions.h"
#include "controls/roll_text.h"
#include "controls/theme_colors.h"
#include "controls/typing_mark.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// A subtree under reduced motion (or not).
El motionScope(bool still, Size size, El child) {
  ScreenInfo info;
  info.size = size;
  info.disableAnimations = still;
  return screenScope(info, std::move(child));
}

const std::string kLaugh = "\U0001F602";

struct PickerBench {
  std::vector<std::string> picks;
  int replies = 0;
  El build(std::optional<std::string> mine) {
    return center(make<ReactionPicker>({.mine = mine,
                                        .onPick = [this](const std::string& e) { picks.push_back(e); },
                                        .onReply = [this] { ++replies; },
                                        .replyLabel = "Reply"}));
  }
};

}  // namespace

TEST(ReactionPicker, EachTileReleasesItsOwnPickAndTheChosenOneIsMarkedAndPicksAgain) {
  rt::ScopedVirtualClock clock;
  PickerBench b;
  HeadlessHost host({480, 160});
  host.setRoot(b.build(kLaugh));
  host.settle();
  ASSERT_EQ(reactionEmoji().size(), 6u);
  for (const std::string& e : reactionEmoji()) {
    SCOPED_TRACE(e);
    auto hit = host.view().findByLabel(e);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->info.selected.value_or(false), e == kLaugh);
    host.tap(hit->windowRect.center());
    host.settle();
  }
  EXPECT_EQ(b.picks, reactionEmoji());  // the chosen one too: the screen decides what a repeat means
  auto reply = host.rectOfLabel("Reply");
  ASSERT_TRUE(reply);
  host.tap(reply->center());
  host.settle();
  EXPECT_EQ(b.replies, 1);
  EXPECT_EQ(b.picks.size(), 6u);
}

TEST(ReactionPicker, APressDraggedOffTheTileIsCancelled) {
  rt::ScopedVirtualClock clock;
  PickerBench b;
  HeadlessHost host({480, 160});
  host.setRoot(b.build(std::nullopt));
  host.settle();
  auto r = host.rectOfLabel(kLaugh);
  ASSERT_TRUE(r);
  host.pointerDown(r->center());
  host.advance(50);
  host.pointerMove({r->center().dx, r->center().dy + 70});
  host.advance(50);
  host.pointerUp({r->center().dx, r->center().dy + 70});
  host.settle();
  EXPECT_TRUE(b.picks.empty());
}

TEST(ReactionPicker, EmojiPopInOneAfterAnother) {
  struct Case {
    int i;
    double t;
    double scale;
  };
  const Case cases[] = {
      {0, 0.0, 0.0}, {0, 0.45, 1.0}, {0, 1.0, 1.0},
      // The last starts at 5 × 0.55 / 6 and ends 0.45 later.
      {5, 0.45, 0.0}, {5, 5 * 0.55 / 6, 0.0}, {5, 5 * 0.55 / 6 + 0.45, 1.0}, {5, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "emoji " << c.i << " at " << c.t);
    EXPECT_NEAR(ReactionPicker::emojiScaleAt(c.i, c.t), c.scale, 1e-9);
  }
  // Ease-out-back overshoots on the way.
  EXPECT_GT(ReactionPicker::emojiScaleAt(0, 0.3), 1.0);
  EXPECT_LT(ReactionPicker::emojiScaleAt(1, 0.3), ReactionPicker::emojiScaleAt(0, 0.3));
}

TEST(ReactionChip, PopsFromNothingPastItsPeakAndBackFadingInOverTheFirstHalf) {
  struct Case {
    double v, pop, fade;
  };
  const Case cases[] = {{0, 0, 0}, {0.62, 1.18, 1}, {0.5, -1, 1}, {1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    if (c.pop >= 0) { EXPECT_NEAR(ReactionChip::popAt(c.v), c.pop, 1e-9); }
    EXPECT_NEAR(ReactionChip::fadeAt(c.v), c.fade, 1e-9);
  }
  EXPECT_GT(ReactionChip::popAt(0.8), 1.0);
  EXPECT_LT(ReactionChip::popAt(0.8), 1.18);
}

TEST(ReactionChip, TheSixHundredAndFirstKeyDropsTheOldestWhichWouldPopAgain) {
  ReactionChip::forgetPopsForTesting();
  for (int i = 0; i < 600; ++i) EXPECT_TRUE(ReactionChip::notePopped("m" + std::to_string(i) + ":x"));
  EXPECT_FALSE(ReactionChip::notePopped("m0:x"));  // already popped; still kept
  EXPECT_TRUE(ReactionChip::hasPopped("m0:x"));
  EXPECT_TRUE(ReactionChip::notePopped("m600:x"));
  EXPECT_FALSE(ReactionChip::hasPopped("m0:x"));
  EXPECT_TRUE(ReactionChip::hasPopped("m1:x"));
  EXPECT_TRUE(ReactionChip::notePopped("m0:x"));
  EXPECT_FALSE(ReactionChip::hasPopped("m1:x"));
  ReactionChip::forgetPopsForTesting();
}

TEST(ReactionChip, AChipShownAgainStandsAtOnceAndOnlyCountsAboveOneShowANumber) {
  rt::ScopedVirtualClock clock;
  ReactionChip::forgetPopsForTesting();
  WremColors::setLight(true);
  const Color ground(0xFF102030);
  auto chip = [&](const std::string& key, std::int64_t count) {
    return coloredBox(ground, center(make<ReactionChip>({.emoji = kLaugh, .count = count, .mine = true, .popKey = key})));
  };
  HeadlessHost host({200, 100});
  // A new key: the first frame shows nothing yet (it pops in).
  host.setRoot(chip("u1:" + kLaugh, 1));
  host.pump();
  EXPECT_EQ(host.pixel(100, 50), ground);
  EXPECT_FALSE(host.view().findByLabel("1"));
  host.settle();
  EXPECT_NE(host.pixel(100, 50), ground);
  // Gone and shown again (scrolled out and back): whole on the first frame.
  host.setRoot(coloredBox(ground));
  host.settle();
  host.setRoot(chip("u1:" + kLaugh, 2));
  host.pump();
  EXPECT_NE(host.pixel(100, 50), ground);
  host.settle();
  EXPECT_TRUE(host.view().findByLabel("2"));
  WremColors::resetForTesting();
  ReactionChip::forgetPopsForTesting();
}

TEST(SentTick, NodsOnlyWhenItBecomesDeliveredAndNeverUnderReducedMotion) {
  EXPECT_NEAR(SentTick::nodScaleAt(0), 1.35, 1e-9);
  EXPECT_NEAR(SentTick::nodScaleAt(1), 1.0, 1e-9);
  for (bool still : {false, true}) {
    SCOPED_TRACE(still ? "still" : "moving");
    rt::ScopedVirtualClock clock;
    GlobalKey key;
    auto tick = [&](bool delivered) {
      return motionScope(still, {200, 60},
                         center(make<SentTick>(Key(key), {.delivered = delivered,
                                                          .label = "Delivered",
                                                          .color = Color(0xFFFFFFFF),
                                                          .style = {.fontSize = 10}})));
    };
    HeadlessHost host({200, 60});
    // Delivered on the first build: the word shows, without a nod.
    host.setRoot(tick(true));
    host.pump();
    auto* st = key.currentState<SentTickState>();
    ASSERT_TRUE(st);
    EXPECT_DOUBLE_EQ(st->nod(), 1.0);
    host.settle();
    EXPECT_TRUE(host.view().findByLabel("Delivered"));
    host.setRoot(tick(false));
    host.settle();
    EXPECT_FALSE(host.view().findByLabel("Delivered"));
    EXPECT_DOUBLE_EQ(st->nod(), 1.0);
    host.setRoot(tick(true));
    host.pump();
    host.advance(50);
    if (still) {
      EXPECT_DOUBLE_EQ(st->nod(), 1.0);
    } else {
      EXPECT_LT(st->nod(), 1.0);
    }
    host.settle();
    EXPECT_DOUBLE_EQ(st->nod(), 1.0);
    EXPECT_TRUE(host.view().findByLabel("Delivered"));
  }
}

TEST(TypingMark, DotsHopInTurnAndRestUnderReducedMotion) {
  struct Case {
    int i;
    double t;
    double lift;
  };
  const Case cases[] = {
      {0, 0.0, 0.0}, {0, 0.2, 1.0}, {0, 0.4, 0.0}, {0, 0.7, 0.0},
      {1, 0.38, 1.0}, {1, 0.1, 0.0},  // phase 0.92: late in the cycle
      {2, 0.56, 1.0}, {2, 0.2, 0.0},  // phase 0.84
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dot " << c.i << " at " << c.t);
    const TypingMark::Dot d = TypingMark::dotAt(c.i, c.t);
    EXPECT_NEAR(d.lift, c.lift, 1e-9);
    EXPECT_NEAR(d.opacity, 0.45 + 0.55 * c.lift, 1e-9);
  }
  EXPECT_DOUBLE_EQ(TypingMark::restingDot().opacity, 0.8);
  EXPECT_DOUBLE_EQ(TypingMark::restingDot().lift, 0.0);

  // Moving, the dots ask for frames for as long as they show; still, none.
  rt::ScopedVirtualClock clock;
  HeadlessHost host({200, 60});
  host.setRoot(motionScope(false, {200, 60}, center(make<TypingMark>({.color = Color(0xFFFFFFFF), .size = 3.5}))));
  EXPECT_EQ(host.settle(200), 200);
  host.setRoot(motionScope(true, {200, 60}, center(make<TypingMark>({.color = Color(0xFFFFFFFF), .size = 3.5}))));
  EXPECT_LT(host.settle(200), 200);
  // The mark says nothing to screen readers.
  EXPECT_FALSE(host.view().findByLabel("Typing"));
  // Motion back on: the dots hop again.
  host.setRoot(motionScope(false, {200, 60}, center(make<TypingMark>({.color = Color(0xFFFFFFFF), .size = 3.5}))));
  EXPECT_EQ(host.settle(200), 200);
}

TEST(TypingSwap, FollowsTheFlagBetweenTheTypingLineAndTheSubtitle) {
  rt::ScopedVirtualClock clock;
  rt::ValueNotifier<bool> typing(false);
  HeadlessHost host({300, 60});
  host.setRoot(motionScope(true, {300, 60},
                           center(make<TypingSwap>({.typing = &typing,
                                                    .style = typingStyle(12),
                                                    .child = text("last seen recently")}))));
  host.settle();
  EXPECT_TRUE(host.view().findByLabel("last seen recently"));
  EXPECT_FALSE(host.view().findByLabel("Typing"));
  typing.setValue(true);
  host.settle();
  EXPECT_TRUE(host.view().findByLabel("Typing"));
  EXPECT_FALSE(host.view().findByLabel("last seen recently"));
  typing.setValue(false);
  host.settle();
  EXPECT_FALSE(host.view().findByLabel("Typing"));
}

TEST(BubbleEntrance, OwnAndOtherBubblesComeFromTheirSidesAndUnderReducedMotionOnlyFade) {
  struct Case {
    const char* what;
    double v;
    bool mine, glow, still;
    BubbleEntrance::Look look;
  };
  const Case cases[] = {
      {"own at the start", 0, true, true, false, {0, 14, 30, 0.82, 0.45, 20}},
      {"other at the start", 0, false, true, false, {0, -14, 6, 0.96, 0, 0}},
      {"own without glow", 0, true, false, false, {0, 14, 30, 0.82, 0, 0}},
      {"own at rest", 1, true, true, false, {1, 0, 0, 1, 0, 0}},
      {"still, halfway", 0.275, true, true, true, {-1, 0, 0, 1, 0, 0}},
      {"still, faded in at 55 %", 0.55, true, true, true, {1, 0, 0, 1, 0, 0}},
      {"moving, faded in at 60 %", 0.6, false, false, false, {1, -1, -1, -1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BubbleEntrance::Look l = BubbleEntrance::lookAt(c.v, c.mine, c.glow, c.still);
    if (c.look.opacity >= 0) { EXPECT_NEAR(l.opacity, c.look.opacity, 1e-9); }
    if (c.look.dx != -1) { EXPECT_NEAR(l.dx, c.look.dx, 1e-9); }
    if (c.look.dy != -1) { EXPECT_NEAR(l.dy, c.look.dy, 1e-9); }
    if (c.look.scale != -1) { EXPECT_NEAR(l.scale, c.look.scale, 1e-9); }
    EXPECT_NEAR(l.glowAlpha, c.look.glowAlpha, 1e-9);
    EXPECT_NEAR(l.glowBlur, c.look.glowBlur, 1e-9);
  }
  const BubbleEntrance::Look half = BubbleEntrance::lookAt(0.275, true, true, true);
  EXPECT_GT(half.opacity, 0.0);
  EXPECT_LT(half.opacity, 1.0);

  // In a window: an own bubble comes from the end side and below, in both directions.
  for (TextDirection dir : {TextDirection::ltr, TextDirection::rtl}) {
    SCOPED_TRACE(dir == TextDirection::rtl ? "rtl" : "ltr");
    rt::ScopedVirtualClock clock;
    GlobalKey bubble;
    HeadlessHost host({300, 200});
    host.setRoot(directionality(
        dir, center(make<BubbleEntrance>(
                 {.mine = true, .animate = true, .glow = true,
                  .child = keyed(bubble, sizedBox(100, 40, coloredBox(Color(0xFF335577))))}))));
    host.pump();
    host.advance(32);
    const Rect moving = *host.rectOf(bubble);
    host.settle();
    const Rect rest = *host.rectOf(bubble);
    EXPECT_GT(moving.bottom, rest.bottom);
    if (dir == TextDirection::ltr) {
      EXPECT_GT(moving.right, rest.right);
    } else {
      EXPECT_LT(moving.left, rest.left);
    }
  }
}

TEST(CornerSwap, CrossFadesAndKeepsAShorterFadeUnderReducedMotion) {
  struct Case {
    bool still;
    double bothAt;  // ms after the change: both children still show
    double doneAt;  // ms: only the new one
  };
  const Case cases[] = {{false, 150, 260}, {true, 100, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.still ? "still" : "moving");
    rt::ScopedVirtualClock clock;
    HeadlessHost host({200, 100});
    auto swap = [&](const std::string& s) {
      return motionScope(c.still, {200, 100}, center(make<CornerSwap>({.child = text(Key(s), s)})));
    };
    host.setRoot(swap("12:04"));
    host.settle();
    host.setRoot(swap("12:05"));
    host.pump();
    host.advance(c.bothAt);
    EXPECT_TRUE(host.view().findByLabel("12:04"));
    EXPECT_TRUE(host.view().findByLabel("12:05"));
    host.advance(c.doneAt - c.bothAt);
    host.settle();
    EXPECT_FALSE(host.view().findByLabel("12:04"));
    EXPECT_TRUE(host.view().findByLabel("12:05"));
  }
}

TEST(RollText, ANewTextComesUpFromBelowWhenTheValueGrewAndDownWhenItShrank) {
  struct Case {
    const char* what;
    double from, to;
    bool fromBelow;
  };
  const Case cases[] = {
      {"grew", 2, 3, true},
      {"shrank", 3, 2, false},
      {"not a number before", std::nan(""), 1, false},  // a NaN is not below anything
  };
  EXPECT_TRUE(RollText::rollsUp(1, 2));
  EXPECT_FALSE(RollText::rollsUp(2, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::ScopedVirtualClock clock;
    HeadlessHost host({200, 100});
    auto roll = [&](double v) {
      const std::string s = std::isnan(v) ? "none" : std::to_string(int(v)) + " votes";
      return center(make<RollText>({.text = s, .value = v, .style = {.fontSize = 14}}));
    };
    host.setRoot(roll(c.from));
    host.settle();
    host.setRoot(roll(c.to));
    host.pump();
    host.advance(40);
    const std::string now = std::to_string(int(c.to)) + " votes";
    auto moving = host.rectOfLabel(now);
    ASSERT_TRUE(moving);
    host.settle();
    auto rest = host.rectOfLabel(now);
    ASSERT_TRUE(rest);
    if (c.fromBelow) {
      EXPECT_GT(moving->top, rest->top + 1);
    } else {
      EXPECT_LT(moving->top, rest->top - 1);
    }
  }
}

TEST(CountRoll, UnderReducedMotionTheCountCrossFadesInPlace) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({200, 100});
  auto count = [&](std::int64_t n) {
    return motionScope(true, {200, 100}, center(make<CountRoll>({.count = n, .style = {.fontSize = 14}})));
  };
  host.setRoot(count(2));
  host.settle();
  const Rect rest = *host.rectOfLabel("2");
  host.setRoot(count(3));
  host.pump();
  host.advance(60);
  ASSERT_TRUE(host.view().findByLabel("2"));  // still fading out: 120 ms
  const Rect now = *host.rectOfLabel("3");
  EXPECT_NEAR(now.top, rest.top, 0.01);
  host.advance(100);
  host.settle();
  EXPECT_FALSE(host.view().findByLabel("2"));
}

// The PIN pad and dots and the strength meter: the pad's keys and the
// hardware keyboard (enabled, submittable, main row and keypad), its fixed
// left-to-right rows, the dots' slots, spacing, fill and shake, reduced
// motion, and what screen readers read.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "controls/lock_rules.h"
#include "controls/pass_strength.h"
#include "controls/pin_pad.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/scheduler.h"
#include "ui/view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// GDK key values of "5", keypad 5 and "a".
constexpr std::uint32_t kPinTestFive = 0x35;
constexpr std::uint32_t kPinTestPadFive = 0xffb5;
constexpr std::uint32_t kPinTestLetterA = 0x61;

// What a pad reported.
struct PinTally {
  std::vector<std::string> digits;
  int deletes = 0;
  int dones = 0;
};

struct PinPadRig {
  PinPadRig(bool enabled, bool canSubmit, TextDirection dir = TextDirection::ltr) {
    host.setRoot(directionality(
        dir, coloredBox(WremColors::surface(),
                        center(make<PinPad>({.onDigit = [this](const std::string& d) { tally.digits.push_back(d); },
                                             .onDelete = [this] { ++tally.deletes; },
                                             .onDone = [this] { ++tally.dones; },
                                             .canSubmit = canSubmit,
                                             .enabled = enabled})))));
    host.settle();
  }
  ~PinPadRig() { WremColors::resetForTesting(); }
  Offset at(const std::string& label) {
    auto r = host.rectOfLabel(label);
    EXPECT_TRUE(r) << label;
    return r ? r->center() : Offset{};
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{400, 400}};
  PinTally tally;
};

const a11y::SemanticsNode* findNamed(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name) return &n;
    if (const auto* c = findNamed(n.children, name)) return c;
  }
  return nullptr;
}

}  // namespace

TEST(PinPadKeys, HardwareKeysFollowEnabledAndSubmittable) {
  struct Case {
    const char* what;
    bool enabled, canSubmit;
    std::uint32_t key;
    bool handled;
    std::vector<std::string> digits;
    int deletes, dones;
  };
  const Case cases[] = {
      {"main-row digit", true, false, kPinTestFive, true, {"5"}, 0, 0},
      {"keypad digit reads as the main row's", true, false, kPinTestPadFive, true, {"5"}, 0, 0},
      {"backspace deletes", true, false, keys::BackSpace, true, {}, 1, 0},
      {"enter submits when it may", true, true, keys::Return, true, {}, 0, 1},
      {"keypad enter submits when it may", true, true, keys::KP_Enter, true, {}, 0, 1},
      {"enter swallowed when it may not", true, false, keys::Return, true, {}, 0, 0},
      {"keypad enter swallowed when it may not", true, false, keys::KP_Enter, true, {}, 0, 0},
      {"a letter passes on", true, true, kPinTestLetterA, false, {}, 0, 0},
      {"disabled: a digit passes on", false, true, kPinTestFive, false, {}, 0, 0},
      {"disabled: backspace passes on", false, true, keys::BackSpace, false, {}, 0, 0},
      {"disabled: enter passes on", false, true, keys::Return, false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PinPadRig rig(c.enabled, c.canSubmit);
    EXPECT_EQ(rig.host.key(c.key), c.handled);
    EXPECT_EQ(rig.tally.digits, c.digits);
    EXPECT_EQ(rig.tally.deletes, c.deletes);
    EXPECT_EQ(rig.tally.dones, c.dones);
  }
}

TEST(PinPadKeys, RepeatsCountAndReleasesDoNot) {
  PinPadRig rig(true, false);
  auto* pad = rig.host.view().focusManager().primaryFocus();
  ASSERT_TRUE(pad) << "the pad takes the focus at its first build";
  KeyEvent e;
  e.logicalKey = kPinTestFive;
  e.action = KeyAction::repeat;
  EXPECT_TRUE(rig.host.view().dispatchKey(e));
  e.action = KeyAction::up;
  EXPECT_FALSE(rig.host.view().dispatchKey(e));
  EXPECT_EQ(rig.tally.digits, std::vector<std::string>{"5"});
}

TEST(PinPadKeys, DigitTableCoversBothRowsOnly) {
  for (std::uint32_t d = 0; d < 10; ++d) {
    const std::string text(1, char('0' + d));
    EXPECT_EQ(pinDigitOf(0x30 + d), text);
    EXPECT_EQ(pinDigitOf(0xffb0 + d), text);
  }
  for (std::uint32_t k : {0x2fu, 0x3au, 0xffafu, 0xffbau, kPinTestLetterA}) EXPECT_FALSE(pinDigitOf(k)) << k;
}

TEST(PinPadTaps, TapsFollowEnabledAndSubmittable) {
  {
    PinPadRig rig(true, false);
    rig.host.tap(rig.at("7"));
    rig.host.tap(rig.at("Delete"));
    rig.host.tap(rig.at("Done"));
    EXPECT_EQ(rig.tally.digits, std::vector<std::string>{"7"});
    EXPECT_EQ(rig.tally.deletes, 1);
    EXPECT_EQ(rig.tally.dones, 0) << "the done key is inert while the entry cannot be submitted";
  }
  {
    PinPadRig rig(true, true);
    rig.host.tap(rig.at("Done"));
    EXPECT_EQ(rig.tally.dones, 1);
  }
  {
    PinPadRig rig(false, true);
    const Offset seven = rig.at("7");
    const Color before = rig.host.pixel(seven.dx + 24, seven.dy);
    rig.host.pointerDown(seven);
    rig.host.settle();
    EXPECT_EQ(rig.host.pixel(seven.dx + 24, seven.dy), before) << "a disabled key shows no press look";
    rig.host.pointerUp(seven);
    rig.host.tap(rig.at("Delete"));
    rig.host.tap(rig.at("Done"));
    EXPECT_TRUE(rig.tally.digits.empty());
    EXPECT_EQ(rig.tally.deletes, 0);
    EXPECT_EQ(rig.tally.dones, 0);
  }
}

TEST(PinPadTaps, PressedDigitKeyTakesTheAccent) {
  PinPadRig rig(true, false);
  const Offset seven = rig.at("7");
  const Offset probe{seven.dx + 26, seven.dy};
  const Color idle = rig.host.pixel(probe.dx, probe.dy);
  rig.host.pointerDown(seven);
  rig.host.settle();
  const Color down = rig.host.pixel(probe.dx, probe.dy);
  EXPECT_NE(down, idle);
  EXPECT_GT(down.red(), idle.red() + 8) << "the fill leans to the accent";
  rig.host.pointerUp(seven);
  rig.host.pointerExit();
  rig.host.settle();
  EXPECT_EQ(rig.host.pixel(probe.dx, probe.dy), idle);
}

TEST(PinPadLayout, RowsRunLeftToRightInEveryDirection) {
  for (TextDirection dir : {TextDirection::ltr, TextDirection::rtl}) {
    SCOPED_TRACE(dir == TextDirection::rtl ? "right to left" : "left to right");
    PinPadRig rig(true, true, dir);
    EXPECT_LT(rig.at("Done").dx, rig.at("0").dx);
    EXPECT_LT(rig.at("0").dx, rig.at("Delete").dx);
    EXPECT_LT(rig.at("1").dx, rig.at("2").dx);
    EXPECT_LT(rig.at("2").dx, rig.at("3").dx);
    EXPECT_LT(rig.at("1").dy, rig.at("4").dy);
    EXPECT_LT(rig.at("7").dy, rig.at("0").dy);
  }
}

TEST(PinDotsSlots, SlotsAndSpacing) {
  struct Case {
    int count, minimum, slots;
    double gap;
  };
  for (const Case& c : {Case{0, 4, 4, 11}, Case{5, 4, 5, 11}, Case{13, 4, 12, 5}, Case{8, 4, 8, 11},
                        Case{9, 4, 9, 5}, Case{0, 12, 12, 5}, Case{3, 0, 3, 11}}) {
    SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.minimum));
    EXPECT_EQ(PinDots::slots(c.count, c.minimum), c.slots);
    EXPECT_EQ(PinDots::gap(c.slots), c.gap);
  }
}

TEST(PinDotsShake, ThreeSwingsFallingToNothing) {
  EXPECT_DOUBLE_EQ(PinDots::shakeAt(0), 0);
  EXPECT_NEAR(PinDots::shakeAt(1), 0, 1e-9);
  EXPECT_NEAR(PinDots::shakeAt(1.0 / 12), 9 * (11.0 / 12), 1e-9);
  EXPECT_NEAR(PinDots::shakeAt(0.25), -9 * 0.75, 1e-9);
}

namespace {

struct PinDotsRig {
  explicit PinDotsRig(bool still) { host.view().setMotionStillOverride(still); }
  ~PinDotsRig() { WremColors::resetForTesting(); }
  void show(int count, bool error = false, std::shared_ptr<AnimationController> shake = nullptr) {
    host.setRoot(coloredBox(WremColors::surface(),
                            make<Align>({.alignment = Alignment::topLeft,
                                         .child = make<PinDots>({.count = count,
                                                                 .colour = WremColors::amber(),
                                                                 .error = error,
                                                                 .shake = std::move(shake)})})));
  }
  // The centre of slot i (the row starts at the left edge: 11 of space, a
  // 16 slot, 11 of space, ...).
  Color slot(int i) const { return host.pixel(11 + 38 * i + 8, 8); }
  // A point 5 left of a slot's centre: inside a whole dot, outside a small one
  // and outside the dot once the row has shifted 8 to the right.
  Color rim(int i) const { return host.pixel(11 + 38 * i + 3, 8); }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{600, 40}};
};

}  // namespace

TEST(PinDotsLook, FilledHollowAndError) {
  PinDotsRig rig(false);
  rig.show(0);
  rig.host.settle();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.slot(i), WremColors::surface()) << "hollow ring " << i;
  EXPECT_EQ(rig.host.pixel(11 + 38 * 4 + 8, 8), WremColors::surface()) << "no fifth slot";
  rig.show(5);
  rig.host.settle();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.slot(i), WremColors::amber()) << "filled dot " << i;
  rig.show(5, true);
  rig.host.settle();
  EXPECT_EQ(rig.slot(0), WremColors::rose());
}

TEST(PinDotsLook, ReducedMotionFillsAtOnceAndDoesNotShake) {
  for (bool still : {false, true}) {
    SCOPED_TRACE(still ? "still" : "moving");
    PinDotsRig rig(still);
    rig.show(0);
    rig.host.settle();
    rig.show(1);
    rig.host.advance(16);
    if (still) {
      EXPECT_EQ(rig.rim(0), WremColors::amber()) << "the dot is there at once";
    } else {
      EXPECT_NE(rig.rim(0), WremColors::amber()) << "the dot grows in";
    }
    rig.host.settle();
    auto vsync = std::make_shared<SchedulerTickerProvider>(rig.host.view().scheduler());
    auto shake = AnimationController::create(vsync, {.duration = Duration(400)});
    rig.show(1, false, shake);
    rig.host.settle();
    shake->setValue(1.0 / 12);
    rig.host.advance(16);
    const bool moved = rig.rim(0) != WremColors::amber();
    EXPECT_EQ(moved, !still);
    shake->dispose();
  }
}

TEST(PinDotsReader, OneNodeWithTheCount) {
  struct Case {
    int count;
    bool letters;
    const char* value;
  };
  for (const Case& c : {Case{0, false, "No digits"}, Case{1, false, "1 digit"}, Case{4, false, "4 digits"},
                        Case{0, true, "No characters"}, Case{1, true, "1 character"}, Case{7, true, "7 characters"}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(PinDots::spoken(c.count, c.letters), c.value);
    rt::ScopedVirtualClock clock;
    HeadlessHost host({300, 40});
    host.setRoot(make<PinDots>({.count = c.count, .colour = WremColors::amber(), .letters = c.letters}));
    host.settle();
    const auto tree = a11y::semanticsTree(host.view());
    const auto* node = findNamed(tree, "Your PIN");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text, c.value);
    EXPECT_TRUE(node->children.empty()) << "the dots are hidden";
  }
}

namespace {

class PinTestRating final : public LockRules {
 public:
  explicit PinTestRating(int r) : r_(r) {}
  std::string typed(std::string_view t) const override { return std::string(t); }
  bool usable(std::string_view t) const override { return !t.empty(); }
  std::optional<bool> pinFits(std::string_view) const override { return true; }
  int strength(std::string_view) const override { return r_; }

 private:
  int r_;
};

}  // namespace

TEST(PassStrengthMeter, BarsWordAndReader) {
  struct Case {
    int answer, rating;
    const char* word;
  };
  for (const Case& c : {Case{0, 0, "Weak"}, Case{1, 1, "Fair"}, Case{2, 2, "Strong"}, Case{7, 2, "Strong"},
                        Case{-1, 0, "Weak"}}) {
    SCOPED_TRACE(c.word);
    PinTestRating rules(c.answer);
    EXPECT_EQ(PassStrength::rating("x", rules), c.rating);
    EXPECT_EQ(PassStrength::word(c.rating), c.word);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(PassStrength::bar(i, c.rating), i <= c.rating ? PassStrength::colour(c.rating) : WremColors::line2());
    }
    rt::ScopedVirtualClock clock;
    HeadlessHost host({300, 40});
    host.setRoot(make<PassStrength>({.text = "x", .rules = &rules}));
    host.settle();
    const auto tree = a11y::semanticsTree(host.view());
    const auto* node = findNamed(tree, std::string("Strength: ") + c.word);
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->children.empty());
  }
  EXPECT_EQ(PassStrength::colour(0), WremColors::rose());
  EXPECT_EQ(PassStrength::colour(1), WremColors::amber());
  EXPECT_EQ(PassStrength::colour(2), WremColors::green());
}

TEST(PassStrengthMeter, TheStandInRatesEverythingWeak) {
  EXPECT_EQ(PassStrength::rating("correct horse battery staple", lockRules()), 0);
  EXPECT_FALSE(lockRules().usable("1234"));
  EXPECT_EQ(lockRules().pinFits("1234"), false);
  EXPECT_EQ(lockRules().typed("a\tb\nc"), "abc");
}

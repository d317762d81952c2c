// The copied mark, the breathing ring and the shift tap guard: the mark's
// hold across quick copies and its reduced-motion form, the ring's three
// swells on its first showing only, and Shift-clicks put back to a caret
// while plain, dragged and keyboard selections stay as the field makes them.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/breathing_ring.h"
#include "controls/copied_mark.h"
#include "controls/shift_tap_guard.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/text_input.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// ---- CopiedMark -------------------------------------------------------------------------------------------------

struct CopyMarkRig {
  explicit CopyMarkRig(bool still = false, int tick = 7) : ticks(tick) {
    host.view().setMotionStillOverride(still);
    host.setRoot(center(make<ValueListenableBuilder<int>>(
        {.valueListenable = &ticks, .builder = [this](BuildContext&, const int& t, const El&) {
           return make<CopiedMark>(Key(key), {.tick = t, .size = 16});
         }})));
    host.pump();
  }
  void copy() {
    ticks.setValue(ticks.value() + 1);
    host.pump();
  }
  double v() { return key.currentState<CopiedMarkState>()->value(); }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{100, 100}};
  rt::ValueNotifier<int> ticks;
  GlobalKey key{"copied mark"};
};

TEST(CopiedMark, StartsAsTheCopyIconWhateverItsTick) {
  CopyMarkRig rig(false, 41);
  rig.host.advance(2000);
  EXPECT_EQ(rig.v(), 0);
  auto r = rig.host.rectOf(rig.key);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width(), 20) << "a square of the size and 4";
}

TEST(CopiedMark, QuickCopiesKeepTheCheckUntilTheHoldAfterTheLastOne) {
  CopyMarkRig rig;
  rig.copy();
  rig.host.advance(260);
  EXPECT_EQ(rig.v(), 1) << "the check is in within 240 ms";
  rig.host.advance(740);  // one second after the first copy
  rig.copy();
  rig.host.advance(1280);
  EXPECT_EQ(rig.v(), 1) << "2.28 s after the first copy the check still holds";
  rig.host.advance(40);
  EXPECT_LT(rig.v(), 1) << "1.3 s after the second copy it goes back";
  EXPECT_FALSE(rig.key.currentState<CopiedMarkState>()->goingForward());
  rig.host.advance(220);
  EXPECT_EQ(rig.v(), 0);
}

TEST(CopiedMark, UnderReducedMotionItSwitchesAtOnceBothWays) {
  CopyMarkRig rig(true);
  rig.copy();
  EXPECT_EQ(rig.v(), 1);
  rig.host.advance(1290);
  EXPECT_EQ(rig.v(), 1);
  rig.host.advance(20);
  EXPECT_EQ(rig.v(), 0);
}

// ---- BreathingRing ----------------------------------------------------------------------------------------------

constexpr double kSwellRing = 98;

struct SwellRig {
  explicit SwellRig(bool still = false) {
    WremColors::resetForTesting();
    host.view().setBackground(WremColors::surface());
    host.view().setMotionStillOverride(still);
    show("a");
  }
  void show(const std::string& childKey, TextDirection dir = TextDirection::ltr) {
    host.setRoot(directionality(
        dir, center(make<BreathingRing>(Key(key), {.child = keyed(Key(childKey), sizedBox(20, 20)), .ring = kSwellRing, .core = 66}))));
    host.pump();
  }
  BreathingRingState& state() { return *key.currentState<BreathingRingState>(); }
  // Whether the swell's disc shows just inside the ring's edge (it does once it has grown there).
  bool discNearEdge() { return host.pixel(100 + kSwellRing / 2 - 8, 100) != WremColors::surface(); }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{200, 200}};
  GlobalKey key{"breathing ring"};
};

TEST(BreathingRing, SwellsThreeTimesOnceThenRests) {
  SwellRig rig;
  EXPECT_EQ(rig.host.rectOf(rig.key)->width(), kSwellRing);
  std::vector<double> mids;
  for (int swell = 0; swell < 3; ++swell) {
    rig.host.advance(swell == 0 ? 1300 : 2600);
    mids.push_back(rig.state().value());
  }
  for (double m : mids) EXPECT_NEAR(m, 0.5, 0.05) << "each swell is halfway at its middle";
  EXPECT_TRUE(rig.discNearEdge()) << "mid-swell the disc has grown past its core";
  rig.host.advance(1400);
  EXPECT_EQ(rig.state().value(), 1) << "after 7.8 s the ring rests at its end";
  rig.host.advance(3000);
  EXPECT_EQ(rig.state().value(), 1);
  EXPECT_FALSE(rig.discNearEdge()) << "at rest nothing shows";
}

TEST(BreathingRing, NoReplayWhenTheViewRebuildsOrItsSurroundingsChange) {
  SwellRig rig;
  rig.host.advance(8000);
  ASSERT_EQ(rig.state().value(), 1);
  rig.show("b");
  rig.show("c", TextDirection::rtl);
  rig.host.advance(500);
  EXPECT_EQ(rig.state().value(), 1);
  EXPECT_TRUE(rig.state().played());
}

TEST(BreathingRing, UnderReducedMotionOnlyTheChildShows) {
  SwellRig rig(true);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rig.state().value(), 1);
    EXPECT_FALSE(rig.discNearEdge());
    EXPECT_EQ(rig.host.pixel(100 - 25, 100), WremColors::surface()) << "no disc around the child";
    rig.host.advance(1000);
  }
}

// ---- ShiftTapGuard ----------------------------------------------------------------------------------------------

constexpr const char* kGuardText = "alpha beta gamma delta epsilon";

// A one-line field at the top of the window, with or without the guard around it.
struct ShiftGuardRig {
  explicit ShiftGuardRig(bool guard) : controller(kGuardText) {
    El field = make<EditableText>({.controller = &controller, .style = TextStyle{.fontSize = 16}});
    if (guard) field = make<ShiftTapGuard>(Key(key), {.controller = &controller, .child = field});
    host.setRoot(align(Alignment::topLeft, sizedBox(400, 40, field)));
    host.settle();
  }
  void shift(bool down) {
    KeyEvent e;
    e.action = down ? KeyAction::down : KeyAction::up;
    e.logicalKey = e.physicalKey = GDK_KEY_Shift_L;
    e.modifiers = down ? 0 : kShift;  // a Shift key's own press does not carry Shift
    host.view().dispatchKey(e);
    host.setModifiers(down ? kShift : 0);
  }
  void click(double x) {
    host.tap({x, 20});
    clock->flush();
  }
  TextSelection sel() const { return controller.selection(); }
  TextEditingController controller;
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{400, 40}};
  GlobalKey key{"guard"};
};

TEST(ShiftTapGuard, AShiftClickLandsAsACaretWhereItWasOnlyWithTheGuard) {
  for (bool guard : {false, true}) {
    SCOPED_TRACE(guard ? "guarded" : "the field alone");
    ShiftGuardRig rig(guard);
    rig.click(20);
    const TextSelection first = rig.sel();
    ASSERT_TRUE(first.isCollapsed());
    rig.shift(true);
    rig.click(220);
    const TextSelection second = rig.sel();
    rig.click(120);
    const TextSelection third = rig.sel();
    rig.shift(false);
    if (guard) {
      EXPECT_TRUE(second.isCollapsed()) << "the caret is put where the click landed";
      EXPECT_GT(second.extent, first.extent);
      EXPECT_TRUE(third.isCollapsed()) << "a further Shift-click lands alike";
      EXPECT_LT(third.extent, second.extent);
      EXPECT_GT(third.extent, first.extent);
    } else {
      EXPECT_EQ(second.base, first.base) << "the field stretches the selection from the caret";
      EXPECT_FALSE(second.isCollapsed());
      EXPECT_EQ(third.base, first.base);
    }
    // After the release nothing stays guarded.
    if (guard) {
      EXPECT_TRUE(rig.key.currentState<ShiftTapGuardState>()->guarded().empty());
    }
  }
}

TEST(ShiftTapGuard, PlainDraggedAndKeyboardSelectionsStayAsTheFieldMakesThem) {
  ShiftGuardRig plain(false), guarded(true);
  for (ShiftGuardRig* rig : {&plain, &guarded}) {
    // A plain click, a mouse drag, then Shift with the arrow keys.
    rig->click(30);
    rig->host.drag({30, 20}, {200, 20}, 6, 16, PointerDevice::mouse);
    rig->clock->flush();
  }
  EXPECT_EQ(guarded.sel(), plain.sel());
  EXPECT_FALSE(guarded.sel().isCollapsed());
  for (ShiftGuardRig* rig : {&plain, &guarded}) {
    rig->click(30);
    rig->shift(true);
    rig->host.key(GDK_KEY_Right, kShift);
    rig->host.key(GDK_KEY_Right, kShift);
    rig->host.key(GDK_KEY_Right, kShift);
    rig->shift(false);
  }
  EXPECT_EQ(guarded.sel(), plain.sel());
  EXPECT_FALSE(guarded.sel().isCollapsed()) << "Shift with the arrows still selects";
}

TEST(ShiftTapGuard, ANewControllerTakesTheListenerAndEmptiesTheGuard) {
  TextEditingController a("one two three"), b("four five six");
  rt::ScopedVirtualClock clock;
  HeadlessHost host({400, 40});
  GlobalKey key("guard swap");
  auto show = [&](TextEditingController& c) {
    host.setRoot(make<ShiftTapGuard>(Key(key), {.controller = &c, .child = make<EditableText>({.controller = &c})}));
    host.pump();
  };
  show(a);
  const std::size_t aListening = a.listenerCount();
  show(b);
  EXPECT_EQ(a.listenerCount(), aListening - 2) << "the guard and the field let go of the old controller";
  auto* s = key.currentState<ShiftTapGuardState>();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->guarded().empty());
  // A release is kept for 300 ms, then forgotten.
  host.tap({50, 20});
  EXPECT_TRUE(s->lastUp());
  host.advance(310);
  EXPECT_FALSE(s->lastUp());
  host.setRoot(sizedBox(10, 10));
  host.pump();
}

}  // namespace

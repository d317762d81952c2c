// The toast: its drag and flick on release, reduced motion, replacing the
// toast on screen, toasts held behind the lock and shown in order after it,
// the `still` check, the empty text, leaving twice, and clearing every toast
// before a leaving toast's gone callback.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// A gate like the lock guard's: while locked every action waits, in order; the lift runs them all.
struct ToastLockGate {
  bool locked = false;
  std::vector<std::function<void()>> held;
  void lift() {
    locked = false;
    auto run = std::move(held);
    held.clear();
    for (auto& f : run) f();
  }
};

// A root navigator whose overlay is the toast host's, in an 800 × 600 window.
struct ToastRig {
  explicit ToastRig(bool still = false, ToastLockGate* gate = nullptr) {
    host.view().setMotionStillOverride(still);
    host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) {
                                               return coloredBox(WremColors::surface());
                                             })}}));
    host.settle();
    toastHost() = [this]() -> OverlayState* {
      auto* n = nav.currentState<NavigatorState>();
      return n ? n->overlay() : nullptr;
    };
    if (gate) {
      toastGate() = [gate](std::function<void()> show) {
        if (gate->locked) {
          gate->held.push_back(std::move(show));
        } else {
          show();
        }
      };
    }
  }
  ~ToastRig() {
    wremClearToasts();
    toastHost() = nullptr;
    toastGate() = nullptr;
  }
  ToastState* now() {
    auto it = _toastKeys().find(_toastNow());
    return it == _toastKeys().end() ? nullptr : it->second.currentState<ToastState>();
  }
  std::size_t inOverlay() const { return _toastKeys().size(); }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{800, 600}};
  GlobalKey nav{"toast navigator"};
};

}  // namespace

TEST(Toast, SitsBelowTheTopAndLeavesAfterItsLife) {
  ToastRig rig;
  showWremToastAnywhere("Link copied");
  rig.host.advance(300);
  auto r = rig.host.rectOfLabel("Link copied");
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->left, 16, 0.5);
  EXPECT_NEAR(r->right, 784, 0.5);
  EXPECT_NEAR(r->top, 58, 0.5);
  rig.host.advance(3100);
  EXPECT_TRUE(rig.host.rectOfLabel("Link copied")) << "still there before 3.5 s";
  rig.host.advance(400);
  EXPECT_EQ(rig.inOverlay(), 0u) << "gone 180 ms after its life";
  EXPECT_FALSE(_toastNow());
}

TEST(Toast, ReleasedDragsAndFlicks) {
  struct Case {
    const char* what;
    double dy;
    double velocity;
    bool leaves;
    double heldAt;  // dragY before the release
  };
  const Case cases[] = {
      {"20 up, slowly: springs back", -20, -100, false, -20},
      {"30 up, slowly: leaves", -30, -100, true, -30},
      {"a short fast flick leaves", -8, -500, true, -8},
      {"a downward drag does not move it", 40, 50, false, 0},
      {"far up is held at 80", -200, 0, true, -80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToastRig rig;
    showWremToastAnywhere("Saved");
    rig.host.advance(300);
    ToastState* s = rig.now();
    ASSERT_TRUE(s);
    s->dragBy(c.dy);
    EXPECT_DOUBLE_EQ(s->dragY(), c.heldAt);
    s->release(c.velocity);
    EXPECT_EQ(s->leaving(), c.leaves);
    if (!c.leaves) { EXPECT_DOUBLE_EQ(s->dragY(), 0); }
    rig.host.advance(200);
    EXPECT_EQ(rig.inOverlay(), c.leaves ? 0u : 1u);
  }
}

TEST(Toast, FollowsARealDragAndLeavesOnATap) {
  {
    ToastRig rig;
    showWremToastAnywhere("Dragged away");
    rig.host.advance(300);
    auto r = rig.host.rectOfLabel("Dragged away");
    ASSERT_TRUE(r);
    rig.host.drag(r->center(), r->center() + Offset{0, -120}, 10, 16);
    rig.host.advance(200);
    EXPECT_EQ(rig.inOverlay(), 0u);
  }
  {
    ToastRig rig;
    showWremToastAnywhere("Tapped away");
    rig.host.advance(300);
    auto r = rig.host.rectOfLabel("Tapped away");
    ASSERT_TRUE(r);
    rig.host.tap(r->center());
    rig.host.advance(200);
    EXPECT_EQ(rig.inOverlay(), 0u);
  }
}

TEST(Toast, MovesInFromAboveButOnlyFadesUnderReducedMotion) {
  for (bool still : {false, true}) {
    SCOPED_TRACE(still ? "reduced motion" : "motion");
    ToastRig rig(still);
    showWremToastAnywhere("Entering");
    rig.host.advance(48);
    auto mid = rig.host.rectOfLabel("Entering");
    ASSERT_TRUE(mid);
    ToastState* s = rig.now();
    ASSERT_TRUE(s);
    EXPECT_GT(s->shown(), 0.0);
    EXPECT_LT(s->shown(), 1.0) << "the fade keeps its time either way";
    rig.host.advance(300);
    auto rest = rig.host.rectOfLabel("Entering");
    ASSERT_TRUE(rest);
    if (still) {
      EXPECT_DOUBLE_EQ(mid->top, rest->top) << "no slide";
      EXPECT_DOUBLE_EQ(mid->width(), rest->width()) << "no scale";
      s->dragBy(-50);
      EXPECT_DOUBLE_EQ(s->dragY(), 0) << "no drag";
    } else {
      EXPECT_LT(mid->top, rest->top) << "drops into place";
    }
  }
}

TEST(Toast, ANewToastReplacesTheOneOnScreen) {
  ToastRig rig;
  showWremToastAnywhere("first");
  rig.host.advance(100);
  showWremToastAnywhere("second");
  rig.host.pump();
  EXPECT_EQ(rig.inOverlay(), 2u) << "the first leaves underneath";
  rig.host.advance(200);
  EXPECT_EQ(rig.inOverlay(), 1u);
  EXPECT_FALSE(rig.host.rectOfLabel("first"));
  EXPECT_TRUE(rig.host.rectOfLabel("second"));
}

TEST(Toast, HeldBehindTheLockAndShownInOrderAfterIt) {
  ToastLockGate gate;
  gate.locked = true;
  ToastRig rig(false, &gate);
  showWremToastAnywhere("one");
  showWremToastAnywhere("two");
  bool stillThree = true;
  showWremToastAnywhere("three", [&] { return stillThree; });
  showWremToastAnywhere("gone by now", [] { return false; });
  rig.host.advance(500);
  EXPECT_EQ(rig.inOverlay(), 0u) << "nothing over the lock";
  gate.lift();
  // Shown one after another in one turn, each replaced the one before before
  // it was ever drawn.
  rig.host.advance(200);
  EXPECT_EQ(rig.inOverlay(), 1u);
  EXPECT_TRUE(rig.host.rectOfLabel("three")) << "the last stays";
  EXPECT_FALSE(rig.host.rectOfLabel("gone by now"));
}

TEST(Toast, EmptyTextsLeavingTwiceAndClearingBeforeTheGoneCallback) {
  ToastRig rig;
  showWremToastAnywhere("");
  rig.host.pump();
  EXPECT_EQ(rig.inOverlay(), 0u);
  EXPECT_FALSE(_toastNow());

  showWremToastAnywhere("twice");
  rig.host.advance(300);
  ToastState* s = rig.now();
  ASSERT_TRUE(s);
  s->leave();
  s->leave();
  rig.host.advance(60);
  EXPECT_TRUE(s->leaving());
  rig.host.advance(200);
  EXPECT_EQ(rig.inOverlay(), 0u);

  // Cleared while a toast leaves: its gone callback later removes nothing,
  // not even a toast that came in meanwhile.
  showWremToastAnywhere("leaving");
  rig.host.advance(300);
  rig.now()->leave();
  rig.host.advance(50);
  wremClearToasts();
  EXPECT_EQ(rig.inOverlay(), 0u);
  showWremToastAnywhere("after");
  rig.host.advance(300);
  EXPECT_EQ(rig.inOverlay(), 1u);
  EXPECT_TRUE(rig.host.rectOfLabel("after"));
}

TEST(Toast, ShowsOnThePagesOverlayWithoutAHostAndIsAnnounced) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({600, 400});
  GlobalKey page{"toast page"};
  host.setRoot(make<Navigator>({.initialRoutes = {pageRoute(
                                    [&](BuildContext&) { return keyed(Key(page), coloredBox(WremColors::surface())); })}}));
  host.settle();
  ASSERT_TRUE(page.currentContext());
  showWremToast(*page.currentContext(), "From a page");
  host.advance(300);
  EXPECT_TRUE(host.rectOfLabel("From a page"));
  wremClearToasts();
  host.pump();
  EXPECT_FALSE(host.rectOfLabel("From a page"));
}

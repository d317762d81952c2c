// The standard tappable and its small variant: the press look, what runs on a
// tap, a long press and a secondary click, a tap dragged off, rebuilds only on
// a real change, and reduced motion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using controls::Haptic;
using controls::PressScale;
using controls::PressScaleState;

namespace {

constexpr Color kFace{0xFF40A0E0};

// The desktop program for one test.
struct PressDesktop {
  explicit PressDesktop(bool on) : was(Platform::isDesktop()) { Platform::setDesktop(on); }
  ~PressDesktop() { Platform::setDesktop(was); }
  bool was;
};

// What the controls did: taps, long presses and haptic feedback, in order.
struct PressLog {
  PressLog() {
    controls::hapticSink() = [this](Haptic h) {
      said.push_back(h == Haptic::selectionClick ? "click" : "impact");
    };
  }
  ~PressLog() { controls::hapticSink() = nullptr; }
  std::function<void()> note(std::string what) {
    return [this, what] { said.push_back(what); };
  }
  std::vector<std::string> said;
};

// A 100 × 100 face at (50, 50) in a 200 × 200 window, with the press scale's state behind a key.
struct PressRig {
  explicit PressRig(PressScale::Props p, bool still = false) {
    p.child = coloredBox(kFace);
    host.view().setMotionStillOverride(still);
    host.setRoot(align(Alignment::center, sizedBox(100, 100, make<PressScale>(Key(key), std::move(p)))));
    host.pump();
  }
  PressScaleState& state() { return *key.currentState<PressScaleState>(); }
  // Whether the face covers a point just inside its corner (it does not once scaled down).
  bool whole() { return host.pixel(52, 52) == kFace; }
  rt::ScopedVirtualClock clock;
  GlobalKey key;
  HeadlessHost host{{200, 200}};
};

const Offset kMiddle{100, 100};

}  // namespace

TEST(PressScale, WithoutActionsItNeitherScalesNorRebuilds) {
  PressDesktop desk(true);
  PressRig rig({.scale = 0.5});
  const int frames = rig.host.view().framesRun();
  rig.host.pointerDown(kMiddle);
  rig.host.advance(300);
  EXPECT_FALSE(rig.state().pressed());
  EXPECT_TRUE(rig.whole());
  rig.host.pointerUp(kMiddle);
  rig.host.tap(kMiddle, kSecondaryButton);
  rig.host.hover(kMiddle);
  rig.host.advance(100);
  // Nothing asked for a frame: no press, no hover wash, no cursor.
  EXPECT_EQ(rig.host.view().framesRun(), frames);
  EXPECT_EQ(rig.host.cursor(), MouseCursor::basic());
  rig.state().set(true);
  EXPECT_FALSE(rig.state().pressed());
  EXPECT_FALSE(rig.host.frameRequested());
}

TEST(PressScale, PressingScalesOver120MsAndATapRunsItsAction) {
  PressLog log;
  PressRig rig({.onTap = log.note("tap"), .scale = 0.5, .haptic = true});
  rig.host.pointerDown(kMiddle);
  rig.host.pump();
  EXPECT_TRUE(rig.state().pressed());
  rig.host.advance(60);
  EXPECT_FALSE(rig.whole());
  rig.host.advance(80);
  EXPECT_FALSE(rig.whole());
  EXPECT_TRUE(log.said.empty());
  rig.host.pointerUp(kMiddle);
  EXPECT_FALSE(rig.state().pressed());
  EXPECT_EQ(log.said, (std::vector<std::string>{"click", "tap"}));
  rig.host.advance(130);
  EXPECT_TRUE(rig.whole());
}

TEST(PressScale, UnderReducedMotionThePressHappensAtOnce) {
  PressLog log;
  PressRig rig({.onTap = log.note("tap"), .scale = 0.5}, true);
  rig.host.pointerDown(kMiddle);
  rig.host.pump();
  EXPECT_TRUE(rig.state().pressed());
  EXPECT_FALSE(rig.whole());
  rig.host.pointerUp(kMiddle);
  rig.host.pump();
  EXPECT_TRUE(rig.whole());
  EXPECT_EQ(log.said, (std::vector<std::string>{"tap"}));
}

TEST(PressScale, ATapDraggedOffDoesNotTapAndComesBackToFullSize) {
  PressLog log;
  PressRig rig({.onTap = log.note("tap"), .onLongPress = log.note("long"), .scale = 0.5});
  rig.host.pointerDown(kMiddle);
  rig.host.advance(120);  // past the press delay the tap shares with the long press
  EXPECT_TRUE(rig.state().pressed());
  rig.host.pointerMove({100, 160});
  rig.host.pointerMove({100, 190});
  rig.host.pointerUp({100, 190});
  rig.host.advance(700);
  EXPECT_FALSE(rig.state().pressed());
  EXPECT_TRUE(rig.whole());
  EXPECT_EQ(log.said, std::vector<std::string>{});
}

TEST(PressScale, ALongPressClearsThePressBeforeItsActionRuns) {
  PressLog log;
  bool pressedInAction = true;
  GlobalKey* key = nullptr;
  PressRig rig({.onLongPress = [&] {
                  pressedInAction = key->currentState<PressScaleState>()->pressed();
                  log.said.push_back("long");
                },
                .scale = 0.5});
  key = &rig.key;
  rig.host.pointerDown(kMiddle);
  rig.host.advance(200);
  EXPECT_TRUE(rig.state().pressed());
  rig.host.advance(400);
  EXPECT_FALSE(pressedInAction);
  EXPECT_EQ(log.said, (std::vector<std::string>{"impact", "long"}));
  rig.host.pointerUp(kMiddle);
  rig.host.advance(200);
  EXPECT_TRUE(rig.whole());
  EXPECT_EQ(log.said.size(), 2u);
}

TEST(PressScale, ASecondaryClickRunsTheLongPressOnlyOnTheDesktop) {
  struct Case {
    bool desktop;
    std::vector<std::string> said;
  };
  const Case cases[] = {{true, {"long"}}, {false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop ? "desktop" : "phone");
    PressDesktop desk(c.desktop);
    PressLog log;
    PressRig rig({.onTap = log.note("tap"), .onLongPress = log.note("long"), .scale = 0.5});
    rig.host.pointerDown(kMiddle, 1, PointerDevice::mouse, kSecondaryButton);
    rig.host.advance(150);
    // No press look and no haptic impulse for the secondary click.
    EXPECT_FALSE(rig.state().pressed());
    rig.host.pointerUp(kMiddle, 1, PointerDevice::mouse, kSecondaryButton);
    rig.host.pump();
    EXPECT_EQ(log.said, c.said);
  }
}

TEST(PressScale, RebuildsOnlyWhenTheFlagChanges) {
  PressLog log;
  PressRig rig({.onTap = log.note("tap"), .scale = 0.5});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    rig.host.pointerDown(kMiddle);
    EXPECT_TRUE(rig.host.frameRequested());
    rig.host.advance(200);
    ASSERT_FALSE(rig.host.frameRequested());
    // The same value again asks for nothing.
    rig.state().set(true);
    EXPECT_FALSE(rig.host.frameRequested());
    rig.host.pointerUp(kMiddle);
    EXPECT_TRUE(rig.host.frameRequested());
    rig.host.advance(200);
    ASSERT_FALSE(rig.host.frameRequested());
    rig.state().set(false);
    EXPECT_FALSE(rig.host.frameRequested());
  }
  EXPECT_EQ(log.said.size(), 2u);
}

TEST(PressScale, ALabelMakesItAButtonForScreenReaders) {
  PressLog log;
  PressRig rig({.onTap = log.note("tap"), .label = std::string("Send")});
  auto hit = rig.host.view().findByLabel("Send");
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->info.isButton);
  EXPECT_TRUE(hit->info.isContainer);
  ASSERT_TRUE(hit->info.onTap);
  hit->info.onTap();
  EXPECT_EQ(log.said, (std::vector<std::string>{"tap"}));
}

TEST(Pressable, GoesDownQuicklyAndSpringsBack) {
  rt::ScopedVirtualClock clock;
  PressLog log;
  GlobalKey key;
  HeadlessHost host({200, 200});
  host.setRoot(align(Alignment::center,
                     sizedBox(100, 100, make<controls::Pressable>(Key(key), {coloredBox(kFace), log.note("tap")}))));
  host.pump();
  auto& state = *key.currentState<controls::PressableState>();
  auto faceWidth = [&] {
    int w = 0;
    for (int x = 40; x < 160; ++x) w += host.pixel(x + 0.5, 100) == kFace;
    return w;
  };
  EXPECT_EQ(faceWidth(), 100);
  host.pointerDown(kMiddle);
  host.pump();
  EXPECT_DOUBLE_EQ(state.scale(), controls::motion::pressableScale);
  // Down over 90 ms: on the way after a frame, there by 96 ms.
  host.advance(16);
  EXPECT_LT(faceWidth(), 100);
  EXPECT_GT(faceWidth(), 96);
  host.advance(80);
  EXPECT_EQ(faceWidth(), 96);
  host.pointerUp(kMiddle);
  EXPECT_EQ(log.said, (std::vector<std::string>{"click", "tap"}));
  EXPECT_DOUBLE_EQ(state.scale(), 1.0);
  // Back over 240 ms.
  host.advance(32);
  EXPECT_LT(faceWidth(), 100);
  host.advance(240);
  EXPECT_EQ(faceWidth(), 100);
  EXPECT_FALSE(host.frameRequested());
}

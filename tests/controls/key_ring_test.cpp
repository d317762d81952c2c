// The keyboard lead, the focus ring, the activate and menu keys, the hover
// wash and cursor, and the hover tip with its placement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/hover_tip.h"
#include "controls/key_ring.h"
#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using controls::DeskMenuAt;
using controls::KeyLead;
using controls::KeyRing;
using controls::KeyRingState;

namespace {

constexpr Color kRingFace{0xFF305070};

struct RingDesktop {
  explicit RingDesktop(bool on) : was(Platform::isDesktop()) { Platform::setDesktop(on); }
  ~RingDesktop() { Platform::setDesktop(was); }
  bool was;
};

// Two 40 × 40 controls at (20, 20) and (100, 20) in a 200 × 100 window, on a page of a navigator.
struct RingRig {
  RingRig(KeyRing::Props a, KeyRing::Props b) {
    KeyLead::on().setValue(false);
    DeskMenuAt::take();
    a.child = coloredBox(kRingFace);
    b.child = coloredBox(kRingFace);
    El row = padding(EdgeInsets::all(20), Row({.children = {sizedBox(40, 40, make<KeyRing>(Key(first), std::move(a))),
                                                            hgap(40),
                                                            sizedBox(40, 40, make<KeyRing>(Key(second), std::move(b)))}}));
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([row](BuildContext&) { return align(Alignment::topStart, row); })}}));
    host.settle();
  }
  KeyRingState& one() { return *first.currentState<KeyRingState>(); }
  KeyRingState& two() { return *second.currentState<KeyRingState>(); }
  // The ring is 2 wide, 3 outside the control: x 17..19 beside the first control.
  bool ringOnFirst() { return host.pixel(18, 40) == controls::ringInk().accent; }
  bool ringOnSecond() { return host.pixel(98, 40) == controls::ringInk().accent; }
  rt::ScopedVirtualClock clock;
  GlobalKey first, second;
  HeadlessHost host{{200, 100}};
};

}  // namespace

TEST(KeyRing, TheRingShowsOnlyWhileTheKeyboardLeads) {
  int ran = 0;
  RingRig rig({.onActivate = [&] { ++ran; }, .radius = BorderRadius::circular(12)},
              {.onActivate = [&] { ++ran; }, .radius = BorderRadius::circular(12)});
  EXPECT_FALSE(KeyLead::on().value());
  EXPECT_FALSE(rig.ringOnFirst());
  rig.host.key(keys::Tab);
  EXPECT_TRUE(KeyLead::on().value());
  EXPECT_TRUE(rig.one().focused());
  EXPECT_TRUE(rig.ringOnFirst());
  EXPECT_FALSE(rig.ringOnSecond());
  // A click anywhere hides it, though the focus stays; it stays hidden while the pointer is used.
  rig.host.tap({190, 90});
  rig.host.pump();
  EXPECT_FALSE(KeyLead::on().value());
  EXPECT_TRUE(rig.one().focused());
  EXPECT_FALSE(rig.ringOnFirst());
  rig.host.hover({30, 30});
  rig.host.advance(50);
  EXPECT_FALSE(rig.ringOnFirst());
  // An arrow brings it back (on the control it moved to).
  rig.host.key(keys::Right);
  EXPECT_TRUE(KeyLead::on().value());
  EXPECT_TRUE(rig.two().focused());
  EXPECT_TRUE(rig.ringOnSecond());
  EXPECT_FALSE(rig.ringOnFirst());
  // Keys other than the navigation keys leave the lead as it is.
  rig.host.tap({190, 90});
  rig.host.key('a', 0, "a");
  rig.host.key(keys::Escape);
  EXPECT_FALSE(KeyLead::on().value());
  EXPECT_EQ(ran, 0);
}

TEST(KeyRing, TheActivateKeysRunTheActionAndTheMenuKeysTheDesktopMenu) {
  struct Case {
    std::uint32_t key;
    int modifiers;
    bool desktop;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {keys::Return, 0, false, {"activate"}}, {keys::space, 0, true, {"activate"}},
      {keys::KP_Enter, 0, true, {"activate"}}, {keys::Menu, 0, true, {"menu"}},
      {keys::F10, kShift, true, {"menu"}},     {keys::F10, 0, true, {}},
      {keys::Menu, 0, false, {}},               {keys::F10, kShift, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.key << " mods " << c.modifiers << (c.desktop ? " desktop" : " phone"));
    RingDesktop desk(c.desktop);
    std::vector<std::string> ran;
    RingRig rig({.onActivate = [&] { ran.push_back("activate"); },
                 .radius = BorderRadius::circular(12),
                 .onMenu = [&] { ran.push_back("menu"); }},
                {});
    // A secondary click elsewhere is remembered as the menu's place first.
    rig.host.tap({190, 90}, kSecondaryButton);
    rig.host.key(keys::Tab);
    ASSERT_TRUE(rig.one().focused());
    rig.host.key(c.key, c.modifiers);
    EXPECT_EQ(ran, c.ran);
    if (c.ran == std::vector<std::string>{"menu"}) {
      // The menu opens at the control, not at the last pointer position.
      EXPECT_FALSE(DeskMenuAt::position());
      ASSERT_TRUE(DeskMenuAt::rect());
      EXPECT_EQ(*DeskMenuAt::rect(), Rect::fromLTWH(20, 20, 40, 40));
    }
  }
}

TEST(KeyRing, AControlWithoutActionTakesNoFocusAndDrawsNoRing) {
  struct Case {
    bool desktop;
    bool menuOnly;
  };
  // A menu alone counts as an action only on the desktop.
  for (const Case& c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(testing::Message() << (c.desktop ? "desktop" : "phone") << (c.menuOnly ? " menu only" : ""));
    RingDesktop desk(c.desktop);
    int ran = 0;
    KeyRing::Props idle{.radius = BorderRadius::circular(12)};
    if (c.menuOnly) idle.onMenu = [&] { ++ran; };
    RingRig rig(std::move(idle), {.onActivate = [&] { ++ran; }, .radius = BorderRadius::circular(12)});
    rig.host.key(keys::Tab);
    EXPECT_FALSE(rig.one().focused());
    EXPECT_TRUE(rig.two().focused());
    rig.host.key(keys::Tab);
    EXPECT_FALSE(rig.one().focused());
    EXPECT_FALSE(rig.ringOnFirst());
    EXPECT_TRUE(rig.ringOnSecond());
    EXPECT_EQ(ran, 0);
  }
}

TEST(KeyRing, OnTheDesktopAHoverableControlWashesAndShowsTheHand) {
  struct Case {
    bool desktop;
    std::optional<bool> hover;
    bool withAction;
    bool washes;
  };
  const Case cases[] = {
      {true, std::nullopt, true, true}, {true, std::nullopt, false, false}, {true, true, false, true},
      {true, false, true, false},       {false, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.desktop << " hover " << (c.hover ? int(*c.hover) : -1) << " action " << c.withAction);
    RingDesktop desk(c.desktop);
    KeyRing::Props p{.radius = BorderRadius::circular(4), .hover = c.hover};
    if (c.withAction) p.onActivate = [] {};
    RingRig rig(std::move(p), {});
    rig.host.hover({40, 40});
    rig.host.advance(60);
    const Color halfway = rig.host.pixel(40, 40);
    rig.host.advance(100);
    const Color washed = rig.host.pixel(40, 40);
    EXPECT_EQ(rig.one().hovered(), c.washes);
    EXPECT_EQ(washed != kRingFace, c.washes);
    EXPECT_EQ(rig.host.cursor() == MouseCursor::click(), c.washes);
    if (c.washes) {
      // Fading in over 120 ms, then the text colour at 7 % over the face.
      EXPECT_NE(halfway, washed);
      EXPECT_NE(halfway, kRingFace);
      const Color wash = controls::ringInk().text;
      EXPECT_NEAR(washed.red(), kRingFace.red() + (wash.red() - kRingFace.red()) * 0.07, 2);
      rig.host.hover({190, 90});
      rig.host.advance(130);
      EXPECT_EQ(rig.host.pixel(40, 40), kRingFace);
      EXPECT_FALSE(rig.one().hovered());
    }
  }
}

// ---- Hover tip ------------------------------------------------------------------------------------------------

namespace {

// A control of the given size at (x, y) in a 400 × 300 window, with a tip, on a page of a navigator.
struct TipRig {
  TipRig(Rect at, std::string tip = "Send") {
    El control = make<controls::HoverTip>(Key(key), {tip, coloredBox(kRingFace)});
    El placed = Stack({.children = {make<Positioned>({.left = at.left, .top = at.top, .width = at.width(),
                                                      .height = at.height(), .child = control})}});
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([placed](BuildContext&) { return placed; })}}));
    host.settle();
  }
  static El Stack(ui::Stack::Props p) { return make<ui::Stack>(std::move(p)); }
  bool shown() { return key.currentState<controls::HoverTipState>()->showing(); }
  rt::ScopedVirtualClock clock;
  GlobalKey key;
  HeadlessHost host{{400, 300}};
};

}  // namespace

TEST(HoverTip, ShowsAfterHalfASecondOfHoverAndGoesOnLeaveOrPress) {
  TipRig rig(Rect::fromLTWH(100, 100, 40, 40));
  rig.host.hover({120, 120});
  rig.host.advance(480);
  EXPECT_FALSE(rig.shown());
  // Leaving before 500 ms: nothing; coming back starts the wait again.
  rig.host.hover({300, 250});
  rig.host.advance(100);
  rig.host.hover({120, 120});
  rig.host.advance(400);
  EXPECT_FALSE(rig.shown());
  rig.host.advance(120);
  EXPECT_TRUE(rig.shown());
  // The tip: the text colour as its fill, below the control, not a screen-reader node.
  rig.host.advance(150);
  EXPECT_EQ(rig.host.pixel(120, 150), controls::ringInk().text);
  EXPECT_FALSE(rig.host.view().findByLabel("Send"));
  rig.host.pointerDown({120, 120});
  rig.host.pump();
  EXPECT_FALSE(rig.shown());
  EXPECT_NE(rig.host.pixel(120, 150), controls::ringInk().text);
  rig.host.pointerUp({120, 120});
  rig.host.hover({121, 121});
  rig.host.advance(600);
  EXPECT_FALSE(rig.shown());
  // Only coming in again starts a new wait.
  rig.host.hover({300, 250});
  rig.host.hover({121, 121});
  rig.host.advance(600);
  EXPECT_TRUE(rig.shown());
  rig.host.hover({300, 250});
  rig.host.pump();
  EXPECT_FALSE(rig.shown());
}

TEST(HoverTip, ControlsLargerThan96NeverGetATip) {
  for (Rect at : {Rect::fromLTWH(10, 10, 97, 40), Rect::fromLTWH(10, 10, 40, 97), Rect::fromLTWH(10, 10, 300, 60)}) {
    TipRig rig(at);
    rig.host.hover({30, 30});
    rig.host.advance(700);
    EXPECT_FALSE(rig.shown()) << at.width() << "x" << at.height();
  }
  TipRig fits(Rect::fromLTWH(10, 10, 96, 96));
  fits.host.hover({30, 30});
  fits.host.advance(700);
  EXPECT_TRUE(fits.shown());
}

TEST(HoverTip, ThePlaceKeepsTheTipInsideTheWindow) {
  struct Case {
    Rect control;
    Offset at;
  };
  const Size window{400, 300}, tip{100, 30};
  const Case cases[] = {
      {Rect::fromLTWH(150, 100, 40, 40), {120, 146}},  // below, centred
      {Rect::fromLTWH(150, 240, 40, 40), {120, 204}},  // near the bottom: above
      {Rect::fromLTWH(0, 100, 20, 20), {8, 126}},      // near the left edge: 8 inside
      {Rect::fromLTWH(390, 100, 10, 10), {292, 116}},  // near the right edge: 8 inside
      {Rect::fromLTWH(100, 0, 40, 290), {70, 8}},      // no room above or below: 8 from the top
  };
  for (const Case& c : cases) {
    controls::TipPlace place(c.control);
    EXPECT_EQ(place.getPositionForChild(window, tip), c.at) << c.control.left << "," << c.control.top;
  }
  // A tip wider than the window keeps to the left margin.
  EXPECT_EQ(controls::TipPlace(Rect::fromLTWH(10, 10, 20, 20)).getPositionForChild({100, 300}, {280, 20}).dx, 8);
  EXPECT_FALSE(controls::TipPlace(Rect::fromLTWH(1, 1, 2, 2)).shouldRelayout(controls::TipPlace(Rect::fromLTWH(1, 1, 2, 2))));
  EXPECT_TRUE(controls::TipPlace(Rect::fromLTWH(1, 1, 2, 2)).shouldRelayout(controls::TipPlace(Rect::fromLTWH(1, 2, 2, 2))));
}

TEST(HoverTip, APressScaleWithALabelTipsOnlyOnTheDesktop) {
  for (bool desktop : {true, false}) {
    SCOPED_TRACE(desktop ? "desktop" : "phone");
    RingDesktop desk(desktop);
    rt::ScopedVirtualClock clock;
    HeadlessHost host({300, 200});
    El button = make<controls::PressScale>({.child = coloredBox(kRingFace), .onTap = [] {}, .label = std::string("Send")});
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([button](BuildContext&) {
                                    return align(Alignment::topStart, padding(EdgeInsets::all(20), sizedBox(40, 40, button)));
                                  })}}));
    host.settle();
    host.hover({40, 40});
    host.advance(700);
    EXPECT_EQ(host.pixel(40, 70) == controls::ringInk().text, desktop);
  }
}

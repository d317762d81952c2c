// Selectable bubble words on the desktop, driven by synthetic mouse events: a
// click taps once after the frame, a drag that selects and a press and release
// 18 or more apart do not; a right click opens the message menu without a
// selection and the copy toolbar with one; touch does nothing; the selection
// area is there only while hovered or holding a selection, and the bubble
// rebuilds only when that answer changes.
#include <gtest/gtest.h>

#include <string>

#include "controls/desk_selectable.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/clipboard.h"
#include "ui/navigator.h"
#include "ui/screen.h"
#include "ui/text_view.h"
#include "ui/view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct BubbleRig {
  rt::ScopedVirtualClock clock;
  int taps = 0, menus = 0;
  GlobalKey bubble{"bubble"};
  HeadlessHost host{{600, 400}};
  explicit BubbleRig(bool desktop = true) {
    Platform::setDesktop(desktop);
    host.view().setMotionStillOverride(true);
    El words = padding(EdgeInsets::all(20), text("hello bubble words", {.color = WremColors::ink(), .fontSize = 16}));
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([this, words](BuildContext&) {
                                    return coloredBox(WremColors::surface(),
                                                      align(Alignment::topLeft,
                                                            make<DeskSelectable>(Key(bubble), {.child = words,
                                                                                               .onMenu = [this] { ++menus; },
                                                                                               .onTap = [this] { ++taps; }})));
                                  })}}));
    host.settle();
  }
  ~BubbleRig() { Platform::setDesktop(false); }
  DeskSelectableState& s() { return *bubble.currentState<DeskSelectableState>(); }
  Rect words() { return *host.rectOfLabel("hello bubble words"); }
  Offset at(double fx) {
    const Rect r = words();
    return {r.left + r.width() * fx, r.center().dy};
  }
};

TEST(DeskSelectable, AClickTapsOnceAfterTheFrame) {
  BubbleRig rig;
  rig.host.hover(rig.at(0.5));
  ASSERT_TRUE(rig.s().active());
  rig.host.pointerDown(rig.at(0.5));
  // The release alone, before any frame: the tap waits for the frame.
  PointerEvent up;
  up.kind = PointerKind::up;
  up.pointer = 1;
  up.buttons = kPrimaryButton;
  up.position = rig.at(0.5);
  rig.host.view().dispatchPointer(up);
  EXPECT_EQ(rig.taps, 0);
  rig.host.pump();
  EXPECT_EQ(rig.taps, 1);
  EXPECT_FALSE(rig.s().hasSelection());
  EXPECT_FALSE(rig.s().focusNode().hasFocus());
  rig.host.settle();
  EXPECT_EQ(rig.taps, 1);
}

TEST(DeskSelectable, ADragThatSelectsOrAWidePressDoesNotTap) {
  {
    BubbleRig rig;
    rig.host.hover(rig.at(0.05));
    rig.host.drag(rig.at(0.05), rig.at(0.6), 10, 16, PointerDevice::mouse);
    rig.host.settle();
    EXPECT_EQ(rig.taps, 0);
    EXPECT_TRUE(rig.s().hasSelection());
  }
  {
    // 18 apart, vertically inside the bubble's padding: nothing selected, still no tap.
    BubbleRig rig;
    const Rect r = rig.words();
    const Offset from{r.left + 5, r.top - 19};
    rig.host.hover(from);
    rig.host.pointerDown(from);
    rig.host.pointerUp(from + Offset(0, 18));
    rig.host.settle();
    EXPECT_EQ(rig.taps, 0);
  }
}

TEST(DeskSelectable, ARightClickOpensTheMenuOrTheCopyToolbar) {
  BubbleRig rig;
  rig.host.hover(rig.at(0.5));
  rig.host.tap(rig.at(0.5), kSecondaryButton);
  rig.host.settle();
  EXPECT_EQ(rig.menus, 1);
  EXPECT_FALSE(rig.host.rectOfLabel("Copy"));

  rig.host.drag(rig.at(0.02), rig.at(0.3), 10, 16, PointerDevice::mouse);
  rig.host.settle();
  ASSERT_TRUE(rig.s().hasSelection());
  rig.host.tap(rig.at(0.1), kSecondaryButton);
  rig.host.settle();
  EXPECT_EQ(rig.menus, 1);
  auto copy = rig.host.rectOfLabel("Copy");
  ASSERT_TRUE(copy);
  rig.host.tap(copy->center());
  rig.host.settle();
  std::optional<std::string> copied;
  clipboard::requestText([&](std::optional<std::string> t) { copied = std::move(t); });
  rig.host.settle();
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->substr(0, 5), "hello");
}

TEST(DeskSelectable, TouchNeitherTapsNorOpensMenus) {
  BubbleRig rig;
  rig.host.hover(rig.at(0.5));
  rig.host.tap(rig.at(0.5), kPrimaryButton, PointerDevice::touch);
  rig.host.tap(rig.at(0.5), kSecondaryButton, PointerDevice::touch);
  rig.host.tap(rig.at(0.5), kPrimaryButton, PointerDevice::stylus);
  rig.host.settle();
  EXPECT_EQ(rig.taps, 0);
  EXPECT_EQ(rig.menus, 0);
}

TEST(DeskSelectable, TheAreaStaysWithASelectionAndGoesWhenLeftEmpty) {
  BubbleRig rig;
  EXPECT_FALSE(rig.s().active());
  const int start = rig.s().builds();
  rig.host.hover(rig.at(0.5));
  rig.host.hover(rig.at(0.6));
  rig.host.hover(rig.at(0.7));
  EXPECT_TRUE(rig.s().active());
  EXPECT_EQ(rig.s().builds(), start + 1);  // moving within the bubble rebuilds nothing more

  rig.host.drag(rig.at(0.02), rig.at(0.4), 10, 16, PointerDevice::mouse);
  rig.host.settle();
  ASSERT_TRUE(rig.s().hasSelection());
  rig.host.hover({590, 390});
  rig.host.settle();
  EXPECT_FALSE(rig.s().hovered());
  EXPECT_TRUE(rig.s().active());  // the selection keeps the area

  // Clearing the selection (a click elsewhere in the area) lets the area go.
  rig.host.hover(rig.at(0.9));
  rig.host.tap(rig.at(0.9));
  rig.host.hover({590, 390});
  rig.host.settle();
  EXPECT_FALSE(rig.s().hasSelection());
  EXPECT_FALSE(rig.s().active());
}

TEST(DeskSelectable, OffTheDesktopItIsTheChildAlone) {
  BubbleRig rig(false);
  rig.host.hover(rig.at(0.5));
  rig.host.tap(rig.at(0.5));
  rig.host.settle();
  EXPECT_FALSE(rig.s().active());
  EXPECT_EQ(rig.taps, 0);
}

}  // namespace

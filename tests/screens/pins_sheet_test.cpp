// The pinned-messages sheet over a fake loader: the empty sheet with its
// desktop text, twelve pins counted out of 50 and scrolling within 78 % of
// the height, Jump closing the sheet before the conversation moves, Unpin
// reloading with the sheet open, a failed load keeping what was shown, and
// golden frames of the sheet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/theme_colors.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/pins_sheet.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;
using controls::PinEntry;

namespace {

std::vector<PinEntry> somePins(int n, std::int64_t at) {
  std::vector<PinEntry> out;
  for (int i = 0; i < n; ++i)
    out.push_back({.msgUid = "m" + std::to_string(i),
                   .author = i % 2 ? "You" : "Ana",
                   .authorId = i % 2 ? "me" : "ana",
                   .time = at - i * 3'600'000LL,
                   .text = "pinned line " + std::to_string(i)});
  return out;
}

// The times of the frames in one zone, whatever the machine's.
struct UtcZone {
  UtcZone() {
    if (const char* tz = std::getenv("TZ")) before = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcZone() {
    if (before)
      setenv("TZ", before->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> before;
};

// A page with a navigator whose button opens the sheet over a fake loader.
struct SheetRig {
  SheetRig() : host(Size(800, 600)) {
    loc::setDesktopFlag(true);
    Platform::setDesktop(true);
    host.view().setMotionStillOverride(true);
    El home = builder([this](BuildContext& ctx) -> El {
      ctxOf = &ctx;
      return center(make<Container>({.color = controls::WremColors::surface(), .width = 10, .height = 10}));
    });
    host.setRoot(make<Container>({.color = controls::WremColors::surface(),
                                  .child = make<Navigator>(Key(nav), {.initialRoutes = {pageRoute(
                                                                          [home](BuildContext&) { return home; })}})}));
    host.settle();
  }
  ~SheetRig() {
    host.setRoot(nullptr);
    host.settle();
    clock->flush();
    Platform::setDesktop(wasDesktop);
  }
  void open() {
    ASSERT_TRUE(ctxOf);
    rt::detach(showPinsSheet(
                   *ctxOf,
                   [this]() -> rt::Task<std::vector<PinEntry>> {
                     ++loads;
                     rt::Completer<std::vector<PinEntry>> c;
                     if (failLoad)
                       c.failWith(std::runtime_error("disk"));
                     else
                       c.complete(pins);
                     return c.task();
                   },
                   [this](const PinEntry& e) {
                     jumps.push_back(e.msgUid);
                     sheetOpenAtJump = nav.currentState<NavigatorState>()->canPop();
                   },
                   [this](const PinEntry& e) -> rt::Task<void> {
                     unpins.push_back(e.msgUid);
                     std::erase_if(pins, [&](const PinEntry& p) { return p.msgUid == e.msgUid; });
                     rt::Completer<void> c;
                     c.complete();
                     return c.task();
                   }),
               "pins sheet");
    host.settle();
  }
  bool sheetOpen() { return nav.currentState<NavigatorState>()->canPop(); }
  std::vector<a11y::SemanticsNode> tree() { return a11y::semanticsTree(host.view()); }
  bool wasDesktop = Platform::isDesktop();
  UtcZone zone;
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
  GlobalKey nav{"pins nav"};
  BuildContext* ctxOf = nullptr;
  std::vector<PinEntry> pins;
  bool failLoad = false;
  int loads = 0;
  std::vector<std::string> jumps, unpins;
  std::optional<bool> sheetOpenAtJump;
};

}  // namespace

TEST(PinsSheet, WithoutPinsShowsTheTitleNoCountAndTheDesktopText) {
  SheetRig rig;
  rig.open();
  EXPECT_TRUE(rig.host.rectOfLabel("Pinned"));
  EXPECT_TRUE(rig.host.rectOfLabel(
      "Nothing pinned here yet. Right-click a message and choose Pin, and it waits here for everyone in the chat."));
  EXPECT_FALSE(rig.host.rectOfLabel("0 of 50")) << "no count without pins";
  uitest::expectGoldenIn(rig.host, "tests/screens/goldens", "screens-", "pins-sheet-empty");
}

TEST(PinsSheet, TwelvePinsAreCountedAndScrollWithin78PercentOfTheHeight) {
  SheetRig rig;
  rig.pins = somePins(12, rt::appClock().nowMs());
  rig.open();
  ASSERT_TRUE(rig.host.rectOfLabel("12 of 50"));
  const auto title = rig.host.rectOfLabel("Pinned");
  ASSERT_TRUE(title);
  EXPECT_GE(title->top, 600 * (1 - kPinsSheetShare) - 20) << "the sheet is at most 78 % of the height";
  auto last = rig.host.rectOfLabel("pinned line 11");
  EXPECT_TRUE(!last || last->top >= 600) << "the last card waits below the fold";
  uitest::expectGoldenIn(rig.host, "tests/screens/goldens", "screens-", "pins-sheet-twelve");
  // Scrolling inside the sheet brings it up.
  const auto first = rig.host.rectOfLabel("pinned line 0");
  ASSERT_TRUE(first);
  for (int i = 0; i < 10; ++i) rig.host.scroll(first->center(), Offset(0, 400));
  rig.host.settle();
  last = rig.host.rectOfLabel("pinned line 11");
  ASSERT_TRUE(last);
  EXPECT_LT(last->bottom, 600.5);
  EXPECT_GE(rig.host.rectOfLabel("Pinned")->top, title->top - 0.5) << "the head stays while the list scrolls";
}

TEST(PinsSheet, JumpClosesTheSheetBeforeTheConversationMoves) {
  SheetRig rig;
  rig.pins = somePins(3, rt::appClock().nowMs());
  rig.open();
  ASSERT_TRUE(rig.sheetOpen());
  const auto cards = rig.tree();
  std::vector<Rect> jumps;
  std::function<void(const std::vector<a11y::SemanticsNode>&)> walk = [&](const auto& nodes) {
    for (const auto& n : nodes) {
      if (n.name == "Jump") jumps.push_back(n.rect);
      walk(n.children);
    }
  };
  walk(cards);
  ASSERT_EQ(jumps.size(), 3u);
  rig.host.tap(jumps[1].center());
  rig.host.settle();
  EXPECT_EQ(rig.jumps, std::vector<std::string>{"m1"});
  EXPECT_EQ(rig.sheetOpenAtJump, false) << "the sheet was closed when the jump ran";
  EXPECT_FALSE(rig.sheetOpen());
}

TEST(PinsSheet, UnpinReloadsAndKeepsTheSheetOpenAndAFailedLoadKeepsTheList) {
  SheetRig rig;
  rig.pins = somePins(2, rt::appClock().nowMs());
  rig.open();
  EXPECT_EQ(rig.loads, 1);
  ASSERT_TRUE(rig.host.rectOfLabel("2 of 50"));
  auto unpin = rig.host.rectOfLabel("Unpin");
  ASSERT_TRUE(unpin);
  rig.host.tap(unpin->center());
  rig.host.settle();
  EXPECT_EQ(rig.unpins, std::vector<std::string>{"m0"});
  EXPECT_EQ(rig.loads, 2) << "reloaded after the unpin";
  EXPECT_TRUE(rig.sheetOpen());
  EXPECT_TRUE(rig.host.rectOfLabel("1 of 50"));
  EXPECT_FALSE(rig.host.rectOfLabel("pinned line 0"));

  rig.failLoad = true;
  rig.host.tap(rig.host.rectOfLabel("Unpin")->center());
  rig.host.settle();
  EXPECT_EQ(rig.loads, 3);
  EXPECT_TRUE(rig.host.rectOfLabel("1 of 50")) << "a failed load keeps what was shown";
  EXPECT_TRUE(rig.host.rectOfLabel("pinned line 1"));
  EXPECT_TRUE(rig.sheetOpen());
}

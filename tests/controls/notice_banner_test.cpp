// The notice banner: its inner space with and without a close button, the
// chevron and the press of a tappable one, what a tap and the close button
// run, and its entrance after a delay (with and without reduced motion).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "controls/motion_theme.h"
#include "controls/notice_banner.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

constexpr double kBannerRigWidth = 600;
constexpr double kBannerRigHeight = 200;
const std::string kBannerLine = "Messages here disappear after a day";

// One banner at the top of a 600-wide window on the page's surface, its
// state behind a key.
struct BannerRig {
  explicit BannerRig(NoticeBanner::Props p, bool still = false) {
    WremColors::resetForTesting();
    host.view().setMotionStillOverride(still);
    host.setRoot(coloredBox(WremColors::surface(),
                            align(Alignment::topCenter, make<NoticeBanner>(Key(key), std::move(p)))));
    host.pump();
  }
  ~BannerRig() { WremColors::resetForTesting(); }
  NoticeBannerState& state() { return *key.currentState<NoticeBannerState>(); }
  Rect rect() { return *host.rectOf(key); }
  // The drawn colour 2 inside the window's start edge (where the banner
  // starts), halfway down the banner.
  Color startEdge() {
    const Rect r = rect();
    return host.pixel(2, r.top + r.height() / 2);
  }
  // Whether anything but the fill is drawn in a square (the chevron's place).
  bool inkIn(Rect square, Color fill) {
    for (double y = square.top; y < square.bottom; y += 1)
      for (double x = square.left; x < square.right; x += 1)
        if (!(host.pixel(x, y) == fill)) return true;
    return false;
  }
  rt::ScopedVirtualClock clock;
  GlobalKey key{"banner"};
  HeadlessHost host{{kBannerRigWidth, kBannerRigHeight}};
};

}  // namespace

TEST(NoticeBanner, InnerSpaceChevronAndCloseButtonFollowItsActions) {
  struct Case {
    const char* what;
    bool taps, closes;
  };
  const std::vector<Case> cases = {
      {"plain", false, false},
      {"tappable", true, false},
      {"closable", false, true},
      {"tappable and closable", true, true},
  };
  // One line of text: 12.5 at line height 1.35.
  std::optional<double> lineHeight;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NoticeBanner::Props p{.glyph = NoticeGlyph::clock, .text = kBannerLine, .tone = WremColors::green()};
    if (c.taps) p.onTap = [] {};
    if (c.closes) {
      p.onClose = [] {};
      p.closeTip = "Dismiss";
    }
    BannerRig rig(std::move(p));
    rig.host.advance(400);
    const Rect r = rig.rect();
    EXPECT_DOUBLE_EQ(r.width(), kBannerRigWidth);
    if (c.closes) {
      // The close button's square alone gives the height: no space above or below it.
      EXPECT_DOUBLE_EQ(r.height(), NoticeMetrics::closeBox);
      auto close = rig.host.rectOfLabel("Dismiss");
      ASSERT_TRUE(close);
      EXPECT_DOUBLE_EQ(close->height(), NoticeMetrics::closeBox);
      EXPECT_DOUBLE_EQ(close->width(), NoticeMetrics::closeBox);
      EXPECT_DOUBLE_EQ(close->top, r.top);
      EXPECT_DOUBLE_EQ(close->right, r.right) << "no space after the close button";
    } else {
      // 9 above and below the line.
      const double line = r.height() - 2 * NoticeMetrics::padBlock;
      if (!lineHeight) lineHeight = line;
      EXPECT_DOUBLE_EQ(line, *lineHeight);
      EXPECT_LT(r.height(), NoticeMetrics::closeBox);
    }
    // The chevron's square just before the end space (or before the close button).
    const double end = r.right - (c.closes ? NoticeMetrics::closeBox : NoticeMetrics::padEnd);
    const double mid = r.top + r.height() / 2;
    const Rect chevron = Rect::fromLTWH(end - NoticeMetrics::chevron, mid - NoticeMetrics::chevron / 2,
                                        NoticeMetrics::chevron, NoticeMetrics::chevron);
    EXPECT_EQ(rig.inkIn(chevron, rig.startEdge()), c.taps);
    EXPECT_TRUE(rig.host.view().findByLabel(kBannerLine)) << "the line is read out";
  }
}

TEST(NoticeBanner, ATappableBannerShrinksWhilePressedAndRunsItsTap) {
  for (bool taps : {false, true}) {
    SCOPED_TRACE(taps ? "tappable" : "not tappable");
    int tapped = 0;
    NoticeBanner::Props p{.glyph = NoticeGlyph::link, .text = kBannerLine, .tone = WremColors::sky()};
    if (taps) p.onTap = [&] { ++tapped; };
    BannerRig rig(std::move(p));
    rig.host.advance(400);
    const Color fill = rig.startEdge();
    const Color ground = WremColors::surface();
    ASSERT_NE(fill, ground);
    const Offset middle = rig.rect().center();
    rig.host.pointerDown(middle);
    rig.host.advance(motion::bannerPress.count() + 50);
    EXPECT_EQ(rig.state().pressed(), taps);
    // At 0.98 of 600 the banner leaves 6 of the ground at each side.
    EXPECT_EQ(rig.startEdge(), taps ? ground : fill);
    rig.host.pointerUp(middle);
    rig.host.advance(motion::bannerPress.count() + 50);
    EXPECT_FALSE(rig.state().pressed());
    EXPECT_EQ(rig.startEdge(), fill);
    EXPECT_EQ(tapped, taps ? 1 : 0);
    // A cancelled press lets go too.
    rig.host.pointerDown(middle);
    rig.host.pump();
    rig.host.pointerCancel(middle);
    rig.host.advance(200);
    EXPECT_FALSE(rig.state().pressed());
    EXPECT_EQ(tapped, taps ? 1 : 0);
  }
}

TEST(NoticeBanner, TheCloseButtonRunsItsActionAndNotTheTap) {
  int tapped = 0, closed = 0;
  BannerRig rig({.glyph = NoticeGlyph::shield,
                 .text = kBannerLine,
                 .tone = WremColors::yellow(),
                 .onTap = [&] { ++tapped; },
                 .textColour = WremColors::text(),
                 .onClose = [&] { ++closed; },
                 .closeTip = "Dismiss"});
  rig.host.advance(400);
  auto close = rig.host.rectOfLabel("Dismiss");
  ASSERT_TRUE(close);
  rig.host.tap(close->center());
  rig.host.advance(200);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(tapped, 0);
  rig.host.tap({rig.rect().left + 100, rig.rect().center().dy});
  rig.host.advance(200);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(tapped, 1);
}

TEST(NoticeBanner, ItStaysInvisibleForItsDelayThenComesInWithin280Ms) {
  struct Case {
    const char* what;
    double delayMs;
    bool still;
  };
  const std::vector<Case> cases = {
      {"no delay", 0, false},
      {"two seconds", 2000, false},
      {"two seconds, reduced motion", 2000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BannerRig rig({.glyph = NoticeGlyph::clock,
                   .text = kBannerLine,
                   .tone = WremColors::green(),
                   .delay = Duration(c.delayMs)},
                  c.still);
    const Color ground = WremColors::surface();
    if (c.delayMs > 0) {
      rig.host.advance(c.delayMs - 16);
      EXPECT_EQ(rig.state().entrance(), 0) << "still waiting";
      EXPECT_EQ(rig.startEdge(), ground) << "nothing drawn while waiting";
      rig.host.advance(16);
    }
    // On its way in (with motion): partly there, grown from 0.96 about the top centre.
    rig.host.advance(motion::bannerIn.count() / 4);
    if (!c.still) {
      EXPECT_GT(rig.state().entrance(), 0);
      EXPECT_LT(rig.state().entrance(), 1);
    } else {
      EXPECT_EQ(rig.state().entrance(), 1) << "at once under reduced motion";
    }
    rig.host.advance(motion::bannerIn.count() * 3 / 4 + 1);
    EXPECT_EQ(rig.state().entrance(), 1) << "in within 280 ms";
    EXPECT_NE(rig.startEdge(), ground);
    EXPECT_DOUBLE_EQ(rig.rect().width(), kBannerRigWidth);
  }
}

TEST(NoticeBanner, GoneBeforeItsDelayItNeverStarts) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({400, 100});
  host.setRoot(make<NoticeBanner>(
      {.glyph = NoticeGlyph::clock, .text = kBannerLine, .tone = WremColors::green(), .delay = Duration(2000)}));
  host.advance(500);
  host.setRoot(sizedBox(10, 10));
  host.pump();
  // The waiting timer went with the banner (a sanitiser run would catch a late start).
  host.advance(3000);
  EXPECT_FALSE(host.frameRequested());
}

// The design system's page of link text: drawn in each palette with each
// accent against its golden frames, its parts named for screen readers, the
// labels its specimen links become, and the selectable bubble: a mouse drag
// selects its words and Ctrl+C copies them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "controls/design_links.h"
#include "controls/link_follow.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"
#include "tests/ui/support.h"
#include "ui/clipboard.h"
#include "ui/headless.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct LinksPageTheme {
  LinksPageTheme(bool light, WremAccent accent) {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
    Platform::setDesktop(true);
  }
  ~LinksPageTheme() {
    WremColors::resetForTesting();
    Platform::setDesktop(false);
  }
};

constexpr double kLinksGoldenScale = 0.5;

struct LinksPageRig {
  explicit LinksPageRig(double scale = 1.0) {
    host.setRoot(design::designLinksApp());
    host.settle();
    if (scale != 1.0) {
      host.resize({design::kLinksPageWidth, design::kLinksPageHeight}, scale);
      host.pump();
    }
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{design::kLinksPageWidth, design::kLinksPageHeight}};
};

}  // namespace

TEST(DesignLinksPage, GoldenFramesInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name = std::string("links-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      LinksPageTheme theme(light, a);
      LinksPageRig rig(kLinksGoldenScale);
      EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface());
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignLinksPage, EveryPartIsNamedAndTheLinksAreLabels) {
  LinksPageTheme theme(false, WremAccent::yellow);
  LinksPageRig rig;
  auto page = rig.host.rectOfLabel(design::kLinksPageLabel);
  ASSERT_TRUE(page);
  EXPECT_LE(page->bottom, design::kLinksPageHeight);
  for (const char* l : {design::kContactLinkLabel, design::kRoomLinkLabel, design::kMarkLinkLabel,
                        design::kSelectableLabel, design::kSelectableWords}) {
    EXPECT_TRUE(rig.host.rectOfLabel(l)) << l;
  }
  EXPECT_TRUE(rig.host.rectOfLabel("Here is my friend Add alice and she is lovely"));
  EXPECT_TRUE(rig.host.rectOfLabel("Add him: Add bob"));
  // The message that is a room link is its invite card: the room and its Join button.
  EXPECT_TRUE(rig.host.rectOfLabel("Book club"));
  EXPECT_TRUE(rig.host.rectOfLabel("Join"));
  EXPECT_TRUE(rig.host.rectOfLabel("Add dana\u200F\u05E9\u05DC\u05D5\u05DD \u05DC\u05DB\u05D5\u05DD"));
  // The page's specimen reader goes with the page.
  rig.host.setRoot(coloredBox(WremColors::surface()));
  rig.host.pump();
  EXPECT_TRUE(rt::isNotYet(linkFollowPort()));
}

TEST(DesignLinksPage, ADragSelectsTheBubbleWordsAndCtrlCCopiesThem) {
  LinksPageTheme theme(true, WremAccent::yellow);
  LinksPageRig rig;
  auto words = rig.host.rectOfLabel(design::kSelectableWords);
  ASSERT_TRUE(words);
  const Offset from{words->left + 1, words->center().dy};
  const Offset to{words->right - 1, words->center().dy};
  rig.host.hover(from);
  rig.host.drag(from, to, 12, 16, PointerDevice::mouse);
  rig.host.settle();
  clipboard::setText("");
  rig.host.setModifiers(kControl);
  rig.host.key('c', kControl, "c");
  rig.host.setModifiers(0);
  rig.host.settle();
  std::optional<std::string> copied;
  clipboard::requestText([&](std::optional<std::string> t) { copied = std::move(t); });
  rig.host.settle();
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, design::kSelectableWords);
}

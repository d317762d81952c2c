// The list markers: the jump-down button with its badge (99+ above 99, none at
// 0), named for screen readers and taking no taps while hidden; and the
// markers drawn together in both palettes and both directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/chat_parts.h"
#include "controls/earlier_chip.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct PartsTheme {
  explicit PartsTheme(bool light) {
    WremColors::setLight(light);
    WremColors::setAccent(WremAccent::yellow);
  }
  ~PartsTheme() { WremColors::resetForTesting(); }
};

El jumpAlone(bool shown, std::int64_t count, int& taps) {
  return center(make<JumpDownButton>(
      {.shown = shown, .count = count, .label = "Jump to the newest", .onTap = [&taps] { ++taps; }}));
}

El markersFrame(TextDirection dir) {
  return directionality(
      dir, coloredBox(WremColors::surface(),
                      make<Stack>({.children = {
                                       Column({.children = std::vector<El>{
                                                   make<DayChip>({.label = "TODAY"}),
                                                   make<UnreadDivider>({.label = "New messages"}),
                                                   sizedBox(std::nullopt, 20),
                                                   Row({.mainAxisAlignment = MainAxisAlignment::end,
                                                        .children = {make<JumpDownButton>({.shown = true,
                                                                                           .count = 120,
                                                                                           .label = "Jump to the newest"}),
                                                                     sizedBox(24, 10)}})}}),
                                       make<EarlierChip>({.count = 3}),
                                   }})));
}

}  // namespace

TEST(JumpDownButton, ShowsNinetyNinePlusAboveNinetyNineAndNoBadgeAtZero) {
  rt::ScopedVirtualClock clock;
  int taps = 0;
  HeadlessHost host({200, 200});
  host.setRoot(jumpAlone(true, 120, taps));
  host.settle();
  EXPECT_TRUE(host.view().findByLabel("99+"));
  auto r = host.rectOfLabel("Jump to the newest");
  ASSERT_TRUE(r);
  host.tap(r->center());
  host.settle();
  EXPECT_EQ(taps, 1);
  host.setRoot(jumpAlone(true, 0, taps));
  host.settle();
  EXPECT_FALSE(host.view().findByLabel("0"));
  EXPECT_FALSE(host.view().findByLabel("99+"));
  // Hidden: it fades away and a tap does nothing.
  host.setRoot(jumpAlone(false, 5, taps));
  host.advance(400);
  host.settle();
  host.tap({100, 100});
  host.settle();
  EXPECT_EQ(taps, 1);
}

TEST(ChatMarkers, GoldenFramesInBothPalettesAndDirections) {
  for (bool light : {false, true}) {
    for (TextDirection dir : {TextDirection::ltr, TextDirection::rtl}) {
      const std::string name =
          std::string("chat-markers-") + (light ? "light" : "dark") + (dir == TextDirection::rtl ? "-rtl" : "");
      SCOPED_TRACE(name);
      PartsTheme theme(light);
      rt::ScopedVirtualClock clock;
      HeadlessHost host({360, 240});
      host.setRoot(markersFrame(dir));
      host.advance(600);
      host.settle();
      uitest::expectGoldenIn(host, "tests/controls/goldens", "controls-", name);
    }
  }
}

// The parts around message bubbles drawn whole against their golden frames:
// the reaction picker and chips, the sent tick, the typing line and a bubble
// half burnt away, in both palettes and directions and under reduced motion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/bubble_marks.h"
#include "controls/burn_fade.h"
#include "controls/reactions.h"
#include "controls/theme_colors.h"
#include "controls/typing_mark.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

const std::string kGoldenLaugh = "\U0001F602";

El partsScope(bool still, Size size, El child) {
  ScreenInfo info;
  info.size = size;
  info.disableAnimations = still;
  return screenScope(info, std::move(child));
}

}  // namespace

namespace {

// The parts around bubbles in one frame: the picker over a held message, the
// chips under it, the tick with its word, the typing line and a bubble half
// burnt away.
El bubblePartsFrame(TextDirection dir, bool still) {
  El bubble = make<DecoratedBox>(
      {.decoration = {.color = WremColors::bubbleIn(), .borderRadius = BorderRadius::circular(18)},
       .child = padding(EdgeInsets::all(12), text("This message burns after reading.", {.color = WremColors::text()}))});
  El column = Column({.crossAxisAlignment = CrossAxisAlignment::start,
                      .children = std::vector<El>{
                          make<ReactionPicker>({.mine = kGoldenLaugh, .replyLabel = "Reply"}),
                          sizedBox(std::nullopt, 12),
                          Row({.children = {make<ReactionChip>({.emoji = "\U0001F44D", .count = 3, .mine = true, .popKey = "g:1"}),
                                            sizedBox(6, std::nullopt),
                                            make<ReactionChip>({.emoji = "\u2764\uFE0F", .count = 1, .popKey = "g:2"})}}),
                          sizedBox(std::nullopt, 12),
                          make<SentTick>({.delivered = true,
                                          .label = "Delivered",
                                          .color = WremColors::amber(),
                                          .style = {.color = WremColors::text2(), .fontSize = 11}}),
                          sizedBox(std::nullopt, 12),
                          make<TypingLine>({.style = typingStyle(12)}),
                          sizedBox(std::nullopt, 12),
                          make<BurnFade>({.burning = true, .child = sizedBox(260, 70, bubble)}),
                      }});
  return partsScope(still, {400, 360},
                     directionality(dir, coloredBox(WremColors::surface(), padding(EdgeInsets::all(16), column))));
}

}  // namespace

TEST(BubbleParts, GoldenFramesInBothPalettesAndDirectionsAndUnderReducedMotion) {
  struct Case {
    bool light;
    TextDirection dir;
    bool still;
  };
  const Case cases[] = {{false, TextDirection::ltr, false}, {true, TextDirection::ltr, false},
                        {false, TextDirection::rtl, false}, {true, TextDirection::rtl, false},
                        {false, TextDirection::ltr, true}};
  for (const Case& c : cases) {
    const std::string name = std::string("bubble-parts-") + (c.light ? "light" : "dark") +
                             (c.dir == TextDirection::rtl ? "-rtl" : "") + (c.still ? "-still" : "");
    SCOPED_TRACE(name);
    WremColors::setLight(c.light);
    WremColors::setAccent(WremAccent::yellow);
    ReactionChip::forgetPopsForTesting();
    {
      rt::ScopedVirtualClock clock;
      HeadlessHost host({400, 360});
      host.setRoot(bubblePartsFrame(c.dir, c.still));
      host.pump();
      // Half way through the burn (and, still, through its fade); the picker and chips are in.
      host.advance(c.still ? 80 : 290);
      uitest::expectGoldenIn(host, "tests/controls/goldens", "controls-", name);
    }
    WremColors::resetForTesting();
  }
  ReactionChip::forgetPopsForTesting();
}

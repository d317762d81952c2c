// The ticker mode's notifier (one object for the life of its scope, following
// the mode set there and above, none above the first scope) and the viewport
// query: the nearest enclosing viewport and the part of a box it shows.
#include <gtest/gtest.h>

#include <memory>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/scroll.h"

using namespace velmo;
using namespace velmo::ui;
using uitest::box;

namespace {

El tickerTree(bool enabled, bool offstage, std::shared_ptr<rt::ValueNotifier<bool>>& seen) {
  El probe = builder([&seen](BuildContext& ctx) {
    seen = tickerModeOf(ctx);
    return shrink();
  });
  return make<TickerMode>({enabled, make<Offstage>({offstage, probe})});
}

}  // namespace

TEST(TickerModeNotifier, KeepsItsIdentityAndFollowsTheModeHereAndAbove) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({100, 100});
  std::shared_ptr<rt::ValueNotifier<bool>> seen;
  host.setRoot(tickerTree(true, false, seen));
  host.pump();
  ASSERT_TRUE(seen);
  const auto first = seen;
  EXPECT_TRUE(first->value());
  int heard = 0;
  auto listen = rt::listen(*first, [&] { ++heard; });

  struct Step {
    bool enabled, offstage, ticking;
  } steps[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}, {true, false, true}};
  int changes = 0;
  bool was = true;
  for (const auto& s : steps) {
    host.setRoot(tickerTree(s.enabled, s.offstage, seen));
    host.pump();
    EXPECT_EQ(seen, first);  // the same notifier: a clock watching it hears the change
    EXPECT_EQ(first->value(), s.ticking);
    if (s.ticking != was) ++changes;
    was = s.ticking;
  }
  EXPECT_EQ(heard, changes);  // once per change of the mode, never for a rebuild alone

  // Above the first scope there is none: tickers always run there.
  host.setRoot(builder([&seen](BuildContext& ctx) {
    seen = tickerModeOf(ctx);
    return shrink();
  }));
  host.pump();
  EXPECT_EQ(seen, nullptr);
}

TEST(ViewportQuery, GivesThePartOfABoxTheNearestViewportShows) {
  rt::ScopedVirtualClock clock;
  ScrollController outer;
  ScrollController inner;
  GlobalKey top, nested, loose;
  HeadlessHost host({200, 300});
  // A scroll view holding a 100 px box and a 150 px tall list of 60 px rows.
  host.setRoot(make<SingleChildScrollView>(
      {.controller = &outer,
       .child = make<Flex>({.direction = Axis::vertical,
                            .mainAxisSize = MainAxisSize::min,
                            .children = {keyed(top, box(200, 100)),
                                         sizedBox(200, 150,
                                                  make<ListView>({.itemCount = 10,
                                                                  .itemBuilder =
                                                                      [&](BuildContext&, int i) -> El {
                                                                        El r = box(200, 60);
                                                                        return i == 1 ? keyed(nested, r) : r;
                                                                      },
                                                                  .controller = &inner})),
                                         box(200, 400)}})}));
  host.pump();
  outer.jumpTo(30);
  inner.jumpTo(20);
  host.pump();
  auto* topBox = top.currentRenderObject();
  auto* rowBox = nested.currentRenderObject();
  ASSERT_TRUE(topBox && rowBox);
  // The box is in the outer viewport's coordinates, cut at its top edge.
  EXPECT_EQ(visibleInViewport(*topBox), Rect::fromLTWH(0, 0, 200, 70));
  EXPECT_NE(dynamic_cast<ViewportMark*>(enclosingViewport(*topBox)), nullptr);
  // The row of the inner list is measured against the list, not the outer view.
  EXPECT_EQ(visibleInViewport(*rowBox), Rect::fromLTWH(0, 40, 200, 60));
  EXPECT_NE(enclosingViewport(*rowBox), enclosingViewport(*topBox));

  // No viewport above: no answer.
  host.setRoot(keyed(loose, box(50, 50)));
  host.pump();
  ASSERT_TRUE(loose.currentRenderObject());
  EXPECT_EQ(enclosingViewport(*loose.currentRenderObject()), nullptr);
  EXPECT_EQ(visibleInViewport(*loose.currentRenderObject()), std::nullopt);
}

// The two-pane home's rules: the arrangement with its gap between widening and
// narrowing, the list width a body allows, a stored width read back (a number
// that is not finite leaves the default), the divider's running drag width
// past a bound and back, and the arrow keys in both directions of text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "wide/wide_rules.h"

using namespace velmo::wide;

TEST(WideRules, ArrangementWidensAt900AndNarrowsBelow840) {
  // A window dragged through the widths in order, each answer feeding the next.
  struct Step {
    double width;
    bool wide;
  };
  const Step steps[] = {{899, false}, {900, true}, {850, true}, {840, true}, {839, false}, {870, false}, {900, true}};
  bool wide = false;
  for (const Step& s : steps) {
    wide = chooseWide(wide, s.width);
    EXPECT_EQ(wide, s.wide) << s.width;
  }
}

TEST(WideRules, ListWidthKeepsThePaneAndTheBounds) {
  struct Case {
    double body, wanted, shown;
  };
  const Case cases[] = {
      {900, 520, 444},   // 900 - 76 - 380
      {900, 500, 444},   // a stored 500 shows as 444
      {840, 460, 384},   // 840 - 76 - 380
      {976, 520, 520},   // 76 + 380 + 520: the upper bound is reached
      {1280, 600, 520},  // never above 520
      {1280, 100, 320},  // never below 320
      {600, 460, 320},   // a body too narrow for both still gives 320
      {1280, 400, 400},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(listWidthIn(c.body, c.wanted), c.shown) << c.body << " " << c.wanted;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_DOUBLE_EQ(listWidthIn(1280, nan), 460);
  EXPECT_DOUBLE_EQ(listWidthIn(900, inf), 444);
}

TEST(WideRules, StoredWidthIsTakenOnlyWhenFinite) {
  EXPECT_EQ(storedListWidth(500.0), 500.0);  // unchanged: the layout bounds it, the store keeps it
  EXPECT_EQ(storedListWidth(10.0), 10.0);
  EXPECT_EQ(storedListWidth(std::nullopt), std::nullopt);
  EXPECT_EQ(storedListWidth(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(storedListWidth(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(storedListWidth(-std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(WideRules, DragPastABoundMovesAgainOnlyWhenBack) {
  // The shown width is what listWidthIn makes of the running width, at a body of 1280 (upper bound 520).
  DividerDrag drag;
  drag.start(500);
  EXPECT_TRUE(drag.dragging());
  EXPECT_DOUBLE_EQ(listWidthIn(1280, drag.update(40, false)), 520);  // running 540
  EXPECT_DOUBLE_EQ(listWidthIn(1280, drag.update(30, false)), 520);  // running 570
  EXPECT_DOUBLE_EQ(listWidthIn(1280, drag.update(-40, false)), 520); // running 530: still past the bound
  EXPECT_DOUBLE_EQ(listWidthIn(1280, drag.update(-20, false)), 510); // back inside
  EXPECT_TRUE(drag.end());
  EXPECT_FALSE(drag.dragging());

  // Right to left: a move to the left widens.
  drag.start(400);
  EXPECT_DOUBLE_EQ(drag.update(-30, true), 430);
  drag.cancel();
  EXPECT_FALSE(drag.end()) << "a cancelled drag is not saved";
}

TEST(WideRules, ArrowsMoveTheDividerTheWayTheyPoint) {
  EXPECT_EQ(arrowStep(true, false), 1);    // right, left to right: wider
  EXPECT_EQ(arrowStep(false, false), -1);  // left, left to right: narrower
  EXPECT_EQ(arrowStep(true, true), -1);    // right, right to left: the list is on the right, narrower
  EXPECT_EQ(arrowStep(false, true), 1);
}

#include "wide/nav_bar.h"

TEST(NavTabLook, IconHopsToThreeAtFortyPercentAndSettlesByEighty) {
  struct Case {
    double v, hop;
  };
  for (const Case& c : {Case{0, 0}, Case{0.2, 1.5}, Case{0.4, 3}, Case{0.6, 1.5}, Case{0.8, 0}, Case{1, 0}}) {
    EXPECT_NEAR(navIconHop(c.v, true), c.hop, 1e-9) << c.v;
    EXPECT_DOUBLE_EQ(navIconHop(c.v, false), 0) << "an unselected tab does not hop";
  }
  EXPECT_DOUBLE_EQ(navPillScale(0, false), 0.8);
  EXPECT_DOUBLE_EQ(navPillScale(1, false), 1.0);
  EXPECT_DOUBLE_EQ(navPillScale(0, true), 0.4);
  EXPECT_NEAR(navPillScale(1, true), 1.0, 1e-9);
}

// Reading width: the inset that keeps lines in a 720 column, DeskPage centred
// at the top of a wide pane and filling a narrow one, ReadWidth handing its
// builder the column's screen width, and readLines wrapping every line of a
// column but the flexible ones; on phones all of them leave the content alone.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "wide/read_width.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::wide;

namespace {
struct Desktop {
  explicit Desktop(bool on) { Platform::setDesktop(on); }
  ~Desktop() { Platform::setDesktop(false); }
};
}  // namespace

TEST(ReadWidth, InsetKeepsLinesInTheColumn) {
  struct Case {
    double width, inset;
  };
  for (const Case& c : {Case{1000, 140}, Case{720, 0}, Case{500, 0}, Case{1200, 240}}) {
    EXPECT_DOUBLE_EQ(readInset(c.width), c.inset) << c.width;
  }
}

TEST(ReadWidth, BuilderSeesTheInsetAndTheColumnAsItsScreen) {
  Desktop on(true);
  HeadlessHost host(Size(1000, 400));
  double seenInset = -1, seenScreen = -1;
  auto probe = make<ReadWidth>({.builder = [&](BuildContext& c, double inset) {
    seenInset = inset;
    seenScreen = screenInfoOf(c).size.width;
    return expandBox();
  }});
  host.setRoot(screenScope(ScreenInfo{.size = Size(1000, 400)}, probe));
  host.settle();
  EXPECT_DOUBLE_EQ(seenInset, 140);
  EXPECT_DOUBLE_EQ(seenScreen, 720);
  host.resize(Size(700, 400));
  host.setRoot(screenScope(ScreenInfo{.size = Size(700, 400)}, probe));
  host.settle();
  EXPECT_DOUBLE_EQ(seenInset, 0);
  EXPECT_DOUBLE_EQ(seenScreen, 700) << "no inset: the screen stays as it was";
}

TEST(ReadWidth, DeskPageCentresAtTheTopOfAWidePane) {
  GlobalKey body{"desk page body"};
  struct Case {
    bool desktop;
    double pane, left, width;
  };
  for (const Case& c : {Case{true, 500, 0, 500}, Case{true, 1200, 240, 720}, Case{false, 1200, 0, 1200}}) {
    Desktop on(c.desktop);
    HeadlessHost host(Size(c.pane, 600));
    host.setRoot(make<DeskPage>({.child = keyed(Key(body), sizedBox(kInfinity, 100))}));
    host.settle();
    auto r = host.rectOf(body);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->left, c.left) << c.pane;
    EXPECT_DOUBLE_EQ(r->width(), c.width) << c.pane;
    EXPECT_DOUBLE_EQ(r->top, 0) << c.pane;
  }
}

TEST(ReadWidth, ReadLinesWrapsAllButTheFlexibleChildren) {
  El head = sizedBox(std::nullopt, 40), list = Expanded(expandBox()), composer = sizedBox(std::nullopt, 50);
  {
    Desktop on(false);
    const auto same = readLines({head, list, composer});
    EXPECT_EQ(same, (std::vector<El>{head, list, composer}));
  }
  Desktop on(true);
  const auto lines = readLines({head, list, composer});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(dynamic_cast<const ReadColumn*>(lines[0].get()));
  EXPECT_EQ(lines[1], list);
  EXPECT_TRUE(dynamic_cast<const ReadColumn*>(lines[2].get()));

  // Drawn: the head keeps to the 720 column of a 1000 wide page.
  GlobalKey headKey{"read head"};
  HeadlessHost host(Size(1000, 400));
  host.setRoot(Column({.children = readLines({keyed(Key(headKey), sizedBox(kInfinity, 40)), list})}));
  host.settle();
  auto r = host.rectOf(headKey);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->left, 140);
  EXPECT_DOUBLE_EQ(r->width(), 720);
}

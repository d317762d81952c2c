// Keeping rows in view: the registry of built rows, the hold across a change
// of the rows (also on the real reversed list, which keeps keyed rows in place
// by itself) and landings on built and far rows, on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/row_anchor.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/scroll.h"

using namespace velmo;
using namespace velmo::ui;
using velmo::controls::HoldScrollController;
using velmo::controls::LandOnRow;
using velmo::controls::RowAnchor;
using velmo::controls::RowAnchors;

namespace {

struct AnchorRow {
  std::string id;
  double height;
};

El anchorRow(const std::shared_ptr<RowAnchors>& anchors, const AnchorRow& r) {
  return make<RowAnchor>(Key(r.id), {.anchors = anchors,
                                         .id = r.id,
                                         .child = make<ConstrainedBox>({BoxConstraints::tightFor(std::nullopt, r.height),
                                                                        coloredBox(Color(0xFF404040))})});
}

// A plain column of rows in a scroll view (rows mount in the order given).
El anchorColumn(const std::shared_ptr<RowAnchors>& anchors, ScrollController& c, const std::vector<AnchorRow>& rows) {
  std::vector<El> kids;
  for (const auto& r : rows) kids.push_back(anchorRow(anchors, r));
  return make<SingleChildScrollView>({.controller = &c, .child = Column({.children = kids})});
}

// The conversation list: rows oldest first, built newest first from offset 0.
struct Conversation {
  std::shared_ptr<RowAnchors> anchors = std::make_shared<RowAnchors>();
  HoldScrollController controller;
  std::vector<AnchorRow> rows;  // oldest first
  bool keyed = true;
  std::optional<int> indexOf(const std::string& id) const {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].id == id) return int(i);
    }
    return std::nullopt;
  }
  El build() {
    const int n = int(rows.size());
    ListView::Props p{.itemCount = n,
                      .itemBuilder =
                          [this](BuildContext&, int i) {
                            const AnchorRow& r = rows[rows.size() - 1 - std::size_t(i)];
                            return anchorRow(anchors, r);
                          },
                      .reverse = true,
                      .controller = &controller,
                      .estimatedItemExtent = 50};
    if (keyed) {
      p.findChildIndex = [this](const Key& k) -> std::optional<int> {
        for (std::size_t i = 0; i < rows.size(); ++i) {
          if (Key(rows[i].id) == k) return int(rows.size() - 1 - i);
        }
        return std::nullopt;
      };
    }
    return make<ListView>(std::move(p));
  }
};

std::vector<AnchorRow> mixedRows(int n, int first = 0) {
  std::vector<AnchorRow> out;
  for (int i = 0; i < n; ++i) out.push_back({"m" + std::to_string(first + i), 36.0 + double((first + i) * 7 % 5) * 11});
  return out;
}

std::optional<Rect> rowRect(const RowAnchors& a, const std::string& id) {
  Node* n = a.nodeOf(id);
  if (!n) return std::nullopt;
  return n->globalRect();
}

}  // namespace

TEST(RowAnchors, AnchorsEnterInOrderAndLeaveOnlyTheirOwnEntries) {
  rt::ScopedVirtualClock clock;
  auto anchors = std::make_shared<RowAnchors>();
  ScrollController c;
  HeadlessHost host({300, 400});
  host.setRoot(anchorColumn(anchors, c, {{"a", 40}, {"b", 40}}));
  host.pump();
  EXPECT_EQ(anchors->built(), (std::vector<std::string>{"a", "b"}));
  // A rebuild under the same ids keeps the order; a new row enters at the end.
  host.setRoot(anchorColumn(anchors, c, {{"c", 40}, {"a", 40}, {"b", 40}}));
  host.pump();
  EXPECT_EQ(anchors->built(), (std::vector<std::string>{"a", "b", "c"}));
  // An anchor whose id changes leaves its old id...
  auto row = [&](const std::string& key, const std::string& id) {
    return make<RowAnchor>(Key(key), {.anchors = anchors, .id = id, .child = coloredBox(Color(0xFF202020))});
  };
  host.setRoot(Column({.children = std::vector<El>{row("k1", "x"), row("k2", "y")}}));
  host.pump();
  EXPECT_EQ(anchors->built(), (std::vector<std::string>{"x", "y"}));
  host.setRoot(Column({.children = std::vector<El>{row("k1", "z"), row("k2", "y")}}));
  host.pump();
  EXPECT_EQ(anchors->built(), (std::vector<std::string>{"y", "z"}));
  // ... unless another anchor has taken that id over: then the newer one keeps it.
  host.setRoot(Column({.children = std::vector<El>{row("k1", "z"), row("k2", "y"), row("k3", "z")}}));
  host.pump();
  Node* taker = anchors->nodeOf("z");
  host.setRoot(Column({.children = std::vector<El>{row("k1", "w"), row("k2", "y"), row("k3", "z")}}));
  host.pump();
  EXPECT_EQ(anchors->nodeOf("z"), taker);
  // Unmounted anchors leave the registry empty.
  host.setRoot(coloredBox(Color(0xFF000000)));
  host.pump();
  EXPECT_TRUE(anchors->built().empty());
}

TEST(HoldRowsInView, DoesNothingWithoutRowsOrWithoutExactlyOnePosition) {
  rt::ScopedVirtualClock clock;
  struct Case {
    const char* what;
    int lists;  // scroll views on the controller
    bool rows;
  };
  for (const Case& k : {Case{"no rows", 1, false}, Case{"no position", 0, true}, Case{"two positions", 2, true}}) {
    SCOPED_TRACE(k.what);
    auto anchors = std::make_shared<RowAnchors>();
    ScrollController c;
    HeadlessHost host({300, 400});
    std::vector<AnchorRow> rows;
    if (k.rows) rows = mixedRows(30);
    auto tree = [&](double extra) {
      std::vector<AnchorRow> r = rows;
      if (!r.empty()) r.insert(r.begin(), {"new", extra});
      std::vector<El> lists;
      ScrollController other;
      for (int i = 0; i < std::max(1, k.lists); ++i) {
        std::vector<El> kids;
        for (const auto& x : r) kids.push_back(anchorRow(anchors, x));
        lists.push_back(Expanded(make<SingleChildScrollView>(
            {.controller = k.lists == 0 ? nullptr : &c, .child = Column({.children = kids})})));
      }
      return Column({.children = lists});
    };
    host.setRoot(tree(0));
    host.pump();
    if (k.lists == 1 && k.rows) c.jumpTo(100);
    host.pump();
    const double before = c.offset();
    controls::holdRowsInView([] { return true; }, anchors, c);
    host.setRoot(tree(60));
    host.settle();
    EXPECT_EQ(c.offset(), before);
  }
}

TEST(HoldRowsInView, HoldsTheNearestRowAndOnATieTheOneThatEnteredFirst) {
  rt::ScopedVirtualClock clock;
  // Offset 50 is as far from a's edge (0) as from b's (100); a row of 30 then
  // arrives between them. Holding a leaves the offset; holding b moves it by 30.
  struct Case {
    bool aFirst;
    double expected;
  };
  for (const Case& k : {Case{true, 50}, Case{false, 80}}) {
    SCOPED_TRACE(k.aFirst ? "a entered first" : "b entered first");
    auto anchors = std::make_shared<RowAnchors>();
    ScrollController c;
    HeadlessHost host({300, 300});
    std::vector<AnchorRow> tail = mixedRows(20);
    auto rows = [&](std::vector<AnchorRow> head) {
      head.insert(head.end(), tail.begin(), tail.end());
      return head;
    };
    if (!k.aFirst) {
      host.setRoot(anchorColumn(anchors, c, rows({{"b", 100}})));
      host.pump();
    }
    host.setRoot(anchorColumn(anchors, c, rows({{"a", 100}, {"b", 100}})));
    host.pump();
    c.jumpTo(50);
    host.pump();
    controls::holdRowsInView([] { return true; }, anchors, c);
    host.setRoot(anchorColumn(anchors, c, rows({{"a", 100}, {"gap", 30}, {"b", 100}})));
    host.settle();
    EXPECT_DOUBLE_EQ(c.offset(), k.expected);
  }
}

TEST(HoldRowsInView, IgnoresShiftsBelowHalfAPixelAndNeverPassesTheExtents) {
  rt::ScopedVirtualClock clock;
  struct Case {
    double arriving;   // a row arriving above the held one
    int droppedAfter;  // rows removed after it (the end comes nearer)
    double expectedMove;
    bool atMax;
  };
  for (const Case& k : {Case{0.4, 0, 0, false}, Case{0.5, 0, 0.5, false}, Case{120, 0, 120, false},
                        Case{200, 6, 0, true}}) {
    SCOPED_TRACE(k.arriving);
    auto anchors = std::make_shared<RowAnchors>();
    HoldScrollController c;
    HeadlessHost host({300, 300});
    std::vector<AnchorRow> rows;
    for (int i = 0; i < 12; ++i) rows.push_back({"r" + std::to_string(i), 50});
    host.setRoot(anchorColumn(anchors, c, rows));
    host.pump();
    const double start = k.atMax ? c.position().maxScrollExtent() : 200;  // r4 at the top
    c.jumpTo(start);
    host.pump();
    controls::holdRowsInView([] { return true; }, anchors, c);
    std::vector<AnchorRow> next(rows.begin(), rows.end() - k.droppedAfter);
    next.insert(next.begin() + 2, {"new", k.arriving});
    host.setRoot(anchorColumn(anchors, c, next));
    host.settle();
    if (k.atMax) {
      EXPECT_DOUBLE_EQ(c.offset(), c.position().maxScrollExtent());
      EXPECT_LT(c.offset(), start + k.arriving);
    } else {
      EXPECT_DOUBLE_EQ(c.offset(), start + k.expectedMove);
    }
  }
}

TEST(HoldRowsInView, AFlingGoesOnFromTheCorrectedOffsetWithItsVelocity) {
  rt::ScopedVirtualClock clock;
  auto anchors = std::make_shared<RowAnchors>();
  HoldScrollController c;
  HeadlessHost host({300, 400});
  std::vector<AnchorRow> rows = mixedRows(200);
  host.setRoot(anchorColumn(anchors, c, rows));
  host.pump();
  host.drag({150, 350}, {150, 250}, 5, 10);
  host.advance(48);
  auto v = c.position().flingVelocity();
  ASSERT_TRUE(v);
  // Rows arrive above everything in view during the fling.
  controls::holdRowsInView([] { return true; }, anchors, c);
  rows.insert(rows.begin(), {{"n1", 80}, {"n2", 90}});
  const double before = c.offset();
  host.setRoot(anchorColumn(anchors, c, rows));
  host.frame();
  // The offset took the 170 px and the fling runs on at about its speed.
  EXPECT_GE(c.offset(), before + 170 - 0.5);
  auto after = c.position().flingVelocity();
  ASSERT_TRUE(after);
  EXPECT_NEAR(*after, *v, std::abs(*v) * 0.25);
  EXPECT_EQ(c.position().userScrollDirection(), ScrollDirection::reverse);
  host.settle();
}

// On the real reversed list: new rows arrive at the newest end while the reader
// is scrolled up. Keyed rows are held in place by the list itself (the hold
// must then find no shift); unkeyed rows are held by the hold. Either way the
// rows in view stay within half a pixel.
TEST(HoldRowsInView, OnTheReversedListTheRowsInViewStayPutAndOnlyOneCorrects) {
  for (bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "keyed" : "unkeyed");
    rt::ScopedVirtualClock clock;
    Conversation conv;
    conv.keyed = keyed;
    conv.rows = mixedRows(300);
    HeadlessHost host({320, 480});
    host.setRoot(conv.build());
    host.pump();
    conv.controller.jumpTo(900);
    host.pump();
    const std::string probe = conv.rows[conv.rows.size() - 25].id;
    auto before = rowRect(*conv.anchors, probe);
    ASSERT_TRUE(before);
    const double offsetBefore = conv.controller.offset();
    controls::holdRowsInView([] { return true; }, conv.anchors, conv.controller);
    conv.rows.push_back({"late1", 44});
    conv.rows.push_back({"late2", 61});
    host.setRoot(conv.build());
    host.settle();
    auto after = rowRect(*conv.anchors, probe);
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->top, before->top, 0.5);
    // Far from the newest end the keyed list keeps its rows' places without
    // moving the offset; the unkeyed one is corrected by the hold.
    EXPECT_NEAR(conv.controller.offset(), offsetBefore + (keyed ? 0 : 105), 0.5);
  }
}

// ---- Landings ------------------------------------------------------------------------------------------------------

namespace {

struct LandProbe {
  std::vector<bool> calls;
  int stepsAtDone = -1;
};

LandOnRow landingOn(Conversation& conv, const std::string& id, LandProbe& probe, std::function<double()> estimate = {},
                    std::function<bool()> alive = [] { return true; }) {
  return LandOnRow{.alive = std::move(alive),
                   .anchors = conv.anchors,
                   .controller = &conv.controller,
                   .done = [&probe](bool ok) { probe.calls.push_back(ok); },
                   .id = id,
                   .indexOf = [&conv](const std::string& i) { return conv.indexOf(i); },
                   .estimate = estimate ? estimate : [] { return 0.0; }};
}

// Runs frames until the landing calls done (at most `max`); answers the frames run.
int pumpUntilDone(HeadlessHost& host, LandProbe& probe, int max = 200) {
  int n = 0;
  while (probe.calls.empty() && n < max) {
    host.frame();
    ++n;
  }
  return n;
}

double centreOffsetDistance(HeadlessHost& host, Conversation& conv, const std::string& id) {
  auto r = rowRect(*conv.anchors, id);
  if (!r) return 1e9;
  return std::abs((r->top + r->bottom) / 2 - host.view().size().height / 2);
}

}  // namespace

TEST(LandOnRow, ABuiltRowIsCentredAndDoneFollowsSixSettledSteps) {
  rt::ScopedVirtualClock clock;
  struct Case {
    const char* what;
    int fromNewest;  // the target, counted from the newest row
    int expectedSteps;
  };
  // A row in view jumps once and then settles six steps; the newest row is at
  // its extent already and settles from the first step.
  for (const Case& k : {Case{"in view", 12, 7}, Case{"at the extent", 0, 6}}) {
    SCOPED_TRACE(k.what);
    Conversation conv;
    conv.rows = mixedRows(100);
    HeadlessHost host({320, 480});
    host.setRoot(conv.build());
    host.pump();
    const std::string id = conv.rows[conv.rows.size() - 1 - std::size_t(k.fromNewest)].id;
    LandProbe probe;
    controls::landOnRow(landingOn(conv, id, probe));
    const int steps = pumpUntilDone(host, probe);
    ASSERT_EQ(probe.calls, std::vector<bool>{true});
    EXPECT_EQ(steps, k.expectedSteps);
    if (k.fromNewest > 0) EXPECT_LE(centreOffsetDistance(host, conv, id), 2);
    else EXPECT_EQ(conv.controller.offset(), 0);
    // Nothing more is called afterwards.
    host.settle();
    EXPECT_EQ(probe.calls.size(), 1u);
  }
}

TEST(LandOnRow, AFarRowTakesTheEstimateOnceThenPagesOfEightyFivePercent) {
  rt::ScopedVirtualClock clock;
  Conversation conv;
  conv.rows = mixedRows(3000);
  HeadlessHost host({320, 480});
  host.setRoot(conv.build());
  host.pump();
  const std::string id = conv.rows[600].id;  // 2399 rows from the newest
  int estimates = 0;
  // An estimate four views short of the row.
  double trueOffset = 0;
  for (std::size_t i = conv.rows.size() - 1; i > 600; --i) trueOffset += conv.rows[i].height;
  const double guess = trueOffset - 4 * 480;
  LandProbe probe;
  std::vector<double> offsets;
  rt::ListenerHandle h = rt::listen(conv.controller.changes(), [&] { offsets.push_back(conv.controller.offset()); });
  controls::landOnRow(landingOn(conv, id, probe, [&] {
    ++estimates;
    return guess;
  }));
  pumpUntilDone(host, probe);
  ASSERT_EQ(probe.calls, std::vector<bool>{true});
  EXPECT_EQ(estimates, 1);
  ASSERT_GE(offsets.size(), 3u);
  EXPECT_DOUBLE_EQ(offsets[0], guess);
  // Then pages of 0.85 of the view, towards older rows, until the row is built.
  int pages = 0;
  for (std::size_t i = 1; i + 1 < offsets.size(); ++i) {
    if (std::abs(offsets[i] - offsets[i - 1] - 0.85 * 480) < 1e-6) ++pages;
  }
  EXPECT_GE(pages, 3);
  EXPECT_LE(centreOffsetDistance(host, conv, id), 2);
}

TEST(LandOnRow, GivesUpOnAUserDragOrADeletedRowAndSaysNothingOnceTheScreenIsGone) {
  struct Case {
    const char* what;
    std::function<void(HeadlessHost&, Conversation&, bool& alive)> during;
    std::vector<bool> expected;
    bool flingFirst = false;
  };
  auto dragNow = [](HeadlessHost& host) {
    host.pointerDown({160, 200}, 1, PointerDevice::touch);
    for (int i = 1; i <= 4; ++i) host.pointerMove({160, 200 + 15.0 * i}, 1, PointerDevice::touch);
  };
  const std::vector<Case> cases = {
      {"a drag after the first step",
       [&](HeadlessHost& host, Conversation&, bool&) {
         host.frame();
         dragNow(host);
       },
       {false}},
      {"the user's fling is running when the landing starts",
       [](HeadlessHost& host, Conversation&, bool&) {
         host.settle();
       },
       {true},
       true},
      {"the row is deleted",
       [](HeadlessHost& host, Conversation& conv, bool&) {
         host.frame();
         conv.rows.erase(conv.rows.end() - 20);
         host.setRoot(conv.build());
       },
       {false}},
      {"the screen is closed",
       [](HeadlessHost& host, Conversation&, bool& alive) {
         host.frame();
         alive = false;
       },
       {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    rt::ScopedVirtualClock clock;
    Conversation conv;
    conv.rows = mixedRows(80);
    HeadlessHost host({320, 480});
    host.setRoot(conv.build());
    host.pump();
    bool alive = true;
    LandProbe probe;
    if (k.flingFirst) {
      host.drag({160, 200}, {160, 300}, 4, 10);
      host.advance(16);
      ASSERT_TRUE(conv.controller.position().flingVelocity());
      ASSERT_NE(conv.controller.position().userScrollDirection(), ScrollDirection::idle);
    }
    controls::landOnRow(landingOn(conv, conv.rows[conv.rows.size() - 20].id, probe, {}, [&alive] { return alive; }));
    k.during(host, conv, alive);
    for (int i = 0; i < 120 && probe.calls.empty(); ++i) host.advance(16);
    EXPECT_EQ(probe.calls, k.expected);
  }
}

TEST(LandOnRow, AListThatNeverGetsReadyEndsAfterNinetyOneSteps) {
  rt::ScopedVirtualClock clock;
  Conversation conv;
  conv.rows = mixedRows(20);
  HeadlessHost host({320, 480});
  host.setRoot(conv.build());
  host.pump();
  // The anchors know the view, but the list (and its position) went away.
  host.setRoot(make<RowAnchor>({.anchors = conv.anchors, .id = "other", .child = coloredBox(Color(0xFF101010))}));
  host.pump();
  ASSERT_EQ(conv.controller.positionCount(), 0u);
  LandProbe probe;
  controls::landOnRow(landingOn(conv, "m3", probe));
  const int frames = pumpUntilDone(host, probe);
  EXPECT_EQ(probe.calls, std::vector<bool>{false});
  EXPECT_EQ(frames, 91);
}

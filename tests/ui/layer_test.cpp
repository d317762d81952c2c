// Cached layers drawn again only where they changed, and lists that ask for
// painting only when their rows moved: after each change the picture is the
// one a fresh window draws whole, pixel for pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

using namespace velmo::ui;

namespace {

// A page whose content follows a step number.
class Staged final : public StatefulElement {
 public:
  Staged(std::function<El(int)> build, int start) : build(std::move(build)), start(start) {}
  std::function<El(int)> build;
  int start;
  std::unique_ptr<StateBase> createState() const override;
};
class StagedState final : public State<Staged> {
 public:
  void initState() override { step = element().start; }
  El build(BuildContext&) override { return element().build(step); }
  void go(int s) {
    setState([&] { step = s; });
  }
  int step = 0;
};
std::unique_ptr<StateBase> Staged::createState() const { return std::make_unique<StagedState>(); }

Color tint(int i) {
  static const Color colours[] = {0xFF2A251F, 0xFF3D3629, 0xFF4B3F2E, 0xFF24303A, 0xFF33283D, 0xFF2E3D2A};
  return colours[i % 6];
}

// A card of the ground: a rounded fill with a hairline border and a soft shadow.
El groundCard(int i) {
  BoxDecoration d;
  d.color = tint(i);
  d.borderRadius = BorderRadius::circular(7);
  d.border = Border::all(0xFF6B5F4A, 0.5);
  d.boxShadow = {BoxShadow{0x99000000, {0, 2}, 6, 0}};
  return make<DecoratedBox>({d, false, sizedBox(30, 30)});
}

El plain(double w, double h, Color c) { return make<ConstrainedBox>({BoxConstraints::tightFor(w, h), coloredBox(c)}); }

El rounded(double w, double h, Color c, double r = 9) {
  BoxDecoration d;
  d.color = c;
  d.borderRadius = BorderRadius::circular(r);
  return make<DecoratedBox>({d, false, sizedBox(w, h)});
}

El shadowed(double w, double h, Color c, double blur) {
  BoxDecoration d;
  d.color = c;
  d.borderRadius = BorderRadius::circular(6);
  d.boxShadow = {BoxShadow{0xE6000000, {3, 5}, blur, 2}};
  return make<DecoratedBox>({d, false, sizedBox(w, h)});
}

Color lit(int step) { return step ? Color(0xFFF59E0B) : Color(0xFF4BB8C9); }

// The page: a ground of cards filling one layer, and above it a box of fixed
// size (so nothing around it lays out again) with the piece under test at
// `at` in it. The layer stands at `layerAt` in the window.
El page(El piece, Offset at = {20, 16}, Offset layerAt = {}) {
  std::vector<El> kids;
  for (int i = 0; i < 56; ++i) {
    kids.push_back(make<Positioned>({.left = 6 + (i % 8) * 36.0, .top = 6 + (i / 8) * 36.0, .child = groundCard(i)}));
  }
  std::vector<El> inBox;
  if (piece) inBox.push_back(make<Positioned>({.left = at.dx, .top = at.dy, .child = std::move(piece)}));
  kids.push_back(make<Positioned>({.left = 76, .top = 54, .child = sizedBox(130, 110, make<Stack>({.children = inBox}))}));
  El layer = repaintBoundary(sizedBox(300, 260, coloredBox(0xFF161310, make<Stack>({.children = std::move(kids)}))));
  return make<Stack>({.children = {make<Positioned>({.left = layerAt.dx, .top = layerAt.dy, .child = layer})}});
}

struct Case {
  const char* name;
  std::function<El(int)> build;
  bool partial = true;  // the layer is drawn again in part, not whole
};

std::vector<Case> cases() {
  const Gradient fade = Gradient::linear(Alignment::topCenter, Alignment::bottomCenter, {0xFF000000, 0x00000000});
  return {
      {"a colour", [](int s) { return page(plain(40, 30, lit(s))); }},
      {"plain fills at fractions of a pixel, inside and across the change",
       [](int s) {
         return page(make<Stack>({.children = {
             make<Positioned>({.left = 30.5, .top = 6.25, .child = plain(13.333, 9.667, lit(s))}),
             make<Positioned>({.left = 31.333, .top = 10.667, .child = plain(10.333, 3.5, 0xFF8A7F6A)}),
             make<Positioned>({.left = 0.333, .top = 12.667, .child = plain(120.333, 1.5, 0xFF8A7F6A)})}}));
       }},
      {"a shadow that grows past the box",
       [](int s) { return page(shadowed(40, 30, 0xFF4BB8C9, s ? 16 : 4)); }},
      {"a clean neighbour's shadow under the change",
       [](int s) {
         return page(Row({.children = {shadowed(40, 40, 0xFF4BB8C9, 14), plain(12, 12, lit(s))}}));
       }},
      {"a turned and scaled child",
       [](int s) {
         return page(make<Stack>({.children = {Transform::rotate(0.6, rounded(50, 24, 0xFF4B3F2E)),
                                               Transform::scale(1.4, Transform::rotate(-0.3, rounded(30, 30, lit(s))))}}));
       }},
      {"a child with a shadow that its parent moves",
       [](int s) { return page(shadowed(40, 30, 0xFFF472B6, 8), s ? Offset{80.5, 71.25} : Offset{10, 6}); }},
      {"a removed child", [](int s) { return page(s ? nullptr : shadowed(50, 40, 0xFFF472B6, 10)); }},
      {"a rounded clip",
       [](int s) {
         return page(clipRRect(BorderRadius::circular(18),
                               make<Stack>({.children = {plain(70, 50, 0xFF3D3629),
                                                   make<Positioned>({.left = 48, .top = 30, .child = plain(30, 30, lit(s))})}})));
       }},
      {"a hidden child with a shadow shown for the first time",
       [](int s) { return page(opacity(s ? 0.7 : 0.0, Transform::scale(s ? 1 : 0.9, shadowed(40, 30, 0xFFF472B6, 12)))); }},
      {"a group opacity",
       [](int s) {
         return page(opacity(0.55, make<Stack>({.children = {plain(40, 40, 0xFFFF0000),
                                                      make<Positioned>({.left = 20, .top = 20,
                                                                        .child = rounded(40, 40, lit(s))})}})));
       }},
      {"a colour matrix",
       [](int s) {
         return page(make<ColorFiltered>({ColorFilter::greyscale(), Row({.children = {rounded(30, 30, 0xFFF472B6),
                                                                                      rounded(30, 30, lit(s))}})}));
       }},
      {"a colour blend",
       [](int s) {
         return page(make<ColorFiltered>({ColorFilter::blend(0xFFE5E5E5, BlendMode::srcIn), rounded(30, 30 + 10.0 * s, lit(s))}));
       }},
      {"a mask",
       [fade](int s) {
         return page(make<ShaderMask>({fade, BlendMode::dstIn, true, Row({.children = {plain(30, 50, 0xFFF5F1EA),
                                                                                      plain(30, 50, lit(s))}})}));
       }},
      {"a blur that reaches its neighbours",
       [](int s) {
         return page(make<ImageBlur>({3, Row({.children = {plain(24, 40, 0xFFF5F1EA), sizedBox(6, 6),
                                                         plain(8, 8, lit(s))}})}));
       }},
      {"a layer inside the layer",
       [](int s) { return page(repaintBoundary(Row({.children = {rounded(30, 30, 0xFF33283D), rounded(30, 30, lit(s))}}))); }},
      {"a layer inside that moves as it changes",
       [](int s) {
         return page(repaintBoundary(rounded(30, 30, lit(s)), 6), s ? Offset{70.5, 60} : Offset{20, 16});
       }},
      {"a layer that moves as it changes",
       [](int s) { return page(plain(40, 30, lit(s)), {20, 16}, s ? Offset{13.5, 7} : Offset{}); }},
      {"a text that changes",
       [](int s) {
         return page(make<Text>(Text::Props{.text = s ? "Wafted" : "Garden",
                                            .style = TextStyle{.color = Color(0xFFF5F1EA), .fontSize = 17,
                                                               .fontStyle = FontStyle::italic}}));
       }},
  };
}

struct Drawn {
  explicit Drawn(double scale) : host({320, 280}, scale) { host.view().setBackground(0xFF0D0B09); }
  void start(const Case& c, int step) {
    host.setRoot(createKeyed<Staged>(key, c.build, step));
    host.pump();
  }
  StagedState* state() { return key.currentState<StagedState>(); }
  GlobalKey key;
  HeadlessHost host;
};

}  // namespace

TEST(Layers, APartlyRecordedLayerIsTheWholeOnePixelForPixel) {
  RenderRepaintBoundary::setCheckRecords(true);
  const int failures = RenderRepaintBoundary::checkFailures();
  for (double scale : {1.0, 2.0, 1.25}) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
      Drawn changed(scale);
      changed.start(c, 0);
      const int whole = changed.host.lastPaintStats().objectsPainted;
      changed.state()->go(1);
      changed.host.pump();
      const PaintStats st = changed.host.lastPaintStats();
      if (c.partial) {
        EXPECT_GE(st.layersPartial, 1);
        EXPECT_LT(st.objectsPainted, whole * 2 / 3) << "drawn again: " << st.objectsPainted << " of " << whole;
      }
      Drawn fresh(scale);
      fresh.start(c, 1);
      const ImageDiff d = compareImages(changed.host.surface(), fresh.host.surface(), 0);
      ASSERT_TRUE(d.sizeMatches);
      EXPECT_EQ(d.differing, 0) << "largest difference " << d.maxDelta;
      if (d.differing) {
        changed.host.writePng(uitest::shotDir() + "/layers-changed.png");
        fresh.host.writePng(uitest::shotDir() + "/layers-fresh.png");
      }
      // And back: the first picture again.
      changed.state()->go(0);
      changed.host.pump();
      Drawn first(scale);
      first.start(c, 0);
      EXPECT_EQ(compareImages(changed.host.surface(), first.host.surface(), 0).differing, 0) << "back to the start";
    }
  }
  EXPECT_EQ(RenderRepaintBoundary::checkFailures(), failures);
  RenderRepaintBoundary::setCheckRecords(false);
}

TEST(Layers, ALayerIsRecordedWholeWhenNewResizedOrScaledAndOnlyPlacedWhenClean) {
  GlobalKey key;
  HeadlessHost host({320, 280});
  host.setRoot(createKeyed<Staged>(key, [](int s) {
    // Step 2 gives the layer another size.
    return s == 2 ? repaintBoundary(sizedBox(200, 100, plain(40, 30, lit(1))))
                  : page(plain(40, 30, lit(s == 1)), {20, 16}, s == 3 ? Offset{20, 0} : Offset{});
  }, 0));
  host.pump();
  EXPECT_EQ(host.lastPaintStats().layersRecorded, 1);
  EXPECT_EQ(host.lastPaintStats().layersPartial, 0);
  auto* st = key.currentState<StagedState>();
  st->go(1);
  host.pump();
  EXPECT_EQ(host.lastPaintStats().layersPartial, 1);
  // Another size: a new layer, drawn whole.
  st->go(2);
  host.pump();
  EXPECT_EQ(host.lastPaintStats().layersRecorded, 1);
  EXPECT_EQ(host.lastPaintStats().layersPartial, 0);
  // Moved with nothing changed inside: placed again, not drawn.
  st->go(0);
  host.pump();
  st->go(3);
  host.pump();
  EXPECT_EQ(host.lastPaintStats().layersRecorded, 0);
  EXPECT_EQ(host.lastPaintStats().layersReused, 1);
  // Another scale: drawn whole.
  host.resize({320, 280}, 2.0);
  host.pump();
  EXPECT_EQ(host.lastPaintStats().layersRecorded, 1);
  EXPECT_EQ(host.lastPaintStats().layersPartial, 0);
}

namespace {

El listRow(int i, int litRow, int version) {
  (void)version;  // a new element each time, looking the same
  return padding(EdgeInsets::symmetric(8, 3),
                 rounded(280, 34, i == litRow ? Color(0xFFF59E0B) : tint(i), 8));
}

// A list of 40 rows; the state picks the lit row and how far it scrolled.
class Rows final : public StatefulElement {
 public:
  Rows(ScrollController* c, int lit) : controller(c), lit(lit) {}
  ScrollController* controller;
  int lit;
  std::unique_ptr<StateBase> createState() const override;
};
class RowsState final : public State<Rows> {
 public:
  void initState() override { litRow = element().lit; }
  El build(BuildContext&) override {
    const int l = litRow, v = ++version;
    return repaintBoundary(make<ListView>({.itemCount = 40,
                                           .itemBuilder = [l, v](BuildContext&, int i) { return listRow(i, l, v); },
                                           .controller = element().controller}));
  }
  void rebuild(int lit) {
    setState([&] { litRow = lit; });
  }
  int litRow = -1;
  int version = 0;
};
std::unique_ptr<StateBase> Rows::createState() const { return std::make_unique<RowsState>(); }

}  // namespace

TEST(Layers, AListThatDidNotChangeAsksForNoPaintAndOneRowRepaintsOnlyItself) {
  rt::ScopedVirtualClock clock;
  GlobalKey key;
  ScrollController c;
  HeadlessHost host({320, 300});
  host.setRoot(createKeyed<Rows>(key, &c, -1));
  host.pump();
  const int paints = host.paintsDone();
  auto* st = key.currentState<RowsState>();

  // The same rows built again: a frame, and nothing to draw.
  st->rebuild(-1);
  EXPECT_TRUE(host.pump());
  EXPECT_TRUE(host.lastDamage().empty());
  EXPECT_EQ(host.paintsDone(), paints);

  // One row changes: only its band is drawn again, in the window and in the layer.
  st->rebuild(3);
  host.pump();
  ASSERT_EQ(host.lastDamage().size(), 1u);
  EXPECT_LT(host.lastDamage()[0].height(), 40 + 4);
  EXPECT_NEAR(host.lastDamage()[0].top, 3 * 40, 4);
  EXPECT_EQ(host.lastPaintStats().layersPartial, 1);
  EXPECT_EQ(host.pixel(150, 3 * 40 + 20), Color(0xFFF59E0B));

  // Scrolled: the rows moved, so the list is drawn again, as one lit from the start.
  c.jumpTo(57);
  host.pump();
  EXPECT_FALSE(host.lastDamage().empty());
  ScrollController other;
  HeadlessHost fresh({320, 300});
  fresh.setRoot(std::make_shared<Rows>(&other, 3));
  fresh.pump();
  other.jumpTo(57);
  fresh.pump();
  EXPECT_EQ(compareImages(host.surface(), fresh.surface(), 0).differing, 0);
}

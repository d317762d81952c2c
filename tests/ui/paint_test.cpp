// Painting: shapes, gradients, shadows and effects (a golden frame plus pixel
// checks), only the damaged areas drawn again, cached layers, SVG path text
// and path measuring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "tests/ui/support.h"

using namespace velmo::ui;
using uitest::box;

namespace {

class PathPainter final : public CustomPainter {
 public:
  PathPainter(Path p, Paint pen) : path(std::move(p)), pen(std::move(pen)) {}
  void paint(Canvas& c, Size) override { c.drawPath(path, pen); }
  bool shouldRepaint(const CustomPainter&) const override { return true; }
  Path path;
  Paint pen;
};

El painted(double w, double h, Path p, Paint paint) {
  return make<CustomPaint>({std::make_shared<PathPainter>(std::move(p), std::move(paint)), nullptr, {w, h}, nullptr});
}

BoxDecoration deco(Color c, BorderRadius r = {}) {
  BoxDecoration d;
  d.color = c;
  d.borderRadius = r;
  return d;
}

// A panel of every kind of drawing, each in its own 60 × 60 cell.
El scene() {
  auto cell = [](El e) { return sizedBox(60, 60, center(std::move(e))); };
  Path wave = parseSvgPath("M4 40 C14 10 24 10 30 30 S 46 50 56 20");
  Paint stroke = Paint::stroke(0xFFF59E0B, 2.5, StrokeCap::round, StrokeJoin::round);
  Paint glow = Paint::stroke(0xFFF59E0B, 4, StrokeCap::round);
  glow.blurSigma = 3;
  BoxDecoration card = deco(0xFF2A251F, BorderRadius::circular(8));
  card.boxShadow = {BoxShadow{0xB3000000, {0, 4}, 10, 0}};
  card.border = Border::all(0xFF3D3629, 1);
  BoxDecoration grad;
  grad.gradient = Gradient::linear(Alignment::topLeft, Alignment::bottomRight, {0xFFA78BFA, 0xFF4BB8C9});
  BoxDecoration radial;
  radial.gradient = Gradient::radial(Alignment{-0.6, -1}, 1.2, {0xFFF472B6, 0x00F472B6});
  radial.color = 0xFF161310;
  BoxDecoration circle;
  circle.shape = BoxShape::circle;
  circle.border = Border::all(0xFF34D399, 3);
  std::vector<El> row1 = {
      cell(make<DecoratedBox>({deco(0xFFF5F1EA, BorderRadius::only(Radius::circular(2), Radius::circular(12),
                                                                   Radius::circular(20), Radius::circular(0))),
                               false, sizedBox(44, 44)})),
      cell(make<DecoratedBox>({circle, false, sizedBox(44, 44)})),
      cell(make<DecoratedBox>({grad, false, sizedBox(44, 44)})),
      cell(make<DecoratedBox>({radial, false, sizedBox(48, 48)})),
  };
  std::vector<El> row2 = {
      cell(make<DecoratedBox>({card, false, sizedBox(40, 36)})),
      cell(opacity(0.5, make<Stack>({.children = {box(30, 30, 0xFFFF0000),
                                                  make<Positioned>({.left = 14, .top = 14, .child = box(30, 30, 0xFF0000FF)})}}))),
      cell(clipSuperellipse(14, make<DecoratedBox>({grad, false, sizedBox(48, 48)}))),
      cell(painted(60, 60, wave, stroke)),
  };
  std::vector<El> row3 = {
      cell(make<ShaderMask>({Gradient::linear(Alignment::topCenter, Alignment::bottomCenter, {0xFF000000, 0xFF000000, 0x00000000},
                                              {0, 0.5, 1}),
                             BlendMode::dstIn, true, box(44, 44, 0xFFF5F1EA)})),
      cell(make<ColorFiltered>({ColorFilter::greyscale(), box(44, 44, 0xFFF472B6)})),
      cell(make<ColorFiltered>({ColorFilter::blend(0xFFE5E5E5, BlendMode::srcIn), painted(60, 60, wave, stroke)})),
      cell(make<Stack>({.children = {painted(60, 60, wave, glow), painted(60, 60, wave, Paint::stroke(0xFFFFF3D6, 1))}})),
  };
  return padding(EdgeInsets::all(10),
                 Column({.crossAxisAlignment = CrossAxisAlignment::start,
                         .children = {Row({.children = row1}), Row({.children = row2}), Row({.children = row3})}}));
}

}  // namespace

TEST(Paint, GoldenPanelOfShapesAndEffects) {
  HeadlessHost host({260, 200}, 1.0);
  host.view().setBackground(0xFF0D0B09);
  host.setRoot(scene());
  host.pump();
  uitest::expectGolden(host, "shapes");

  // Group opacity: where the two boxes overlap the blue is not mixed with the red.
  const Color overlap = host.pixel(10 + 60 + 15 + 20, 10 + 60 + 15 + 20);
  const Color blueOnly = host.pixel(10 + 60 + 15 + 40, 10 + 60 + 15 + 40);
  EXPECT_EQ(overlap, blueOnly);
  // The greyscale filter leaves no colour.
  const Color grey = host.pixel(10 + 60 + 30, 10 + 120 + 30);
  EXPECT_EQ(grey.red(), grey.green());
  EXPECT_EQ(grey.green(), grey.blue());
  // The alpha mask: opaque at the top, faded towards the bottom.
  const Color top = host.pixel(10 + 30, 10 + 120 + 12);
  const Color bottom = host.pixel(10 + 30, 10 + 120 + 50);
  EXPECT_GT(top.red(), 200);
  EXPECT_LT(bottom.red(), 60);
}

TEST(Paint, TheSameFrameAtTwiceTheScaleIsTheSamePictureSharper) {
  HeadlessHost one({260, 200}, 1.0), two({260, 200}, 2.0);
  for (auto* h : {&one, &two}) {
    h->view().setBackground(0xFF0D0B09);
    h->setRoot(scene());
    h->pump();
  }
  EXPECT_EQ(cairo_image_surface_get_width(two.surface()), 520);
  // Flat areas agree in both.
  for (Offset p : {Offset{40, 40}, Offset{160, 40}, Offset{40, 160}, Offset{250, 190}}) {
    const Color a = one.pixel(p.dx, p.dy), b = two.pixel(p.dx, p.dy);
    EXPECT_NEAR(a.red(), b.red(), 6) << p.dx << "," << p.dy;
    EXPECT_NEAR(a.green(), b.green(), 6);
    EXPECT_NEAR(a.blue(), b.blue(), 6);
  }
}

namespace {
// A row of boxes of which one can change colour.
class Board final : public StatefulElement {
 public:
  explicit Board(bool boundary) : boundary(boundary) {}
  bool boundary;
  std::unique_ptr<StateBase> createState() const override;
};
class BoardState final : public State<Board> {
 public:
  El build(BuildContext&) override {
    std::vector<El> kids;
    for (int i = 0; i < 20; ++i) kids.push_back(padding(EdgeInsets::all(2), box(16, 16, 0xFF404040)));
    BoxDecoration d;
    d.color = lit ? Color(0xFFFFFFFF) : Color(0xFF808080);
    d.boxShadow = {BoxShadow{0xFF000000, {0, 2}, 8, 0}};
    El changing = make<DecoratedBox>({d, false, sizedBox(30, 30)});
    El inner = make<Wrap>({.children = kids});
    if (element().boundary) inner = repaintBoundary(inner);
    return Column({.children = {inner, padding(EdgeInsets::all(20), changing)}});
  }
  void toggle() {
    setState([&] { lit = !lit; });
  }
  bool lit = false;
};
std::unique_ptr<StateBase> Board::createState() const { return std::make_unique<BoardState>(); }
}  // namespace

TEST(Paint, OnlyTheDamagedAreaIsDrawnAgain) {
  GlobalKey k;
  HeadlessHost host({400, 300});
  host.setRoot(createKeyed<Board>(k, false));
  host.pump();
  const int fullCount = host.lastPaintStats().objectsPainted;
  EXPECT_GT(fullCount, 60);
  const int paints = host.paintsDone();

  // Nothing changed: no frame, nothing drawn.
  EXPECT_FALSE(host.pump());
  EXPECT_EQ(host.paintsDone(), paints);

  k.currentState<BoardState>()->toggle();
  host.pump();
  ASSERT_EQ(host.lastDamage().size(), 1u);
  const Rect d = host.lastDamage()[0];
  // The 30 × 30 box and its shadow (blur 8 reaches about 16 px), nothing like the whole window.
  EXPECT_LT(d.width(), 80);
  EXPECT_LT(d.height(), 80);
  EXPECT_GT(d.width(), 30);
  EXPECT_LT(host.lastPaintStats().objectsPainted, fullCount / 3);
  EXPECT_EQ(host.pixel(200, 20 + 20 + 15), Color(0xFFFFFFFF));

  // Building the same page again (new elements, same looks) draws nothing.
  const int before = host.paintsDone();
  k.currentContext()->markNeedsBuild();
  EXPECT_TRUE(host.pump());
  EXPECT_TRUE(host.lastDamage().empty());
  EXPECT_EQ(host.paintsDone(), before);
}

TEST(Paint, ARepaintBoundaryKeepsItsLayerWhenSomethingElseChanges) {
  GlobalKey k;
  HeadlessHost host({400, 300});
  host.setRoot(createKeyed<Board>(k, true));
  host.pump();
  EXPECT_EQ(host.lastPaintStats().layersRecorded, 1);
  // A full redraw (as after an expose) places the layer without drawing it again.
  host.view().pipeline().addDamage(Rect::fromLTWH(0, 0, 400, 300));
  host.view().requestFrame();
  host.pump();
  EXPECT_EQ(host.lastPaintStats().layersRecorded, 0);
  EXPECT_EQ(host.lastPaintStats().layersReused, 1);
  EXPECT_EQ(host.pixel(10, 10), Color(0xFF404040));
}

TEST(Paint, BlurredShapesAreDrawnOnceAndThenTakenFromTheCache) {
  clearBlurCache();
  HeadlessHost host({100, 100});
  BoxDecoration d;
  d.color = 0xFFFFFFFF;
  d.boxShadow = {BoxShadow{0xFF000000, {0, 0}, 18, 2}};
  host.setRoot(center(make<DecoratedBox>({d, false, sizedBox(40, 40)})));
  host.pump();
  const auto first = blurCacheStats();
  EXPECT_EQ(first.entries, 1u);
  host.view().pipeline().addDamage(Rect::fromLTWH(0, 0, 100, 100));
  host.view().requestFrame();
  host.pump();
  EXPECT_EQ(blurCacheStats().hits, first.hits + 1);
  // The shadow darkens the ground just outside the box only a little.
  EXPECT_GT(host.pixel(50, 25).alpha(), 0);
}

TEST(Paint, SvgPathTextIsReadOrRefused) {
  struct Good {
    const char* text;
    Rect bounds;
    double length;
  };
  const Good good[] = {
      {"M6.5 5.0h11.0a2.5 2.5 0 0 1 2.5 2.5v9.0a2.5 2.5 0 0 1 -2.5 2.5h-11.0a2.5 2.5 0 0 1 -2.5 -2.5v-9.0a2.5 2.5 0 0 1 2.5 -2.5z",
       Rect::fromLTRB(4, 5, 20, 19), 2 * (11 + 9) + 2 * M_PI * 2.5},
      {"M9.0 12.0a3.0 3.0 0 1 0 6.0 0a3.0 3.0 0 1 0 -6.0 0z", Rect::fromLTRB(9, 9, 15, 15), 2 * M_PI * 3},
      {"M0,0L10-5l0 5z", Rect::fromLTRB(0, -5, 10, 0), 10 + std::hypot(10, 5) + 5},
      {"M.5.5l1 1", Rect::fromLTRB(0.5, 0.5, 1.5, 1.5), std::sqrt(2.0)},
      {"L10 0H20", Rect::fromLTRB(0, 0, 20, 0), 20},
      {"M15 5l-7 7 7 7", Rect::fromLTRB(8, 5, 15, 19), 2 * std::hypot(7, 7)},
  };
  for (const auto& g : good) {
    Path p = parseSvgPath(g.text);
    PathMetrics m(p);
    EXPECT_NEAR(m.totalLength(), g.length, 0.02) << g.text;
    // Arcs are drawn with curves whose control points may stick out a little.
    const Rect b = p.bounds();
    EXPECT_NEAR(b.left, g.bounds.left, 1.0) << g.text;
    EXPECT_NEAR(b.right, g.bounds.right, 1.0) << g.text;
    EXPECT_NEAR(b.top, g.bounds.top, 1.0) << g.text;
    EXPECT_NEAR(b.bottom, g.bounds.bottom, 1.0) << g.text;
  }
  for (const char* bad : {"", "M1e1 0H20", "M1", "M1 2 X 3", "M1 2 A 1 1 0 2 0 3 3", "M1 2 L", "M1 2 L 3 nan"}) {
    if (std::string(bad).empty()) {
      EXPECT_TRUE(parseSvgPath(bad).empty());
      continue;
    }
    EXPECT_THROW(parseSvgPath(bad), PathFormatError) << bad;
  }
}

// A path's segments written out: "M4,4 L8,8 C1,1 2,2 3,3 Z".
std::string segmentsOf(const Path& p) {
  std::string out;
  auto pt = [](Offset o) {
    char b[64];
    std::snprintf(b, sizeof b, "%g,%g", std::abs(o.dx) < 1e-9 ? 0.0 : o.dx, std::abs(o.dy) < 1e-9 ? 0.0 : o.dy);
    return std::string(b);
  };
  for (const auto& op : p.ops()) {
    if (!out.empty()) out += ' ';
    switch (op.verb) {
      case Path::Verb::move:
        out += "M" + pt(op.p[0]);
        break;
      case Path::Verb::line:
        out += "L" + pt(op.p[0]);
        break;
      case Path::Verb::cubic:
        out += "C" + pt(op.p[0]) + " " + pt(op.p[1]) + " " + pt(op.p[2]);
        break;
      case Path::Verb::close:
        out += "Z";
        break;
    }
  }
  return out;
}

std::string refusalOf(const std::string& text) {
  try {
    parseSvgPath(text);
  } catch (const PathFormatError& e) {
    return e.what();
  }
  return "(read)";
}

TEST(Paint, SvgPathGrammarEdges) {
  struct Read {
    const char* text;
    const char* segments;
  };
  const Read read[] = {
      {"M4 4 8 8", "M4,4 L8,8"},                              // a repeated M is a line
      {"m1 1 2 2", "M1,1 L3,3"},                              // and a repeated m a relative one
      {"M2 2h3v3z", "M2,2 L5,2 L5,5 Z"},
      {"M2 2h3v3zl1 0", "M2,2 L5,2 L5,5 Z M2,2 L3,2"},        // after z, relative to the subpath start
      {"M0 0C1 1 2 2 3 3S5 5 6 6", "M0,0 C1,1 2,2 3,3 C4,4 5,5 6,6"},  // S reflects C's control
      {"M0 0L3 3S5 5 6 6", "M0,0 L3,3 C3,3 5,5 6,6"},         // and after L starts at the point
      {"M0 0C1 1 2 2 3 3L4 4S5 5 6 6", "M0,0 C1,1 2,2 3,3 L4,4 C4,4 5,5 6,6"},
      {"M0.5.5l1-2", "M0.5,0.5 L1.5,-1.5"},                   // a second point or a sign ends a number
      {"M+1,2\n3 4", "M1,2 L3,4"},                            // comma and line feed separate
      {"", ""},
      {" ,\n", ""},
      {"M1 1z", "M1,1 Z"},
      {"M1 1A0 4 0 0 1 5 1", "M1,1 L5,1"},                    // a zero radius is a line
  };
  for (const auto& r : read) EXPECT_EQ(segmentsOf(parseSvgPath(r.text)), r.segments) << r.text;

  // Flags need no separator after them.
  for (const auto& [spaced, packed] : {std::pair{"M0 0A5 5 0 1 0 10 0", "M0 0A5 5 0 1010 0"},
                                       std::pair{"M0 0A5 5 0 0 1 10 0", "M0 0A5 5 0 0110 0"}}) {
    EXPECT_EQ(segmentsOf(parseSvgPath(packed)), segmentsOf(parseSvgPath(spaced))) << packed;
  }

  struct Refused {
    std::string text;
    std::string message;
  };
  const Refused refused[] = {
      {"M1 1Q2 2 3 3", "unsupported command Q in M1 1Q2 2 3 3"},
      {"M1 1t2 2", "unsupported command t in M1 1t2 2"},
      {"M1 1e", "unsupported command e in M1 1e"},            // an exponent where a command may begin
      {"5 5", "command expected in 5 5"},
      {"M1", "number expected at 2 in M1"},
      {"M0 0A5 5 0 2 0 10 0", "flag expected in M0 0A5 5 0 2 0 10 0"},
      {"M0 0L1e2 0", "number expected at 6 in M0 0L1e2 0"},   // no exponent form
      {"M0\t0L1 1", "number expected at 2 in M0\t0L1 1"},     // a tab does not separate
      {"M0 0\rL1 1", "number expected at 4 in M0 0\rL1 1"},   // nor does a carriage return
      {"M0 0L1 1Z 2 2", "command expected in M0 0L1 1Z 2 2"},  // a number after Z repeats nothing
      {"M0 0z5", "command expected in M0 0z5"},
  };
  for (const auto& r : refused) EXPECT_EQ(refusalOf(r.text), r.message) << r.text;
  // A bare sign or point is refused by the number's conversion.
  for (const char* bare : {"M- 1", "M. 1", "M1 +", "M1 -.z"}) {
    EXPECT_THROW(parseSvgPath(bare), PathFormatError) << bare;
    EXPECT_EQ(refusalOf(bare).rfind("invalid number", 0), 0u) << refusalOf(bare);
  }
}

TEST(Paint, SvgPathTextOfAnyCharactersIsReadOrRefusedNeverMore) {
  // Texts of the grammar's characters and a few others, in any order: each is
  // read or refused with a format error, and always comes back.
  const std::string alphabet = "MLHVCSAZmlhvcsazQTe0123456789.-+, \n\t#";
  std::uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  int read = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const std::uint32_t len = next() % 24;
    for (std::uint32_t k = 0; k < len; ++k) text += alphabet[next() % alphabet.size()];
    try {
      parseSvgPath(text);
      ++read;
    } catch (const PathFormatError&) {
    }
  }
  EXPECT_GT(read, 0);
}

TEST(Paint, SvgArcsMakeAFullCircleAndScaleUpShortRadii) {
  // Two half arcs: a circle of radius 9 about (12, 12).
  const Path circle = parseSvgPath("M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z");
  PathMetrics m(circle);
  ASSERT_EQ(m.contours().size(), 1u);
  EXPECT_NEAR(m.totalLength(), 2 * M_PI * 9, 0.01);
  for (int k = 0; k < 48; ++k) {
    const Offset q = m.positionAt(0, m.totalLength() * k / 48);
    EXPECT_NEAR((q - Offset{12, 12}).distance(), 9, 0.01) << k;
  }
  // The first half runs through the left side (sweep 0: counter-clockwise on screen).
  EXPECT_NEAR(m.positionAt(0, m.totalLength() / 4).dx, 3, 0.01);
  // A radius too small for the chord grows to half of it: a half circle over (0,0)-(10,0).
  PathMetrics half(parseSvgPath("M0 0A1 1 0 0 1 10 0"));
  EXPECT_NEAR(half.totalLength(), M_PI * 5, 0.01);
  EXPECT_NEAR(half.positionAt(0, half.totalLength() / 2).dy, -5, 0.01) << "sweep 1 goes clockwise, over the top";
}

TEST(Paint, PathMetricsCutContoursInOrder) {
  // Two contours: a 10-long line and a 20-long line.
  Path p = parseSvgPath("M0 0H10M0 5H20");
  PathMetrics m(p);
  ASSERT_EQ(m.contours().size(), 2u);
  EXPECT_NEAR(m.contours()[0].length, 10, 1e-9);
  EXPECT_NEAR(m.contours()[1].length, 20, 1e-9);
  // The first 15 units: all of the first contour and a quarter of the second.
  PathMetrics cut(m.extractLeading(15));
  ASSERT_EQ(cut.contours().size(), 2u);
  EXPECT_NEAR(cut.contours()[0].length, 10, 1e-9);
  EXPECT_NEAR(cut.contours()[1].length, 5, 1e-9);
  // A curve cut halfway by length.
  Path c = parseSvgPath("M40 60C75 60 75 32 110 32");
  PathMetrics cm(c);
  const double len = cm.totalLength();
  PathMetrics half(cm.extract(0, 0, len / 2));
  EXPECT_NEAR(half.totalLength(), len / 2, 0.05);
  EXPECT_NEAR(cm.positionAt(0, len / 2).dx, 75, 0.5);
}

TEST(Paint, ColoursMixAndFilterByTheNumbers) {
  EXPECT_EQ(lerp(Color(0xFF000000), Color(0xFFFFFFFF), 0.5), Color(0xFF808080));
  EXPECT_EQ(lerp(Color(0x00FF0000), Color(0xFFFF0000), 0.5).alpha(), 128);
  const Color g = ColorFilter::greyscale().apply(Color(0xFFFF0000));
  EXPECT_EQ(g.red(), g.green());
  EXPECT_EQ(g.red(), 54);  // 0.2126 × 255
  EXPECT_EQ(alphaBlend(Color(0x80FFFFFF), Color(0xFF000000)), Color(0xFF808080));
}

// A child of a stack whose kind changes (an empty box, then a scaled box) is
// drawn at once where it now stands.
TEST(Paint, AStackChildThatChangesKindIsDrawn) {
  velmo::rt::ValueNotifier<bool> on(false);
  HeadlessHost host({100, 100});
  host.setRoot(center(sizedBox(
      40, 40,
      make<Stack>({.alignment = Alignment::center,
                   .children = {box(40, 40, Color(0xFF202020)),
                                make<ValueListenableBuilder<bool>>(
                                    {.valueListenable = &on, .builder = [](BuildContext&, const bool& v, const El& child) -> El {
                                       if (!v) return sizedBox(0, 0);
                                       return Transform::scale(1, child);
                                     },
                                     .child = box(20, 20, Color(0xFFFF0000))})}}))));
  host.pump();
  EXPECT_EQ(host.pixel(50, 50), Color(0xFF202020));
  on.setValue(true);
  host.pump();
  EXPECT_EQ(host.pixel(50, 50), Color(0xFFFF0000));
  on.setValue(false);
  host.pump();
  EXPECT_EQ(host.pixel(50, 50), Color(0xFF202020));
}

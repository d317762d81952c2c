// The blur placeholder's painter: the lattice's corners land on the fitted
// box's corners, contain leaves the rest of the size unpainted, cover fills
// it, golden frames of both fits, and the same colours wherever the box is
// painted: moved, at twice the pixels, partly out of sight, or turned (where
// the triangles are drawn as patches instead of filled pixel by pixel).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "controls/blur_painter.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

namespace velmo::controls {
namespace {

using namespace ui;

// A 2:1 picture whose lattice of 2 x 1 cells is red and green along the top,
// blue and white along the bottom, with grey in the middle.
std::shared_ptr<const BlurMesh> mesh() {
  auto m = std::make_shared<BlurMesh>();
  m->width = 200;
  m->height = 100;
  m->cols = 2;
  m->rows = 1;
  m->colors = {0xFFFF0000, 0xFF808080, 0xFF00FF00, 0xFF0000FF, 0xFF808080, 0xFFFFFFFF};
  return m;
}

El painted(BoxFit fit) {
  return coloredBox(Color(0xFF000000),
                    make<CustomPaint>({.painter = std::make_shared<BlurPainter>(mesh(), fit), .child = expandBox()}));
}

TEST(BlurPainter, ContainKeepsTheProportionsAndCoverFillsTheSize) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({200, 200});
  host.setRoot(painted(BoxFit::contain));
  host.settle();
  // Contain: a 200 x 100 band in the middle, black above and below.
  EXPECT_EQ(host.pixel(100, 20), Color(0xFF000000));
  EXPECT_EQ(host.pixel(100, 180), Color(0xFF000000));
  EXPECT_GT(host.pixel(2, 52).red(), 200);    // the red corner
  EXPECT_GT(host.pixel(197, 52).green(), 200);  // the green corner
  EXPECT_GT(host.pixel(2, 147).blue(), 200);   // the blue corner
  uitest::expectGoldenIn(host, "tests/controls/goldens", "controls-", "blur-contain");

  host.setRoot(painted(BoxFit::cover));
  host.settle();
  // Cover: 400 x 200 centred, so the middle column of the lattice fills the size.
  EXPECT_NE(host.pixel(100, 5), Color(0xFF000000));
  EXPECT_NE(host.pixel(100, 195), Color(0xFF000000));
  uitest::expectGoldenIn(host, "tests/controls/goldens", "controls-", "blur-cover");
}

TEST(BlurPainter, RepaintsOnlyForAnotherMeshOrFit) {
  auto m = mesh();
  const BlurPainter a(m, BoxFit::cover);
  EXPECT_FALSE(BlurPainter(m, BoxFit::cover).shouldRepaint(a));
  EXPECT_TRUE(BlurPainter(m, BoxFit::contain).shouldRepaint(a));
  EXPECT_TRUE(BlurPainter(mesh(), BoxFit::cover).shouldRepaint(a));
  // A lattice that does not match its cell counts draws nothing.
  auto bad = std::make_shared<BlurMesh>(*m);
  bad->colors.pop_back();
  rt::ScopedVirtualClock clock;
  HeadlessHost host({100, 100});
  host.setRoot(coloredBox(
      Color(0xFF000000),
      make<CustomPaint>({.painter = std::make_shared<BlurPainter>(bad, BoxFit::fill), .child = expandBox()})));
  host.settle();
  EXPECT_EQ(host.pixel(50, 50), Color(0xFF000000));
}

// A lattice of 3 x 2 cells whose colours change in every direction.
std::shared_ptr<const BlurMesh> busyMesh() {
  auto m = std::make_shared<BlurMesh>();
  m->width = 200;
  m->height = 100;
  m->cols = 3;
  m->rows = 2;
  m->colors = {0xFFFF0000, 0xFF20C040, 0xFF0000FF, 0xFFFFFF00, 0xFF808080, 0xFF00FFFF,
               0xFF000000, 0xFFFF00FF, 0xFFFFFFFF, 0xFF40A020, 0xFF102030, 0xFFF0E0D0};
  return m;
}

El busy() {
  return make<CustomPaint>({.painter = std::make_shared<BlurPainter>(busyMesh(), BoxFit::fill), .child = expandBox()});
}

int delta(Color a, Color b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

TEST(BlurPainter, TheColoursFollowTheBoxWhereverItIsPainted) {
  rt::ScopedVirtualClock clock;
  HeadlessHost plain({200, 100});
  plain.setRoot(busy());
  plain.settle();
  // Moved by a fraction of a pixel, at twice the pixels, with its lower right part out of sight.
  HeadlessHost moved({180, 90}, 2.0);
  moved.setRoot(coloredBox(Color(0xFF000000), make<Stack>({.fit = StackFit::expand,
                             .children = {make<Positioned>(
                                 {.left = 20.5, .top = 10.5, .width = 200, .height = 100, .child = busy()})}})));
  moved.settle();
  // Turned half round: drawn as patches.
  HeadlessHost turned({200, 100});
  turned.setRoot(Transform::rotate(std::numbers::pi, busy()));
  turned.settle();
  int worstMoved = 0, worstTurned = 0, seen = 0;
  for (int y = 2; y < 98; y += 4) {
    for (int x = 2; x < 198; x += 4) {
      const Color want = plain.pixel(x + 0.5, y + 0.5);
      ASSERT_EQ(want.alpha(), 255) << x << "," << y;
      worstTurned = std::max(worstTurned, delta(turned.pixel(199.5 - x, 99.5 - y), want));
      if (x + 21 < 180 && y + 11 < 90) {
        worstMoved = std::max(worstMoved, delta(moved.pixel(x + 20.5 + 0.5, y + 10.5 + 0.5), want));
        ++seen;
      }
    }
  }
  EXPECT_GT(seen, 500);
  EXPECT_LE(worstMoved, 4);
  EXPECT_LE(worstTurned, 6);
  // Nothing is painted past the box's visible part.
  EXPECT_EQ(moved.pixel(10, 5), Color(0xFF000000));
  EXPECT_EQ(moved.pixel(19.5, 30), Color(0xFF000000));
  EXPECT_EQ(moved.pixel(60, 9.5), Color(0xFF000000));
}

}  // namespace
}  // namespace velmo::controls

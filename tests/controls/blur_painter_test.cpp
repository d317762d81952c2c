// The blur placeholder's painter: the lattice's corners land on the fitted
// box's corners, contain leaves the rest of the size unpainted, cover fills
// it, and golden frames of both fits.
#include <gtest/gtest.h>

#include <memory>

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

}  // namespace
}  // namespace velmo::controls

// Line icons and glyphs: the shapes' path texts, stroke icons (width in icon
// units, the box's height unused, mirroring in right-to-left text, the
// shared cache, repaints only for another colour, width or list), the notice
// glyphs (proportional to their box, 2-unit lines) and the brand glyphs
// (stretched to their box, the fallback).
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "controls/brand_glyph.h"
#include "controls/notice_glyph.h"
#include "controls/stroke_icon.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

constexpr Color kIconInk = Color(0xFF000000);
constexpr Color kIconRed = Color(0xFFFF0000);

// A painter drawn alone into a transparent picture of `size` at `scale`
// device pixels per unit; alpha read in units.
struct IconPicture {
  IconPicture(CustomPainter& painter, Size size, double scale = 1) : scale(scale) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(size.width * scale)),
                                         int(std::ceil(size.height * scale)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    Canvas canvas(cr);
    painter.paint(canvas, size);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  ~IconPicture() { cairo_surface_destroy(surface); }
  IconPicture(const IconPicture&) = delete;
  IconPicture& operator=(const IconPicture&) = delete;

  int width() const { return cairo_image_surface_get_width(surface); }
  int height() const { return cairo_image_surface_get_height(surface); }
  // Alpha 0..1 of the device pixel (px, py).
  double alphaPx(int px, int py) const {
    if (px < 0 || py < 0 || px >= width() || py >= height()) return 0;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const auto v = *reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(py) * cairo_image_surface_get_stride(surface) +
                                                           std::ptrdiff_t(px) * 4);
    return double(v >> 24) / 255;
  }
  double alpha(double x, double y) const { return alphaPx(int(std::floor(x * scale)), int(std::floor(y * scale))); }
  // The ink across a column, in units (a line's width where it crosses the column).
  double inkDown(double x) const {
    double sum = 0;
    for (int py = 0; py < height(); ++py) sum += alphaPx(int(std::floor(x * scale)), py);
    return sum / scale;
  }
  // The ink along a row between two x positions, in units.
  double inkAcross(double y, double x0, double x1) const {
    double sum = 0;
    for (int px = int(std::floor(x0 * scale)); px < int(std::ceil(x1 * scale)); ++px) {
      sum += alphaPx(px, int(std::floor(y * scale)));
    }
    return sum / scale;
  }
  bool samePixels(const IconPicture& o, int rows) const {
    for (int py = 0; py < rows; ++py) {
      for (int px = 0; px < width(); ++px) {
        if (alphaPx(px, py) != o.alphaPx(px, py)) return false;
      }
    }
    return true;
  }
  double scale;
  cairo_surface_t* surface = nullptr;
};

}  // namespace

TEST(StrokeIcons, ShapesWriteTheirPathTexts) {
  struct Case {
    std::string text;
    const char* want;
  };
  const Case cases[] = {
      {svgRect(4, 5, 16, 14, 2.5),
       "M6.5 5.0h11.0a2.5 2.5 0 0 1 2.5 2.5v9.0a2.5 2.5 0 0 1 -2.5 2.5h-11.0a2.5 2.5 0 0 1 -2.5 -2.5v-9.0a2.5 2.5 0 0 1 "
       "2.5 -2.5z"},
      {svgRect(4, 5, 16, 14, 0), "M4.0 5.0h16.0v14.0h-16.0z"},
      {svgRect(3, 3, 18, 18, -1), "M3.0 3.0h18.0v18.0h-18.0z"},  // no rounding below zero
      {svgRect(0.1, 0.2, 0.3, 0.7, 0), "M0.1 0.2h0.3v0.7h-0.3z"},  // shortest forms that read back the same
      {svgCircle(12, 12, 3), "M9.0 12.0a3.0 3.0 0 1 0 6.0 0a3.0 3.0 0 1 0 -6.0 0z"},
      {svgCircle(0, 0, 0.5), "M-0.5 0.0a0.5 0.5 0 1 0 1.0 0a0.5 0.5 0 1 0 -1.0 0z"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.want);
  // Each reads back as the shape it names.
  PathMetrics rect(parseSvgPath(svgRect(4, 5, 16, 14, 2.5)));
  EXPECT_NEAR(rect.totalLength(), 2 * (11 + 9) + 2 * M_PI * 2.5, 0.02);
  PathMetrics circle(parseSvgPath(svgCircle(12, 12, 3)));
  EXPECT_NEAR(circle.totalLength(), 2 * M_PI * 3, 0.01);
  for (int k = 0; k < 12; ++k) {
    EXPECT_NEAR((circle.positionAt(0, circle.totalLength() * k / 12) - Offset{12, 12}).distance(), 3, 0.01);
  }
}

TEST(StrokeIcons, WidthIsInIconUnitsAndTheHeightIsNotUsed) {
  const StrokePaths line = strokePaths({"M2 12H22"});
  // 18 wide with width 1.6: 1.6 × 18 / 24 = 1.2 on screen.
  StrokePainter p(line, kIconInk, 1.6);
  IconPicture square(p, {18, 18}, 10);
  EXPECT_NEAR(square.inkDown(9), 1.2, 0.05);
  // At 48 wide the same icon's line is 3.2.
  IconPicture big(p, {48, 48}, 4);
  EXPECT_NEAR(big.inkDown(24), 3.2, 0.05);
  // A taller box changes nothing: the same pixels above, nothing below.
  IconPicture tall(p, {18, 40}, 10);
  EXPECT_TRUE(tall.samePixels(square, square.height()));
  double below = 0;
  for (int py = square.height(); py < tall.height(); ++py) {
    for (int px = 0; px < tall.width(); ++px) below += tall.alphaPx(px, py);
  }
  EXPECT_EQ(below, 0);
}

TEST(StrokeIcons, RepaintOnlyForAnotherColourWidthOrList) {
  const StrokePaths list = strokePaths({"M15 5l-7 7 7 7"});
  const StrokePaths equalTexts = strokePaths({"M15 5l-7 7 7 7"});
  const StrokePainter before(list, kIconInk, 1.6);
  struct Case {
    const char* what;
    StrokePainter after;
    bool repaint;
  };
  const Case cases[] = {
      {"the same list, colour and width", StrokePainter(list, kIconInk, 1.6), false},
      {"another colour", StrokePainter(list, kIconRed, 1.6), true},
      {"another width", StrokePainter(list, kIconInk, 2.0), true},
      {"another list of equal texts", StrokePainter(equalTexts, kIconInk, 1.6), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.after.shouldRepaint(before), c.repaint) << c.what;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const StrokePainter nanWidth(list, kIconInk, nan);
  EXPECT_TRUE(StrokePainter(list, kIconInk, nan).shouldRepaint(nanWidth)) << "a NaN width is always another";
}

TEST(StrokeIcons, EachTextIsReadOnceAndARefusedOneIsNotKept) {
  const std::string good = "M3 3L21 21M21 3L3 21";
  const ui::Path& first = StrokePainter::pathOf(good);
  EXPECT_TRUE(StrokePainter::isCached(good));
  EXPECT_EQ(&StrokePainter::pathOf(std::string(good)), &first) << "the second look finds the first reading";

  // A text the reader refuses fails the paint that meets it, every time, and is never cached.
  const std::string bad = "M3 3Q12 0 21 3";
  StrokePainter p(strokePaths({good, bad}), kIconInk, 1.6);
  for (int i = 0; i < 2; ++i) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 24, 24);
    cairo_t* cr = cairo_create(s);
    Canvas canvas(cr);
    EXPECT_THROW(p.paint(canvas, {24, 24}), PathFormatError);
    // The canvas is left as it was found.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    EXPECT_EQ(m.xx, 1.0);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    EXPECT_FALSE(StrokePainter::isCached(bad));
  }
}

namespace {

struct IconsHostRig {
  explicit IconsHostRig(Size size) : host(size) {}
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
};

}  // namespace

TEST(StrokeIcons, AMirroredChevronPointsTheOtherWayRightToLeft) {
  // The back chevron's tip is at x = 8 of 24, its arms end at x = 15.
  const StrokePaths chevron = strokePaths({"M15 5l-7 7 7 7"});
  struct Case {
    TextDirection dir;
    bool mirror;
    bool pointsLeft;
  };
  const Case cases[] = {{TextDirection::ltr, false, true},
                        {TextDirection::ltr, true, true},
                        {TextDirection::rtl, false, true},
                        {TextDirection::rtl, true, false}};
  for (const auto& c : cases) {
    IconsHostRig rig({48, 48});
    rig.host.setRoot(directionality(
        c.dir, align(Alignment::topLeft, make<StrokeIcon>({.paths = chevron, .size = 48, .colour = kIconRed,
                                                           .stroke = 2, .mirror = c.mirror}))));
    rig.host.settle();
    // 48 wide: the tip at 16 (or 32 mirrored), at mid height.
    const Color ground = rig.host.pixel(47, 47);
    ASSERT_NE(ground, kIconRed);
    const bool tipLeft = rig.host.pixel(16, 24) != ground, tipRight = rig.host.pixel(32, 24) != ground;
    SCOPED_TRACE(std::string(c.dir == TextDirection::rtl ? "rtl" : "ltr") + (c.mirror ? " mirror" : ""));
    EXPECT_EQ(tipLeft, c.pointsLeft);
    EXPECT_EQ(tipRight, !c.pointsLeft);
  }
}

TEST(StrokeIcons, ConstantListsNeverRepaintOnTheirOwn) {
  const StrokePaths constant = strokePaths({"M4 12H20", "M12 4V20"});
  rt::ValueNotifier<int> look{0};
  IconsHostRig rig({100, 100});
  rig.host.setRoot(make<ValueListenableBuilder<int>>(
      {&look, [&constant](BuildContext&, const int& v, const El&) {
         // 0 and 1: the constant list; 2: a new list of the same texts; 3: another colour.
         const StrokePaths paths = v == 2 ? strokePaths({"M4 12H20", "M12 4V20"}) : constant;
         return align(Alignment::topLeft,
                      make<StrokeIcon>({.paths = paths, .size = 24, .colour = v == 3 ? kIconRed : kIconInk}));
       },
       nullptr}));
  rig.host.settle();
  struct Step {
    int look;
    bool drawn;
  };
  for (const Step s : {Step{1, false}, Step{2, true}, Step{0, true}, Step{1, false}, Step{3, true}}) {
    look.setValue(s.look);
    rig.host.pump();
    EXPECT_EQ(!rig.host.lastDamage().empty(), s.drawn) << "look " << s.look;
  }
}

TEST(NoticeGlyphs, ProportionalToTheirBoxWithTwoUnitLines) {
  // In a box twice as wide as high the clock keeps radius 0.42 of the width
  // (33.6 of 80) and overflows the height.
  NoticeGlyphPainter clock(NoticeGlyph::clock, kIconInk);
  IconPicture wide(clock, {80, 40}, 4);
  EXPECT_GT(wide.alpha(40 - 33.6, 20), 0.5);
  EXPECT_GT(wide.alpha(40 + 33.6 - 0.1, 20), 0.5);
  EXPECT_EQ(wide.alpha(40 - 0.42 * 40, 20), 0) << "the radius does not follow the height";
  // The hands: down from 0.26 to 0.52 of the height at the middle.
  EXPECT_GT(wide.alpha(40, 0.40 * 40), 0.5);
  // The circle's line is 2 units wide in a small box and in a large one.
  for (double side : {14.0, 56.0}) {
    IconPicture pic(clock, {side, side}, 8);
    const double ringX = side * (0.5 - 0.42);
    EXPECT_NEAR(pic.inkAcross(side / 2, ringX - 2, ringX + 2), 2.0, 0.1) << side;
  }
  // Each glyph draws, and only inside a box it fits (the people's arc and the
  // link's curves keep within).
  for (NoticeGlyph g : {NoticeGlyph::people, NoticeGlyph::shield, NoticeGlyph::clock, NoticeGlyph::link}) {
    NoticeGlyphPainter p(g, kIconInk);
    IconPicture pic(p, {28, 28}, 2);
    double ink = 0;
    for (int py = 0; py < pic.height(); ++py) {
      for (int px = 0; px < pic.width(); ++px) ink += pic.alphaPx(px, py);
    }
    EXPECT_GT(ink / 4, 20) << int(g);
  }
  // The shield is closed: its top point and both sides are inked.
  NoticeGlyphPainter shield(NoticeGlyph::shield, kIconInk);
  IconPicture sp(shield, {50, 50}, 2);
  EXPECT_GT(sp.alpha(25, 0.08 * 50), 0.4);
  EXPECT_GT(sp.alpha(0.12 * 50, 0.30 * 50), 0.4);
  EXPECT_GT(sp.alpha(0.88 * 50, 0.30 * 50), 0.4);
}

TEST(Glyphs, RepaintForAnotherGlyphOrBrandOrColour) {
  const NoticeGlyphPainter clock(NoticeGlyph::clock, kIconInk);
  EXPECT_FALSE(NoticeGlyphPainter(NoticeGlyph::clock, kIconInk).shouldRepaint(clock));
  EXPECT_TRUE(NoticeGlyphPainter(NoticeGlyph::link, kIconInk).shouldRepaint(clock));
  EXPECT_TRUE(NoticeGlyphPainter(NoticeGlyph::clock, kIconRed).shouldRepaint(clock));
  const BrandGlyphPainter x(Brand::x, kIconInk);
  EXPECT_FALSE(BrandGlyphPainter(Brand::x, kIconInk).shouldRepaint(x));
  EXPECT_TRUE(BrandGlyphPainter(Brand::mastodon, kIconInk).shouldRepaint(x));
  EXPECT_TRUE(BrandGlyphPainter(Brand::x, kIconRed).shouldRepaint(x));
}

TEST(BrandGlyphs, StretchedToANonSquareBox) {
  // The fallback in a box twice as wide as high: the ring's radius 8.5 is 17
  // across and 8.5 down; the dot 3.2 is 6.4 across.
  BrandGlyphPainter fallback(Brand::instagram, kIconInk);
  IconPicture pic(fallback, {48, 24}, 4);
  EXPECT_GT(pic.alpha(24 - 17, 12), 0.5);
  EXPECT_GT(pic.alpha(24 + 17, 12), 0.5);
  EXPECT_GT(pic.alpha(24, 12 - 8.5), 0.5);
  EXPECT_GT(pic.alpha(24 + 5, 12), 0.5) << "the dot is stretched across";
  EXPECT_EQ(pic.alpha(24 + 10.5, 12), 0) << "the gap between dot and ring";
  EXPECT_EQ(pic.alpha(24, 12 - 5.3), 0);
  // A mark is filled and stretched the same way: the left half of the square.
  const ui::Path half = parseSvgPath("M0 0H12V24H0z");
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 24);
  cairo_t* cr = cairo_create(s);
  Canvas canvas(cr);
  BrandGlyphPainter::draw(canvas, {48, 24}, &half, kIconInk);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                           12 * cairo_image_surface_get_stride(s));
  EXPECT_EQ(row[23] >> 24, 255u);
  EXPECT_EQ(row[24] >> 24, 0u);
  cairo_surface_destroy(s);
}

TEST(BrandGlyphs, HostedInTheirBox) {
  IconsHostRig rig({60, 60});
  rig.host.setRoot(align(Alignment::topLeft, make<BrandGlyph>({.brand = Brand::mastodon, .colour = kIconRed})));
  rig.host.settle();
  // 23 by 23: the ring's right edge at (12 + 8.5) × 23 / 24, nothing past the box.
  EXPECT_EQ(rig.host.pixel(20.5 * 23 / 24, 11.5), kIconRed);
  const Color ground = rig.host.pixel(59, 59);
  EXPECT_NE(ground, kIconRed);
  for (double x = 23.5; x < 60; x += 4) EXPECT_EQ(rig.host.pixel(x, 11.5), ground) << x;
}

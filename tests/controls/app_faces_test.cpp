// The launcher faces: the disguise art inside the shown middle of its square,
// the full faces on their grounds, the own face's ring, the one-colour glyphs
// tinted whatever their shapes' colours, the hosts' boxes and clip, and the
// painters' repaint rules.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "controls/app_faces.h"
#include "controls/theme.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

constexpr Color kFaceRed = Color::fromARGB(255, 220, 20, 30);
constexpr Color kFaceGreen = Color::fromARGB(255, 20, 200, 60);

// A painter drawn into a square image of `side` logical pixels at a scale;
// pixels read un-premultiplied.
class FaceShot {
 public:
  FaceShot(CustomPainter& painter, double side, double scale = 1) : scale_(scale) {
    const int px = int(std::ceil(side * scale));
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
    cairo_t* cr = cairo_create(surface_);
    cairo_scale(cr, scale, scale);
    Canvas canvas(cr);
    painter.paint(canvas, {side, side});
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  ~FaceShot() { cairo_surface_destroy(surface_); }
  FaceShot(const FaceShot&) = delete;
  FaceShot& operator=(const FaceShot&) = delete;
  int side() const { return cairo_image_surface_get_width(surface_); }
  Color device(int x, int y) const {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface_) +
                                                             y * cairo_image_surface_get_stride(surface_));
    const std::uint32_t v = row[x];
    const int a = int(v >> 24);
    if (a == 0) return Color::transparent();
    auto un = [a](std::uint32_t c) { return int(std::lround(double(c & 0xff) * 255 / a)); };
    return Color::fromARGB(a, un(v >> 16), un(v >> 8), un(v));
  }
  Color at(double x, double y) const { return device(int(x * scale_), int(y * scale_)); }

 private:
  cairo_surface_t* surface_;
  double scale_;
};

// The extent of a shape, its stroke or line width included.
Rect faceExtentOf(const ArtShape& s) {
  if (const auto* c = std::get_if<ArtCircle>(&s)) return Rect::fromCenter({c->cx, c->cy}, 2 * c->r, 2 * c->r);
  if (const auto* r = std::get_if<ArtRect>(&s)) {
    return Rect::fromLTWH(r->left, r->top, r->w, r->h).inflate(r->stroke.value_or(0) / 2);
  }
  const auto& l = std::get<ArtLine>(s);
  return Rect{std::min(l.x1, l.x2), std::min(l.y1, l.y2), std::max(l.x1, l.x2), std::max(l.y1, l.y2)}.inflate(l.width /
                                                                                                              2);
}

constexpr AppFace kDisguiseFaces[] = {AppFace::notes, AppFace::weather, AppFace::tasks, AppFace::news};

}  // namespace

TEST(AppFaces, TheOwnFaceHasNoArtAndEachDisguiseHasBoth) {
  EXPECT_EQ(faceArt(AppFace::velmo), nullptr);
  for (AppFace f : kDisguiseFaces) {
    const IconArt* art = faceArt(f);
    ASSERT_NE(art, nullptr);
    EXPECT_FALSE(art->shapes.empty());
    EXPECT_FALSE(art->glyphShapes.empty());
    EXPECT_EQ(art->ground.alpha(), 255);
  }
}

TEST(AppFaces, DisguiseArtStaysInsideTheShownMiddleAndGlyphsInTheirSquare) {
  for (AppFace f : kDisguiseFaces) {
    const IconArt* art = faceArt(f);
    for (const ArtShape& s : art->shapes) {
      const Rect e = faceExtentOf(s);
      EXPECT_GE(e.left, 18) << int(f);
      EXPECT_GE(e.top, 18) << int(f);
      EXPECT_LE(e.right, 90) << int(f);
      EXPECT_LE(e.bottom, 90) << int(f);
    }
    for (const ArtShape& s : art->glyphShapes) {
      const Rect e = faceExtentOf(s);
      EXPECT_GE(e.left, 0);
      EXPECT_GE(e.top, 0);
      EXPECT_LE(e.right, 24);
      EXPECT_LE(e.bottom, 24);
    }
  }
}

TEST(AppFaces, ADisguiseFillsItsWholeBoxWithItsGroundAndShowsItsMiddle) {
  // The notes face at 72: its paper sheet (34..74 × 29..79 in the 108 square)
  // lands at 16..56 × 11..61 once the middle 72 are shown.
  FacePainter notes(AppFace::notes);
  FaceShot shot(notes, 72);
  const Color ground = faceArt(AppFace::notes)->ground;
  for (auto [x, y] : {std::pair{0.5, 0.5}, {71.5, 0.5}, {0.5, 71.5}, {71.5, 71.5}, {10.0, 36.0}}) {
    EXPECT_EQ(shot.at(x, y), ground) << x << "," << y;
  }
  EXPECT_EQ(shot.at(20, 16), artColor("notesPaper"));
  EXPECT_EQ(shot.at(36, 49 - 18), artColor("notesLine")) << "the second line";
  // Twice the size: the same picture, twice as large.
  FaceShot big(notes, 144);
  EXPECT_EQ(big.at(40, 32), artColor("notesPaper"));
  EXPECT_EQ(big.at(20, 100), ground);
}

TEST(AppFaces, TheOwnFaceIsAGradientRingOnInk) {
  FacePainter own(AppFace::velmo);
  FaceShot shot(own, 100);
  EXPECT_EQ(shot.at(0.5, 0.5), artColor("faceOwnGround"));
  EXPECT_EQ(shot.at(50, 50), artColor("faceOwnGround")) << "the middle is empty";
  // The ring at radius 26: lighter at its top-left, deeper at its bottom-right.
  const Color topLeft = shot.at(50 - 26 * std::cos(M_PI / 4), 50 - 26 * std::sin(M_PI / 4));
  const Color bottomRight = shot.at(50 + 26 * std::cos(M_PI / 4), 50 + 26 * std::sin(M_PI / 4));
  EXPECT_GT(topLeft.red(), 200);
  EXPECT_GT(topLeft.green(), bottomRight.green());
  // The glow reaches just outside the ring's own width.
  const Color glow = shot.at(50 + 26 + 3, 50);
  EXPECT_NE(glow, artColor("faceOwnGround"));
  EXPECT_GT(glow.red(), glow.blue());
}

TEST(AppFaces, TheOwnGlyphIsADotOfRadiusFive) {
  FaceGlyphPainter own(AppFace::velmo, kFaceRed);
  FaceShot shot(own, 24, 10);
  EXPECT_EQ(shot.at(12, 12), kFaceRed);
  EXPECT_EQ(shot.at(12 + 4.8, 12), kFaceRed);
  EXPECT_EQ(shot.at(12, 12 - 4.8), kFaceRed);
  EXPECT_TRUE(shot.at(12 + 5.3, 12).isTransparent());
  EXPECT_TRUE(shot.at(12 + 3.7, 12 + 3.7).isTransparent()) << "a dot, not a square";
}

TEST(AppFaces, AGlyphDrawnInAColourIsThatColourEverywhere) {
  for (AppFace f : kAppFaces) {
    for (Color c : {kFaceRed, kFaceGreen}) {
      FaceGlyphPainter glyph(f, c);
      FaceShot shot(glyph, 48);
      int drawn = 0;
      for (int y = 0; y < shot.side(); ++y) {
        for (int x = 0; x < shot.side(); ++x) {
          const Color p = shot.device(x, y);
          if (p.alpha() < 32) continue;
          ++drawn;
          ASSERT_LE(std::abs(p.red() - c.red()), 8) << int(f) << " at " << x << "," << y << " " << p.hex();
          ASSERT_LE(std::abs(p.green() - c.green()), 8) << int(f) << " at " << x << "," << y << " " << p.hex();
          ASSERT_LE(std::abs(p.blue() - c.blue()), 8) << int(f) << " at " << x << "," << y << " " << p.hex();
        }
      }
      EXPECT_GT(drawn, 40) << int(f);
    }
  }
  // Coverage is kept: the notes glyph's sheet outline is drawn, its inside between lines is not.
  FaceGlyphPainter notes(AppFace::notes, kFaceRed);
  FaceShot shot(notes, 24, 10);
  EXPECT_EQ(shot.at(5, 12), kFaceRed);
  EXPECT_TRUE(shot.at(12, 9.75).isTransparent());
}

TEST(AppFaces, PaintersRepaintOnlyForTheirInputs) {
  EXPECT_FALSE(FacePainter(AppFace::news).shouldRepaint(FacePainter(AppFace::news)));
  EXPECT_TRUE(FacePainter(AppFace::news).shouldRepaint(FacePainter(AppFace::tasks)));
  const FaceGlyphPainter base(AppFace::weather, kFaceRed);
  EXPECT_FALSE(FaceGlyphPainter(AppFace::weather, kFaceRed).shouldRepaint(base));
  EXPECT_TRUE(FaceGlyphPainter(AppFace::notes, kFaceRed).shouldRepaint(base));
  EXPECT_TRUE(FaceGlyphPainter(AppFace::weather, kFaceGreen).shouldRepaint(base));
}

TEST(AppFaces, TheIconIsClippedToARoundedSquareAndTheGlyphIsFifteen) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({200, 120});
  host.setRoot(coloredBox(
      WremColors::surface(),
      align(Alignment::topLeft, Row({.crossAxisAlignment = CrossAxisAlignment::start,
                                     .children = {make<AppFaceIcon>({.face = AppFace::weather, .size = 100}),
                                                  make<AppFaceGlyph>({.face = AppFace::velmo, .color = kFaceRed})}}))));
  host.settle();
  const Color ground = faceArt(AppFace::weather)->ground;
  EXPECT_EQ(host.pixel(50, 2), ground) << "the top edge's middle";
  EXPECT_EQ(host.pixel(1, 1), WremColors::surface()) << "the corner is cut";
  EXPECT_EQ(host.pixel(98, 98), WremColors::surface());
  EXPECT_EQ(host.pixel(2, 50), ground) << "the left edge's middle";
  // The glyph: a 15 box right of the icon, its dot in the middle.
  EXPECT_EQ(host.pixel(100 + 7.5, 7.5), kFaceRed);
  EXPECT_EQ(host.pixel(100 + 16, 7.5), WremColors::surface());
}

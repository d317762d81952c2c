#include "controls/app_faces.h"

#include <cairo.h>

#include "controls/theme.h"
#include "controls/theme_colors.h"
#include "ui/layout.h"

namespace velmo::controls {

using ui::Canvas;
using ui::Color;
using ui::Offset;
using ui::Paint;
using ui::Size;

namespace {

// Shapes of the art, in its own short notation: a rectangle is (left, top, w,
// h, corner radius), filled unless given a stroke width.
ArtShape artDot(double cx, double cy, double r, Color c) { return ArtCircle{cx, cy, r, c}; }
ArtShape artFilled(double l, double t, double w, double h, double radius, Color c) {
  return ArtRect{l, t, w, h, radius, c, std::nullopt};
}
ArtShape artOutlined(double l, double t, double w, double h, double radius, Color c, double stroke) {
  return ArtRect{l, t, w, h, radius, c, stroke};
}
ArtShape artLine(double x1, double y1, double x2, double y2, double width, Color c) {
  return ArtLine{x1, y1, x2, y2, width, c};
}

constexpr Color kArtWhite = artColor("faceWhite");

IconArt notesArt() {
  constexpr Color ink = artColor("notesLine");
  return {artColor("notesGround"),
          {artFilled(34, 29, 40, 50, 5, artColor("notesPaper")), artLine(41, 41, 67, 41, 3.2, ink),
           artLine(41, 49, 67, 49, 3.2, ink), artLine(41, 57, 67, 57, 3.2, ink), artLine(41, 65, 58, 65, 3.2, ink)},
          {artOutlined(5, 3, 14, 18, 2.2, kArtWhite, 1.8), artLine(8.5, 8, 15.5, 8, 1.6, kArtWhite),
           artLine(8.5, 11.5, 15.5, 11.5, 1.6, kArtWhite), artLine(8.5, 15, 13, 15, 1.6, kArtWhite)}};
}

IconArt weatherArt() {
  constexpr Color cloud = artColor("weatherCloud");
  return {artColor("weatherGround"),
          {artDot(60, 47, 11, artColor("weatherSun")), artDot(44, 61, 10, cloud), artDot(56, 57, 12, cloud),
           artDot(67, 64, 8, cloud), artFilled(34, 61, 41, 11, 5.5, cloud)},
          {artDot(17.6, 6.2, 2.9, kArtWhite), artDot(8, 15, 3.5, kArtWhite), artDot(12.5, 13, 4.2, kArtWhite),
           artDot(16.5, 16, 2.8, kArtWhite), artFilled(4.5, 15, 14.8, 4.3, 2.15, kArtWhite)}};
}

IconArt tasksArt() {
  constexpr Color ink = artColor("tasksLine");
  return {artColor("tasksGround"),
          {artOutlined(36, 32, 12, 12, 3, kArtWhite, 3), artLine(39.2, 38.2, 41.6, 40.6, 2.8, kArtWhite),
           artLine(41.6, 40.6, 45.2, 35.6, 2.8, kArtWhite), artLine(54, 38, 72, 38, 3.5, ink),
           artOutlined(36, 48, 12, 12, 3, kArtWhite, 3), artLine(54, 54, 72, 54, 3.5, ink),
           artOutlined(36, 64, 12, 12, 3, kArtWhite, 3), artLine(54, 70, 66, 70, 3.5, ink)},
          {artOutlined(4, 3, 4.6, 4.6, 1.1, kArtWhite, 1.4), artLine(5.3, 5.4, 6.1, 6.2, 1.2, kArtWhite),
           artLine(6.1, 6.2, 7.4, 4.5, 1.2, kArtWhite), artLine(12, 5.3, 20, 5.3, 1.8, kArtWhite),
           artOutlined(4, 9.5, 4.6, 4.6, 1.1, kArtWhite, 1.4), artLine(12, 11.8, 20, 11.8, 1.8, kArtWhite),
           artOutlined(4, 16, 4.6, 4.6, 1.1, kArtWhite, 1.4), artLine(12, 18.3, 17, 18.3, 1.8, kArtWhite)}};
}

IconArt newsArt() {
  constexpr Color ink = artColor("newsLine");
  return {artColor("newsGround"),
          {artFilled(31, 32, 46, 44, 5, artColor("newsPaper")), artLine(37, 40, 71, 40, 4, artColor("newsGround")),
           artFilled(37, 47, 14, 12, 2, artColor("newsPicture")), artLine(56, 49, 71, 49, 2.6, ink),
           artLine(56, 56, 71, 56, 2.6, ink), artLine(37, 65, 71, 65, 2.6, ink), artLine(37, 71, 62, 71, 2.6, ink)},
          {artOutlined(3.5, 4.5, 17, 15, 2, kArtWhite, 1.7), artLine(6.5, 8, 17.5, 8, 1.8, kArtWhite),
           artFilled(6.3, 10.5, 4.5, 4, 0.8, kArtWhite), artLine(12.8, 11.3, 17.5, 11.3, 1.4, kArtWhite),
           artLine(12.8, 14, 17.5, 14, 1.4, kArtWhite), artLine(6.5, 17, 17.5, 17, 1.4, kArtWhite)}};
}

// The own face: its ring's radius and width as shares of the box, the glow's
// width as a multiple of the ring's and its blur as a share of the box.
constexpr double kOwnRingRadius = 0.26;
constexpr double kOwnRingWidth = 0.054;
constexpr double kOwnGlowWidth = 1.33;
constexpr double kOwnGlowSigma = 0.03;
// The own face's glyph: a dot in the middle of the 24-unit square.
constexpr double kOwnDotRadius = 5;

void drawOwnFace(Canvas& canvas, double w) {
  canvas.drawRect(ui::Rect::fromLTWH(0, 0, w, w), Paint::fill(artColor("faceOwnGround")));
  const Offset c(w / 2, w / 2);
  Paint glow = Paint::stroke(artColor("faceOwnGlow"), kOwnGlowWidth * kOwnRingWidth * w);
  glow.blurSigma = kOwnGlowSigma * w;
  canvas.drawCircle(c, kOwnRingRadius * w, glow);
  Paint ring = Paint::stroke(artColor("faceOwnRing"), kOwnRingWidth * w);
  ring.shader = ui::Gradient::linear(
      ui::Alignment::topLeft, ui::Alignment::bottomRight,
      {artColor("faceOwnRingLight"), artColor("faceOwnRing"), artColor("faceOwnRingDeep")});
  canvas.drawCircle(c, kOwnRingRadius * w, ring);
}

}  // namespace

const IconArt* faceArt(AppFace face) {
  static const IconArt notes = notesArt(), weather = weatherArt(), tasks = tasksArt(), news = newsArt();
  switch (face) {
    case AppFace::notes:
      return &notes;
    case AppFace::weather:
      return &weather;
    case AppFace::tasks:
      return &tasks;
    case AppFace::news:
      return &news;
    case AppFace::velmo:
      break;
  }
  return nullptr;
}

void drawArtShape(Canvas& canvas, const ArtShape& shape) {
  if (const auto* c = std::get_if<ArtCircle>(&shape)) {
    canvas.drawCircle({c->cx, c->cy}, c->r, Paint::fill(c->color));
  } else if (const auto* r = std::get_if<ArtRect>(&shape)) {
    const auto rr = ui::RRect::fromRect(ui::Rect::fromLTWH(r->left, r->top, r->w, r->h),
                                        ui::BorderRadius::circular(r->radius));
    canvas.drawRRect(rr, r->stroke ? Paint::stroke(r->color, *r->stroke) : Paint::fill(r->color));
  } else if (const auto* l = std::get_if<ArtLine>(&shape)) {
    canvas.drawLine({l->x1, l->y1}, {l->x2, l->y2}, Paint::stroke(l->color, l->width, ui::StrokeCap::round));
  }
}

void FacePainter::paint(Canvas& canvas, Size size) {
  const double w = size.width;
  const IconArt* art = faceArt(face);
  if (!art) {
    drawOwnFace(canvas, w);
    return;
  }
  canvas.drawRect(ui::Rect::fromLTWH(0, 0, w, w), Paint::fill(art->ground));
  canvas.save();
  canvas.scale(w / WremMetrics::faceShown);
  const double margin = (WremMetrics::faceBox - WremMetrics::faceShown) / 2;
  canvas.translate(-margin, -margin);
  for (const ArtShape& s : art->shapes) drawArtShape(canvas, s);
  canvas.restore();
}

bool FacePainter::shouldRepaint(const ui::CustomPainter& old) const {
  return face != static_cast<const FacePainter&>(old).face;
}

void FaceGlyphPainter::paint(Canvas& canvas, Size size) {
  static const std::vector<ArtShape> ownDot = {
      artDot(WremMetrics::iconGrid / 2, WremMetrics::iconGrid / 2, kOwnDotRadius, kArtWhite)};
  const IconArt* art = faceArt(face);
  const std::vector<ArtShape>& shapes = art ? art->glyphShapes : ownDot;
  const ui::Rect square = ui::Rect::fromLTWH(0, 0, WremMetrics::iconGrid, WremMetrics::iconGrid);
  canvas.save();
  canvas.scale(size.width / WremMetrics::iconGrid);
  canvas.clipRect(square);
  cairo_t* cr = canvas.cr();
  cairo_push_group(cr);
  for (const ArtShape& s : shapes) drawArtShape(canvas, s);
  canvas.drawRect(square, [&] {
    Paint tint = Paint::fill(color);
    tint.blend = ui::BlendMode::srcIn;
    return tint;
  }());
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  canvas.restore();
}

bool FaceGlyphPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const FaceGlyphPainter&>(old);
  return face != o.face || color != o.color;
}

ui::El AppFaceIcon::build(ui::BuildContext&) const {
  return ui::sizedBox(props.size, props.size,
                      ui::clipSuperellipse(kCornerShare * props.size,
                                           ui::make<ui::CustomPaint>({.painter = std::make_shared<FacePainter>(props.face),
                                                                      .size = {props.size, props.size}})));
}

ui::El AppFaceGlyph::build(ui::BuildContext&) const {
  return ui::sizedBox(props.size, props.size,
                      ui::make<ui::CustomPaint>({.painter = std::make_shared<FaceGlyphPainter>(props.face, props.color),
                                                 .size = {props.size, props.size}}));
}

}  // namespace velmo::controls

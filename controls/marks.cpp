#include "controls/marks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/animation.h"

namespace velmo::controls {

using ui::Canvas;
using ui::Color;
using ui::Offset;
using ui::Paint;
using ui::Rect;
using ui::Size;

namespace {

constexpr double kMarkPi = std::numbers::pi;

Paint markStroke(Color c, double width) { return Paint::stroke(c, width, ui::StrokeCap::round, ui::StrokeJoin::round); }

void drawMarkPolyline(Canvas& canvas, const std::vector<Offset>& pts, const Paint& paint) {
  if (pts.size() < 2) return;
  ui::Path p;
  p.addPolygon(pts, false);
  canvas.drawPath(p, paint);
}

Offset markAlong(Offset from, Offset to, double f) { return {from.dx + (to.dx - from.dx) * f, from.dy + (to.dy - from.dy) * f}; }

// A tick through p1, p2 and p3 drawn to `share` of its length: the first leg,
// then the second.
std::vector<Offset> markTick(Offset p1, Offset p2, Offset p3, double share) {
  const double a = (p2 - p1).distance(), b = (p3 - p2).distance();
  const double d = (a + b) * share;
  if (d > a) return {p1, p2, markAlong(p2, p3, (d - a) / b)};
  return {p1, markAlong(p1, p2, d / a)};
}

}  // namespace

// ---- The cleaner's check --------------------------------------------------------------------------------------

std::vector<Offset> CleanerCheckPainter::tick(Offset c, double r, double check) {
  if (!(check > 0)) return {};
  const Offset p1(c.dx - 0.42 * r, c.dy + 0.02 * r), p2(c.dx - 0.10 * r, c.dy + 0.34 * r),
      p3(c.dx + 0.46 * r, c.dy - 0.30 * r);
  return markTick(p1, p2, p3, check);
}

void CleanerCheckPainter::paint(Canvas& canvas, Size size) {
  const double w = size.width;
  const Offset c(size.width / 2, size.height / 2);
  const double r = 0.42 * w;
  // A value that is not a number draws nothing of its part.
  if (check > 0) canvas.drawCircle(c, 0.92 * r, Paint::fill(color.withOpacity(0.1 * check)));
  if (ring > 0) canvas.drawArc(Rect::fromCenter(c, 2 * r, 2 * r), -kMarkPi / 2, ring * 2 * kMarkPi, false, markStroke(color, 2.2));
  drawMarkPolyline(canvas, tick(c, r, check), markStroke(color, 3));
}

bool CleanerCheckPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const CleanerCheckPainter&>(old);
  // != is true for a NaN on either side, so a NaN always repaints.
  return ring != o.ring || check != o.check || color != o.color;
}

// ---- The donation's check -------------------------------------------------------------------------------------

double DonationCheckPainter::ringShare(double t) { return std::min(std::max(t / 0.6, 0.0), 1.0); }

std::vector<Offset> DonationCheckPainter::tick(Size size, double t) {
  if (!(t > 0.6)) return {};
  const double k = std::min(std::max((t - 0.6) / 0.4, 0.0), 1.0);
  const double w = size.width, h = size.height;
  const Offset a(0.30 * w, 0.52 * h), b(0.44 * w, 0.66 * h), c(0.72 * w, 0.36 * h);
  if (k >= 0.5) return {a, b, markAlong(b, c, (k - 0.5) / 0.5)};
  return {a, markAlong(a, b, k / 0.5)};
}

void DonationCheckPainter::paint(Canvas& canvas, Size size) {
  const Paint paint = Paint::stroke(color, 3, ui::StrokeCap::round);
  const double share = ringShare(t);
  const double r = size.width / 2 - 3;
  if (share > 0) {
    canvas.drawArc(Rect::fromCenter({size.width / 2, size.height / 2}, 2 * r, 2 * r), -1.5708, share * 6.2832, false,
                   paint);
  }
  drawMarkPolyline(canvas, tick(size, t), paint);
}

bool DonationCheckPainter::shouldRepaint(const ui::CustomPainter& old) const {
  return t != static_cast<const DonationCheckPainter&>(old).t;
}

// ---- The lock trail -------------------------------------------------------------------------------------------

double LockTrailPainter::shackleLift(double t) {
  double k = 1;
  if (t < 0.35) {
    k = t / 0.35;
  } else if (t >= 0.75) {
    k = 1 - (t - 0.75) / 0.25;
  }
  return 3 * (1 - k);
}

double LockTrailPainter::dotOpacity(double t, int dot) {
  double f = std::fmod(t + 0.18 * dot, 1.0);
  if (f < 0) f += 1;
  const double q = std::abs(f - 0.5);
  return std::clamp(0.18 + 0.72 * (1 - 2 * q), 0.0, 1.0);
}

void LockTrailPainter::paint(Canvas& canvas, Size size) {
  const double h = size.height;
  canvas.drawRRect(ui::RRect::fromRect(Rect::fromLTWH(0, h - 8, 11, 8), ui::BorderRadius::circular(2)),
                   Paint::fill(color));
  const Offset shackle(5.5, h - 8 - shackleLift(t));
  canvas.drawArc(Rect::fromCenter(shackle, 6.8, 6.8), kMarkPi, kMarkPi, false, Paint::stroke(color, 1.4, ui::StrokeCap::round));
  for (int i = 0; i < 2; ++i) {
    canvas.drawCircle({15.5 + 4.0 * i, h - 4}, 1.3, Paint::fill(color.withOpacity(dotOpacity(t, i))));
  }
}

bool LockTrailPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const LockTrailPainter&>(old);
  return t != o.t || color != o.color;
}

// ---- The hop link ---------------------------------------------------------------------------------------------

double LinkPainter::dotAt() const {
  const double at = travel.value_or(0);
  return reverse ? 1 - at : at;
}

void LinkPainter::paint(Canvas& canvas, Size size) {
  const double mid = size.height / 2;
  canvas.drawLine({0, mid}, {size.width, mid}, Paint::stroke(lineColor, 1));
  if (!travel) return;
  canvas.drawCircle({dotAt() * size.width, mid}, 1.8, Paint::fill(dotColor.withOpacity(std::sin(kMarkPi * *travel))));
}

bool LinkPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const LinkPainter&>(old);
  return travel != o.travel || lineColor != o.lineColor || dotColor != o.dotColor || reverse != o.reverse;
}

// ---- The download arrow ---------------------------------------------------------------------------------------

double ArrowPainter::drop(double t) { return -9 * (1 - ui::curves::easeOutBack->transform(std::clamp(t, 0.0, 1.0))); }

double ArrowPainter::fade(double t) { return ui::curves::easeOut->transform(std::clamp(2.5 * t, 0.0, 1.0)); }

void ArrowPainter::paint(Canvas& canvas, Size size) {
  const double cx = size.width / 2, cy = size.height / 2;
  canvas.save();
  // Everything stays inside the box, the tray too (a box smaller than the
  // tray cuts it rather than drawing over its neighbours).
  canvas.clipRect(Rect::fromLTWH(0, 0, size.width, size.height));
  drawMarkPolyline(canvas, {{cx - 7, cy + 4}, {cx - 7, cy + 7}, {cx + 7, cy + 7}, {cx + 7, cy + 4}}, markStroke(color, 2));
  const double o = drop(t);
  const Paint arrow = markStroke(color.withOpacity(color.opacity() * fade(t)), 2);
  canvas.drawLine({cx, cy - 8 + o}, {cx, cy + 2 + o}, arrow);
  drawMarkPolyline(canvas, {{cx - 4, cy - 2 + o}, {cx, cy + 2 + o}, {cx + 4, cy - 2 + o}}, arrow);
  canvas.restore();
}

bool ArrowPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const ArrowPainter&>(old);
  return t != o.t || color != o.color;
}

}  // namespace velmo::controls

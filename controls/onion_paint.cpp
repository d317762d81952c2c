#include "controls/onion_paint.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "controls/motion_theme.h"
#include "controls/theme_colors.h"
#include "runtime/task.h"

namespace velmo::controls {

using ui::Canvas;
using ui::Color;
using ui::Offset;
using ui::Paint;
using ui::Path;
using ui::Size;

namespace {

// A contour from a start point through cubic curves (control, control, end).
struct OnionCubic {
  double x1, y1, x2, y2, x3, y3;
};
void addOnionContour(Path& p, double x, double y, std::initializer_list<OnionCubic> curves, bool closed = false) {
  p.moveTo(x, y);
  for (const OnionCubic& c : curves) p.cubicTo(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
  if (closed) p.close();
}

Path onionStructurePath() {
  Path p;
  // The bulb.
  addOnionContour(p, 60, 50,
             {{40, 52, 26, 70, 26, 96}, {26, 120, 42, 134, 60, 134}, {78, 134, 94, 120, 94, 96}, {94, 70, 80, 52, 60, 50}},
             true);
  // The sprouts, left to right.
  addOnionContour(p, 57, 50, {{51, 38, 48, 28, 50, 16}});
  addOnionContour(p, 59, 49, {{58, 34, 59, 24, 63, 13}});
  addOnionContour(p, 60, 49, {{62, 33, 66, 22, 72, 12}});
  addOnionContour(p, 61, 50, {{67, 37, 75, 28, 83, 21}});
  addOnionContour(p, 62, 51, {{70, 42, 78, 36, 86, 33}});
  // The roots, left to right.
  addOnionContour(p, 54, 134, {{52, 141, 50, 146, 48, 151}});
  addOnionContour(p, 58, 134, {{57, 142, 56, 148, 55, 155}});
  addOnionContour(p, 60, 134, {{60, 143, 60, 150, 60, 157}});
  addOnionContour(p, 62, 134, {{63, 142, 64, 148, 65, 155}});
  addOnionContour(p, 66, 134, {{68, 141, 70, 146, 72, 151}});
  return p;
}

Path onionLayersPath() {
  Path p;
  addOnionContour(p, 52, 58, {{38, 70, 34, 94, 42, 122}});  // outer left
  addOnionContour(p, 68, 58, {{82, 70, 86, 94, 78, 122}});  // outer right
  addOnionContour(p, 57, 60, {{49, 72, 48, 96, 53, 120}});  // inner left
  addOnionContour(p, 63, 60, {{71, 72, 72, 96, 67, 120}});  // inner right
  addOnionContour(p, 60, 60, {{59, 86, 59, 108, 60, 128}});  // centre
  return p;
}

// The faint full onion is the same on every frame of a loader, so it is drawn
// once per colour, pixel size and sub-pixel place into a sprite and copied
// pixel for pixel after that. A few sprites are kept, the latest last.
class OnionGhostSprites {
 public:
  struct Key {
    std::uint32_t argb;
    long scale, width, height, fracX, fracY;  // in 1/64 pixels (the scale in 1/64)
    bool operator==(const Key&) const = default;
  };
  ~OnionGhostSprites() {
    for (auto& e : entries_) cairo_surface_destroy(e.sprite);
  }
  // The sprite for the key; drawn by `draw` on a miss.
  template <class Draw>
  cairo_surface_t* get(const Key& key, int w, int h, double deviceScale, const Draw& draw) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].key == key) {
        std::rotate(entries_.begin() + long(i), entries_.begin() + long(i) + 1, entries_.end());
        return entries_.back().sprite;
      }
    }
    if (entries_.size() == kKept) {
      cairo_surface_destroy(entries_.front().sprite);
      entries_.erase(entries_.begin());
    }
    cairo_surface_t* sprite = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(sprite);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_set_device_scale(sprite, deviceScale, deviceScale);
    entries_.push_back({key, sprite});
    return sprite;
  }

 private:
  static constexpr std::size_t kKept = 4;
  struct Entry {
    Key key;
    cairo_surface_t* sprite;
  };
  std::vector<Entry> entries_;
};

OnionGhostSprites& onionGhostSprites() {
  static OnionGhostSprites sprites;
  return sprites;
}

long onionSixtyFourths(double v) { return std::lround(v * 64); }

}  // namespace

OnionPath::OnionPath(Path p) : path(std::move(p)), metrics(path) {
  for (const auto& c : metrics.contours()) {
    lengths.push_back(c.length);
    total += c.length;
  }
}

const OnionPath& onionStructure() {
  static const OnionPath p(onionStructurePath());
  return p;
}

const OnionPath& onionLayers() {
  static const OnionPath p(onionLayersPath());
  return p;
}

double OnionPainter::drawPartial(Canvas& canvas, const OnionPath& path, double share, const Paint& paint) {
  if (!(share > 0)) return 0;
  if (share >= 1) {
    canvas.drawPath(path.path, paint);
    return path.total;
  }
  double budget = share * path.total;
  double drawn = 0;
  for (std::size_t i = 0; i < path.lengths.size() && budget > 0; ++i) {
    const double take = std::min(path.lengths[i], budget);
    canvas.drawPath(path.metrics.extract(i, 0, take), paint);
    budget -= take;
    drawn += take;
  }
  return drawn;
}

OnionShares onionShares(double progress) {
  return {std::clamp(progress / 0.55, 0.0, 1.0), std::clamp((progress - 0.45) / 0.55, 0.0, 1.0)};
}

OnionPainter::OnionPainter(double progress, Color ghost, std::optional<Color> color, double weight)
    : progress(progress), ghost(ghost), color(color), weight(weight) {}

Paint OnionPainter::stroke(Color c, double width) const {
  return Paint::stroke(c, width * weight, ui::StrokeCap::round, ui::StrokeJoin::round);
}

void OnionPainter::drawGhost(Canvas& canvas, Size size) const {
  const Color faint = ghost.withOpacity(kGhostOpacity);
  auto draw = [&](Canvas& c) {
    c.drawPath(onionStructure().path, stroke(faint, kGhostStructureWidth));
    c.drawPath(onionLayers().path, stroke(faint, kGhostLayersWidth));
  };
  cairo_t* cr = canvas.cr();
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double s = ui::deviceScaleOf(cr);
  // Only an unrotated drawing of a sensible size is copied from a sprite.
  const double pw = size.width / kOnionWidth * m.xx * s, ph = size.height / kOnionHeight * m.yy * s;
  const double wide = pw * kOnionWidth, high = ph * kOnionHeight;
  if (m.xy != 0 || m.yx != 0 || !(pw > 0) || !(ph > 0) || wide > 1024 || high > 1024) {
    draw(canvas);
    return;
  }
  // The drawing's origin in pixels, split into whole pixels and the rest.
  const double ox = m.x0 * s, oy = m.y0 * s;
  const double ix = std::floor(ox), iy = std::floor(oy);
  const double fx = ox - ix, fy = oy - iy;
  const OnionGhostSprites::Key key{ghost.argb,         onionSixtyFourths(s),  onionSixtyFourths(wide), onionSixtyFourths(high),
                              onionSixtyFourths(fx), onionSixtyFourths(fy)};
  // A margin of the widest stroke around the design box.
  const double margin = std::ceil(kGhostStructureWidth * std::max(pw, ph)) + 1;
  cairo_surface_t* sprite = onionGhostSprites().get(
      key, int(std::ceil(wide + 2 * margin)) + 1, int(std::ceil(high + 2 * margin)) + 1, s, [&](cairo_t* sc) {
        cairo_translate(sc, margin + fx, margin + fy);
        cairo_scale(sc, pw, ph);
        Canvas c(sc);
        draw(c);
      });
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, sprite, (ix - margin) / s, (iy - margin) / s);
  cairo_paint(cr);
  cairo_restore(cr);
}

void OnionPainter::paint(Canvas& canvas, Size size) {
  if (weight == 1) drawGhost(canvas, size);
  canvas.save();
  canvas.scale(size.width / kOnionWidth, size.height / kOnionHeight);
  const OnionPath& structure = onionStructure();
  const OnionPath& layers = onionLayers();
  const OnionShares shares = onionShares(progress);
  drawPartial(canvas, structure, shares.structure,
                stroke(color ? *color : artColor("onionGold"), kStructureWidth));
  drawPartial(canvas, layers, shares.layers,
                stroke(color ? color->withOpacity(kLayersOpacity) : artColor("onionLayerGold"), kLayersWidth));
  canvas.restore();
}

bool OnionPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const OnionPainter&>(old);
  return progress != o.progress || ghost != o.ghost || color != o.color || weight != o.weight;
}

// ---- The spinner ------------------------------------------------------------------------------------------------

OnionSpinPainter::OnionSpinPainter(double turn, double offset, Color color) : turn(turn), offset(offset), color(color) {}

double OnionSpinPainter::arcStart(double turn, double offset) {
  double f = std::fmod(turn + offset, 1.0);
  if (f < 0) f += 1;
  return 2 * std::numbers::pi * f;
}

void OnionSpinPainter::paint(Canvas& canvas, Size size) {
  const double r = size.width / 2;
  const Offset c(size.width / 2, size.height / 2);
  struct Ring {
    double radius, opacity;
  };
  for (const Ring ring : {Ring{0.85, 0.3}, Ring{0.55, 0.5}, Ring{0.32, 0.7}}) {
    canvas.drawCircle(c, ring.radius * r, Paint::stroke(color.withOpacity(ring.opacity), 0.5));
  }
  canvas.drawCircle(c, 0.17 * r, Paint::fill(color));
  canvas.drawArc(ui::Rect::fromCenter(c, 2 * 0.85 * r, 2 * 0.85 * r), arcStart(turn, offset), std::numbers::pi / 2,
                 false, Paint::stroke(color, 1.0, ui::StrokeCap::round));
}

bool OnionSpinPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const OnionSpinPainter&>(old);
  return turn != o.turn || offset != o.offset || color != o.color;
}

// ---- The send pill's pace ------------------------------------------------------------------------------------

void paceSendPill(ui::AnimationController& clock, bool motionStill, bool waiting) {
  if (!motionStill && !waiting) {
    if (!clock.isAnimating()) rt::detach(clock.repeat(), "send pill spin");
    return;
  }
  clock.stop();
  clock.setValue(motion::sendPillStillTurn);
}

}  // namespace velmo::controls

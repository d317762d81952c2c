#pragma once
// The onion: the application's waiting sign, drawn stroke by stroke (first the
// outline with its sprouts and roots, then the layers inside), and the same
// drawing finished and thickened as the small mark of the private route; the
// small spinner of the send pill (rings, a core and a quarter arc turning
// around them, one per hop); and the pace of the send pill's clock.
//
// The painters hold only their inputs and repaint when exactly those change;
// the hosts (the loader, the mark, the send pill) own the clocks.
#include <cstddef>
#include <optional>
#include <vector>

#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/paint.h"

namespace velmo::controls {

// The onion's design space.
inline constexpr double kOnionWidth = 120;
inline constexpr double kOnionHeight = 162;

// One of the onion's two paths with the length of each of its contours, in
// order, and their sum; made once, at first use.
struct OnionPath {
  ui::Path path;
  ui::PathMetrics metrics;
  std::vector<double> lengths;
  double total = 0;
  explicit OnionPath(ui::Path p);
};
// The outline, sprouts and roots: the bulb (closed), five sprouts, five roots.
const OnionPath& onionStructure();
// The layers inside, from the outside in: outer left and right, inner left and
// right, the centre line.
const OnionPath& onionLayers();

// The shares of the two paths at a progress: the outline runs over the first
// 55 %, the layers start when the outline is 45 % along and both finish
// together.
struct OnionShares {
  double structure = 0, layers = 0;
};
OnionShares onionShares(double progress);

class OnionPainter final : public ui::CustomPainter {
 public:
  // The faint full onion behind the drawing is at this opacity, drawn only at
  // weight exactly 1, with these widths.
  static constexpr double kGhostOpacity = 0.18;
  static constexpr double kGhostStructureWidth = 1.5;
  static constexpr double kGhostLayersWidth = 1.3;
  // The drawing's widths and the layers' opacity.
  static constexpr double kStructureWidth = 2.2;
  static constexpr double kLayersWidth = 1.5;
  static constexpr double kLayersOpacity = 0.8;

  // progress 0..1; ghost: the faint onion's colour; color: the drawing's
  // colour (none: the default golds); weight: multiplier of every width.
  OnionPainter(double progress, ui::Color ghost, std::optional<ui::Color> color, double weight);
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  // Draws the first `share` of the path's length, contour by contour in
  // order, each from its start, with the paint; nothing at 0 or less, the
  // whole path at 1 or more. Answers the length drawn.
  static double drawPartial(ui::Canvas& canvas, const OnionPath& path, double share, const ui::Paint& paint);

  double progress;
  ui::Color ghost;
  std::optional<ui::Color> color;
  double weight;

 private:
  ui::Paint stroke(ui::Color c, double width) const;
  // The faint full onion, copied from a sprite drawn once per colour, pixel
  // size and sub-pixel place.
  void drawGhost(ui::Canvas& canvas, ui::Size size) const;
};

class OnionSpinPainter final : public ui::CustomPainter {
 public:
  // turn: the clock's value 0..1; offset: this onion's share of a turn.
  OnionSpinPainter(double turn, double offset, ui::Color color);
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  // Where the quarter arc starts, in radians clockwise from the positive x axis (0..2π).
  static double arcStart(double turn, double offset);

  double turn, offset;
  ui::Color color;
};

// The send pill's pace: with motion allowed and the pill not waiting for the
// other side, the clock repeats (left alone when it already runs); otherwise
// it stops at half a turn, so the spinners stand still. Run when the waiting
// flag or the pill's surroundings (reduced motion among them) change.
void paceSendPill(ui::AnimationController& clock, bool motionStill, bool waiting);

}  // namespace velmo::controls

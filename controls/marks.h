#pragma once
// Small marks that animate from one progress value their host gives: the
// metadata cleaner's completion check, the donation's completion check, the
// padlock with its trail of dots on the send pill, the hop link of the Tor
// start-up splash and the arrow that drops into a tray on the update card.
// Each paints only what its inputs say and has its own repaint rule; the host
// owns the animation and honours reduced motion.
#include <optional>
#include <vector>

#include "ui/basic.h"
#include "ui/paint.h"

namespace velmo::controls {

// The cleaner's finished check (96 by 96, the palette's green): a soft disc,
// a ring drawn clockwise from the top, and a tick.
class CleanerCheckPainter final : public ui::CustomPainter {
 public:
  CleanerCheckPainter(double ring, double check, ui::Color color) : ring(ring), check(check), color(color) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  // Repaints when ring, check or the colour differ (a NaN always differs).
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  // The points of the tick drawn at `check` (none at 0), centre c and ring radius r.
  static std::vector<ui::Offset> tick(ui::Offset c, double r, double check);

  double ring, check;
  ui::Color color;
};

// The donation's confirmation check (the accent): the ring over the first
// 60 % of t, the tick over the rest.
class DonationCheckPainter final : public ui::CustomPainter {
 public:
  DonationCheckPainter(double t, ui::Color color) : t(t), color(color) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  // Repaints only when t differs (a change of colour alone does not).
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  // The share of the full circle the ring sweeps at t.
  static double ringShare(double t);
  // The points of the tick at t in a box (none up to 0.6).
  static std::vector<ui::Offset> tick(ui::Size size, double t);

  double t;
  ui::Color color;
};

// The send pill's padlock and its trail of two dots, from the pill's clock
// value t (cycling 0..1), drawn from the box's left edge.
class LockTrailPainter final : public ui::CustomPainter {
 public:
  LockTrailPainter(double t, ui::Color color) : t(t), color(color) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  // How far the shackle stands open (0 shut, 3 fully open): it drops shut in
  // the first 35 % of a cycle, stays shut, and lifts in the last 25 %.
  static double shackleLift(double t);
  // The opacity of dot 0 or 1 at t: 0.18 up to 0.9 and back once a cycle.
  static double dotOpacity(double t, int dot);

  double t;
  ui::Color color;
};

// The hop link of the start-up splash (a 28 by 1 box): a hairline across the
// middle and, while a dot travels, the dot fading in and out along it.
class LinkPainter final : public ui::CustomPainter {
 public:
  LinkPainter(std::optional<double> travel, ui::Color lineColor, ui::Color dotColor, bool reverse)
      : travel(travel), lineColor(lineColor), dotColor(dotColor), reverse(reverse) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  // Where the dot is along the width (0..1, mirrored when reversed).
  double dotAt() const;

  std::optional<double> travel;
  ui::Color lineColor, dotColor;
  bool reverse;
};

// The update card's download arrow: a tray, and an arrow that falls from 9
// above into it with a slight overshoot, fully visible from t = 0.4; never
// drawn outside its box.
class ArrowPainter final : public ui::CustomPainter {
 public:
  ArrowPainter(double t, ui::Color color) : t(t), color(color) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  // The arrow's vertical offset from its rest place (−9 at t = 0).
  static double drop(double t);
  // The share of the colour's opacity the arrow is drawn with (0 at t = 0).
  static double fade(double t);

  double t;
  ui::Color color;
};

}  // namespace velmo::controls

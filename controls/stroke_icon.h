#pragma once
// Line icons: one or more path texts in the 24-unit icon square, stroked at
// any size with round caps and joins (StrokeIcon, drawn by StrokePainter), and
// the path texts of two common shapes (svgRect, svgCircle). Every path text is
// read once per process by the toolkit's parseSvgPath and kept in one cache
// that all icons share; painting only scales the canvas and strokes cached
// paths. Interface thread only.
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/basic.h"
#include "ui/element.h"
#include "ui/paint.h"

namespace velmo::controls {

// The strokes of one icon, drawn in order. A list is one object: a painter
// given the same object again draws the same, one given another (even with
// equal texts) draws anew, so icons built from constant lists never repaint
// on their own.
using StrokePaths = std::shared_ptr<const std::vector<std::string>>;
// A new list object of these texts.
StrokePaths strokePaths(std::initializer_list<std::string_view> texts);
StrokePaths strokePaths(std::vector<std::string> texts);

class StrokePainter final : public ui::CustomPainter {
 public:
  StrokePainter(StrokePaths paths, ui::Color color, double width)
      : paths(std::move(paths)), color(color), width(width) {}

  // The canvas scaled by the box's width over 24 on both axes (its height is
  // not used); each path stroked with `width` in icon units, round caps and
  // joins. A text the reader refuses throws its PathFormatError here (the
  // frame that paints it fails) and is not cached.
  void paint(ui::Canvas& canvas, ui::Size size) override;
  // Another colour, another width (a NaN width is always another), or another
  // list object.
  bool shouldRepaint(const ui::CustomPainter& old) const override;

  // The path of a text from the process-wide cache, read and stored on its
  // first use; throws the reader's PathFormatError for a text it refuses.
  static const ui::Path& pathOf(std::string_view text);
  // Whether a text is in the cache (tests).
  static bool isCached(std::string_view text);

  const StrokePaths paths;
  const ui::Color color;
  const double width;
};

// A square icon of side `size`, flipped horizontally when `mirror` is set and
// the text direction is right to left.
class StrokeIcon final : public ui::StatelessElement {
 public:
  struct Props {
    StrokePaths paths;
    double size = 24;
    ui::Color colour;
    double stroke = 1.6;  // in icon units: it scales with the icon
    bool mirror = false;
  };
  explicit StrokeIcon(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// A rectangle at (x, y) of w by h: with r > 0 rounded by r, drawn clockwise
// from the end of the top-left corner with relative commands; else the plain
// rectangle. Numbers in their shortest form that reads back the same, whole
// values with ".0".
std::string svgRect(double x, double y, double w, double h, double r);
// A circle about (x, y) of radius r: two half arcs from the leftmost point.
std::string svgCircle(double x, double y, double r);

}  // namespace velmo::controls

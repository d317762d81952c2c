#pragma once
// The notice glyphs: four small line pictograms that stand beside short texts
// (two people, a shield, a clock, a chain link), drawn from proportions of
// their box with 2-unit screen strokes, round caps and joins. The notice
// banner shows them at 14 by 14 in its tone.
#include "ui/basic.h"
#include "ui/paint.h"

namespace velmo::controls {

// In this order; the order selects the drawing.
enum class NoticeGlyph { people, shield, clock, link };

class NoticeGlyphPainter final : public ui::CustomPainter {
 public:
  NoticeGlyphPainter(NoticeGlyph glyph, ui::Color color) : glyph(glyph), color(color) {}

  // Every x a fraction of the box's width, every y of its height, every radius
  // of its width: in a box wider than high the clock's circle keeps 0.42 of
  // the width and overflows the height. The stroke stays 2 screen units.
  void paint(ui::Canvas& canvas, ui::Size size) override;
  // Another glyph, or else another colour.
  bool shouldRepaint(const ui::CustomPainter& old) const override;

  const NoticeGlyph glyph;
  const ui::Color color;
};

}  // namespace velmo::controls

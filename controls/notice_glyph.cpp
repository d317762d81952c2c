#include "controls/notice_glyph.h"

namespace velmo::controls {

namespace notice_glyph_impl {
// The line of every glyph, in screen units (not scaled with the box).
constexpr double kStroke = 2;
}  // namespace notice_glyph_impl

void NoticeGlyphPainter::paint(ui::Canvas& canvas, ui::Size size) {
  const double w = size.width, h = size.height;
  const ui::Paint pen = ui::Paint::stroke(color, notice_glyph_impl::kStroke, ui::StrokeCap::round, ui::StrokeJoin::round);
  auto at = [w, h](double fx, double fy) { return ui::Offset{fx * w, fy * h}; };
  switch (glyph) {
    case NoticeGlyph::people: {
      canvas.drawCircle(at(0.36, 0.30), 0.16 * w, pen);
      ui::Path body;
      body.moveTo(0.08 * w, 0.92 * h);
      body.quadraticBezierTo(0.10 * w, 0.55 * h, 0.36 * w, 0.55 * h);
      body.quadraticBezierTo(0.62 * w, 0.55 * h, 0.64 * w, 0.92 * h);
      canvas.drawPath(body, pen);
      const double r = 0.14 * w;
      canvas.drawArc(ui::Rect::fromCenter(at(0.70, 0.32), 2 * r, 2 * r), -1.9, 3.5, false, pen);
      ui::Path shoulder;
      shoulder.moveTo(0.74 * w, 0.58 * h);
      shoulder.quadraticBezierTo(0.92 * w, 0.62 * h, 0.94 * w, 0.92 * h);
      canvas.drawPath(shoulder, pen);
      break;
    }
    case NoticeGlyph::shield: {
      ui::Path shield;
      shield.moveTo(0.50 * w, 0.08 * h);
      shield.lineTo(0.88 * w, 0.24 * h);
      shield.cubicTo(0.88 * w, 0.62 * h, 0.72 * w, 0.82 * h, 0.50 * w, 0.94 * h);
      shield.cubicTo(0.28 * w, 0.82 * h, 0.12 * w, 0.62 * h, 0.12 * w, 0.24 * h);
      shield.close();
      canvas.drawPath(shield, pen);
      break;
    }
    case NoticeGlyph::clock: {
      canvas.drawCircle(at(0.50, 0.50), 0.42 * w, pen);
      ui::Path hands;
      hands.moveTo(0.50 * w, 0.26 * h);
      hands.lineTo(0.50 * w, 0.52 * h);
      hands.lineTo(0.70 * w, 0.64 * h);
      canvas.drawPath(hands, pen);
      break;
    }
    case NoticeGlyph::link: {
      const double r = 0.20 * w;
      ui::Path upper;
      upper.moveTo(0.42 * w, 0.30 * h);
      upper.lineTo(0.56 * w, 0.16 * h);
      upper.arcToPoint(0.84 * w, 0.44 * h, r, r, 0, false, true);
      upper.lineTo(0.70 * w, 0.58 * h);
      canvas.drawPath(upper, pen);
      ui::Path lower;
      lower.moveTo(0.58 * w, 0.70 * h);
      lower.lineTo(0.44 * w, 0.84 * h);
      lower.arcToPoint(0.16 * w, 0.56 * h, r, r, 0, false, true);
      lower.lineTo(0.30 * w, 0.42 * h);
      canvas.drawPath(lower, pen);
      canvas.drawLine(at(0.38, 0.62), at(0.62, 0.38), pen);
      break;
    }
  }
}

bool NoticeGlyphPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const NoticeGlyphPainter&>(old);
  return glyph != o.glyph || color != o.color;
}

}  // namespace velmo::controls

#include "controls/blur_painter.h"

#include <cairo.h>

namespace velmo::controls {

namespace {

void setCorner(cairo_pattern_t* p, unsigned corner, std::uint32_t c) {
  cairo_mesh_pattern_set_corner_color_rgb(p, corner, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                          (c & 0xFF) / 255.0);
}

// One three-corner patch: a triangle with a colour at each corner.
void triangle(cairo_pattern_t* p, double x0, double y0, std::uint32_t c0, double x1, double y1, std::uint32_t c1,
              double x2, double y2, std::uint32_t c2) {
  cairo_mesh_pattern_begin_patch(p);
  cairo_mesh_pattern_move_to(p, x0, y0);
  cairo_mesh_pattern_line_to(p, x1, y1);
  cairo_mesh_pattern_line_to(p, x2, y2);
  setCorner(p, 0, c0);
  setCorner(p, 1, c1);
  setCorner(p, 2, c2);
  cairo_mesh_pattern_end_patch(p);
}

}  // namespace

void BlurPainter::paint(ui::Canvas& canvas, ui::Size size) {
  if (!mesh_ || size.width <= 0 || size.height <= 0) return;
  const int L = mesh_->cols, R = mesh_->rows;
  if (L < 1 || R < 1 || mesh_->colors.size() != static_cast<std::size_t>((L + 1) * (R + 1))) return;
  const ui::Size dest = ui::fittedSize(fit_, {double(mesh_->width), double(mesh_->height)}, size);
  if (dest.width <= 0 || dest.height <= 0) return;
  const double left = (size.width - dest.width) / 2, top = (size.height - dest.height) / 2;
  auto px = [&](int u) { return left + u * dest.width / L; };
  auto py = [&](int v) { return top + v * dest.height / R; };
  auto color = [&](int u, int v) { return mesh_->colors[static_cast<std::size_t>(v) * (L + 1) + u]; };
  cairo_t* cr = canvas.cr();
  cairo_pattern_t* p = cairo_pattern_create_mesh();
  for (int v = 0; v < R; ++v) {
    for (int u = 0; u < L; ++u) {
      // (top-left, top-right, bottom-left) and (top-right, bottom-right, bottom-left)
      triangle(p, px(u), py(v), color(u, v), px(u + 1), py(v), color(u + 1, v), px(u), py(v + 1), color(u, v + 1));
      triangle(p, px(u + 1), py(v), color(u + 1, v), px(u + 1), py(v + 1), color(u + 1, v + 1), px(u), py(v + 1),
               color(u, v + 1));
    }
  }
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_clip(cr);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(p);
}

bool BlurPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const BlurPainter&>(old);
  return o.mesh_ != mesh_ || o.fit_ != fit_;
}

}  // namespace velmo::controls

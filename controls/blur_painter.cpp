#include "controls/blur_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/paint.h"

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

// The lattice and where it lands: its box in user space.
struct Placed {
  const BlurMesh& mesh;
  double left, top, width, height;
};

// The mesh drawn as cairo patches: the way for any transform.
void paintPatches(cairo_t* cr, const Placed& at, ui::Size size) {
  const BlurMesh& m = at.mesh;
  const int L = m.cols, R = m.rows;
  auto px = [&](int u) { return at.left + u * at.width / L; };
  auto py = [&](int v) { return at.top + v * at.height / R; };
  auto color = [&](int u, int v) { return m.colors[static_cast<std::size_t>(v) * (L + 1) + u]; };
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

// The alpha bits of an opaque pixel.
constexpr std::uint32_t kOpaque = 0xFFu << 24;

// The most pixels the direct way fills in one paint; past it the patches draw.
constexpr double kMostPixels = 16.0 * 1024 * 1024;

// The same triangles filled pixel by pixel: each pixel's centre takes the
// blend of its triangle's three corner colours by its barycentric weights,
// into a picture of the visible part at the target's own pixel density, drawn
// in place. Only for a transform without rotation or shear (false otherwise:
// the caller draws the patches).
bool paintDirect(cairo_t* cr, const Placed& at, ui::Size size) {
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  if (ctm.xy != 0 || ctm.yx != 0 || ctm.xx <= 0 || ctm.yy <= 0) return false;
  const double k = ui::deviceScaleOf(cr);
  // The visible part in user space: the lattice's box within the size and the clip.
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  const double ux0 = std::max({0.0, at.left, cx0}), uy0 = std::max({0.0, at.top, cy0});
  const double ux1 = std::min({size.width, at.left + at.width, cx1});
  const double uy1 = std::min({size.height, at.top + at.height, cy1});
  if (ux1 <= ux0 || uy1 <= uy0) return true;
  // Its pixels: sx = k (ctm.xx x + ctm.x0), and so on down.
  const double sx = k * ctm.xx, sy = k * ctm.yy, ox = k * ctm.x0, oy = k * ctm.y0;
  const double px0 = std::floor(sx * ux0 + ox), py0 = std::floor(sy * uy0 + oy);
  const double px1 = std::ceil(sx * ux1 + ox), py1 = std::ceil(sy * uy1 + oy);
  const double w = px1 - px0, h = py1 - py0;
  if (w <= 0 || h <= 0) return true;
  if (w * h > kMostPixels) return false;
  const int W = static_cast<int>(w), H = static_cast<int>(h);
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    return false;
  }
  cairo_surface_flush(img);
  unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  const BlurMesh& m = at.mesh;
  const int L = m.cols, R = m.rows;
  const std::uint32_t* colors = m.colors.data();
  // Each column's cell and place across it, worked out once; columns outside
  // the lattice's box (its edges fall between pixels) stay clear.
  std::vector<int> cellOf(static_cast<std::size_t>(W));
  std::vector<float> across(static_cast<std::size_t>(W));
  int first = W, last = 0;
  for (int i = 0; i < W; ++i) {
    const double x = (px0 + i + 0.5 - ox) / sx;
    const double f = (x - at.left) * L / at.width;
    if (f >= 0 && f <= L) {
      first = std::min(first, i);
      last = i + 1;
    }
    const int u = std::clamp(static_cast<int>(std::floor(f)), 0, L - 1);
    cellOf[static_cast<std::size_t>(i)] = u;
    across[static_cast<std::size_t>(i)] = static_cast<float>(f - u);
  }
  struct Rgb {
    float r, g, b;
  };
  auto channelsOf = [](std::uint32_t c) {
    return Rgb{float((c >> 16) & 0xFF), float((c >> 8) & 0xFF), float(c & 0xFF)};
  };
  auto byte = [](float value) {
    return static_cast<std::uint32_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
  };
  for (int j = 0; j < H; ++j) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(j) * stride);
    std::fill(row, row + W, 0u);
    const double y = (py0 + j + 0.5 - oy) / sy;
    const double g = (y - at.top) * R / at.height;
    if (g < 0 || g > R) continue;
    const int v = std::clamp(static_cast<int>(std::floor(g)), 0, R - 1);
    const float b = static_cast<float>(g - v);
    const std::uint32_t* top = colors + static_cast<std::size_t>(v) * (L + 1);
    const std::uint32_t* bottom = top + (L + 1);
    for (int i = first; i < last;) {
      const int u = cellOf[static_cast<std::size_t>(i)];
      int end = i;
      while (end < last && cellOf[static_cast<std::size_t>(end)] == u) ++end;
      // Along a row each triangle's colour is base + a x slope: above the
      // diagonal from top-right to bottom-left (top-left, top-right,
      // bottom-left), below it (top-right, bottom-right, bottom-left).
      const Rgb tl = channelsOf(top[u]), tr = channelsOf(top[u + 1]), bl = channelsOf(bottom[u]),
                br = channelsOf(bottom[u + 1]);
      const Rgb upBase{tl.r + b * (bl.r - tl.r), tl.g + b * (bl.g - tl.g), tl.b + b * (bl.b - tl.b)};
      const Rgb upSlope{tr.r - tl.r, tr.g - tl.g, tr.b - tl.b};
      const Rgb downBase{br.r + (1 - b) * (tr.r - br.r) + (bl.r - br.r), br.g + (1 - b) * (tr.g - br.g) + (bl.g - br.g),
                         br.b + (1 - b) * (tr.b - br.b) + (bl.b - br.b)};
      const Rgb downSlope{br.r - bl.r, br.g - bl.g, br.b - bl.b};
      for (; i < end; ++i) {
        const float a = across[static_cast<std::size_t>(i)];
        const bool up = a + b <= 1;
        const Rgb& base = up ? upBase : downBase;
        const Rgb& slope = up ? upSlope : downSlope;
        row[i] = kOpaque | byte(base.r + a * slope.r) << 16 | byte(base.g + a * slope.g) << 8 |
                 byte(base.b + a * slope.b);
      }
    }
  }
  cairo_surface_mark_dirty(img);
  cairo_surface_set_device_scale(img, k, k);
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_clip(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, img, px0 / k, py0 / k);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(img);
  return true;
}

}  // namespace

void BlurPainter::paint(ui::Canvas& canvas, ui::Size size) {
  if (!mesh_ || size.width <= 0 || size.height <= 0) return;
  const int L = mesh_->cols, R = mesh_->rows;
  if (L < 1 || R < 1 || mesh_->colors.size() != static_cast<std::size_t>((L + 1) * (R + 1))) return;
  const ui::Size dest = ui::fittedSize(fit_, {double(mesh_->width), double(mesh_->height)}, size);
  if (dest.width <= 0 || dest.height <= 0) return;
  const Placed at{*mesh_, (size.width - dest.width) / 2, (size.height - dest.height) / 2, dest.width, dest.height};
  if (!paintDirect(canvas.cr(), at, size)) paintPatches(canvas.cr(), at, size);
}

bool BlurPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const BlurPainter&>(old);
  return o.mesh_ != mesh_ || o.fit_ != fit_;
}

}  // namespace velmo::controls

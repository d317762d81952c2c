#include "controls/brand_glyph.h"

#include <array>
#include <memory>

#include "controls/theme.h"
#include "ui/layout.h"

namespace velmo::controls {

namespace brand_glyph_impl {

// The marks, one per brand in the enumeration's order (none at hand yet).
constexpr std::array<std::optional<std::string_view>, 3> kMarks = {std::nullopt, std::nullopt, std::nullopt};

// The fallback in the 24-unit square: a ring and a dot about the middle.
constexpr double kRingRadius = 8.5;
constexpr double kRingWidth = 2.2;
constexpr double kDotRadius = 3.2;

// The parsed marks, read on first use of each brand and kept.
const ui::Path* markPath(Brand brand) {
  static std::array<std::unique_ptr<ui::Path>, kMarks.size()> cache;
  const auto i = static_cast<std::size_t>(brand);
  if (!kMarks[i]) return nullptr;
  if (!cache[i]) cache[i] = std::make_unique<ui::Path>(ui::parseSvgPath(*kMarks[i]));
  return cache[i].get();
}

}  // namespace brand_glyph_impl

std::optional<std::string_view> brandMark(Brand brand) {
  return brand_glyph_impl::kMarks[static_cast<std::size_t>(brand)];
}

void BrandGlyphPainter::draw(ui::Canvas& canvas, ui::Size size, const ui::Path* mark, ui::Color color) {
  using namespace brand_glyph_impl;
  const double grid = WremMetrics::iconGrid;
  canvas.save();
  canvas.scale(size.width / grid, size.height / grid);
  if (mark) {
    ui::Paint fill = ui::Paint::fill(color);
    canvas.drawPath(*mark, fill);
  } else {
    const ui::Offset mid{grid / 2, grid / 2};
    canvas.drawCircle(mid, kRingRadius, ui::Paint::stroke(color, kRingWidth));
    canvas.drawCircle(mid, kDotRadius, ui::Paint::fill(color));
  }
  canvas.restore();
}

void BrandGlyphPainter::paint(ui::Canvas& canvas, ui::Size size) {
  draw(canvas, size, brand_glyph_impl::markPath(brand), color);
}

bool BrandGlyphPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const BrandGlyphPainter&>(old);
  return brand != o.brand || color != o.color;
}

ui::El BrandGlyph::build(ui::BuildContext&) const {
  return ui::sizedBox(props.size, props.size,
                      ui::make<ui::CustomPaint>({std::make_shared<BrandGlyphPainter>(props.brand, props.colour), nullptr,
                                                 {props.size, props.size}, nullptr}));
}

}  // namespace velmo::controls

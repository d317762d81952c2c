#pragma once
// The brand glyphs: the mark of an outside social service beside its follow
// link, filled from one path text in the 24-unit square and stretched to the
// box on each axis by itself (BrandGlyph shows it at 23 by 23). A brand with
// no mark draws the fallback: a ring and a dot.
//
// A mark goes into the table only where a freely licensed single-outline
// drawing of the service's own published mark is at hand; none is, so every
// brand draws the fallback for now. (The phone makers' glyphs of the
// background-run guide have no use on the desktop and are not here.)
#include <optional>
#include <string_view>

#include "ui/basic.h"
#include "ui/element.h"
#include "ui/paint.h"

namespace velmo::controls {

enum class Brand { mastodon, x, instagram };

// The brand's mark as a path text, or none.
std::optional<std::string_view> brandMark(Brand brand);

class BrandGlyphPainter final : public ui::CustomPainter {
 public:
  BrandGlyphPainter(Brand brand, ui::Color color) : brand(brand), color(color) {}

  // The canvas scaled by w/24 across and h/24 down; the mark filled with the
  // non-zero rule (read once per brand per process), or the fallback.
  void paint(ui::Canvas& canvas, ui::Size size) override;
  // Another brand, or else another colour.
  bool shouldRepaint(const ui::CustomPainter& old) const override;

  // The drawing in a box: a mark's path when given, else the fallback.
  static void draw(ui::Canvas& canvas, ui::Size size, const ui::Path* mark, ui::Color color);

  const Brand brand;
  const ui::Color color;
};

class BrandGlyph final : public ui::StatelessElement {
 public:
  struct Props {
    Brand brand = Brand::mastodon;
    double size = 23;
    ui::Color colour;
  };
  explicit BrandGlyph(Props p) : props(p) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls

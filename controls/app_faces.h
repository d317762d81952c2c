#pragma once
// The application's launcher faces: its own (a glowing gold ring on ink) and
// four plain-looking disguises (notes, weather, tasks, news). Each face has a
// full-colour drawing (FacePainter, shown clipped to a rounded square by
// AppFaceIcon) and a one-colour glyph of the same face (FaceGlyphPainter,
// shown small by AppFaceGlyph). Which face is in use belongs to the
// appearance settings; this only draws.
#include <optional>
#include <variant>
#include <vector>

#include "ui/basic.h"
#include "ui/element.h"
#include "ui/paint.h"

namespace velmo::controls {

enum class AppFace { velmo, notes, weather, tasks, news };
inline constexpr AppFace kAppFaces[] = {AppFace::velmo, AppFace::notes, AppFace::weather, AppFace::tasks,
                                        AppFace::news};

// The shapes of the art: a filled circle; a rounded rectangle from (left, top)
// of w by h with circular corners, filled without a stroke width, else
// outlined with it; a line with round caps.
struct ArtCircle {
  double cx, cy, r;
  ui::Color color;
};
struct ArtRect {
  double left, top, w, h, radius;
  ui::Color color;
  std::optional<double> stroke;
};
struct ArtLine {
  double x1, y1, x2, y2, width;
  ui::Color color;
};
using ArtShape = std::variant<ArtCircle, ArtRect, ArtLine>;

// A disguise face's art: the ground that fills the whole icon, the shapes of
// the full icon (in the 108-unit square of which the middle 72 show) and the
// shapes of its glyph (in the 24-unit square), in drawing order.
struct IconArt {
  ui::Color ground;
  std::vector<ArtShape> shapes;
  std::vector<ArtShape> glyphShapes;
};

// The art of a disguise face; none for the own face.
const IconArt* faceArt(AppFace face);

// Draws one shape of the art.
void drawArtShape(ui::Canvas& canvas, const ArtShape& shape);

// The full-colour face in a square box.
class FacePainter final : public ui::CustomPainter {
 public:
  explicit FacePainter(AppFace face) : face(face) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  AppFace face;
};

// The face's glyph in one colour: its shapes drawn in an offscreen layer, then
// tinted with the source-in blend (every drawn pixel takes the colour and
// keeps its coverage). The own face's glyph is a dot of radius 5.
class FaceGlyphPainter final : public ui::CustomPainter {
 public:
  FaceGlyphPainter(AppFace face, ui::Color color) : face(face), color(color) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  AppFace face;
  ui::Color color;
};

// The face as an icon: a square of the size, clipped to a rounded
// superellipse of corner radius 0.3 × the size, painted by FacePainter.
class AppFaceIcon final : public ui::StatelessElement {
 public:
  static constexpr double kCornerShare = 0.3;
  struct Props {
    AppFace face = AppFace::velmo;
    double size = 0;
  };
  explicit AppFaceIcon(Props p) : props(p) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The face's glyph in one colour, in a square of the size (15 where the
// settings show it), painted by FaceGlyphPainter.
class AppFaceGlyph final : public ui::StatelessElement {
 public:
  static constexpr double kSize = 15;
  struct Props {
    AppFace face = AppFace::velmo;
    ui::Color color;
    double size = kSize;
  };
  explicit AppFaceGlyph(Props p) : props(p) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls

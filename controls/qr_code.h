#pragma once
// QR codes on screen: the module grid of a text (error correction level L in
// the smallest version that holds it), its painter (square modules in the
// ink, on whatever stands behind, inside the standard four-module quiet
// zone), the one-time diagonal reveal around every code (QrWipe), and the
// address page's 264-pixel frame: dark ink on the light card whatever the
// theme, or its placeholder line without a text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/element.h"
#include "ui/paint.h"

namespace velmo::controls {

// The modules of one code, row by row (true: dark).
struct QrGrid {
  int side = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * side + x]; }
  bool operator==(const QrGrid&) const = default;
};
// None for an empty text or one no version holds.
std::optional<QrGrid> qrGridOf(std::string_view text);

inline constexpr int kQrQuietModules = 4;
inline constexpr double kQrFrameSide = 264;
inline constexpr Color kQrInk = artColor("qrInk");
inline constexpr Color kQrGround = artColor("qrGround");

// Paints the grid in the ink, whole pixels per module, centred in its box with
// the quiet zone around it.
class QrPainter final : public ui::CustomPainter {
 public:
  QrPainter(std::shared_ptr<const QrGrid> grid, Color ink) : grid_(std::move(grid)), ink_(ink) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;

 private:
  std::shared_ptr<const QrGrid> grid_;
  Color ink_;
};

// The reveal's timing: nothing for the first 36 % of 440 ms, then an edge
// that sweeps from the top-start corner to the bottom-end one.
inline constexpr ui::Duration kQrWipeRun{440};
inline constexpr double kQrWipeHold = 0.36;
inline constexpr double kQrWipeFade = 0.18;
// The edge's position on the diagonal for the reveal's value t in [0, 1]:
// from -0.18 to 1.18.
double qrWipeEdge(double t);
// The mask's stops for the edge: opaque up to p, transparent from p + 0.18.
std::vector<double> qrWipeStops(double p);

// Reveals its child once with the diagonal wipe; a new child in the same
// place shows at once. With reduced motion the child shows at once.
class QrWipe final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El child;
  };
  explicit QrWipe(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class QrWipeState final : public ui::State<QrWipe> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  double value() const { return c_ ? c_->value() : 0; }
  bool revealed() const { return c_ && c_->isCompleted(); }

 private:
  std::shared_ptr<ui::AnimationController> c_;
};

// The address page's code: a 264 square on the light card with the text's
// code inside the wipe, or the placeholder line without a text (or with one
// no code holds).
struct QrFrameProps {
  std::optional<std::string> text;
  std::string placeholder;  // "Your address appears once you are connected"
  std::string label;        // what assistive technology reads for the code
  double side = kQrFrameSide;
};
ui::El qrFrame(QrFrameProps p);

// The line icon of a code (three finder squares and scattered modules), for
// the controls that lead to one.
const StrokePaths& qrIconPaths();

}  // namespace velmo::controls

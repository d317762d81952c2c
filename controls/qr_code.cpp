#include "controls/qr_code.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>

#include "controls/motion.h"
#include "controls/type.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;

std::optional<QrGrid> qrGridOf(std::string_view text) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string copy(text);
  // Version 0 asks for the smallest version that holds the text; the modes of
  // its parts are chosen to keep it small.
  QRcode* code = QRcode_encodeString(copy.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
  if (!code) return std::nullopt;
  QrGrid grid;
  grid.side = code->width;
  grid.dark.resize(static_cast<std::size_t>(code->width) * code->width);
  for (std::size_t i = 0; i < grid.dark.size(); ++i) grid.dark[i] = (code->data[i] & 1) != 0;
  QRcode_free(code);
  return grid;
}

void QrPainter::paint(Canvas& canvas, Size size) {
  if (!grid_ || grid_->side <= 0) return;
  const int across = grid_->side + 2 * kQrQuietModules;
  // Whole pixels per module keep the edges sharp for a camera.
  const double cell = std::max(1.0, std::floor(std::min(size.width, size.height) / across));
  const double left = std::round((size.width - cell * grid_->side) / 2);
  const double top = std::round((size.height - cell * grid_->side) / 2);
  const Paint ink = Paint::fill(ink_);
  for (int y = 0; y < grid_->side; ++y) {
    int x = 0;
    while (x < grid_->side) {
      if (!grid_->at(x, y)) {
        ++x;
        continue;
      }
      int run = x;
      while (run < grid_->side && grid_->at(run, y)) ++run;
      canvas.drawRect(Rect::fromLTWH(left + x * cell, top + y * cell, (run - x) * cell, cell), ink);
      x = run;
    }
  }
}

bool QrPainter::shouldRepaint(const CustomPainter& old) const {
  const auto& o = static_cast<const QrPainter&>(old);
  const bool sameGrid = o.grid_ == grid_ || (o.grid_ && grid_ && *o.grid_ == *grid_);
  return !sameGrid || !(o.ink_ == ink_);
}

double qrWipeEdge(double t) {
  static const CurvePtr curve = std::make_shared<Interval>(kQrWipeHold, 1.0, curves::easeOutCubic);
  return curve->transform(std::clamp(t, 0.0, 1.0)) * (1 + 2 * kQrWipeFade) - kQrWipeFade;
}

std::vector<double> qrWipeStops(double p) {
  auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
  return {0.0, clamp01(p), clamp01(p + kQrWipeFade), 1.0};
}

std::unique_ptr<StateBase> QrWipe::createState() const { return std::make_unique<QrWipeState>(); }

void QrWipeState::initState() {}

void QrWipeState::didChangeDependencies() {
  if (!c_) c_ = AnimationController::create(vsync(), {.value = 0.0, .duration = kQrWipeRun, .debugLabel = "qr wipe"});
  // Each wipe plays at most once in its life.
  if (c_->isAnimating() || c_->isCompleted()) return;
  if (motionStill(context())) {
    c_->setValue(1);
  } else {
    rt::detach(c_->forward(), "qr wipe");
  }
}

void QrWipeState::dispose() {
  if (c_) c_->dispose();
}

El QrWipeState::build(BuildContext&) {
  return make<AnimatedBuilder>({.animation = c_, .builder = [this](BuildContext&, const El&) -> El {
                                  const El& child = element().props.child;
                                  if (c_->isCompleted()) return child;
                                  const Color keep = kQrInk;
                                  const Color drop = kQrInk.withOpacity(0);
                                  return make<ShaderMask>(
                                      {.gradient = Gradient::linear(Alignment::topStart, Alignment::bottomEnd,
                                                                    {keep, keep, drop, drop},
                                                                    qrWipeStops(qrWipeEdge(c_->value()))),
                                       .blendMode = BlendMode::dstIn,
                                       .child = child});
                                }});
}

El qrFrame(QrFrameProps p) {
  std::optional<QrGrid> grid = p.text ? qrGridOf(*p.text) : std::nullopt;
  El inside;
  if (grid) {
    auto shared = std::make_shared<const QrGrid>(std::move(*grid));
    inside = semanticsLabel(
        p.label, excludeSemantics(make<QrWipe>(
                     {.child = make<CustomPaint>({.painter = std::make_shared<QrPainter>(shared, kQrInk),
                                                  .size = {p.side, p.side}})})));
  } else {
    inside = center(padding(EdgeInsets::all(kQrFrameSide / 11),
                            make<Text>({.text = p.placeholder,
                                        .style = WremType::sans({.color = kQrInk, .size = 13}),
                                        .align = TextAlign::center})));
  }
  return center(sizedBox(p.side, p.side, coloredBox(kQrGround, std::move(inside))));
}

const StrokePaths& qrIconPaths() {
  static const auto p = strokePaths({"M4 4h6v6H4z", "M14 4h6v6h-6z", "M4 14h6v6H4z", "M14 14h2v2h-2z", "M18 14h2",
                                     "M14 18h2v2", "M18 18h2v2h-2"});
  return p;
}

}  // namespace velmo::controls

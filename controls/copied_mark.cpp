#include "controls/copied_mark.h"

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/paint.h"

namespace velmo::controls {

namespace {

using namespace ui;

// Line icons are drawn on the 24-unit grid.
constexpr double kGrid = 24;
constexpr double kCopyStroke = 1.8;
constexpr double kCheckStroke = 2.2;

// The outlined copy icon (two sheets) or the rounded check, stroked on the grid.
class MarkPainter final : public CustomPainter {
 public:
  MarkPainter(bool check, Color colour) : check_(check), colour_(colour) {}
  void paint(Canvas& canvas, Size size) override {
    static const Path copy = [] {
      Path p = parseSvgPath("M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2");
      p.addRRect(RRect::fromRect(Rect::fromLTWH(8, 8, 12, 12), BorderRadius::circular(2)));
      return p;
    }();
    static const Path tick = parseSvgPath("M5 12.5l4.5 4.5L19 7.5");
    canvas.save();
    canvas.scale(size.width / kGrid, size.height / kGrid);
    canvas.drawPath(check_ ? tick : copy,
                    Paint::stroke(colour_, check_ ? kCheckStroke : kCopyStroke, StrokeCap::round, StrokeJoin::round));
    canvas.restore();
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    const auto& o = static_cast<const MarkPainter&>(old);
    return o.check_ != check_ || !(o.colour_ == colour_);
  }

 private:
  bool check_;
  Color colour_;
};

El icon(bool check, Color colour, double size) {
  return make<CustomPaint>({.painter = std::make_shared<MarkPainter>(check, colour), .size = {size, size}});
}

}  // namespace

std::unique_ptr<ui::StateBase> CopiedMark::createState() const { return std::make_unique<CopiedMarkState>(); }

void CopiedMarkState::initState() {
  c_ = AnimationController::create(vsync(), {.value = 0.0,
                                             .duration = motion::copiedIn,
                                             .reverseDuration = motion::copiedOut,
                                             .debugLabel = "copied mark"});
}

void CopiedMarkState::didUpdateElement(const CopiedMark& old) {
  if (old.props.tick != element().props.tick) copied();
}

void CopiedMarkState::copied() {
  back_.cancel();
  forward_ = true;
  if (motionStill(context())) {
    c_->setValue(1);
  } else {
    rt::detach(c_->forward(), "copied mark in");
  }
  // Each copy waits the whole hold again before the icon comes back.
  back_ = rt::Timer::once(motion::copiedHoldMs, [this] {
    if (!mounted()) return;
    forward_ = false;
    if (motionStill(context())) {
      c_->setValue(0);
    } else {
      rt::detach(c_->reverse(), "copied mark back");
    }
  });
}

void CopiedMarkState::dispose() {
  back_.cancel();
  if (c_) c_->dispose();
}

ui::El CopiedMarkState::build(ui::BuildContext&) {
  const auto& p = element().props;
  const Color idle = p.idle.value_or(WremColors::text3());
  const Color done = p.done.value_or(WremColors::green());
  const double size = p.size;
  El body = make<AnimatedBuilder>({.animation = c_, .builder = [this, idle, done, size](BuildContext&, const El&) {
                                     const double v = c_->value();
                                     std::vector<El> layers;
                                     if (v < 1) layers.push_back(opacity(1 - v, icon(false, idle, size)));
                                     if (v > 0) {
                                       const double e = forward_ ? motion::copiedPopCurve()->transform(v) : v;
                                       const double s = motion::copiedPopFrom + (1 - motion::copiedPopFrom) * e;
                                       layers.push_back(opacity(v, Transform::scale(s, icon(true, done, size + 2))));
                                     }
                                     return make<Stack>({.alignment = Alignment::center, .children = std::move(layers)});
                                   }});
  return excludeSemantics(sizedBox(size + 4, size + 4, center(std::move(body))));
}

}  // namespace velmo::controls

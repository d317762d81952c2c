#include "controls/bar.h"

#include <algorithm>
#include <cmath>

#include "controls/motion.h"
#include "l10n/numbers.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "runtime/task.h"
#include "ui/layout.h"

namespace velmo::controls {

using namespace ui;

double barStep(double fraction) {
  const double f = std::clamp(fraction, 0.0, 1.0);
  return std::floor(f * 10 + 1e-9) / 10;
}

double sweepBandStart(double w, double v, bool animationsOff) {
  const double band = motion::barBand * w;
  const double s = animationsOff ? 0.5 : motion::barSweepCurve()->transform(v);
  return -band + (w + band) * s;
}

namespace {

// The track and, from the start edge, the fill over a fraction of the width,
// both with corners of the bar's height.
class BarPainter final : public CustomPainter {
 public:
  BarPainter(double fraction, Color fill, Color track, double radius, bool rtl)
      : fraction_(fraction), fill_(fill), track_(track), radius_(radius), rtl_(rtl) {}
  void paint(Canvas& canvas, Size s) override {
    const RRect box = RRect::fromRect(Rect::fromLTWH(0, 0, s.width, s.height), BorderRadius::circular(radius_));
    canvas.save();
    canvas.clipRRect(box);
    canvas.drawRect(Rect::fromLTWH(0, 0, s.width, s.height), Paint::fill(track_));
    const double w = s.width * fraction_;
    if (w > 0) {
      const Rect r = rtl_ ? Rect::fromLTWH(s.width - w, 0, w, s.height) : Rect::fromLTWH(0, 0, w, s.height);
      canvas.drawRRect(RRect::fromRect(r, BorderRadius::circular(radius_)), Paint::fill(fill_));
    }
    canvas.restore();
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    const auto* o = dynamic_cast<const BarPainter*>(&old);
    return !o || o->fraction_ != fraction_ || !(o->fill_ == fill_) || !(o->track_ == track_) || o->radius_ != radius_ ||
           o->rtl_ != rtl_;
  }

 private:
  double fraction_;
  Color fill_, track_;
  double radius_;
  bool rtl_;
};

class SweepPainter final : public CustomPainter {
 public:
  SweepPainter(double v, bool off, Color colour, Color track, double radius)
      : v_(v), off_(off), colour_(colour), track_(track), radius_(radius) {}
  void paint(Canvas& canvas, Size s) override {
    const RRect box = RRect::fromRect(Rect::fromLTWH(0, 0, s.width, s.height), BorderRadius::circular(radius_));
    canvas.save();
    canvas.clipRRect(box);
    canvas.drawRect(Rect::fromLTWH(0, 0, s.width, s.height), Paint::fill(track_));
    const double band = motion::barBand * s.width;
    const Rect r = Rect::fromLTWH(sweepBandStart(s.width, v_, off_), 0, band, s.height);
    Paint p = Paint::fill(colour_);
    p.shader = Gradient::linear(Alignment::centerLeft, Alignment::centerRight,
                                {colour_.withAlpha(0), colour_, colour_.withAlpha(0)});
    canvas.drawRRect(RRect::fromRect(r, BorderRadius::circular(radius_)), p);
    canvas.restore();
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    const auto* o = dynamic_cast<const SweepPainter*>(&old);
    return !o || o->v_ != v_ || o->off_ != off_ || !(o->colour_ == colour_) || !(o->track_ == track_) ||
           o->radius_ != radius_;
  }

 private:
  double v_;
  bool off_;
  Color colour_, track_;
  double radius_;
};

class Sweep final : public StatefulElement {
 public:
  struct Props {
    double height;
    Color colour, track;
  };
  explicit Sweep(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class SweepState final : public State<Sweep> {
 public:
  void initState() override {
    ctl_ = AnimationController::create(
        vsync(), {.duration = motion::barSweep, .behavior = AnimationBehavior::preserve, .debugLabel = "bar sweep"});
    tick_ = rt::listen(ctl_->changes(), [this] {
      if (mounted()) setState();
    });
  }
  void didChangeDependencies() override { follow(); }
  void dispose() override {
    tick_.reset();
    ctl_->dispose();
  }
  El build(BuildContext&) override {
    follow();
    const auto& p = element().props;
    return sizedBox(std::nullopt, p.height,
                    make<CustomPaint>({.painter = std::make_shared<SweepPainter>(ctl_->value(), off_, p.colour, p.track,
                                                                                 p.height),
                                       .size = {0, p.height}}));
  }

 private:
  void follow() {
    const bool off = reduceMotion(context());
    if (off == off_ && (off || ctl_->isAnimating())) return;
    off_ = off;
    if (off) {
      ctl_->stop();
    } else {
      rt::detach(ctl_->repeat(), "bar sweep");
    }
  }
  Controller ctl_;
  rt::ListenerHandle tick_;
  bool off_ = false;
};

std::unique_ptr<StateBase> Sweep::createState() const { return std::make_unique<SweepState>(); }

}  // namespace

El WremBar::build(BuildContext&) const {
  const Color fill = props.colour.value_or(WremColors::amber());
  const Color track = props.track.value_or(WremColors::surface3());
  const double h = props.height;
  El drawing;
  if (props.value) {
    const double target = std::clamp(*props.value, 0.0, 1.0);
    drawing = make<TweenAnimationBuilder<double>>(
        {.begin = props.growIn ? std::optional<double>(0) : std::nullopt,
         .end = target,
         .duration = props.duration,
         .curve = motion::barFillCurve(),
         .builder = [fill, track, h](BuildContext& ctx, const double& shown, const El&) {
           return sizedBox(std::nullopt, h,
                           make<CustomPaint>({.painter = std::make_shared<BarPainter>(
                                                  shown, fill, track, h, directionOf(ctx) == TextDirection::rtl),
                                              .size = {0, h}}));
         }});
  } else {
    drawing = make<Sweep>({.height = h, .colour = fill, .track = track});
  }
  if (!props.label) return drawing;
  Semantics::Props s;
  s.label = *props.label;
  if (props.value) s.value = loc::percent(barStep(*props.value));
  s.container = true;
  s.liveRegion = true;
  s.excludeSemantics = true;
  s.child = drawing;
  return make<Semantics>(std::move(s));
}

}  // namespace velmo::controls

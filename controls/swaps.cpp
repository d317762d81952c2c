#include "controls/swaps.h"

#include <algorithm>

#include "controls/fit_layout.h"
#include "controls/fold_box.h"
#include "controls/motion_theme.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/flights.h"
#include "ui/layout.h"

namespace velmo::controls {

using namespace ui;

// ---- The fold box ---------------------------------------------------------------------------------------------

void RenderFoldBox::set(double factor, bool clip) {
  factor = std::max(0.0, factor);
  if (factor != factor_) {
    factor_ = factor;
    markNeedsLayout();
  }
  if (clip != clip_) {
    clip_ = clip;
    markNeedsPaint();
  }
}

void RenderFoldBox::performLayout() {
  const BoxConstraints& c = constraints();
  if (!child_) {
    setSize(c.smallest());
    return;
  }
  child_->layout({c.minWidth, c.maxWidth, 0, c.maxHeight}, true);
  const Size s = child_->size();
  setSize(c.constrain({s.width, s.height * factor_}));
}

double RenderFoldBox::computeMinIntrinsicHeight(double w) {
  return child_ ? child_->minIntrinsicHeight(w) * factor_ : 0;
}
double RenderFoldBox::computeMaxIntrinsicHeight(double w) {
  return child_ ? child_->maxIntrinsicHeight(w) * factor_ : 0;
}

void RenderFoldBox::paint(PaintContext& ctx, Offset offset) {
  if (!child_ || factor_ <= 0) return;
  if (clip_) {
    ctx.withClipRect(Rect::fromOriginSize(offset, size()), [&] { ctx.paintChild(*child_, offset); });
  } else {
    ctx.paintChild(*child_, offset);
  }
}

bool RenderFoldBox::hitTest(HitTestResult& r, Offset p) {
  if (p.dx < 0 || p.dy < 0 || p.dx >= size().width || p.dy >= size().height) return false;
  return RenderProxyBox::hitTest(r, p);
}

namespace {

// The switchers of the swaps: the timing of the family, a transition and a layout.
El swapSwitcher(El child, Duration d, AnimatedSwitcher::TransitionBuilder t, AnimatedSwitcher::LayoutBuilder l) {
  return make<AnimatedSwitcher>({.child = std::move(child),
                                 .duration = d,
                                 .switchInCurve = motion::swapInCurve(),
                                 .switchOutCurve = motion::swapOutCurve(),
                                 .transitionBuilder = std::move(t),
                                 .layoutBuilder = std::move(l)});
}

AnimatedSwitcher::LayoutBuilder swapStackedAt(Alignment a) {
  return [a](El current, const std::vector<El>& previous) {
    std::vector<El> kids = previous;
    if (current) kids.push_back(std::move(current));
    return make<Stack>({.alignment = a, .children = std::move(kids)});
  };
}

// An entry of a switcher runs backwards once it is leaving.
bool swapLeaving(const Anim& a) {
  return a->status() == AnimationStatus::reverse || a->status() == AnimationStatus::dismissed;
}

}  // namespace

// ---- The swaps ------------------------------------------------------------------------------------------------

El FadeSwap::build(BuildContext&) const {
  return swapSwitcher(
      props.child, motion::fadeSwap,
      [](El child, Anim a) {
        const bool out = swapLeaving(a);
        return heroMode(!out, make<FadeTransition>({std::move(a), std::move(child)}));
      },
      swapStackedAt(Alignment::topCenter));
}

El RiseSwap::build(BuildContext&) const {
  return swapSwitcher(
      props.child, motion::riseSwap,
      [](El child, Anim a) {
        AnimationPtr<Offset> rise =
            drive<Offset>(a, [](double v) { return Offset{0, (1 - v) * motion::riseSwapRise}; });
        return make<FadeTransition>({a, make<SlideTransition>({.position = rise, .child = std::move(child)})});
      },
      swapStackedAt(props.alignment));
}

El GrowSwap::build(BuildContext&) const {
  return swapSwitcher(
      props.child, motion::growSwap,
      [](El child, Anim a) {
        return make<FadeTransition>(
            {a, make<SizeTransition>({.sizeFactor = a, .axis = Axis::vertical, .axisAlignment = -1, .child = std::move(child)})});
      },
      swapStackedAt(props.alignment));
}

El Unfold::build(BuildContext&) const {
  El shown = props.open && props.child ? keyed(Key("unfold-open"), props.child)
                                       : keyed(Key("unfold-closed"), sizedBox(kInfinity, 0));
  return swapSwitcher(
      std::move(shown), props.duration,
      [](El child, Anim a) {
        Anim fade = curved(a, interval(motion::unfoldFadeFrom, 1, motion::unfoldFadeCurve()));
        return make<SizeTransition>({.sizeFactor = a,
                                     .axis = Axis::vertical,
                                     .axisAlignment = -1,
                                     .child = make<FadeTransition>({std::move(fade), std::move(child)})});
      },
      swapStackedAt(Alignment::topCenter));
}

// ---- FadeFold ----------------------------------------------------------------------------------------------------

double FadeFold::opacityAt(double v) { return std::clamp(1 - motion::fadeFoldFadeRate * v, 0.0, 1.0); }
double FadeFold::heightAt(double v, bool still) { return still ? 1.0 : 1 - motion::fadeFoldCurve()->transform(v); }

namespace {

class FadeFoldRunState final : public State<FadeFold> {
 public:
  void initState() override {
    v_.init(*this, element().props.folding ? 1.0 : 0.0, [this] { setState(); });
  }
  void didUpdateElement(const FadeFold&) override {
    const bool still = motionStill(context());
    v_.retarget(element().props.folding ? 1.0 : 0.0, still ? motion::fadeFoldStill : motion::fadeFold, curves::linear);
  }
  void dispose() override { v_.dispose(); }
  El build(BuildContext& ctx) override {
    const bool still = motionStill(ctx);
    const double v = v_.value();
    return make<Opacity>({FadeFold::opacityAt(v),
                          make<FoldBox>({.heightFactor = FadeFold::heightAt(v, still),
                                         .clip = v > 0 && !still,
                                         .child = element().props.child})});
  }

 private:
  ImplicitValue<double> v_;
};

}  // namespace

std::unique_ptr<StateBase> FadeFold::createState() const { return std::make_unique<FadeFoldRunState>(); }

// ---- EaseSize ----------------------------------------------------------------------------------------------------

El EaseSize::build(BuildContext& ctx) const {
  if (motionStill(ctx)) return props.child;
  return make<HeldHeight>({.child = make<AnimatedSize>({.duration = props.duration,
                                                        .curve = motion::easeSizeCurve(),
                                                        .alignment = props.alignment,
                                                        .child = props.child})});
}

// ---- GrowIn ------------------------------------------------------------------------------------------------------

double GrowIn::heightAt(double v, bool still) { return still ? 1.0 : motion::growInOpenCurve()->transform(v); }
double GrowIn::opacityAt(double v, bool still) {
  if (still) return std::clamp(v, 0.0, 1.0);
  const double t = std::clamp((v - motion::growInShowFrom) / (1 - motion::growInShowFrom), 0.0, 1.0);
  return motion::growInShowCurve()->transform(t);
}

namespace {

class GrowInRunState final : public State<GrowIn> {
 public:
  void initState() override {
    if (!element().props.fresh) return;
    // The clock keeps its time under reduced motion: the fade still takes it.
    ctl_ = AnimationController::create(vsync(), {0.0, motion::growIn, std::nullopt, 0, 1, AnimationBehavior::preserve, "grow in"});
    tick_ = rt::listen(ctl_->changes(), [this] { setState(); });
    ctl_->forward(0.0);
  }
  void dispose() override {
    tick_.reset();
    if (ctl_) ctl_->dispose();
  }
  El build(BuildContext& ctx) override {
    const bool still = motionStill(ctx);
    const double v = ctl_ ? ctl_->value() : 1.0;
    const double h = GrowIn::heightAt(v, still);
    return make<Opacity>({GrowIn::opacityAt(v, still),
                          make<FoldBox>({.heightFactor = h, .clip = h < 1, .child = element().props.child})});
  }

 private:
  Controller ctl_;
  rt::ListenerHandle tick_;
};

}  // namespace

std::unique_ptr<StateBase> GrowIn::createState() const { return std::make_unique<GrowInRunState>(); }

}  // namespace velmo::controls

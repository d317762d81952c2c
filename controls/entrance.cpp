#include "controls/entrance.h"

#include <algorithm>
#include <cmath>

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/view.h"

namespace velmo::controls {

using namespace ui;

// ---- Hooks -------------------------------------------------------------------------------------------------------

namespace {
EntranceHooks& entranceHookStore() {
  static auto* h = new EntranceHooks();
  return *h;
}
}  // namespace

void setEntranceHooks(EntranceHooks h) { entranceHookStore() = std::move(h); }

bool entranceDone() { return entranceHookStore().done ? entranceHookStore().done() : false; }

bool entranceOff(BuildContext& ctx) {
  if (motionStill(ctx)) return true;
  if (const ScreenInfo* info = maybeScreenInfoOf(ctx); info && info->accessibleNavigation) return true;
  return !tickersEnabled(ctx);
}

// ---- Entrance ----------------------------------------------------------------------------------------------------

void Entrance::play(BuildContext& ctx, const Controller& controller, std::optional<double> from) {
  watchdog_.cancel();
  ctl_ = controller;
  view_ = ctx.view();
  if (!ctl_ || *gone_) return;
  if (entranceOff(ctx)) {
    ctl_->setValue(ctl_->upperBound());
    return;
  }
  ctl_->forward(from);
  startValue_ = ctl_->value();
  const double total = ctl_->duration.count() + motion::entranceGraceMs;
  std::weak_ptr<bool> alive = gone_;
  watchdog_ = rt::Timer::once(std::int64_t(std::ceil(total)), [this, alive] {
    auto g = alive.lock();
    if (!g || *g) return;
    end();
  });
  watch(0);
}

void Entrance::watch(int stalled) {
  if (!view_) return;
  std::weak_ptr<bool> alive = gone_;
  view_->addPostFrameCallback([this, alive, stalled] {
    auto g = alive.lock();
    if (!g || *g || !ctl_) return;
    const bool forward = ctl_->status() == AnimationStatus::forward && ctl_->isAnimating();
    if (!forward || ctl_->value() != startValue_) return;  // it moves (or stopped): watching ends
    if (stalled + 1 >= motion::entranceStalledFrames) {
      end();
      return;
    }
    watch(stalled + 1);
  });
}

void Entrance::end() {
  if (*gone_ || !ctl_) return;
  watchdog_.cancel();
  if (ctl_->status() != AnimationStatus::forward || !ctl_->isAnimating()) return;
  ctl_->setValue(ctl_->upperBound());
  if (entranceHookStore().trace) entranceHookStore().trace("entrance put at its end");
  if (view_) view_->requestFrame();
}

void Entrance::dispose() {
  *gone_ = true;
  watchdog_.cancel();
}

// ---- StaggerIn ---------------------------------------------------------------------------------------------------

StaggerIn::Bursts& StaggerIn::bursts() {
  static auto* b = new Bursts();
  return *b;
}

StaggerIn::Plan StaggerIn::plan(int slot, std::int64_t now) {
  Bursts& b = bursts();
  if (!b.latest || now - *b.latest > motion::staggerBurstGapMs) b.burstBegan = now;
  b.latest = now;
  Plan p;
  p.quick = now - *b.burstBegan > motion::staggerQuickAfterMs;
  p.delayMs = p.quick ? 0 : std::clamp(slot * motion::staggerSlotMs, 0, motion::staggerMaxDelayMs);
  p.totalMs = p.delayMs + (p.quick ? motion::staggerQuickRunMs : motion::staggerRunMs);
  p.rise = p.quick ? motion::staggerQuickRise : motion::staggerRise;
  return p;
}

void StaggerInState::didChangeDependencies() {
  BuildContext& ctx = context();
  if (started_) {
    if (entranceOff(ctx)) entrance_.end();
    return;
  }
  started_ = true;
  if (entranceDone() || entranceOff(ctx)) return;
  plan_ = StaggerIn::plan(element().props.slot, rt::appClock().monoMs());
  ctl_ = AnimationController::create(vsync(), {0.0, Duration(plan_.totalMs), std::nullopt, 0, 1,
                                               AnimationBehavior::normal, "stagger in"});
  shown_ = curved(ctl_, interval(double(plan_.delayMs) / plan_.totalMs, 1, motion::staggerCurve()));
  tick_ = rt::listen(ctl_->changes(), [this] { setState(); });
  entrance_.play(ctx, ctl_, 0.0);
}

void StaggerInState::dispose() {
  entrance_.dispose();
  tick_.reset();
  if (ctl_) ctl_->dispose();
}

double StaggerInState::opacity() const { return shown_ ? shown_->value() : 1.0; }
double StaggerInState::shiftShare() const { return shown_ ? (1 - shown_->value()) * plan_.rise : 0.0; }

El StaggerInState::build(BuildContext&) {
  if (!ctl_) return element().props.child;
  return make<Opacity>({opacity(), make<FractionalTranslation>({.translation = {0, shiftShare()},
                                                                .child = element().props.child})});
}

std::unique_ptr<StateBase> StaggerIn::createState() const { return std::make_unique<StaggerInState>(); }

namespace {
// Flexible spacers and expanded children keep their place in a row or column.
bool staggerKeepsPlace(const El& e) { return dynamic_cast<const Flexible*>(e.get()) != nullptr; }
}  // namespace

std::vector<El> staggerAll(std::vector<El> children, int from) {
  std::vector<El> out;
  out.reserve(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    El& c = children[i];
    if (!c || staggerKeepsPlace(c)) {
      out.push_back(std::move(c));
      continue;
    }
    out.push_back(make<StaggerIn>({.slot = from + int(i), .child = std::move(c)}));
  }
  return out;
}

std::vector<El> staggerAllIn(BuildContext& ctx, std::vector<El> children) {
  if (motionStill(ctx)) return children;
  return staggerAll(std::move(children), 0);
}

// ---- ShiftInPlace ------------------------------------------------------------------------------------------------

void ShiftInPlaceState::initState() {
  c_ = AnimationController::create(vsync(), {1.0, element().props.duration, std::nullopt, 0, 1,
                                             AnimationBehavior::normal, "shift in place"});
  tick_ = rt::listen(c_->changes(), [this] { setState(); });
  measureAfterFrame();
}

void ShiftInPlaceState::didUpdateElement(const ShiftInPlace& old) {
  c_->duration = element().props.duration;
  if (old.props.slot != element().props.slot) measureAfterFrame();
}

void ShiftInPlaceState::dispose() {
  *alive_ = false;
  tick_.reset();
  c_->dispose();
}

double ShiftInPlaceState::shift() const { return offset_ * (1 - houseCurve()->transform(c_->value())); }

void ShiftInPlaceState::measureAfterFrame() {
  View* v = context().view();
  if (!v) return;
  std::weak_ptr<bool> alive = alive_;
  v->addPostFrameCallback([this, alive] {
    auto a = alive.lock();
    if (!a || !*a || !mounted()) return;
    measure();
  });
}

void ShiftInPlaceState::measure() {
  BuildContext& ctx = context();
  RenderBox* box = ctx.renderBox();
  if (!box || !box->hasSize()) return;
  // Where the row sits: in the content of the nearest scrolling viewport (the
  // offset that would bring it to the viewport's leading edge, not clamped to
  // the scroll range), else on screen.
  double pos = box->globalRect().top;
  if (auto* s = ctx.findAncestorState<ScrollableState>()) {
    if (RenderBox* vp = s->viewportBox(); vp && vp->hasSize()) {
      const Rect r = box->rectIn(*vp);
      const bool vertical = s->element().props.axis == Axis::vertical;
      const double lead = vertical ? r.top : r.left;
      const double px = s->position().pixels();
      pos = s->element().props.reverse ? px - lead : px + lead;
    }
  }
  const std::optional<double> prev = last_;
  last_ = pos;
  if (!prev) return;
  const double moved = *prev - pos;
  if (std::abs(moved) < motion::shiftMin) return;
  if (motionStill(ctx) || std::abs(moved) > motion::shiftMax) {
    // Drawn at its new place at once.
    offset_ = 0;
    c_->setValue(1);
    setState();
    return;
  }
  offset_ = moved + offset_ * (1 - c_->value());
  c_->forward(0.0);
  setState();
}

El ShiftInPlaceState::build(BuildContext&) {
  return make<Transform>({.transform = Matrix::translation(0, shift()), .child = element().props.child});
}

std::unique_ptr<StateBase> ShiftInPlace::createState() const { return std::make_unique<ShiftInPlaceState>(); }

}  // namespace velmo::controls

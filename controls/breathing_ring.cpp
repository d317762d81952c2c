#include "controls/breathing_ring.h"

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/theme_colors.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::controls {

namespace {

using namespace ui;

// Three swells, then the ring rests at its end (invisible), unless the ring
// has gone meanwhile.
rt::Task<void> swell(std::shared_ptr<AnimationController> pulse, std::weak_ptr<bool> alive) {
  pulse->setValue(0);
  auto run = pulse->repeat(0.0, 1.0, false, std::nullopt, motion::breathSwells);
  co_await run;
  if (alive.lock() && !pulse->disposed()) pulse->setValue(1);
}

}  // namespace

std::unique_ptr<ui::StateBase> BreathingRing::createState() const { return std::make_unique<BreathingRingState>(); }

void BreathingRingState::initState() {
  pulse_ = AnimationController::create(vsync(),
                                       {.value = 1.0, .duration = motion::breathSwell, .debugLabel = "breathing ring"});
}

void BreathingRingState::didChangeDependencies() {
  if (motionStill(context())) {
    pulse_->stop();
    pulse_->setValue(1);
    return;
  }
  if (played_) return;
  played_ = true;
  rt::detach(swell(pulse_, alive_), "breathing ring");
}

void BreathingRingState::dispose() {
  alive_.reset();
  pulse_->dispose();
}

ui::El BreathingRingState::build(ui::BuildContext&) {
  const auto& p = element().props;
  const double ring = p.ring, core = p.core;
  El disc = make<AnimatedBuilder>({.animation = pulse_, .builder = [this, ring, core](BuildContext&, const El&) {
                                     const double e = motion::breathCurve()->transform(pulse_->value());
                                     const double d = core + (ring - core) * e;
                                     BoxDecoration fill;
                                     fill.color = WremColors::amber().withOpacity((1 - e) * motion::breathAlpha);
                                     fill.borderRadius = BorderRadius::circular(d / 2);
                                     return e >= 1 ? shrink()
                                                   : sizedBox(d, d, make<DecoratedBox>({.decoration = fill}));
                                   }});
  return sizedBox(ring, ring,
                  make<Stack>({.alignment = Alignment::center, .children = {center(std::move(disc)), center(p.child)}}));
}

}  // namespace velmo::controls

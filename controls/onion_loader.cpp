#include "controls/onion_loader.h"

#include <cmath>

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/onion_paint.h"
#include "l10n/l10n.h"
#include "runtime/task.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::controls {

using namespace ui;

std::unique_ptr<StateBase> OnionLoader::createState() const { return std::make_unique<OnionLoaderState>(); }

double OnionLoader::progressAt(double v) {
  return std::floor(v * motion::onionLoaderSteps) / motion::onionLoaderSteps;
}

void OnionLoaderState::initState() {
  c_ = AnimationController::create(vsync(), {.duration = motion::onionLoaderTurn, .debugLabel = "onion loader"});
}

void OnionLoaderState::didChangeDependencies() {
  if (motionStill(context())) {
    c_->stop();
    c_->setValue(1);
  } else if (!c_->isAnimating()) {
    rt::detach(c_->repeat(), "onion loader");
  }
}

void OnionLoaderState::dispose() { c_->dispose(); }

El OnionLoaderState::build(BuildContext&) {
  const auto p = element().props;
  const double w = p.size, h = p.size * kOnionHeight / kOnionWidth;
  const auto c = c_;
  return repaintBoundary(make<AnimatedBuilder>({.animation = c, .builder = [c, p, w, h](BuildContext&, const El&) {
    return sizedBox(w, h,
                    make<CustomPaint>({.painter = std::make_shared<OnionPainter>(OnionLoader::progressAt(c->value()),
                                                                                 p.tint, p.stroke, 1.0),
                                       .size = {w, h}}));
  }}));
}

namespace {

double turnAfter(double clock, double offset) {
  double m = std::fmod(clock - offset, 1.0);
  if (m < 0) m += 1;
  return m;
}

}  // namespace

double splashHop(double clock, double offset, bool reduced) {
  if (reduced) return 0.7;
  const double m = turnAfter(clock, offset);
  if (m < 0.15) return 0.25 + 0.75 * m / 0.15;
  if (m < 0.35) return 1 - 0.75 * (m - 0.15) / 0.2;
  return 0.25;
}

std::optional<double> splashTravel(double clock, double offset, bool reduced) {
  if (reduced) return std::nullopt;
  const double m = turnAfter(clock, offset);
  if (m >= 0.1 && m <= 0.38) return (m - 0.1) / 0.28;
  return std::nullopt;
}

std::string torWaitLineFor(std::string_view route, bool torUp) {
  if (route == "private" || torUp) return {};
  return loc::l10n().fastRoomsWaitForTor();
}

}  // namespace velmo::controls

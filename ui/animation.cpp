#include "ui/animation.h"

#include <cmath>
#include <stdexcept>

namespace velmo::ui {

// ---- Curves -----------------------------------------------------------------

namespace {
double bezier(double p1, double p2, double m) {
  const double u = 1 - m;
  return 3 * p1 * u * u * m + 3 * p2 * u * m * m + m * m * m;
}
}  // namespace

double Cubic::transformInternal(double t) const {
  double lo = 0, hi = 1;
  for (int i = 0; i < 64; ++i) {
    const double mid = (lo + hi) / 2;
    const double x = bezier(a_, c_, mid);
    if (std::abs(t - x) < 1e-9) return bezier(b_, d_, mid);
    if (x < t) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return bezier(b_, d_, (lo + hi) / 2);
}

double Interval::transformInternal(double t) const {
  if (end_ <= begin_) return t >= end_ ? 1 : 0;
  const double u = clampDouble((t - begin_) / (end_ - begin_), 0, 1);
  if (u == 0 || u == 1) return u;
  return curve_ ? curve_->transform(u) : u;
}

SpringDescription SpringDescription::withDampingRatio(double mass, double stiffness, double ratio) {
  return {mass, stiffness, ratio * 2 * std::sqrt(mass * stiffness)};
}

double SpringDescription::dampingRatio() const { return damping / (2 * std::sqrt(mass * stiffness)); }

double SpringCurve::transformInternal(double t) const {
  SpringSimulation sim(spring_, 0, 1, 0, Tolerance{0, 0, 0});
  return 1 + (sim.x(span_ * t) - 1);
}

// ---- Simulations --------------------------------------------------------------

SpringSimulation::SpringSimulation(SpringDescription spring, double start, double end, double velocity, Tolerance t)
    : Simulation(t), spring_(spring), end_(end), y0_(start - end), v0_(velocity) {
  const double m = spring.mass, c = spring.damping, k = spring.stiffness;
  const double cmk = c * c - 4 * m * k;
  if (std::abs(cmk) < 1e-9) {
    kind_ = Kind::critical;
    r1_ = -c / (2 * m);
    c1_ = y0_;
    c2_ = v0_ - r1_ * y0_;
  } else if (cmk > 0) {
    kind_ = Kind::over;
    r1_ = (-c - std::sqrt(cmk)) / (2 * m);
    r2_ = (-c + std::sqrt(cmk)) / (2 * m);
    c2_ = (v0_ - r1_ * y0_) / (r2_ - r1_);
    c1_ = y0_ - c2_;
  } else {
    kind_ = Kind::under;
    w_ = std::sqrt(4 * m * k - c * c) / (2 * m);
    r1_ = -c / (2 * m);
    c1_ = y0_;
    c2_ = (v0_ - r1_ * y0_) / w_;
  }
}

double SpringSimulation::rawX(double s) const {
  switch (kind_) {
    case Kind::critical:
      return end_ + (c1_ + c2_ * s) * std::exp(r1_ * s);
    case Kind::over:
      return end_ + c1_ * std::exp(r1_ * s) + c2_ * std::exp(r2_ * s);
    case Kind::under:
      return end_ + std::exp(r1_ * s) * (c1_ * std::cos(w_ * s) + c2_ * std::sin(w_ * s));
  }
  return end_;
}

double SpringSimulation::x(double s) const { return isDone(s) ? end_ : rawX(s); }

double SpringSimulation::dx(double s) const {
  switch (kind_) {
    case Kind::critical: {
      const double e = std::exp(r1_ * s);
      return r1_ * (c1_ + c2_ * s) * e + c2_ * e;
    }
    case Kind::over:
      return c1_ * r1_ * std::exp(r1_ * s) + c2_ * r2_ * std::exp(r2_ * s);
    case Kind::under: {
      const double e = std::exp(r1_ * s);
      const double cs = std::cos(w_ * s), sn = std::sin(w_ * s);
      return e * (r1_ * (c1_ * cs + c2_ * sn) + w_ * (-c1_ * sn + c2_ * cs));
    }
  }
  return 0;
}

bool SpringSimulation::isDone(double s) const {
  if (tolerance.distance <= 0 && tolerance.velocity <= 0) return false;
  return std::abs(rawX(s) - end_) < tolerance.distance && std::abs(dx(s)) < tolerance.velocity;
}

namespace {

class InterpolationSimulation final : public Simulation {
 public:
  InterpolationSimulation(double begin, double end, double seconds, CurvePtr curve)
      : begin_(begin), end_(end), seconds_(seconds), curve_(curve ? std::move(curve) : curves::linear) {}
  double x(double s) const override {
    const double t = clampDouble(s / seconds_, 0, 1);
    if (t == 0) return begin_;
    if (t == 1) return end_;
    return begin_ + (end_ - begin_) * curve_->transform(t);
  }
  double dx(double s) const override {
    const double e = tolerance.time;
    return (x(s + e) - x(s - e)) / (2 * e);
  }
  bool isDone(double s) const override { return s >= seconds_; }

 private:
  double begin_, end_, seconds_;
  CurvePtr curve_;
};

class RepeatingSimulation final : public Simulation {
 public:
  RepeatingSimulation(double initial, double min, double max, bool reverse, double periodSeconds,
                      std::optional<int> count)
      : min_(min), max_(max), reverse_(reverse), period_(periodSeconds), count_(count) {
    offset_ = max > min ? clampDouble((initial - min) / (max - min), 0, 1) * periodSeconds : 0;
  }
  double x(double s) const override {
    const double total = s + offset_;
    if (count_ && total >= *count_ * period_) return finalValue();
    const double cycles = total / period_;
    const double within = cycles - std::floor(cycles);
    const bool backwards = reverse_ && (static_cast<long long>(std::floor(cycles)) % 2 == 1);
    return backwards ? lerpDouble(max_, min_, within) : lerpDouble(min_, max_, within);
  }
  double dx(double) const override { return (max_ - min_) / period_; }
  bool isDone(double s) const override { return count_ && s + offset_ >= *count_ * period_; }
  bool playingBackwards(double s) const {
    const double cycles = (s + offset_) / period_;
    return reverse_ && (static_cast<long long>(std::floor(cycles)) % 2 == 1);
  }

 private:
  double finalValue() const {
    const bool lastBackwards = reverse_ && count_ && ((*count_ - 1) % 2 == 1);
    return lastBackwards ? min_ : max_;
  }
  double min_, max_;
  bool reverse_;
  double period_;
  std::optional<int> count_;
  double offset_ = 0;
};

}  // namespace

// ---- AnimationController ------------------------------------------------------

std::shared_ptr<AnimationController> AnimationController::create(const Vsync& vsync, Options o) {
  return std::shared_ptr<AnimationController>(new AnimationController(vsync, std::move(o)));
}

std::shared_ptr<AnimationController> AnimationController::unbounded(const Vsync& vsync, double value,
                                                                    AnimationBehavior b) {
  Options o;
  o.value = value;
  o.lowerBound = -kInfinity;
  o.upperBound = kInfinity;
  o.behavior = b;
  return create(vsync, std::move(o));
}

AnimationController::AnimationController(const Vsync& vsync, Options o)
    : duration(o.duration),
      reverseDuration(o.reverseDuration),
      behavior(o.behavior),
      vsync_(vsync),
      lower_(o.lowerBound),
      upper_(o.upperBound) {
  if (!(lower_ <= upper_)) throw std::invalid_argument("animation bounds out of order");
  value_ = clampDouble(o.value.value_or(lower_), lower_, upper_);
  status_ = value_ == upper_ && upper_ != lower_ ? AnimationStatus::completed : AnimationStatus::dismissed;
  if (vsync_) ticker_ = vsync_->createTicker([this](Duration e) { tick(e); });
}

AnimationController::~AnimationController() {
  if (ticker_) ticker_->dispose();
}

bool AnimationController::still() const {
  return behavior == AnimationBehavior::normal && vsync_ && vsync_->motionStill();
}

bool AnimationController::isAnimating() const { return sim_ && ticker_ && ticker_->isActive(); }

double AnimationController::velocity() const {
  if (!isAnimating()) return 0;
  return sim_->dx(lastElapsed_ / 1000.0);
}

void AnimationController::setStatus(AnimationStatus s) {
  if (status_ == s) return;
  status_ = s;
  statusChanges_.notifyListeners();
}

void AnimationController::settleStatus() {
  if (value_ == lower_) {
    setStatus(AnimationStatus::dismissed);
  } else if (value_ == upper_) {
    setStatus(AnimationStatus::completed);
  } else {
    setStatus(forwardDir_ ? AnimationStatus::forward : AnimationStatus::reverse);
  }
}

void AnimationController::finishTask() {
  if (!done_) return;
  auto c = std::move(*done_);
  done_.reset();
  c.complete();
}

void AnimationController::setValue(double v) {
  stop();
  const double nv = clampDouble(v, lower_, upper_);
  const bool changed = nv != value_;
  value_ = nv;
  if (changed) changes_.notifyListeners();
  settleStatus();
}

void AnimationController::stop(bool) {
  if (ticker_) ticker_->stop();
  sim_.reset();
  finishTask();
}

rt::Task<void> AnimationController::run(SimulationPtr sim, bool forwardDirection) {
  stop();
  if (disposed_ || !ticker_) return rt::ready();
  sim_ = std::move(sim);
  forwardDir_ = forwardDirection;
  lastElapsed_ = 0;
  const double nv = clampDouble(sim_->x(0), lower_, upper_);
  const bool changed = nv != value_;
  value_ = nv;
  rt::Completer<void> c;
  done_ = c;
  ticker_->start();
  setStatus(forwardDir_ ? AnimationStatus::forward : AnimationStatus::reverse);
  if (changed) changes_.notifyListeners();
  return c.task();
}

void AnimationController::tick(Duration elapsed) {
  if (!sim_) return;
  lastElapsed_ = elapsed.count();
  const double s = lastElapsed_ / 1000.0;
  auto sim = sim_;
  value_ = clampDouble(sim->x(s), lower_, upper_);
  const bool done = sim->isDone(s);
  if (done) {
    ticker_->stop();
    sim_.reset();
  }
  changes_.notifyListeners();
  if (done) {
    if (value_ == lower_ || value_ == upper_) {
      settleStatus();
    } else {
      setStatus(forwardDir_ ? AnimationStatus::completed : AnimationStatus::dismissed);
    }
    finishTask();
  }
}

rt::Task<void> AnimationController::animateToInternal(double target, std::optional<Duration> d, CurvePtr curve,
                                                      bool forwardDir) {
  double ms = 0;
  if (d) {
    ms = d->count();
  } else {
    const double range = upper_ - lower_;
    const double remaining = std::isfinite(range) && range > 0 ? std::abs(target - value_) / range : 1.0;
    const Duration base = (!forwardDir && reverseDuration) ? *reverseDuration : duration;
    ms = base.count() * remaining;
  }
  if (still()) ms = 0;
  if (ms <= 0 || target == value_) {
    stop();
    forwardDir_ = forwardDir;
    const double nv = clampDouble(target, lower_, upper_);
    const bool changed = nv != value_;
    value_ = nv;
    if (changed) changes_.notifyListeners();
    if (value_ == lower_ || value_ == upper_) {
      settleStatus();
    } else {
      setStatus(forwardDir ? AnimationStatus::completed : AnimationStatus::dismissed);
    }
    return rt::ready();
  }
  return run(std::make_shared<InterpolationSimulation>(value_, target, ms / 1000.0, std::move(curve)), forwardDir);
}

rt::Task<void> AnimationController::forward(std::optional<double> from) {
  if (from) setValue(*from);
  return animateToInternal(upper_, std::nullopt, curves::linear, true);
}

rt::Task<void> AnimationController::reverse(std::optional<double> from) {
  if (from) setValue(*from);
  return animateToInternal(lower_, std::nullopt, curves::linear, false);
}

rt::Task<void> AnimationController::animateTo(double target, std::optional<Duration> d, CurvePtr curve) {
  return animateToInternal(target, d, std::move(curve), true);
}

rt::Task<void> AnimationController::animateBack(double target, std::optional<Duration> d, CurvePtr curve) {
  return animateToInternal(target, d, std::move(curve), false);
}

rt::Task<void> AnimationController::repeat(std::optional<double> min, std::optional<double> max, bool reverse,
                                           std::optional<Duration> period, std::optional<int> count) {
  const double lo = min.value_or(lower_), hi = max.value_or(upper_);
  const double ms = period.value_or(duration).count();
  if (still()) {
    // Loops stand still under reduced motion.
    stop();
    return rt::ready();
  }
  if (ms <= 0 || (count && *count <= 0)) {
    setValue(count && *count <= 0 ? value_ : hi);
    return rt::ready();
  }
  return run(std::make_shared<RepeatingSimulation>(value_, lo, hi, reverse, ms / 1000.0, count), true);
}

rt::Task<void> AnimationController::fling(double velocity, std::optional<SpringDescription> spring) {
  const SpringDescription sp = spring.value_or(SpringDescription::withDampingRatio(1, 500, 1));
  const Tolerance tol{1e-3, 1e-3, 1e-3};
  const double target = velocity < 0 ? lower_ - tol.distance : upper_ + tol.distance;
  if (still()) {
    stop();
    forwardDir_ = velocity >= 0;
    value_ = clampDouble(target, lower_, upper_);
    changes_.notifyListeners();
    settleStatus();
    return rt::ready();
  }
  return run(std::make_shared<SpringSimulation>(sp, value_, target, velocity, tol), velocity >= 0);
}

rt::Task<void> AnimationController::animateWith(SimulationPtr sim) { return run(std::move(sim), true); }

void AnimationController::resync(const Vsync& vsync) {
  if (!vsync || vsync == vsync_) return;
  const bool active = ticker_ && ticker_->isActive();
  const double start = ticker_ ? ticker_->startTimeMs() : 0;
  if (ticker_) ticker_->dispose();
  vsync_ = vsync;
  ticker_ = vsync_->createTicker([this](Duration e) { tick(e); });
  if (active) ticker_->startAt(start);
}

void AnimationController::dispose() {
  if (disposed_) return;
  stop();
  if (ticker_) ticker_->dispose();
  disposed_ = true;
}

// ---- Derived animations -----------------------------------------------------------

double CurvedAnimation::value() const {
  const double t = parent_->value();
  const bool back = reverseCurve_ && parent_->status() == AnimationStatus::reverse;
  const CurvePtr& c = back ? reverseCurve_ : curve_;
  return c ? c->transform(t) : t;
}

AnimationStatus ReverseAnimation::status() const {
  switch (parent_->status()) {
    case AnimationStatus::forward:
      return AnimationStatus::reverse;
    case AnimationStatus::reverse:
      return AnimationStatus::forward;
    case AnimationStatus::completed:
      return AnimationStatus::dismissed;
    case AnimationStatus::dismissed:
      return AnimationStatus::completed;
  }
  return AnimationStatus::dismissed;
}

}  // namespace velmo::ui

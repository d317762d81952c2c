#pragma once
// The animation engine: curves, simulations (springs), animations and their
// controllers, curved and tweened animations.
//
// Controllers tick on the frame scheduler through a ticker provider (a state's
// vsync()). A controller of the normal behaviour takes no time when its
// provider says motion is still (reduced motion); one whose timing must hold
// under reduced motion too is made with AnimationBehavior::preserve.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/geometry.h"
#include "ui/scheduler.h"

namespace velmo::ui {

// ---- Curves -----------------------------------------------------------------

class Curve {
 public:
  virtual ~Curve() = default;
  // Maps 0..1 to progress; the ends are exactly 0 and 1.
  double transform(double t) const {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return transformInternal(t);
  }

 protected:
  virtual double transformInternal(double t) const = 0;
};
using CurvePtr = std::shared_ptr<const Curve>;

class Linear final : public Curve {
 protected:
  double transformInternal(double t) const override { return t; }
};

// A cubic Bézier easing curve from (0,0) to (1,1) with control points (a,b), (c,d).
class Cubic final : public Curve {
 public:
  constexpr Cubic(double a, double b, double c, double d) : a_(a), b_(b), c_(c), d_(d) {}

 protected:
  double transformInternal(double t) const override;

 private:
  double a_, b_, c_, d_;
};

// The part begin..end of the parent's time, eased by `curve`.
class Interval final : public Curve {
 public:
  Interval(double begin, double end, CurvePtr curve = nullptr) : begin_(begin), end_(end), curve_(std::move(curve)) {}

 protected:
  double transformInternal(double t) const override;

 private:
  double begin_, end_;
  CurvePtr curve_;
};

// Runs `curve` backwards in time (1 − curve(1 − t)).
class FlippedCurve final : public Curve {
 public:
  explicit FlippedCurve(CurvePtr c) : curve_(std::move(c)) {}

 protected:
  double transformInternal(double t) const override { return 1 - curve_->transform(1 - t); }

 private:
  CurvePtr curve_;
};

// 0 before the threshold, 1 from it on.
class Threshold final : public Curve {
 public:
  explicit Threshold(double at) : at_(at) {}

 protected:
  double transformInternal(double t) const override { return t < at_ ? 0 : 1; }

 private:
  double at_;
};

struct SpringDescription {
  double mass = 1, stiffness = 100, damping = 10;
  static SpringDescription withDampingRatio(double mass, double stiffness, double ratio);
  double dampingRatio() const;
};

// The position of a spring from 0 to 1 (no initial velocity) over the first
// `spanSeconds` of its motion; ends forced to exactly 0 and 1.
class SpringCurve final : public Curve {
 public:
  SpringCurve(SpringDescription spring, double spanSeconds) : spring_(spring), span_(spanSeconds) {}

 protected:
  double transformInternal(double t) const override;

 private:
  SpringDescription spring_;
  double span_;
};

namespace curves {
inline const CurvePtr linear = std::make_shared<Linear>();
inline const CurvePtr easeIn = std::make_shared<Cubic>(0.42, 0, 1, 1);
inline const CurvePtr easeOut = std::make_shared<Cubic>(0, 0, 0.58, 1);
inline const CurvePtr easeInOut = std::make_shared<Cubic>(0.42, 0, 0.58, 1);
inline const CurvePtr easeInCubic = std::make_shared<Cubic>(0.55, 0.055, 0.675, 0.19);
inline const CurvePtr easeOutCubic = std::make_shared<Cubic>(0.215, 0.61, 0.355, 1);
inline const CurvePtr easeInOutCubic = std::make_shared<Cubic>(0.645, 0.045, 0.355, 1);
inline const CurvePtr easeInSine = std::make_shared<Cubic>(0.47, 0, 0.745, 0.715);
inline const CurvePtr easeOutSine = std::make_shared<Cubic>(0.39, 0.575, 0.565, 1);
inline const CurvePtr easeInOutSine = std::make_shared<Cubic>(0.445, 0.05, 0.55, 0.95);
inline const CurvePtr easeInQuad = std::make_shared<Cubic>(0.55, 0.085, 0.68, 0.53);
inline const CurvePtr easeOutQuad = std::make_shared<Cubic>(0.25, 0.46, 0.45, 0.94);
inline const CurvePtr easeInBack = std::make_shared<Cubic>(0.6, -0.28, 0.735, 0.045);
inline const CurvePtr easeOutBack = std::make_shared<Cubic>(0.175, 0.885, 0.32, 1.275);
inline const CurvePtr fastOutSlowIn = std::make_shared<Cubic>(0.4, 0, 0.2, 1);
inline const CurvePtr decelerate = std::make_shared<Cubic>(0, 0, 0.2, 1);
// The house spring: mass 1, stiffness 520, damping 34, over its first 0.3 s.
inline const CurvePtr house = std::make_shared<SpringCurve>(SpringDescription{1, 520, 34}, 0.3);
}  // namespace curves

inline CurvePtr interval(double begin, double end, CurvePtr c = nullptr) {
  return std::make_shared<Interval>(begin, end, std::move(c));
}
inline CurvePtr flipped(CurvePtr c) { return std::make_shared<FlippedCurve>(std::move(c)); }

// ---- Simulations --------------------------------------------------------------

struct Tolerance {
  double distance = 1e-3;
  double time = 1e-3;
  double velocity = 1e-3;
};

class Simulation {
 public:
  explicit Simulation(Tolerance t = {}) : tolerance(t) {}
  virtual ~Simulation() = default;
  virtual double x(double seconds) const = 0;
  virtual double dx(double seconds) const = 0;
  virtual bool isDone(double seconds) const = 0;
  Tolerance tolerance;
};
using SimulationPtr = std::shared_ptr<Simulation>;

// A damped spring from `start` towards `end`, with an initial velocity. Once
// done (within the tolerance) it answers exactly `end`.
class SpringSimulation final : public Simulation {
 public:
  SpringSimulation(SpringDescription spring, double start, double end, double velocity, Tolerance t = {});
  double x(double s) const override;
  double dx(double s) const override;
  bool isDone(double s) const override;
  double end() const { return end_; }

 private:
  double rawX(double s) const;
  SpringDescription spring_;
  double end_, y0_, v0_;
  double r1_ = 0, r2_ = 0, c1_ = 0, c2_ = 0, w_ = 0;
  enum class Kind { critical, over, under } kind_;
};

// ---- Animations ---------------------------------------------------------------

enum class AnimationStatus { dismissed, forward, reverse, completed };
enum class AnimationBehavior { normal, preserve };

// Something whose value changes over time. changes() fires on every value
// change, statusChanges() on every status change.
template <class T>
class Animation {
 public:
  virtual ~Animation() = default;
  virtual T value() const = 0;
  virtual AnimationStatus status() const = 0;
  virtual rt::Notifier& changes() = 0;
  virtual rt::Notifier& statusChanges() = 0;
  bool isDismissed() const { return status() == AnimationStatus::dismissed; }
  bool isCompleted() const { return status() == AnimationStatus::completed; }
  bool isRunningForwardOrReverse() const {
    return status() == AnimationStatus::forward || status() == AnimationStatus::reverse;
  }
};
template <class T>
using AnimationPtr = std::shared_ptr<Animation<T>>;
using Anim = AnimationPtr<double>;

// An animation that never changes.
template <class T>
class AlwaysStoppedAnimation final : public Animation<T> {
 public:
  explicit AlwaysStoppedAnimation(T v) : v_(std::move(v)) {}
  T value() const override { return v_; }
  AnimationStatus status() const override { return AnimationStatus::forward; }
  rt::Notifier& changes() override { return n_; }
  rt::Notifier& statusChanges() override { return s_; }

 private:
  T v_;
  rt::Notifier n_, s_;
};
template <class T>
AnimationPtr<T> stoppedAt(T v) {
  return std::make_shared<AlwaysStoppedAnimation<T>>(std::move(v));
}

class AnimationController final : public Animation<double>, public std::enable_shared_from_this<AnimationController> {
 public:
  struct Options {
    std::optional<double> value;  // the lower bound when absent
    Duration duration{0};
    std::optional<Duration> reverseDuration;
    double lowerBound = 0, upperBound = 1;
    AnimationBehavior behavior = AnimationBehavior::normal;
    std::string debugLabel;
  };
  static std::shared_ptr<AnimationController> create(const Vsync& vsync, Options o);
  static std::shared_ptr<AnimationController> create(const Vsync& vsync) { return create(vsync, Options()); }
  // No bounds (spring-driven values); keeps its time under reduced motion.
  static std::shared_ptr<AnimationController> unbounded(const Vsync& vsync, double value = 0,
                                                        AnimationBehavior b = AnimationBehavior::preserve);
  ~AnimationController() override;

  double value() const override { return value_; }
  AnimationStatus status() const override { return status_; }
  rt::Notifier& changes() override { return changes_; }
  rt::Notifier& statusChanges() override { return statusChanges_; }

  // Stops any animation and jumps to v (clamped to the bounds).
  void setValue(double v);
  void reset() { setValue(lower_); }
  // Units per second at the current time (0 when not animating).
  double velocity() const;
  bool isAnimating() const;
  double lowerBound() const { return lower_; }
  double upperBound() const { return upper_; }

  Duration duration;
  std::optional<Duration> reverseDuration;
  AnimationBehavior behavior;

  // Each completes when the animation ends or is stopped.
  rt::Task<void> forward(std::optional<double> from = std::nullopt);
  rt::Task<void> reverse(std::optional<double> from = std::nullopt);
  rt::Task<void> animateTo(double target, std::optional<Duration> d = std::nullopt,
                           CurvePtr curve = curves::linear);
  rt::Task<void> animateBack(double target, std::optional<Duration> d = std::nullopt,
                             CurvePtr curve = curves::linear);
  // Repeats min→max (and back when `reverse`) `count` times, or for ever.
  rt::Task<void> repeat(std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt,
                        bool reverse = false, std::optional<Duration> period = std::nullopt,
                        std::optional<int> count = std::nullopt);
  // Springs towards the upper bound (velocity > 0) or the lower bound (< 0).
  rt::Task<void> fling(double velocity = 1.0, std::optional<SpringDescription> spring = std::nullopt);
  rt::Task<void> animateWith(SimulationPtr sim);
  void stop(bool canceled = true);
  // Moves to another provider (a state moved under another ticker mode).
  void resync(const Vsync& vsync);
  void dispose();
  bool disposed() const { return disposed_; }

 private:
  AnimationController(const Vsync& vsync, Options o);
  rt::Task<void> run(SimulationPtr sim, bool forwardDirection);
  rt::Task<void> animateToInternal(double target, std::optional<Duration> d, CurvePtr curve, bool forwardDir);
  void tick(Duration elapsed);
  void setStatus(AnimationStatus s);
  void settleStatus();
  void finishTask();
  bool still() const;

  Vsync vsync_;
  std::unique_ptr<Ticker> ticker_;
  SimulationPtr sim_;
  double value_ = 0, lower_ = 0, upper_ = 1;
  bool forwardDir_ = true;
  double lastElapsed_ = 0;
  AnimationStatus status_ = AnimationStatus::dismissed;
  rt::Notifier changes_, statusChanges_;
  std::optional<rt::Completer<void>> done_;
  bool disposed_ = false;
};
using Controller = std::shared_ptr<AnimationController>;

// The parent's value through a curve (reverseCurve while the parent runs backwards).
class CurvedAnimation final : public Animation<double> {
 public:
  CurvedAnimation(Anim parent, CurvePtr curve, CurvePtr reverseCurve = nullptr)
      : parent_(std::move(parent)), curve_(std::move(curve)), reverseCurve_(std::move(reverseCurve)) {}
  double value() const override;
  AnimationStatus status() const override { return parent_->status(); }
  rt::Notifier& changes() override { return parent_->changes(); }
  rt::Notifier& statusChanges() override { return parent_->statusChanges(); }
  void setCurve(CurvePtr c) { curve_ = std::move(c); }
  void setReverseCurve(CurvePtr c) { reverseCurve_ = std::move(c); }
  const Anim& parent() const { return parent_; }

 private:
  Anim parent_;
  CurvePtr curve_, reverseCurve_;
};
inline Anim curved(Anim parent, CurvePtr curve, CurvePtr reverseCurve = nullptr) {
  return std::make_shared<CurvedAnimation>(std::move(parent), std::move(curve), std::move(reverseCurve));
}

// 1 − the parent's value, with the status mirrored.
class ReverseAnimation final : public Animation<double> {
 public:
  explicit ReverseAnimation(Anim parent) : parent_(std::move(parent)) {}
  double value() const override { return 1 - parent_->value(); }
  AnimationStatus status() const override;
  rt::Notifier& changes() override { return parent_->changes(); }
  rt::Notifier& statusChanges() override { return parent_->statusChanges(); }

 private:
  Anim parent_;
};

// ---- Tweens -------------------------------------------------------------------

// Values between begin and end by the type's lerp().
template <class T>
struct Tween {
  T begin{}, end{};
  T transform(double t) const {
    if (t == 0) return begin;
    if (t == 1) return end;
    return lerp(begin, end, t);
  }
  AnimationPtr<T> animate(Anim parent) const;
};
using DoubleTween = Tween<double>;
using ColorTween = Tween<Color>;
using RectTween = Tween<Rect>;
using SizeTween = Tween<Size>;
using OffsetTween = Tween<Offset>;
using AlignmentTween = Tween<Alignment>;

template <class T>
class TweenAnimation final : public Animation<T> {
 public:
  TweenAnimation(Anim parent, Tween<T> tween) : parent_(std::move(parent)), tween_(std::move(tween)) {}
  T value() const override { return tween_.transform(parent_->value()); }
  AnimationStatus status() const override { return parent_->status(); }
  rt::Notifier& changes() override { return parent_->changes(); }
  rt::Notifier& statusChanges() override { return parent_->statusChanges(); }

 private:
  Anim parent_;
  Tween<T> tween_;
};

template <class T>
AnimationPtr<T> Tween<T>::animate(Anim parent) const {
  return std::make_shared<TweenAnimation<T>>(std::move(parent), *this);
}

// A value animated by a function of a parent's value.
template <class T>
class DrivenAnimation final : public Animation<T> {
 public:
  DrivenAnimation(Anim parent, std::function<T(double)> fn) : parent_(std::move(parent)), fn_(std::move(fn)) {}
  T value() const override { return fn_(parent_->value()); }
  AnimationStatus status() const override { return parent_->status(); }
  rt::Notifier& changes() override { return parent_->changes(); }
  rt::Notifier& statusChanges() override { return parent_->statusChanges(); }

 private:
  Anim parent_;
  std::function<T(double)> fn_;
};
template <class T>
AnimationPtr<T> drive(Anim parent, std::function<T(double)> fn) {
  return std::make_shared<DrivenAnimation<T>>(std::move(parent), std::move(fn));
}

}  // namespace velmo::ui

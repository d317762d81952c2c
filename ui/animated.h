#pragma once
// Animated elements: transitions driven by an animation (fade, scale, slide,
// size), implicit animations that move to a new target over a duration when
// their inputs change (opacity, scale, alignment, position, container look,
// size, any tweenable value), and the switcher that keeps outgoing children
// while the new one comes in. Under reduced motion (motionStill) the implicit
// animations and the switcher take no time.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/element.h"

namespace velmo::ui {

// ---- Transitions ---------------------------------------------------------------------------------------

class FadeTransition final : public StatelessElement {
 public:
  struct Props {
    Anim opacity;
    El child;
  };
  explicit FadeTransition(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override;
};

class ScaleTransition final : public StatelessElement {
 public:
  struct Props {
    Anim scale;
    Alignment alignment = Alignment::center;
    El child;
  };
  explicit ScaleTransition(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override;
};

// Moves the child by a fraction of its size (0,1 = one height down).
class SlideTransition final : public StatelessElement {
 public:
  struct Props {
    AnimationPtr<Offset> position;
    bool transformHitTests = true;
    El child;
  };
  explicit SlideTransition(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override;
};

// Shows the part sizeFactor of the child along the axis (clipped), anchored by axisAlignment (−1 start, 1 end).
class SizeTransition final : public StatelessElement {
 public:
  struct Props {
    Anim sizeFactor;
    Axis axis = Axis::vertical;
    double axisAlignment = 0;
    El child;
  };
  explicit SizeTransition(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override;
};

// Rebuilds through `builder` on every change of an animation of any type.
template <class T>
class AnimationWatch final : public StatefulElement {
 public:
  struct Props {
    AnimationPtr<T> animation;
    std::function<El(BuildContext&, const T&)> builder;
  };
  explicit AnimationWatch(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override {
    class S : public State<AnimationWatch<T>> {
     public:
      void initState() override { listen(); }
      void didUpdateElement(const AnimationWatch<T>& old) override {
        if (old.props.animation != this->element().props.animation) listen();
      }
      void dispose() override { h_.reset(); }
      El build(BuildContext& ctx) override {
        const auto& p = this->element().props;
        return p.builder(ctx, p.animation->value());
      }

     private:
      void listen() {
        h_.reset();
        if (auto& a = this->element().props.animation) h_ = rt::listen(a->changes(), [this] { this->setState(); });
      }
      rt::ListenerHandle h_;
    };
    return std::make_unique<S>();
  }
};

// ---- Implicit animations ----------------------------------------------------------------------------------

// The moving value behind an implicit animation: it starts at its first
// target, and each new target animates from the value shown at that moment.
template <class T>
class ImplicitValue {
 public:
  void init(StateBase& s, const T& target, std::function<void()> onTick) {
    from_ = to_ = target;
    ctl_ = AnimationController::create(s.vsync(), {1.0, Duration(0), std::nullopt, 0, 1, AnimationBehavior::preserve, ""});
    tick_ = rt::listen(ctl_->changes(), std::move(onTick));
  }
  // Answers whether a new animation started.
  bool retarget(const T& target, Duration d, CurvePtr curve) {
    if (target == to_) return false;
    from_ = value();
    to_ = target;
    curve_ = curve ? std::move(curve) : curves::linear;
    ctl_->duration = d;
    ctl_->forward(0.0);
    return true;
  }
  T value() const {
    const double v = ctl_ ? ctl_->value() : 1.0;
    if (v >= 1) return to_;
    return lerp(from_, to_, curve_->transform(v));
  }
  const T& target() const { return to_; }
  bool animating() const { return ctl_ && ctl_->isAnimating(); }
  const Controller& controller() const { return ctl_; }
  void dispose() {
    tick_.reset();
    if (ctl_) ctl_->dispose();
  }

 private:
  T from_{}, to_{};
  CurvePtr curve_ = curves::linear;
  Controller ctl_;
  rt::ListenerHandle tick_;
};

struct ImplicitTiming {
  Duration duration{200};
  CurvePtr curve = curves::linear;
  std::function<void()> onEnd;
};

class AnimatedOpacity final : public StatefulElement {
 public:
  struct Props {
    double opacity = 1;
    Duration duration{200};
    CurvePtr curve = curves::linear;
    std::function<void()> onEnd;
    El child;
  };
  explicit AnimatedOpacity(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class AnimatedScale final : public StatefulElement {
 public:
  struct Props {
    double scale = 1;
    Alignment alignment = Alignment::center;
    Duration duration{200};
    CurvePtr curve = curves::linear;
    std::function<void()> onEnd;
    El child;
  };
  explicit AnimatedScale(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class AnimatedAlign final : public StatefulElement {
 public:
  struct Props {
    Alignment alignment = Alignment::center;
    std::optional<double> widthFactor, heightFactor;
    Duration duration{200};
    CurvePtr curve = curves::linear;
    std::function<void()> onEnd;
    El child;
  };
  explicit AnimatedAlign(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

// A positioned child of a stack whose edges animate (edges given in both the
// old and the new inputs animate; others jump).
class AnimatedPositioned final : public StatefulElement {
 public:
  struct Props {
    std::optional<double> left, top, right, bottom, width, height;
    Duration duration{200};
    CurvePtr curve = curves::linear;
    std::function<void()> onEnd;
    El child;
  };
  explicit AnimatedPositioned(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

// A container whose decoration (fill, gradient, border, radius, shadows),
// padding, margin, size and alignment animate.
class AnimatedContainer final : public StatefulElement {
 public:
  struct Props {
    std::optional<Alignment> alignment;
    std::optional<EdgeInsets> padding;
    std::optional<Color> color;
    std::optional<BoxDecoration> decoration;
    std::optional<double> width, height;
    std::optional<BoxConstraints> constraints;
    std::optional<EdgeInsets> margin;
    bool clip = false;
    Duration duration{200};
    CurvePtr curve = curves::linear;
    std::function<void()> onEnd;
    El child;
  };
  explicit AnimatedContainer(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

// Animates its own size towards its child's size.
class AnimatedSize final : public StatefulElement {
 public:
  struct Props {
    Duration duration{200};
    std::optional<Duration> reverseDuration;
    CurvePtr curve = curves::linear;
    Alignment alignment = Alignment::center;
    bool clip = true;
    El child;
  };
  explicit AnimatedSize(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class RenderAnimatedSize final : public RenderShiftedBox {
 public:
  RenderAnimatedSize(Controller ctl, CurvePtr curve, Alignment a, bool clip);
  void set(CurvePtr curve, Alignment a, bool clip, Duration d, std::optional<Duration> rd);
  void paint(PaintContext& ctx, Offset offset) override;
  void attach(PipelineOwner* owner) override;
  void detach() override;
  bool animating() const { return ctl_ && ctl_->isAnimating(); }

 protected:
  void performLayout() override;

 private:
  Size current() const;
  Controller ctl_;
  CurvePtr curve_;
  Alignment alignment_;
  bool clip_;
  Duration duration_{200};
  std::optional<Duration> reverseDuration_;
  std::optional<Size> from_, to_;
  rt::ListenerHandle handle_;
};

// Any tweenable value: animates from `begin` (or the first `end`) to each new `end`.
template <class T>
class TweenAnimationBuilder final : public StatefulElement {
 public:
  struct Props {
    std::optional<T> begin;
    T end{};
    Duration duration{200};
    CurvePtr curve = curves::linear;
    std::function<El(BuildContext&, const T&, const El& child)> builder;
    El child;
    std::function<void()> onEnd;
  };
  explicit TweenAnimationBuilder(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override {
    class S : public State<TweenAnimationBuilder<T>> {
     public:
      void initState() override {
        const auto& p = this->element().props;
        v_.init(*this, p.begin.value_or(p.end), [this] {
          this->setState();
          if (!v_.animating() && this->element().props.onEnd) this->element().props.onEnd();
        });
        if (p.begin && !(*p.begin == p.end)) v_.retarget(p.end, still() ? Duration(0) : p.duration, p.curve);
      }
      void didUpdateElement(const TweenAnimationBuilder<T>&) override {
        const auto& p = this->element().props;
        v_.retarget(p.end, still() ? Duration(0) : p.duration, p.curve);
      }
      void dispose() override { v_.dispose(); }
      El build(BuildContext& ctx) override {
        const auto& p = this->element().props;
        return p.builder ? p.builder(ctx, v_.value(), p.child) : p.child;
      }

     private:
      bool still() { return motionStill(this->context()); }
      ImplicitValue<T> v_;
    };
    return std::make_unique<S>();
  }
};

// ---- Switcher ---------------------------------------------------------------------------------------------

// Keeps the outgoing children while the new one comes in. Children are told
// apart by type and key: key a child by the value it shows.
class AnimatedSwitcher final : public StatefulElement {
 public:
  using TransitionBuilder = std::function<El(El child, Anim animation)>;
  using LayoutBuilder = std::function<El(El current, const std::vector<El>& previous)>;
  struct Props {
    El child;
    Duration duration{200};
    std::optional<Duration> reverseDuration;
    CurvePtr switchInCurve = curves::linear;
    CurvePtr switchOutCurve = curves::linear;
    TransitionBuilder transitionBuilder;  // a fade when empty
    LayoutBuilder layoutBuilder;          // a centred stack when empty
  };
  explicit AnimatedSwitcher(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
  static El defaultTransition(El child, Anim animation);
  static El defaultLayout(El current, const std::vector<El>& previous);
};

}  // namespace velmo::ui

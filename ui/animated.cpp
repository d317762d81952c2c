#include "ui/animated.h"

#include <algorithm>

namespace velmo::ui {

// ---- Transitions ---------------------------------------------------------------------------------------

El FadeTransition::build(BuildContext&) const {
  El child = props.child;
  return make<AnimationWatch<double>>(
      {props.opacity, [child](BuildContext&, const double& v) { return opacity(v, child); }});
}

El ScaleTransition::build(BuildContext&) const {
  El child = props.child;
  const Alignment a = props.alignment;
  return make<AnimationWatch<double>>(
      {props.scale, [child, a](BuildContext&, const double& v) { return Transform::scale(v, child, a); }});
}

El SlideTransition::build(BuildContext&) const {
  El child = props.child;
  const bool hits = props.transformHitTests;
  return make<AnimationWatch<Offset>>({props.position, [child, hits](BuildContext&, const Offset& v) {
                                         return make<FractionalTranslation>({v, hits, child});
                                       }});
}

El SizeTransition::build(BuildContext&) const {
  El child = props.child;
  const Axis axis = props.axis;
  const double al = props.axisAlignment;
  return make<AnimationWatch<double>>({props.sizeFactor, [child, axis, al](BuildContext&, const double& v) {
                                         const double f = std::max(0.0, v);
                                         Align::Props a;
                                         a.child = child;
                                         if (axis == Axis::vertical) {
                                           a.alignment = Alignment{-1, al};
                                           a.heightFactor = f;
                                         } else {
                                           a.alignment = Alignment{al, -1};
                                           a.widthFactor = f;
                                         }
                                         return clipRect(make<Align>(std::move(a)));
                                       }});
}

// ---- Implicit animations ----------------------------------------------------------------------------------

namespace {

// The common part of the implicit animations: one moving value of type V.
template <class E, class V>
class ImplicitState : public State<E> {
 public:
  void initState() override {
    v_.init(*this, target(), [this] {
      this->setState();
      if (!v_.animating() && this->element().props.onEnd && ended_ < started_) {
        ended_ = started_;
        this->element().props.onEnd();
      }
    });
  }
  void didUpdateElement(const E&) override {
    const auto& p = this->element().props;
    if (v_.retarget(target(), motionStill(this->context()) ? Duration(0) : p.duration, p.curve)) ++started_;
  }
  void dispose() override { v_.dispose(); }

 protected:
  virtual V target() const = 0;
  V value() const { return v_.value(); }

 private:
  ImplicitValue<V> v_;
  int started_ = 0, ended_ = 0;
};

class AnimatedOpacityState final : public ImplicitState<AnimatedOpacity, double> {
 public:
  El build(BuildContext&) override { return opacity(value(), element().props.child); }

 protected:
  double target() const override { return element().props.opacity; }
};

class AnimatedScaleState final : public ImplicitState<AnimatedScale, double> {
 public:
  El build(BuildContext&) override {
    return Transform::scale(value(), element().props.child, element().props.alignment);
  }

 protected:
  double target() const override { return element().props.scale; }
};

struct AlignLook {
  Alignment alignment;
  double wf = 1, hf = 1;
  bool operator==(const AlignLook&) const = default;
};
AlignLook lerp(const AlignLook& a, const AlignLook& b, double t) {
  return {lerp(a.alignment, b.alignment, t), lerpDouble(a.wf, b.wf, t), lerpDouble(a.hf, b.hf, t)};
}

class AnimatedAlignState final : public ImplicitState<AnimatedAlign, AlignLook> {
 public:
  El build(BuildContext&) override {
    const auto& p = element().props;
    const AlignLook v = value();
    Align::Props a;
    a.alignment = v.alignment;
    if (p.widthFactor) a.widthFactor = v.wf;
    if (p.heightFactor) a.heightFactor = v.hf;
    a.child = p.child;
    return make<Align>(std::move(a));
  }

 protected:
  AlignLook target() const override {
    const auto& p = element().props;
    return {p.alignment, p.widthFactor.value_or(1), p.heightFactor.value_or(1)};
  }
};

struct Edges {
  std::optional<double> l, t, r, b, w, h;
  bool operator==(const Edges&) const = default;
};
Edges lerp(const Edges& a, const Edges& b, double t) {
  auto one = [t](std::optional<double> x, std::optional<double> y) -> std::optional<double> {
    if (x && y) return lerpDouble(*x, *y, t);
    return t < 1 ? (x ? x : y) : y;
  };
  return {one(a.l, b.l), one(a.t, b.t), one(a.r, b.r), one(a.b, b.b), one(a.w, b.w), one(a.h, b.h)};
}

class AnimatedPositionedState final : public ImplicitState<AnimatedPositioned, Edges> {
 public:
  El build(BuildContext&) override {
    const Edges e = value();
    const Edges want = target();
    // An edge missing from the target is not held.
    auto keep = [](std::optional<double> v, std::optional<double> w) { return w ? v : std::nullopt; };
    return make<Positioned>({keep(e.l, want.l), keep(e.t, want.t), keep(e.r, want.r), keep(e.b, want.b),
                             keep(e.w, want.w), keep(e.h, want.h), std::nullopt, std::nullopt, element().props.child});
  }

 protected:
  Edges target() const override {
    const auto& p = element().props;
    return {p.left, p.top, p.right, p.bottom, p.width, p.height};
  }
};

struct ContainerLook {
  BoxDecoration decoration;
  EdgeInsets padding, margin;
  std::optional<double> width, height;
  std::optional<Alignment> alignment;
  bool operator==(const ContainerLook&) const = default;
};
ContainerLook lerp(const ContainerLook& a, const ContainerLook& b, double t) {
  ContainerLook c;
  c.decoration = lerp(a.decoration, b.decoration, t);
  c.padding = lerp(a.padding, b.padding, t);
  c.margin = lerp(a.margin, b.margin, t);
  c.width = a.width && b.width ? std::optional<double>(lerpDouble(*a.width, *b.width, t)) : b.width;
  c.height = a.height && b.height ? std::optional<double>(lerpDouble(*a.height, *b.height, t)) : b.height;
  c.alignment = a.alignment && b.alignment ? std::optional<Alignment>(lerp(*a.alignment, *b.alignment, t)) : b.alignment;
  return c;
}

class AnimatedContainerState final : public ImplicitState<AnimatedContainer, ContainerLook> {
 public:
  El build(BuildContext&) override {
    const auto& p = element().props;
    const ContainerLook v = value();
    Container::Props c;
    c.alignment = v.alignment;
    if (!(v.padding == EdgeInsets{})) c.padding = v.padding;
    c.decoration = v.decoration;
    c.width = v.width;
    c.height = v.height;
    c.constraints = p.constraints;
    if (!(v.margin == EdgeInsets{})) c.margin = v.margin;
    c.clip = p.clip;
    c.child = p.child;
    return make<Container>(std::move(c));
  }

 protected:
  ContainerLook target() const override {
    const auto& p = element().props;
    ContainerLook l;
    l.decoration = p.decoration.value_or(BoxDecoration{});
    if (p.color) l.decoration.color = p.color;
    l.padding = p.padding.value_or(EdgeInsets{});
    l.margin = p.margin.value_or(EdgeInsets{});
    l.width = p.width;
    l.height = p.height;
    l.alignment = p.alignment;
    return l;
  }
};

}  // namespace

std::unique_ptr<StateBase> AnimatedOpacity::createState() const { return std::make_unique<AnimatedOpacityState>(); }
std::unique_ptr<StateBase> AnimatedScale::createState() const { return std::make_unique<AnimatedScaleState>(); }
std::unique_ptr<StateBase> AnimatedAlign::createState() const { return std::make_unique<AnimatedAlignState>(); }
std::unique_ptr<StateBase> AnimatedPositioned::createState() const {
  return std::make_unique<AnimatedPositionedState>();
}
std::unique_ptr<StateBase> AnimatedContainer::createState() const {
  return std::make_unique<AnimatedContainerState>();
}

// ---- Animated size ---------------------------------------------------------------------------------------

RenderAnimatedSize::RenderAnimatedSize(Controller ctl, CurvePtr curve, Alignment a, bool clip)
    : ctl_(std::move(ctl)), curve_(curve ? std::move(curve) : curves::linear), alignment_(a), clip_(clip) {}

void RenderAnimatedSize::set(CurvePtr curve, Alignment a, bool clip, Duration d, std::optional<Duration> rd) {
  curve_ = curve ? std::move(curve) : curves::linear;
  duration_ = d;
  reverseDuration_ = rd;
  if (!(a == alignment_) || clip != clip_) {
    alignment_ = a;
    clip_ = clip;
    markNeedsLayout();
  }
}

void RenderAnimatedSize::attach(PipelineOwner* owner) {
  RenderShiftedBox::attach(owner);
  if (ctl_) handle_ = rt::listen(ctl_->changes(), [this] { markNeedsLayout(); });
}

void RenderAnimatedSize::detach() {
  handle_.reset();
  RenderShiftedBox::detach();
}

Size RenderAnimatedSize::current() const {
  if (!to_) return {};
  if (!from_ || !ctl_ || ctl_->value() >= 1) return *to_;
  return lerp(*from_, *to_, curve_->transform(ctl_->value()));
}

void RenderAnimatedSize::performLayout() {
  const auto& c = constraints();
  if (!child_) {
    setSize(c.smallest());
    return;
  }
  child_->layout(c, true);
  const Size target = child_->size();
  if (!to_) {
    from_ = to_ = target;
  } else if (!(target == *to_)) {
    const bool shrinking = target.width * target.height < to_->width * to_->height;
    from_ = current();
    to_ = target;
    if (ctl_) {
      ctl_->duration = shrinking && reverseDuration_ ? *reverseDuration_ : duration_;
      ctl_->forward(0.0);
    }
  }
  setSize(c.constrain(current()));
  child_->parentData()->offset = alignment_.inscribe(target, size());
}

void RenderAnimatedSize::paint(PaintContext& ctx, Offset offset) {
  if (!child_) return;
  const bool overflow = child_->size().width > size().width + 0.01 || child_->size().height > size().height + 0.01;
  if (clip_ && overflow) {
    ctx.withClipRect(Rect::fromOriginSize(offset, size()), [&] { RenderShiftedBox::paint(ctx, offset); });
  } else {
    RenderShiftedBox::paint(ctx, offset);
  }
}

namespace {

class AnimatedSizeBox final : public SingleChildRenderElement {
 public:
  AnimatedSizeBox(Controller ctl, const AnimatedSize::Props& p, Duration d) : ctl_(std::move(ctl)), p_(p), d_(d) {}
  const El& child() const override { return p_.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override {
    auto r = std::make_unique<RenderAnimatedSize>(ctl_, p_.curve, p_.alignment.resolve(directionOf(ctx)), p_.clip);
    r->set(p_.curve, p_.alignment.resolve(directionOf(ctx)), p_.clip, d_, p_.reverseDuration);
    return r;
  }
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override {
    static_cast<RenderAnimatedSize&>(ro).set(p_.curve, p_.alignment.resolve(directionOf(ctx)), p_.clip, d_,
                                             p_.reverseDuration);
  }

 private:
  Controller ctl_;
  AnimatedSize::Props p_;
  Duration d_;
};

class AnimatedSizeState final : public State<AnimatedSize> {
 public:
  void initState() override {
    ctl_ = AnimationController::create(vsync(), {1.0, Duration(0), std::nullopt, 0, 1, AnimationBehavior::preserve, ""});
  }
  void dispose() override { ctl_->dispose(); }
  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    return create<AnimatedSizeBox>(ctl_, p, motionStill(ctx) ? Duration(0) : p.duration);
  }

 private:
  Controller ctl_;
};

}  // namespace

std::unique_ptr<StateBase> AnimatedSize::createState() const { return std::make_unique<AnimatedSizeState>(); }

// ---- Switcher ---------------------------------------------------------------------------------------------

El AnimatedSwitcher::defaultTransition(El child, Anim animation) {
  return make<FadeTransition>({std::move(animation), std::move(child)});
}

El AnimatedSwitcher::defaultLayout(El current, const std::vector<El>& previous) {
  std::vector<El> kids = previous;
  if (current) kids.push_back(std::move(current));
  return make<Stack>({Alignment::center, StackFit::loose, false, std::nullopt, std::move(kids)});
}

namespace {

class AnimatedSwitcherState final : public State<AnimatedSwitcher> {
  struct Entry {
    El child;
    Controller ctl;
    Anim anim;
    Key key;
    El transition;
    bool gone = false;
    rt::ListenerHandle status;
  };

 public:
  void initState() override {
    if (element().props.child) current_ = entryFor(element().props.child, false);
  }

  void didUpdateElement(const AnimatedSwitcher& old) override {
    const auto& p = element().props;
    for (auto* e : all()) {
      e->ctl->duration = duration();
      e->ctl->reverseDuration = reverseDuration();
    }
    const El& next = p.child;
    if (next && current_ && canUpdate(*next, *current_->child)) {
      current_->child = next;
      rebuildTransition(*current_);
    } else if (next || current_) {
      if (current_) {
        auto leaving = std::move(current_);
        leaving->ctl->reverse();
        if (leaving->ctl->isDismissed()) leaving->gone = true;
        outgoing_.push_back(std::move(leaving));
      }
      if (next) current_ = entryFor(next, true);
    }
    (void)old;
    for (auto& e : outgoing_) rebuildTransition(*e);
  }

  void dispose() override {
    for (auto* e : all()) {
      e->status.reset();
      e->ctl->dispose();
    }
  }

  El build(BuildContext&) override {
    outgoing_.erase(std::remove_if(outgoing_.begin(), outgoing_.end(),
                                   [](const std::unique_ptr<Entry>& e) {
                                     if (!e->gone) return false;
                                     e->status.reset();
                                     e->ctl->dispose();
                                     return true;
                                   }),
                    outgoing_.end());
    std::vector<El> previous;
    for (auto& e : outgoing_) previous.push_back(e->transition);
    const auto& p = element().props;
    El current = current_ ? current_->transition : nullptr;
    return p.layoutBuilder ? p.layoutBuilder(current, previous) : AnimatedSwitcher::defaultLayout(current, previous);
  }

 private:
  Duration duration() { return motionStill(context()) ? Duration(0) : element().props.duration; }
  std::optional<Duration> reverseDuration() {
    if (motionStill(context())) return Duration(0);
    return element().props.reverseDuration;
  }
  std::vector<Entry*> all() {
    std::vector<Entry*> v;
    if (current_) v.push_back(current_.get());
    for (auto& e : outgoing_) v.push_back(e.get());
    return v;
  }
  void rebuildTransition(Entry& e) {
    const auto& p = element().props;
    El t = p.transitionBuilder ? p.transitionBuilder(e.child, e.anim) : AnimatedSwitcher::defaultTransition(e.child, e.anim);
    e.transition = keyed(e.key, t);
  }
  std::unique_ptr<Entry> entryFor(const El& child, bool animate) {
    auto e = std::make_unique<Entry>();
    e->child = child;
    e->ctl = AnimationController::create(
        vsync(), {0.0, duration(), reverseDuration(), 0, 1, AnimationBehavior::preserve, "switcher"});
    const auto& p = element().props;
    e->anim = curved(e->ctl, p.switchInCurve, p.switchOutCurve);
    e->key = Key::unique();
    Entry* raw = e.get();
    e->status = rt::listen(e->ctl->statusChanges(), [this, raw] {
      if (raw->ctl->status() == AnimationStatus::dismissed && raw != current_.get()) {
        raw->gone = true;
        setState();
      }
    });
    if (animate) {
      e->ctl->forward();
    } else {
      e->ctl->setValue(1.0);
    }
    rebuildTransition(*e);
    return e;
  }
  std::unique_ptr<Entry> current_;
  std::vector<std::unique_ptr<Entry>> outgoing_;
};

}  // namespace

std::unique_ptr<StateBase> AnimatedSwitcher::createState() const { return std::make_unique<AnimatedSwitcherState>(); }

}  // namespace velmo::ui

#include "ui/scroll.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "ui/layout.h"
#include "ui/paint.h"

namespace velmo::ui {

namespace {
rt::Task<void> doneTask() {
  rt::Completer<void> c;
  c.complete();
  return c.task();
}
const SpringDescription kBounceSpring = SpringDescription::withDampingRatio(0.5, 100, 1.1);
constexpr double kFrictionDrag = 0.135;
constexpr int kWheelSettleMs = 220;
}  // namespace

// ---- Notifications ------------------------------------------------------------------------------------------

void dispatchScrollNotification(BuildContext& ctx, ScrollNotification n) {
  bool passedSelf = false;
  for (Node* p = ctx.parent(); p; p = p->parent()) {
    if (auto* l = dynamic_cast<const ScrollNotificationListener*>(&p->element())) {
      if (l->props.onNotification && l->props.onNotification(n)) return;
    } else if (dynamic_cast<const Scrollable*>(&p->element())) {
      if (passedSelf || p != &ctx) n.depth++;
    }
    passedSelf = true;
  }
}

// ---- Simulations ----------------------------------------------------------------------------------------------

FrictionSimulation::FrictionSimulation(double drag, double position, double velocity, Tolerance t)
    : Simulation(t), drag_(drag), x0_(position), v0_(velocity), logDrag_(std::log(drag)) {}
double FrictionSimulation::x(double s) const { return x0_ + v0_ * (std::pow(drag_, s) - 1) / logDrag_; }
double FrictionSimulation::dx(double s) const { return v0_ * std::pow(drag_, s); }
bool FrictionSimulation::isDone(double s) const { return std::fabs(dx(s)) < tolerance.velocity; }
double FrictionSimulation::finalX() const { return x0_ - v0_ / logDrag_; }

BouncingSimulation::BouncingSimulation(double position, double velocity, double min, double max, Tolerance t)
    : Simulation(t), min_(min), max_(max) {
  if (position < min || position > max) {
    const double edge = position < min ? min : max;
    spring_ = std::make_shared<SpringSimulation>(kBounceSpring, position, edge, velocity, t);
    springStart_ = 0;
    return;
  }
  auto f = std::make_shared<FrictionSimulation>(kFrictionDrag, position, velocity, t);
  first_ = f;
  const double fin = f->finalX();
  if (fin < min || fin > max) {
    const double edge = fin < min ? min : max;
    // The time the fling crosses the edge.
    const double ld = std::log(kFrictionDrag);
    const double arg = 1 + (edge - position) * ld / velocity;
    const double when = arg > 0 ? std::log(arg) / ld : 0;
    springStart_ = std::max(0.0, when);
    spring_ = std::make_shared<SpringSimulation>(kBounceSpring, edge, edge, f->dx(springStart_), t);
  }
}

SimulationPtr BouncingSimulation::current(double s) const {
  if (spring_ && s >= springStart_) return spring_;
  return first_ ? first_ : spring_;
}
double BouncingSimulation::x(double s) const {
  auto c = current(s);
  return c == spring_ ? c->x(s - springStart_) : c->x(s);
}
double BouncingSimulation::dx(double s) const {
  auto c = current(s);
  return c == spring_ ? c->dx(s - springStart_) : c->dx(s);
}
bool BouncingSimulation::isDone(double s) const {
  auto c = current(s);
  return c == spring_ ? c->isDone(s - springStart_) : (!spring_ && c->isDone(s));
}

// ---- Physics ------------------------------------------------------------------------------------------------------

double BouncingScrollPhysics::frictionFactor(double f) { return 0.52 * std::pow(1 - std::min(1.0, f), 2); }

double BouncingScrollPhysics::applyPhysicsToUserOffset(const ScrollMetrics& m, double offset) const {
  const double next = m.pixels + offset;
  if (!m.outOfRange() && next >= m.minScrollExtent && next <= m.maxScrollExtent) return offset;
  const double overBefore = std::max(m.minScrollExtent - m.pixels, m.pixels - m.maxScrollExtent);
  const bool easing = (m.pixels < m.minScrollExtent && offset > 0) || (m.pixels > m.maxScrollExtent && offset < 0);
  if (easing) return offset;
  const double past = std::max(0.0, overBefore);
  const double dim = m.viewportDimension > 0 ? m.viewportDimension : 600;
  // The part inside the range goes through freely; the rest meets friction.
  double inside = 0;
  if (!m.outOfRange()) inside = offset < 0 ? m.minScrollExtent - m.pixels : m.maxScrollExtent - m.pixels;
  const double rest = offset - inside;
  return inside + rest * frictionFactor((past + std::fabs(rest)) / dim);
}

SimulationPtr BouncingScrollPhysics::createBallisticSimulation(const ScrollMetrics& m, double v) const {
  if (std::fabs(v) < minFlingVelocity && !m.outOfRange()) return nullptr;
  if (std::fabs(v) < minFlingVelocity) v = 0;
  v = std::clamp(v, -maxFlingVelocity, maxFlingVelocity);
  Tolerance t{0.5, 1e-3, 10};
  return std::make_shared<BouncingSimulation>(m.pixels, v, m.minScrollExtent, m.maxScrollExtent, t);
}

double ClampingScrollPhysics::applyBoundaryConditions(const ScrollMetrics& m, double value) const {
  if (value < m.minScrollExtent && value < m.pixels) return value - std::min(m.pixels, m.minScrollExtent);
  if (value > m.maxScrollExtent && value > m.pixels) return value - std::max(m.pixels, m.maxScrollExtent);
  return 0;
}

SimulationPtr ClampingScrollPhysics::createBallisticSimulation(const ScrollMetrics& m, double v) const {
  Tolerance t{0.5, 1e-3, 10};
  if (m.outOfRange()) {
    const double edge = m.pixels < m.minScrollExtent ? m.minScrollExtent : m.maxScrollExtent;
    return std::make_shared<SpringSimulation>(kBounceSpring, m.pixels, edge, std::min(0.0, v), t);
  }
  if (std::fabs(v) < minFlingVelocity) return nullptr;
  if ((v < 0 && m.pixels <= m.minScrollExtent) || (v > 0 && m.pixels >= m.maxScrollExtent)) return nullptr;
  return std::make_shared<FrictionSimulation>(kFrictionDrag, m.pixels, std::clamp(v, -maxFlingVelocity, maxFlingVelocity), t);
}

PhysicsPtr bouncingPhysics() {
  static const PhysicsPtr p = std::make_shared<BouncingScrollPhysics>();
  return p;
}
PhysicsPtr clampingPhysics() {
  static const PhysicsPtr p = std::make_shared<ClampingScrollPhysics>();
  return p;
}

// ---- Position --------------------------------------------------------------------------------------------------------

ScrollPosition::ScrollPosition(PhysicsPtr physics, Vsync vsync, double initialPixels)
    : physics_(physics ? std::move(physics) : bouncingPhysics()), vsync_(std::move(vsync)) {
  m_.pixels = initialPixels;
  motion_ = AnimationController::unbounded(vsync_, initialPixels);
  motionListen_ = rt::listen(motion_->changes(), [this] {
    if (!ballistic_ && !animating_) return;
    const double over = setPixels(motion_->value());
    if (over != 0 && ballistic_) stop();
  });
  statusListen_ = rt::listen(motion_->statusChanges(), [this] {
    if ((ballistic_ || animating_) && !motion_->isAnimating()) {
      ballistic_ = animating_ = false;
      userDirection_ = ScrollDirection::idle;
      endActivity();
    }
  });
}

ScrollPosition::~ScrollPosition() {
  motionListen_.reset();
  statusListen_.reset();
  wheelSettle_.cancel();
  motion_->dispose();
}

double ScrollPosition::setPixels(double v) {
  const double over = physics_->applyBoundaryConditions(m_, v);
  v -= over;
  if (v != m_.pixels) {
    const double delta = v - m_.pixels;
    m_.pixels = v;
    changes_.notifyListeners();
    notify(ScrollNotificationKind::update, delta);
  }
  if (over != 0) notify(ScrollNotificationKind::overscroll, 0, over);
  return over;
}

void ScrollPosition::notify(ScrollNotificationKind k, double delta, double over, std::optional<double> vel) {
  if (!onNotification) return;
  ScrollNotification n;
  n.kind = k;
  n.metrics = m_;
  n.dragging = dragging_.value();
  n.scrollDelta = delta;
  n.overscroll = over;
  n.dragVelocity = vel;
  n.direction = delta > 0 ? ScrollDirection::reverse : delta < 0 ? ScrollDirection::forward : ScrollDirection::idle;
  onNotification(n);
}

void ScrollPosition::startActivity() {
  if (active_) return;
  active_ = true;
  scrolling_.setValue(true);
  notify(ScrollNotificationKind::start);
}

void ScrollPosition::endActivity(std::optional<double> velocity) {
  if (!active_) return;
  active_ = false;
  scrolling_.setValue(false);
  notify(ScrollNotificationKind::end, 0, 0, velocity);
}

std::optional<double> ScrollPosition::flingVelocity() const {
  if (!ballistic_ || !motion_->isAnimating()) return std::nullopt;
  return motion_->velocity();
}

void ScrollPosition::setUserDirection(double delta) {
  // Same sense as the notifications: growing offsets are "reverse".
  if (delta > 0) userDirection_ = ScrollDirection::reverse;
  else if (delta < 0) userDirection_ = ScrollDirection::forward;
}

void ScrollPosition::stop() {
  userDirection_ = ScrollDirection::idle;
  if (wheelSettle_.active()) {
    wheelSettle_.cancel();
    endActivity();
  }
  if (ballistic_ || animating_) {
    ballistic_ = animating_ = false;
    motion_->stop();
    endActivity();
  }
}

void ScrollPosition::jumpTo(double p) {
  stop();
  startActivity();
  setPixels(p);
  endActivity();
  if (m_.outOfRange()) goBallistic(0);
}

rt::Task<void> ScrollPosition::animateTo(double p, Duration d, CurvePtr curve) {
  stop();
  if (d.count() <= 0 || p == m_.pixels) {
    jumpTo(p);
    return doneTask();
  }
  motion_->setValue(m_.pixels);
  startActivity();
  animating_ = true;
  return motion_->animateTo(p, d, std::move(curve));
}

void ScrollPosition::page(int pages) {
  const double target = std::clamp(m_.pixels + pages * m_.viewportDimension * 0.85, m_.minScrollExtent,
                                   m_.maxScrollExtent);
  rt::detach(animateTo(target, Duration(180), curves::easeOutCubic), "scroll page");
}

void ScrollPosition::pointerScroll(double delta) {
  if (delta == 0) return;
  if (!physics_->alwaysScrollable && m_.maxScrollExtent <= m_.minScrollExtent) return;
  if (ballistic_ || animating_) {
    ballistic_ = animating_ = false;
    motion_->stop();
  } else if (!wheelSettle_.active()) {
    // a fresh wheel gesture
  }
  startActivity();
  setUserDirection(delta);
  double next = m_.pixels + delta;
  const double floor = m_.minScrollExtent - physics_->wheelOverscroll;
  if (next < m_.minScrollExtent) {
    if (delta < 0) {
      // The part past the edge meets resistance; it stops at the wheel's overscroll limit.
      const double inside = std::max(0.0, m_.pixels - m_.minScrollExtent);
      next = m_.pixels - inside + (delta + inside) * 0.5;
    }
    next = std::max(next, std::min(floor, m_.pixels));
  }
  if (next > m_.maxScrollExtent && delta > 0) next = std::max(m_.pixels, m_.maxScrollExtent);
  const double wanted = m_.pixels + delta;
  setPixels(next);
  if (wanted != next) notify(ScrollNotificationKind::overscroll, 0, wanted - next);
  armWheelSettle();
}

void ScrollPosition::armWheelSettle() {
  wheelSettle_ = rt::Timer::once(kWheelSettleMs, [this] {
    userDirection_ = ScrollDirection::idle;
    endActivity();
    if (m_.outOfRange()) goBallistic(0);
  });
}

void ScrollPosition::beginDrag() {
  stop();
  dragging_.setValue(true);
  startActivity();
}

void ScrollPosition::dragUpdate(double delta) {
  if (!active_) beginDrag();
  if (divertDrag) {
    delta = divertDrag(delta, m_);
    if (delta == 0) return;
  }
  const double taken = physics_->applyPhysicsToUserOffset(m_, delta);
  setUserDirection(taken);
  setPixels(m_.pixels + taken);
}

void ScrollPosition::endDrag(double velocity) {
  if (!dragging_.value()) return;
  if (divertRelease && divertRelease(velocity, m_)) {
    userDirection_ = ScrollDirection::idle;
    dragging_.setValue(false);
    endActivity(velocity);
    if (m_.outOfRange()) goBallistic(0);
    return;
  }
  // The notification carries the drag's end; the fling follows as motion of its own.
  ScrollNotification last;
  dragging_.setValue(false);
  endActivity(velocity);
  goBallistic(velocity);
  // A release into rest leaves the user's motion over; a fling carries it on.
  if (!ballistic_) userDirection_ = ScrollDirection::idle;
}

void ScrollPosition::goBallistic(double velocity) {
  auto sim = physics_->createBallisticSimulation(m_, velocity);
  if (!sim) return;
  motion_->setValue(m_.pixels);
  startActivity();
  ballistic_ = true;
  rt::detach(motion_->animateWith(std::move(sim)), "scroll fling");
}

bool ScrollPosition::applyViewportDimension(double d) {
  haveDimensions_ = true;
  if (d == m_.viewportDimension) return false;
  m_.viewportDimension = d;
  return true;
}

bool ScrollPosition::applyContentDimensions(double min, double max) {
  max = std::max(min, max);
  const bool changed = min != m_.minScrollExtent || max != m_.maxScrollExtent || !haveContent_;
  m_.minScrollExtent = min;
  m_.maxScrollExtent = max;
  haveContent_ = true;
  if (!active_ && m_.outOfRange()) {
    // Content that shrank under a still position: settle at the nearest edge at once.
    const double to = std::clamp(m_.pixels, min, max);
    m_.pixels = to;
    changes_.notifyListeners();
    return true;
  }
  if (changed && onNotification) notify(ScrollNotificationKind::metrics);
  return false;
}

void ScrollPosition::correctBy(double delta) {
  if (delta == 0) return;
  m_.pixels += delta;
  if (ballistic_) {
    // The fling goes on from the corrected place with the velocity it has now
    // (and still counts as the user's motion when a drag let go into it).
    const double v = motion_->velocity();
    const ScrollDirection dir = userDirection_;
    motion_->stop();
    motion_->setValue(m_.pixels);
    ballistic_ = true;
    userDirection_ = dir;
    if (auto sim = physics_->createBallisticSimulation(m_, v)) rt::detach(motion_->animateWith(std::move(sim)), "scroll fling");
  } else if (animating_) {
    motion_->setValue(m_.pixels);
  }
  changes_.notifyListeners();
}

// ---- Controller --------------------------------------------------------------------------------------------------------

ScrollController::~ScrollController() = default;

ScrollPosition& ScrollController::position() const {
  if (positions_.size() != 1) throw std::logic_error("the scroll controller is not attached to exactly one position");
  return *positions_[0];
}

void ScrollController::jumpTo(double offset) {
  for (auto* p : positions_) p->jumpTo(offset);
}

rt::Task<void> ScrollController::animateTo(double offset, Duration d, CurvePtr curve) {
  if (positions_.empty()) return doneTask();
  std::vector<rt::Task<void>> all;
  for (auto* p : positions_) all.push_back(p->animateTo(offset, d, curve));
  if (all.size() == 1) return std::move(all[0]);
  return rt::whenAllDone(std::move(all));
}

bool ScrollController::userDragging() const {
  return std::any_of(positions_.begin(), positions_.end(), [](ScrollPosition* p) { return p->userDragging().value(); });
}

void ScrollController::attach(ScrollPosition* p) {
  positions_.push_back(p);
  listens_.push_back(rt::listen(p->changes(), [this] { changes_.notifyListeners(); }));
  if (onAttach) onAttach(p);
}

void ScrollController::detach(ScrollPosition* p) {
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    if (positions_[i] == p) {
      if (onDetach) onDetach(p);
      positions_.erase(positions_.begin() + long(i));
      listens_.erase(listens_.begin() + long(i));
      return;
    }
  }
}

// ---- Scrollable --------------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> Scrollable::createState() const { return std::make_unique<ScrollableState>(); }

ScrollableState* Scrollable::of(BuildContext& ctx) {
  if (auto* sn = dynamic_cast<StatefulNode*>(&ctx)) {
    if (auto* s = dynamic_cast<ScrollableState*>(sn->state())) return s;
  }
  return ctx.findAncestorState<ScrollableState>();
}

std::optional<double> Scrollable::offsetToReveal(BuildContext& ctx, double alignment) {
  ScrollableState* s = ctx.findAncestorState<ScrollableState>();
  RenderBox* target = ctx.renderBox();
  if (!s || !target || !target->hasSize()) return std::nullopt;
  RenderBox* vp = s->viewportBox();
  if (!vp || !vp->hasSize()) return std::nullopt;
  const Rect r = target->rectIn(*vp);
  const bool vertical = s->element().props.axis == Axis::vertical;
  const double lead = vertical ? r.top : r.left;
  const double ext = vertical ? r.height() : r.width();
  const double view = vertical ? vp->size().height : vp->size().width;
  const double wanted = alignment * (view - ext);
  const double shift = lead - wanted;
  ScrollPosition& p = s->position();
  const double to = s->element().props.reverse ? p.pixels() - shift : p.pixels() + shift;
  return std::clamp(to, p.minScrollExtent(), p.maxScrollExtent());
}

rt::Task<void> Scrollable::ensureVisible(BuildContext& ctx, double alignment, Duration d, CurvePtr curve) {
  auto to = offsetToReveal(ctx, alignment);
  ScrollableState* s = ctx.findAncestorState<ScrollableState>();
  if (!to || !s) return doneTask();
  return s->position().animateTo(*to, d, std::move(curve));
}

RenderBox* ScrollableState::viewportBox() const { return context().renderBox(); }

void ScrollableState::initState() {
  const auto& p = element().props;
  const double initial = p.controller ? p.controller->initialOffset : 0;
  position_ = std::make_unique<ScrollPosition>(p.physics, vsync(), initial);
  position_->setAxis(p.axis, p.reverse);
  position_->onNotification = [this](ScrollNotification n) {
    if (!mounted()) return;
    n.context = &context();
    dispatchScrollNotification(context(), n);
  };
  attachController();
}

void ScrollableState::attachController() {
  ScrollController* want = element().props.controller;
  if (!want) {
    if (!own_) own_ = std::make_unique<ScrollController>();
    want = own_.get();
  }
  if (attached_ == want) return;
  if (attached_) attached_->detach(position_.get());
  attached_ = want;
  attached_->attach(position_.get());
}

void ScrollableState::didUpdateElement(const Scrollable& old) {
  const auto& p = element().props;
  if (old.props.controller != p.controller) attachController();
  if (old.props.physics != p.physics) position_->setPhysics(p.physics ? p.physics : bouncingPhysics());
  position_->setAxis(p.axis, p.reverse);
}

void ScrollableState::dispose() {
  if (attached_) attached_->detach(position_.get());
  attached_ = nullptr;
  position_->onNotification = nullptr;
  position_->stop();
}

double ScrollableState::toOffsetDelta(double screenDelta) const {
  return element().props.reverse ? screenDelta : -screenDelta;
}

bool ScrollableState::handleKey(const KeyEvent& e) {
  if (e.action == KeyAction::up) return false;
  const bool vertical = element().props.axis == Axis::vertical;
  const bool rev = element().props.reverse;
  const double step = 48;
  ScrollPosition& p = *position_;
  auto by = [&](double d) {
    const double target = std::clamp(p.pixels() + d, p.minScrollExtent(), p.maxScrollExtent());
    rt::detach(p.animateTo(target, Duration(120), curves::easeOutCubic), "scroll key");
    return true;
  };
  const double dir = rev ? -1 : 1;
  switch (e.logicalKey) {
    case 0xff55:  // Page_Up
      return by(-dir * p.viewportDimension() * 0.85);
    case 0xff56:  // Page_Down
      return by(dir * p.viewportDimension() * 0.85);
    case 0xff50:  // Home
      return by((rev ? p.maxScrollExtent() : p.minScrollExtent()) - p.pixels());
    case 0xff57:  // End
      return by((rev ? p.minScrollExtent() : p.maxScrollExtent()) - p.pixels());
    case 0xff52:  // Up
      return vertical && by(-dir * step);
    case 0xff54:  // Down
      return vertical && by(dir * step);
    case 0xff51:  // Left
      return !vertical && by(-dir * step);
    case 0xff53:  // Right
      return !vertical && by(dir * step);
    default:
      return false;
  }
}

El ScrollableState::build(BuildContext& ctx) {
  const auto& p = element().props;
  ScrollViewportInfo info{position_.get(), p.axis, p.reverse};
  El viewport = p.viewportBuilder ? p.viewportBuilder(ctx, info) : nullptr;
  GestureDetector::Props g;
  const bool vertical = p.axis == Axis::vertical;
  auto start = [this](const DragStartDetails&) { position_->beginDrag(); };
  auto update = [this](const DragUpdateDetails& d) { position_->dragUpdate(toOffsetDelta(d.primaryDelta)); };
  auto end = [this](const DragEndDetails& d) { position_->endDrag(toOffsetDelta(d.primaryVelocity)); };
  auto cancel = [this] { position_->cancelDrag(); };
  if (vertical) {
    g.onVerticalDragStart = start;
    g.onVerticalDragUpdate = update;
    g.onVerticalDragEnd = end;
    g.onVerticalDragCancel = cancel;
  } else {
    g.onHorizontalDragStart = start;
    g.onHorizontalDragUpdate = update;
    g.onHorizontalDragEnd = end;
    g.onHorizontalDragCancel = cancel;
  }
  g.supportedDevices = p.dragDevices.empty() ? std::set<PointerDevice>{PointerDevice::touch, PointerDevice::stylus}
                                             : p.dragDevices;
  g.behavior = HitTestBehavior::opaque;
  Listener::Props l;
  l.onPointerScroll = [this, vertical](const PointerEvent& e) {
    double d = vertical ? e.scrollDelta.dy : (e.scrollDelta.dx != 0 ? e.scrollDelta.dx : e.scrollDelta.dy);
    if (d == 0) return;
    if (element().props.reverse) d = -d;
    e.handled = true;
    position_->pointerScroll(d);
  };
  l.behavior = HitTestBehavior::opaque;
  l.child = std::move(viewport);
  g.child = make<Listener>(std::move(l));
  El out = make<GestureDetector>(std::move(g));
  if (p.primary) out = primaryScroll(attached_, out);
  return out;
}

ScrollController* primaryScrollController(BuildContext& ctx) {
  const auto* v = Inherited<PrimaryScrollValue>::maybeOf(ctx);
  return v ? v->controller : nullptr;
}
El primaryScroll(ScrollController* c, El child) { return provide(PrimaryScrollValue{c}, std::move(child)); }

// ---- Viewports -------------------------------------------------------------------------------------------------

RenderObject* enclosingViewport(const RenderObject& ro) {
  for (RenderObject* p = ro.parent(); p; p = p->parent()) {
    if (dynamic_cast<ViewportMark*>(p)) return p;
  }
  return nullptr;
}

std::optional<Rect> visibleInViewport(const RenderObject& ro, const RenderBox** viewport) {
  RenderObject* vp = enclosingViewport(ro);
  auto* row = dynamic_cast<const RenderBox*>(&ro);
  auto* view = dynamic_cast<const RenderBox*>(vp);
  if (!row || !view || !row->attached()) return std::nullopt;
  if (!row->hasSize() || !view->hasSize()) return std::nullopt;
  if (viewport) *viewport = view;
  const Rect bounds = Rect::fromOriginSize({}, view->size());
  return row->rectIn(*view).intersect(bounds);
}

// ---- Single-child viewport ----------------------------------------------------------------------------------------------

namespace {

double mainOf(Size s, Axis a) { return a == Axis::vertical ? s.height : s.width; }

class RenderScrollViewport final : public RenderProxyBox, public ViewportMark {
 public:
  ScrollPosition* position = nullptr;
  Axis axis = Axis::vertical;
  bool reverse = false;
  void setPosition(ScrollPosition* p) {
    if (position == p) return;
    position = p;
    pixelsListen_.reset();
    if (position) pixelsListen_ = rt::listen(position->changes(), [this] {
      if (!inLayout_) markNeedsLayout();
    });
    markNeedsLayout();
  }
  bool inLayout_ = false;
  rt::ListenerHandle pixelsListen_;
  std::string debugName() const override { return "RenderScrollViewport"; }
  bool hitTestChildren(HitTestResult& r, Offset p) override {
    return child_ && hitTestChild(r, *child_, p, child_->parentData()->offset);
  }
  void paint(PaintContext& ctx, Offset offset) override {
    if (!child_) return;
    ctx.withClipRect(Rect::fromOriginSize(offset, size()), [&] { ctx.paintChild(*child_, offset + child_->parentData()->offset); });
  }

 protected:
  void performLayout() override {
    inLayout_ = true;
    layoutInner();
    inLayout_ = false;
  }
  void layoutInner() {
    const BoxConstraints c = constraints();
    const bool v = axis == Axis::vertical;
    double childMain = 0;
    if (child_) {
      BoxConstraints cc = v ? BoxConstraints{c.minWidth, c.maxWidth, 0, kInfinity} : BoxConstraints{0, kInfinity, c.minHeight, c.maxHeight};
      child_->layout(cc, true);
      childMain = mainOf(child_->size(), axis);
      setSize(c.constrain(child_->size()));
    } else {
      setSize(c.smallest());
    }
    const double view = mainOf(size(), axis);
    if (!position) return;
    position->applyViewportDimension(view);
    position->applyContentDimensions(0, std::max(0.0, childMain - view));
    if (child_) {
      const double px = position->pixels();
      const double at = reverse ? view - childMain + px : -px;
      child_->parentData()->offset = v ? Offset{0, at} : Offset{at, 0};
    }
    markNeedsPaint();
  }
};

class ScrollViewportElement final : public SingleChildRenderElement {
 public:
  ScrollViewportElement(ScrollViewportInfo info, El child) : info_(info), child_(std::move(child)) {}
  const El& child() const override { return child_; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override {
    auto r = std::make_unique<RenderScrollViewport>();
    updateRenderObject(ctx, *r);
    return r;
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    auto& r = static_cast<RenderScrollViewport&>(ro);
    r.axis = info_.axis;
    r.reverse = info_.reverse;
    r.setPosition(info_.position);
  }

 private:
  ScrollViewportInfo info_;
  El child_;
};

}  // namespace

El SingleChildScrollView::build(BuildContext& ctx) const {
  Scrollable::Props s;
  s.axis = props.axis;
  s.reverse = props.reverse;
  s.controller = props.controller ? props.controller : (props.primary ? primaryScrollController(ctx) : nullptr);
  s.physics = props.physics;
  El content = props.padding == EdgeInsets{} ? props.child : padding(props.padding, props.child);
  s.viewportBuilder = [content](BuildContext&, const ScrollViewportInfo& info) {
    return std::static_pointer_cast<const Element>(std::make_shared<ScrollViewportElement>(info, content));
  };
  return make<Scrollable>(std::move(s));
}

// ---- Lazy list ---------------------------------------------------------------------------------------------------------------

namespace {

class RenderLazyList final : public RenderBox, public ViewportMark {
 public:
  ScrollPosition* position = nullptr;
  Axis axis = Axis::vertical;
  bool reverse = false;
  int itemCount = 0;
  EdgeInsets padding;
  double cacheExtent = 250;
  std::optional<double> itemExtent;
  double estimate = 56;
  // Set by the node.
  std::function<RenderBox*(int)> buildChild;
  std::function<void(int, int)> dropOutside;
  std::function<void()> beforeLayout;
  std::map<int, RenderBox*> kids;
  std::map<int, double> leading;  // scroll-space leading edge of each laid-out row
  int buildsLastLayout = 0;

  std::string debugName() const override { return "RenderLazyList"; }
  // Readers see a list whose items are the rows built now.
  void describeSemantics(SemanticsInfo& s) const override { s.isList = true; }
  void setPosition(ScrollPosition* p) {
    if (position == p) return;
    position = p;
    pixelsListen_.reset();
    if (position) pixelsListen_ = rt::listen(position->changes(), [this] {
      if (!inLayout_) markNeedsLayout();
    });
    markNeedsLayout();
  }
  bool inLayout_ = false;
  rt::ListenerHandle pixelsListen_;
  void insertKid(int i, RenderBox* b) {
    kids[i] = b;
    adoptChild(*b);
    markNeedsLayout();
  }
  void removeKid(RenderBox* b) {
    for (auto it = kids.begin(); it != kids.end(); ++it) {
      if (it->second == b) {
        leading.erase(it->first);
        kids.erase(it);
        break;
      }
    }
    dropChild(*b);
    markNeedsLayout();
  }
  void remap(const std::map<int, int>& oldToNew) {
    std::map<int, RenderBox*> k2;
    std::map<int, double> l2;
    for (auto& [o, b] : kids) {
      auto it = oldToNew.find(o);
      if (it == oldToNew.end()) continue;
      k2[it->second] = b;
      if (auto lt = leading.find(o); lt != leading.end()) l2[it->second] = lt->second;
    }
    kids = std::move(k2);
    leading = std::move(l2);
    markNeedsLayout();
  }
  void visitChildren(const std::function<void(RenderObject&)>& fn) override {
    for (auto& [i, b] : kids) fn(*b);
  }
  void paint(PaintContext& ctx, Offset offset) override {
    ctx.withClipRect(Rect::fromOriginSize(offset, size()), [&] {
      for (auto& [i, b] : kids) {
        if (leading.count(i)) ctx.paintChild(*b, offset + b->parentData()->offset);
      }
    });
  }
  bool hitTestChildren(HitTestResult& r, Offset p) override {
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (!leading.count(it->first)) continue;
      if (hitTestChild(r, *it->second, p, it->second->parentData()->offset)) return true;
    }
    return false;
  }

 protected:
  bool sizedByParent() const override { return true; }
  void performResize() override { setSize(constraints().biggest()); }
  void performLayout() override {
    buildsLastLayout = 0;
    inLayout_ = true;
    auto run = [&] { layoutRows(); };
    if (owner() && owner()->runBuildDuringLayout) {
      owner()->runBuildDuringLayout(run);
    } else {
      run();
    }
    inLayout_ = false;
    noteWhatIsShown();
  }
  // The list asks for painting itself, when the rows it draws or their places moved.
  bool repaintsOnLayout() const override { return false; }

 private:
  bool vertical() const { return axis == Axis::vertical; }
  double mainSize(Size s) const { return vertical() ? s.height : s.width; }
  double padLead() const { return vertical() ? (reverse ? padding.bottom : padding.top) : (reverse ? padding.right : padding.left); }
  double padTrail() const { return vertical() ? (reverse ? padding.top : padding.bottom) : (reverse ? padding.left : padding.right); }
  double average() const {
    if (itemExtent) return *itemExtent;
    if (measuredCount_ > 0) return measuredSum_ / double(measuredCount_);
    return estimate;
  }

  void layoutRows() {
    if (beforeLayout) beforeLayout();
    const double view = mainSize(size());
    if (!position) return;
    position->applyViewportDimension(view);
    const int n = itemCount;
    if (n <= 0) {
      if (dropOutside) dropOutside(0, -1);
      leading.clear();
      position->applyContentDimensions(0, 0);
      return;
    }
    const double cross = vertical() ? size().width - padding.left - padding.right : size().height - padding.top - padding.bottom;
    BoxConstraints cc = vertical() ? BoxConstraints{std::max(0.0, cross), std::max(0.0, cross), 0, kInfinity}
                                   : BoxConstraints{0, kInfinity, std::max(0.0, cross), std::max(0.0, cross)};
    if (itemExtent) {
      if (vertical()) cc.minHeight = cc.maxHeight = *itemExtent;
      else cc.minWidth = cc.maxWidth = *itemExtent;
    }
    std::map<int, double> extents;
    auto lay = [&](int i) -> double {
      if (auto it = extents.find(i); it != extents.end()) return it->second;
      RenderBox* b = buildChild ? buildChild(i) : nullptr;
      double e = 0;
      if (b) {
        b->layout(cc, true);
        e = mainSize(b->size());
        if (!measured_.count(i)) {
          measured_.insert(i);
          measuredSum_ += e;
          measuredCount_++;
        }
      }
      extents[i] = e;
      return e;
    };
    const double pl = padLead();
    for (int pass = 0; pass < 3; ++pass) {
      double s = position->pixels();
      double lo = s - cacheExtent, hi = s + view + cacheExtent;
      // Forget rows that no longer exist.
      for (auto it = leading.begin(); it != leading.end();) {
        if (it->first >= n || !kids.count(it->first)) it = leading.erase(it);
        else ++it;
      }
      if (!leading.empty()) {
        const double firstLead = leading.begin()->second;
        const double lastLead = leading.rbegin()->second;
        if (firstLead > hi + view || lastLead + average() * 4 < lo - view) leading.clear();  // a far jump
      }
      int f;
      double L;
      // Rows of one fixed extent sit exactly at their index (a new extent
      // moves none of them by what the old one left); others follow the rows
      // laid out last time.
      if (leading.empty() || itemExtent) {
        f = std::clamp(int(std::max(0.0, s - pl) / std::max(1.0, average())), 0, n - 1);
        L = pl + f * average();
      } else {
        f = leading.begin()->first;
        L = leading.begin()->second;
      }
      lay(f);
      while (f > 0 && (L > lo || L <= pl)) {
        const double e = lay(f - 1);
        --f;
        L -= e;
      }
      if (f == 0 && L != pl) {
        const double delta = pl - L;
        L = pl;
        position->correctBy(delta);
        s += delta;
        lo += delta;
        hi += delta;
      }
      std::map<int, double> next;
      int i = f;
      double cur = L;
      int first = -1, last = -1;
      double lastLead = L;
      while (i < n && (cur < hi || i == f)) {
        const double e = lay(i);
        if (cur + e > lo || i == n - 1) {
          if (first < 0) first = i;
          last = i;
          next[i] = cur;
        }
        lastLead = cur;
        cur += e;
        ++i;
      }
      if (first < 0) {
        first = last = i - 1;
        next[last] = lastLead;
      }
      const double end = (last == n - 1) ? cur + padTrail() : cur + average() * double(n - i) + padTrail();
      leading = std::move(next);
      if (dropOutside) dropOutside(first, last);
      const double before = position->pixels();
      position->applyContentDimensions(0, std::max(0.0, end - view));
      if (position->pixels() == before) break;
    }
    const double s = position->pixels();
    for (auto& [i, lead] : leading) {
      RenderBox* b = kids.count(i) ? kids[i] : nullptr;
      if (!b) continue;
      const double e = mainSize(b->size());
      const double at = lead - s;
      const double mainPos = reverse ? view - at - e : at;
      b->parentData()->offset = vertical() ? Offset{padding.left, mainPos} : Offset{mainPos, padding.top};
    }
  }

  // What paint() draws: each shown row's box and place, in order, and the clip.
  struct Shown {
    RenderBox* box;
    Offset at;
    bool operator==(const Shown&) const = default;
  };
  void noteWhatIsShown() {
    std::vector<Shown> now;
    now.reserve(leading.size());
    for (auto& [i, lead] : leading) {
      auto it = kids.find(i);
      if (it != kids.end()) now.push_back({it->second, it->second->parentData()->offset});
    }
    if (now == shown_ && size() == shownSize_) return;
    shown_ = std::move(now);
    shownSize_ = size();
    markNeedsPaint();
  }

  std::vector<Shown> shown_;
  Size shownSize_;
  std::set<int> measured_;
  double measuredSum_ = 0;
  int measuredCount_ = 0;
};

class LazyListNode final : public RenderObjectNode {
 public:
  using RenderObjectNode::RenderObjectNode;
  void mount(Node* parent, int slot) override {
    RenderObjectNode::mount(parent, slot);
    box()->buildChild = [this](int i) { return buildChild(i); };
    box()->dropOutside = [this](int first, int last) { dropOutside(first, last); };
    box()->markNeedsLayout();
  }
  void update(const El& newEl) override {
    RenderObjectNode::update(newEl);
    remapByKeys();
    staleAll();
  }
  void unmount() override {
    box()->buildChild = nullptr;
    box()->dropOutside = nullptr;
    RenderObjectNode::unmount();
  }
  void visitChildren(const std::function<void(Node&)>& fn) override {
    for (auto& [i, c] : children_) {
      if (c) fn(*c);
    }
  }
  void insertRenderChild(RenderObject* child, int slot) override {
    if (auto* b = dynamic_cast<RenderBox*>(child)) box()->insertKid(slot, b);
  }
  void removeRenderChild(RenderObject* child, int) override {
    if (auto* b = dynamic_cast<RenderBox*>(child)) box()->removeKid(b);
  }
  std::unique_ptr<Node> releaseChild(Node* child) override {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
      if (it->second.get() == child) {
        auto out = std::move(it->second);
        children_.erase(it);
        box()->markNeedsLayout();
        return out;
      }
    }
    return nullptr;
  }
  int builtCount() const { return int(children_.size()); }

 protected:
  void performRebuild() override {
    RenderObjectNode::performRebuild();
    staleAll();
  }

 private:
  RenderLazyList* box() const { return static_cast<RenderLazyList*>(ro_.get()); }
  const LazyListViewport::Props& props() const { return static_cast<const LazyListViewport&>(element()).props; }
  void staleAll() {
    for (auto& [i, c] : children_) stale_.insert(i);
    box()->markNeedsLayout();
  }
  void remapByKeys() {
    const auto& p = props();
    std::map<int, std::unique_ptr<Node>> moved;
    std::map<int, int> oldToNew;
    std::vector<std::unique_ptr<Node>> gone;
    for (auto& [i, c] : children_) {
      if (!c) continue;
      std::optional<int> ni = i;
      const Key& k = c->element().key();
      if (p.findChildIndex && k) ni = p.findChildIndex(k);
      if (!ni || *ni < 0 || *ni >= p.itemCount || moved.count(*ni)) {
        gone.push_back(std::move(c));
        continue;
      }
      if (*ni != i) c->setSlot(*ni);
      oldToNew[i] = *ni;
      moved[*ni] = std::move(c);
    }
    children_ = std::move(moved);
    box()->remap(oldToNew);
    stale_.clear();
    for (auto& g : gone) deactivateChild(std::move(g));
  }
  RenderBox* buildChild(int i) {
    const auto& p = props();
    auto it = children_.find(i);
    if (it == children_.end() || stale_.count(i)) {
      El e = p.itemBuilder ? p.itemBuilder(*this, i) : nullptr;
      auto& holder = children_[i];
      updateChild(holder, e, i);
      stale_.erase(i);
      box()->buildsLastLayout++;
      if (!holder) {
        children_.erase(i);
        return nullptr;
      }
      it = children_.find(i);
    }
    return it->second ? it->second->renderBox() : nullptr;
  }
  void dropOutside(int first, int last) {
    std::vector<int> out;
    for (auto& [i, c] : children_) {
      if (i < first || i > last) out.push_back(i);
    }
    for (int i : out) {
      auto n = std::move(children_[i]);
      children_.erase(i);
      stale_.erase(i);
      if (n) deactivateChild(std::move(n));
    }
  }
  std::map<int, std::unique_ptr<Node>> children_;
  std::set<int> stale_;
};

}  // namespace

std::unique_ptr<Node> LazyListViewport::createNode() const { return std::make_unique<LazyListNode>(self()); }

std::unique_ptr<RenderObject> LazyListViewport::createRenderObject(BuildContext& ctx) const {
  auto r = std::make_unique<RenderLazyList>();
  updateRenderObject(ctx, *r);
  return r;
}

void LazyListViewport::updateRenderObject(BuildContext&, RenderObject& ro) const {
  auto& r = static_cast<RenderLazyList&>(ro);
  r.axis = props.axis;
  r.reverse = props.reverse;
  r.itemCount = props.itemCount;
  r.padding = props.padding;
  r.cacheExtent = props.cacheExtent;
  r.itemExtent = props.itemExtent;
  r.estimate = props.estimatedItemExtent;
  r.setPosition(props.position);
  r.markNeedsLayout();
}

LazyListStats lazyListStats(RenderObject* viewport) {
  LazyListStats s;
  std::function<RenderLazyList*(RenderObject*)> find = [&](RenderObject* o) -> RenderLazyList* {
    if (!o) return nullptr;
    if (auto* l = dynamic_cast<RenderLazyList*>(o)) return l;
    RenderLazyList* found = nullptr;
    o->visitChildren([&](RenderObject& c) {
      if (!found) found = find(&c);
    });
    return found;
  };
  RenderLazyList* l = find(viewport);
  if (!l) return s;
  s.built = int(l->kids.size());
  if (!l->leading.empty()) {
    s.firstIndex = l->leading.begin()->first;
    s.lastIndex = l->leading.rbegin()->first;
  }
  s.buildsLastLayout = l->buildsLastLayout;
  return s;
}

El ListView::build(BuildContext& ctx) const {
  Scrollable::Props s;
  s.axis = props.axis;
  s.reverse = props.reverse;
  s.controller = props.controller ? props.controller : (props.primary ? primaryScrollController(ctx) : nullptr);
  s.physics = props.physics;
  LazyListViewport::Props v;
  v.axis = props.axis;
  v.reverse = props.reverse;
  v.itemCount = props.itemCount;
  v.itemBuilder = props.itemBuilder;
  v.findChildIndex = props.findChildIndex;
  v.padding = props.padding;
  v.cacheExtent = props.cacheExtent;
  v.itemExtent = props.itemExtent;
  v.estimatedItemExtent = props.estimatedItemExtent;
  s.viewportBuilder = [v](BuildContext&, const ScrollViewportInfo& info) mutable {
    LazyListViewport::Props vp = v;
    vp.position = info.position;
    return std::static_pointer_cast<const Element>(make<LazyListViewport>(std::move(vp)));
  };
  return make<Scrollable>(std::move(s));
}

}  // namespace velmo::ui

// ---- Scrollbar ---------------------------------------------------------------------------------------------------------------

namespace velmo::ui {

ScrollbarGeometry scrollbarGeometry(const ScrollMetrics& m, Size box, double thickness, double margin,
                                    double minThumbLength, bool startSide) {
  ScrollbarGeometry g;
  const bool v = m.axis == Axis::vertical;
  const double extent = m.maxScrollExtent - m.minScrollExtent;
  const double along = (v ? box.height : box.width) - 2 * margin;
  if (!(extent > 0) || !(m.viewportDimension > 0) || along <= 0 || !std::isfinite(extent)) return g;
  if (v) {
    const double x = startSide ? margin : box.width - margin - thickness;
    g.track = Rect::fromLTWH(x, margin, thickness, along);
  } else {
    g.track = Rect::fromLTWH(margin, box.height - margin - thickness, along, thickness);
  }
  const double share = m.viewportDimension / (m.viewportDimension + extent);
  const double len = std::clamp(along * share, std::min(minThumbLength, along), along);
  g.travel = along - len;
  double f = std::clamp((m.pixels - m.minScrollExtent) / extent, 0.0, 1.0);
  if (m.reversed) f = 1 - f;
  const double at = margin + f * g.travel;
  g.thumb = v ? Rect::fromLTWH(g.track.left, at, thickness, len) : Rect::fromLTWH(at, g.track.top, len, thickness);
  g.visible = true;
  return g;
}

class RenderScrollbar final : public RenderProxyBox {
 public:
  ScrollbarState* state = nullptr;
  std::string debugName() const override { return "RenderScrollbar"; }

  void paint(PaintContext& ctx, Offset offset) override {
    RenderProxyBox::paint(ctx, offset);
    if (!state) return;
    follow(state->position());
    const ScrollbarGeometry g = state->geometry();
    if (!g.visible) return;
    const auto& p = state->element().props;
    Canvas c(ctx.cr());
    const double r = p.thickness / 2;
    if (p.trackColor.alpha() > 0) {
      c.drawRRect(RRect::fromRect(g.track.shift(offset), BorderRadius::circular(r)), Paint::fill(p.trackColor));
    }
    c.drawRRect(RRect::fromRect(g.thumb.shift(offset), BorderRadius::circular(r)),
                Paint::fill(state->dragging() ? p.activeThumbColor : p.thumbColor));
  }
  bool hitTest(HitTestResult& r, Offset p) override {
    if (!hasSize() || !(p.dx >= 0 && p.dy >= 0 && p.dx < size().width && p.dy < size().height)) return false;
    if (state) {
      const ScrollbarGeometry g = state->geometry();
      if (g.visible && g.track.inflate(state->element().props.margin).contains(p)) {
        r.add(this);
        return true;
      }
    }
    return RenderProxyBox::hitTest(r, p);
  }
  void handleEvent(const PointerEvent& e, const HitTestEntry& entry) override {
    if (state) state->pointer(e, entry.local(e.position));
  }
  void detach() override {
    listen_.reset();
    followed_ = nullptr;
    RenderProxyBox::detach();
  }
  // Repaints when the shown position moves.
  void follow(ScrollPosition* p) {
    if (p == followed_) return;
    followed_ = p;
    listen_.reset();
    if (p) listen_ = rt::listen(p->changes(), [this] { markNeedsPaint(); });
  }

 private:
  ScrollPosition* followed_ = nullptr;
  rt::ListenerHandle listen_;
};

namespace {

class ScrollbarBox final : public SingleChildRenderElement {
 public:
  ScrollbarBox(ScrollbarState* s, El child) : state_(s), child_(std::move(child)) {}
  const El& child() const override { return child_; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    auto r = std::make_unique<RenderScrollbar>();
    r->state = state_;
    return r;
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    auto& r = static_cast<RenderScrollbar&>(ro);
    r.state = state_;
    r.markNeedsPaint();
  }

 private:
  ScrollbarState* state_;
  El child_;
};

ScrollableState* firstScrollableBelow(Node& n) {
  ScrollableState* found = nullptr;
  n.visitChildNodes([&](Node& c) {
    if (found) return;
    if (auto* sn = dynamic_cast<StatefulNode*>(&c)) {
      if (auto* s = dynamic_cast<ScrollableState*>(sn->state())) {
        found = s;
        return;
      }
    }
    found = firstScrollableBelow(c);
  });
  return found;
}

}  // namespace

std::unique_ptr<StateBase> Scrollbar::createState() const { return std::make_unique<ScrollbarState>(); }

ScrollPosition* ScrollbarState::position() {
  if (!mounted()) return nullptr;
  if (auto* c = element().props.controller) return c->positionCount() == 1 ? c->positions()[0] : nullptr;
  auto* s = firstScrollableBelow(context());
  return s ? &s->position() : nullptr;
}

ScrollbarGeometry ScrollbarState::geometry() {
  ScrollPosition* p = position();
  RenderBox* box = mounted() ? context().renderBox() : nullptr;
  if (!p || !p->haveDimensions() || !box || !box->hasSize()) return {};
  const auto& pr = element().props;
  const bool rtl = directionOf(context()) == TextDirection::rtl;
  return scrollbarGeometry(p->metrics(), box->size(), pr.thickness, pr.margin, pr.minThumbLength, rtl);
}

void ScrollbarState::pointer(const PointerEvent& e, Offset local) {
  ScrollPosition* p = position();
  if (!p) return;
  const bool v = p->metrics().axis == Axis::vertical;
  const double at = v ? local.dy : local.dx;
  auto repaint = [this] {
    if (auto* ro = context().renderObject()) ro->markNeedsPaint();
  };
  switch (e.kind) {
    case PointerKind::down: {
      if (!(e.buttons & kPrimaryButton) && e.device == PointerDevice::mouse) return;
      const ScrollbarGeometry g = geometry();
      if (!g.visible) return;
      const double start = v ? g.thumb.top : g.thumb.left, end = v ? g.thumb.bottom : g.thumb.right;
      if (at >= start && at < end) {
        p->stop();
        dragging_ = true;
        grabAt_ = at;
        grabPixels_ = p->pixels();
        repaint();
      } else {
        // The track pages towards the press; in a reversed view the start of the track is the far end.
        const bool towardsStart = at < start;
        p->page(towardsStart != p->metrics().reversed ? -1 : 1);
      }
      return;
    }
    case PointerKind::move: {
      if (!dragging_) return;
      const ScrollbarGeometry g = geometry();
      const auto& m = p->metrics();
      if (!g.visible || g.travel <= 0) return;
      double delta = (at - grabAt_) * (m.maxScrollExtent - m.minScrollExtent) / g.travel;
      if (m.reversed) delta = -delta;
      const double next = std::clamp(grabPixels_ + delta, m.minScrollExtent, m.maxScrollExtent);
      if (next != m.pixels) p->jumpTo(next);
      return;
    }
    case PointerKind::up:
    case PointerKind::cancel:
      if (dragging_) {
        dragging_ = false;
        repaint();
      }
      return;
    default:
      return;
  }
}

El ScrollbarState::build(BuildContext&) {
  ScrollNotificationListener::Props l;
  l.onNotification = [this](const ScrollNotification&) {
    if (mounted()) {
      if (auto* ro = context().renderObject()) ro->markNeedsPaint();
    }
    return false;
  };
  l.child = element().props.child;
  return std::make_shared<ScrollbarBox>(this, make<ScrollNotificationListener>(std::move(l)));
}

}  // namespace velmo::ui

#include "ui/navigator.h"

#include <algorithm>
#include <stdexcept>

#include "ui/animated.h"
#include "ui/flights.h"
#include "ui/layout.h"
#include "ui/view.h"

namespace velmo::ui {

// An animation whose parent can change (a route's secondary animation follows the route above it).
class ProxyAnim final : public Animation<double> {
 public:
  double value() const override { return parent_ ? parent_->value() : 0; }
  AnimationStatus status() const override { return parent_ ? parent_->status() : AnimationStatus::dismissed; }
  rt::Notifier& changes() override { return changes_; }
  rt::Notifier& statusChanges() override { return status_; }
  void setParent(Anim p) {
    if (p == parent_) return;
    parent_ = std::move(p);
    l1_.reset();
    l2_.reset();
    if (parent_) {
      l1_ = rt::listen(parent_->changes(), [this] { changes_.notifyListeners(); });
      l2_ = rt::listen(parent_->statusChanges(), [this] { status_.notifyListeners(); });
    }
    changes_.notifyListeners();
  }

 private:
  Anim parent_;
  rt::Notifier changes_, status_;
  rt::ListenerHandle l1_, l2_;
};

namespace {

struct RouteValue {
  Route* route = nullptr;
  bool operator==(const RouteValue&) const = default;
};

// Builds one overlay entry and rebuilds it when the entry asks.
class EntryHost final : public StatefulElement {
 public:
  explicit EntryHost(OverlayEntryPtr e) : entry(std::move(e)) {}
  OverlayEntryPtr entry;
  std::unique_ptr<StateBase> createState() const override;
};

class EntryHostState final : public State<EntryHost> {
 public:
  void initState() override { listen(); }
  void didUpdateElement(const EntryHost& old) override {
    if (old.entry != element().entry) listen();
  }
  void dispose() override { handle_.reset(); }
  El build(BuildContext& ctx) override {
    const auto& e = element().entry;
    return e && e->builder ? e->builder(ctx) : nullptr;
  }

 private:
  void listen() { handle_ = rt::listen(element().entry->rebuildSignal(), [this] { setState(); }); }
  rt::ListenerHandle handle_;
};

std::unique_ptr<StateBase> EntryHost::createState() const { return std::make_unique<EntryHostState>(); }

template <class S>
S* findState(BuildContext& ctx, bool outermost, bool includeSelf) {
  S* found = nullptr;
  for (Node* n = includeSelf ? &ctx : ctx.parent(); n; n = n->parent()) {
    if (auto* sn = dynamic_cast<StatefulNode*>(n)) {
      if (auto* s = dynamic_cast<S*>(sn->state())) {
        found = s;
        if (!outermost) return found;
      }
    }
  }
  return found;
}

}  // namespace

// ---- Overlay ----------------------------------------------------------------------------------------------------

void OverlayEntry::setOpaque(bool o) {
  if (o == opaque_) return;
  opaque_ = o;
  if (overlay_) overlay_->changed();
}

void OverlayEntry::setMaintainState(bool m) {
  if (m == maintainState_) return;
  maintainState_ = m;
  if (overlay_) overlay_->changed();
}

void OverlayEntry::remove() {
  if (overlay_) overlay_->remove(this);
}

std::unique_ptr<StateBase> Overlay::createState() const { return std::make_unique<OverlayState>(); }

OverlayState* Overlay::of(BuildContext& ctx, bool root) { return findState<OverlayState>(ctx, root, false); }

void OverlayState::initState() {
  for (auto& e : element().props.initialEntries) {
    e->overlay_ = this;
    entries_.push_back(e);
  }
}

void OverlayState::dispose() {
  for (auto& e : entries_) e->overlay_ = nullptr;
  entries_.clear();
}

void OverlayState::insert(OverlayEntryPtr e, const OverlayEntry* above, const OverlayEntry* below) {
  insertAll({std::move(e)}, above, below);
}

void OverlayState::insertAll(const std::vector<OverlayEntryPtr>& es, const OverlayEntry* above,
                             const OverlayEntry* below) {
  auto at = entries_.end();
  if (above) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const OverlayEntryPtr& p) { return p.get() == above; });
    if (it != entries_.end()) at = it + 1;
  } else if (below) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const OverlayEntryPtr& p) { return p.get() == below; });
    if (it != entries_.end()) at = it;
  }
  for (auto& e : es) {
    if (e->overlay_ && e->overlay_ != this) e->overlay_->remove(e.get());
    e->overlay_ = this;
  }
  entries_.insert(at, es.begin(), es.end());
  setState();
}

void OverlayState::remove(OverlayEntry* e) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const OverlayEntryPtr& p) { return p.get() == e; });
  if (it == entries_.end()) return;
  auto keep = *it;  // the entry may hold the last reference to itself
  e->overlay_ = nullptr;
  entries_.erase(it);
  if (mounted()) setState();
}

El OverlayState::build(BuildContext&) {
  std::vector<El> kids;
  bool onstage = true;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const auto& e = *it;
    if (onstage || e->maintainState()) {
      kids.push_back(keyed(Key::object(e.get()),
                           make<Offstage>({.offstage = !onstage, .child = create<EntryHost>(e)})));
    }
    if (e->opaque()) onstage = false;
  }
  std::reverse(kids.begin(), kids.end());
  return make<Stack>({.fit = StackFit::expand, .children = std::move(kids)});
}

// ---- Routes -----------------------------------------------------------------------------------------------------

Route::~Route() = default;

bool Route::isCurrent() const { return navigator_ && navigator_->current() == this; }

bool Route::isActive() const {
  if (!navigator_) return false;
  const auto& h = navigator_->history();
  return std::any_of(h.begin(), h.end(), [this](const RoutePtr& r) { return r.get() == this; });
}

bool Route::isFirst() const { return navigator_ && !navigator_->history().empty() && navigator_->history().front().get() == this; }

std::uint64_t Route::addPopGuard(std::function<bool()> g) {
  const auto id = nextGuard_++;
  guards_.emplace_back(id, std::move(g));
  return id;
}

void Route::removePopGuard(std::uint64_t id) {
  guards_.erase(std::remove_if(guards_.begin(), guards_.end(), [id](const auto& p) { return p.first == id; }),
                guards_.end());
}

bool Route::willPop() const {
  auto copy = guards_;
  for (auto& [id, g] : copy) {
    if (g && !g()) return false;
  }
  return true;
}

Anim Route::secondaryAnimation() const { return secondary_; }

void Route::install(NavigatorState& nav) {
  navigator_ = &nav;
  if (!secondary_) secondary_ = std::make_shared<ProxyAnim>();
  entries_ = createOverlayEntries();
}

void Route::didPush(bool) { arrived(); }

bool Route::didPop(std::any result) {
  popping_ = true;
  didComplete(std::move(result));
  return true;
}

void Route::didComplete(std::any result) {
  if (!popped_.isCompleted()) popped_.complete(std::move(result));
}

void Route::dispose() {
  if (disposed_) return;
  disposed_ = true;
  auto es = entries_;
  for (auto& e : es) e->remove();
  entries_.clear();
  if (!popped_.isCompleted()) popped_.complete(std::any());
  arrived_.clear();
}

void Route::finishDisposal() {
  if (navigator_) {
    navigator_->routeFinished(this);
  } else {
    dispose();
  }
}

void Route::whenArrived(std::function<void()> fn) {
  if (arrivedDone_) {
    fn();
  } else {
    arrived_.push_back(std::move(fn));
  }
}

void Route::arrived() {
  if (arrivedDone_) return;
  arrivedDone_ = true;
  auto fns = std::move(arrived_);
  arrived_.clear();
  for (auto& f : fns) f();
}

Route* routeOf(BuildContext& ctx) {
  const auto* v = Inherited<RouteValue>::maybeOf(ctx);
  return v ? v->route : nullptr;
}

// ---- Modal routes -----------------------------------------------------------------------------------------------

ModalRoute::ModalRoute(Props p) : Route(p.settings), props(std::move(p)) {}

void ModalRoute::install(NavigatorState& nav) {
  AnimationController::Options o;
  o.duration = props.transitionDuration;
  o.reverseDuration = props.reverseTransitionDuration;
  o.behavior = props.preserveTimingWhenStill ? AnimationBehavior::preserve : AnimationBehavior::normal;
  o.debugLabel = settings.name;
  controller_ = AnimationController::create(nav.routeVsync(), o);
  statusListen_ = rt::listen(controller_->statusChanges(), [this] {
    const auto s = controller_->status();
    if (s == AnimationStatus::completed && !popping_) {
      if (pageEntry_) pageEntry_->setOpaque(props.opaque);
      arrived();
    } else if (s == AnimationStatus::dismissed && popping_) {
      finishDisposal();
    }
  });
  Route::install(nav);
}

std::vector<OverlayEntryPtr> ModalRoute::createOverlayEntries() {
  std::vector<OverlayEntryPtr> out;
  if (props.barrierColor || props.barrierDismissible) {
    out.push_back(std::make_shared<OverlayEntry>([this](BuildContext& ctx) { return buildBarrier(ctx); }));
  }
  pageEntry_ = std::make_shared<OverlayEntry>(
      [this](BuildContext&) -> El {
        El page = builder([this](BuildContext& c) { return buildPage(c); });
        Anim a = controller_;
        Anim sec = secondaryAnimation();
        AnimatedBuilder::Props ab;
        ab.animation = a;
        ab.child = keyed(Key(pageKey_), repaintBoundary(page));
        ab.builder = [this, a, sec](BuildContext& c, const El& child) { return buildTransitions(c, a, sec, child); };
        El body = make<AnimatedBuilder>(std::move(ab));
        body = make<IgnorePointer>({.ignoring = popping_, .child = body});
        body = make<FocusScope>({.node = &scope_, .debugLabel = settings.name, .child = body});
        return provide(RouteValue{this}, body);
      },
      false, props.maintainState);
  out.push_back(pageEntry_);
  return out;
}

El ModalRoute::buildPage(BuildContext& ctx) { return props.builder ? props.builder(ctx) : nullptr; }

El ModalRoute::buildTransitions(BuildContext& ctx, const Anim& a, const Anim& secondary, El child) {
  if (props.transitionsBuilder) return props.transitionsBuilder(ctx, a, secondary, std::move(child));
  return fadeRiseTransition(a, std::move(child));
}

El ModalRoute::buildBarrier(BuildContext&) {
  const Color full = props.barrierColor.value_or(Color(0x00000000));
  Anim a = controller_;
  AnimatedBuilder::Props ab;
  ab.animation = curved(a, curves::easeOutCubic);
  ab.builder = [a, full](BuildContext&, const El&) { return coloredBox(full.withOpacity(full.opacity() * a->value())); };
  El fill = make<AnimatedBuilder>(std::move(ab));
  GestureDetector::Props g;
  g.behavior = HitTestBehavior::opaque;
  if (props.barrierDismissible) {
    g.onTap = [this] {
      if (isCurrent() && navigator_) navigator_->maybePop();
    };
  }
  g.child = fill;
  El out = make<GestureDetector>(std::move(g));
  if (!props.barrierLabel.empty()) out = make<Semantics>({.label = props.barrierLabel, .button = true, .child = out});
  return out;
}

void ModalRoute::didPush(bool animate) {
  if (props.takesFocus) scope_.requestFocus();
  if (animate) {
    rt::detach(controller_->forward(), "route entrance");
  } else {
    controller_->setValue(1);
    if (pageEntry_) pageEntry_->setOpaque(props.opaque);
    arrived();
  }
}

bool ModalRoute::didPop(std::any result) {
  Route::didPop(std::move(result));
  if (pageEntry_) {
    pageEntry_->setOpaque(false);
    pageEntry_->markNeedsBuild();
  }
  if (controller_->isDismissed()) {
    finishDisposal();
  } else {
    rt::detach(controller_->reverse(), "route exit");
    if (controller_->isDismissed()) finishDisposal();
  }
  return true;
}

void ModalRoute::dispose() {
  statusListen_.reset();
  Route::dispose();
  if (controller_) controller_->dispose();
}

void ModalRoute::changedInternalState() {
  if (pageEntry_) pageEntry_->markNeedsBuild();
}

El fadeRiseTransition(const Anim& animation, El child, double rise) {
  Anim c = curved(animation, curves::easeOutCubic, curves::easeInCubic);
  auto slide = drive<Offset>(c, [rise](double t) { return Offset{0, rise * (1 - t)}; });
  return make<FadeTransition>({.opacity = c, .child = make<SlideTransition>({.position = slide, .child = std::move(child)})});
}

RoutePtr pageRoute(std::function<El(BuildContext&)> b, RouteSettings s) {
  ModalRoute::Props p;
  p.builder = std::move(b);
  p.settings = std::move(s);
  return std::make_shared<ModalRoute>(std::move(p));
}

RoutePtr popupRoute(std::function<El(BuildContext&)> b, RouteSettings s, std::optional<Color> barrier) {
  ModalRoute::Props p;
  p.builder = std::move(b);
  p.settings = std::move(s);
  p.opaque = false;
  p.transitionDuration = Duration(130);
  p.reverseTransitionDuration = Duration(90);
  p.barrierColor = barrier;
  p.barrierDismissible = true;
  p.popup = true;
  p.transitionsBuilder = [](BuildContext&, const Anim& a, const Anim&, El child) {
    Anim c = curved(a, curves::easeOutCubic, curves::easeInCubic);
    auto scale = drive<double>(c, [](double t) { return 0.96 + 0.04 * t; });
    return make<FadeTransition>({.opacity = c, .child = make<ScaleTransition>({.scale = scale, .child = std::move(child)})});
  };
  return std::make_shared<ModalRoute>(std::move(p));
}

// ---- Navigator ---------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> Navigator::createState() const { return std::make_unique<NavigatorState>(); }

NavigatorState* Navigator::maybeOf(BuildContext& ctx, bool root) { return findState<NavigatorState>(ctx, root, false); }

NavigatorState& Navigator::of(BuildContext& ctx, bool root) {
  auto* n = maybeOf(ctx, root);
  if (!n) throw std::logic_error("no navigator above this place");
  return *n;
}

rt::Task<std::any> Navigator::push(BuildContext& ctx, RoutePtr r) { return of(ctx).push(std::move(r)); }
void Navigator::pop(BuildContext& ctx, std::any result) { of(ctx).pop(std::move(result)); }
bool Navigator::maybePop(BuildContext& ctx, std::any result) { return of(ctx).maybePop(std::move(result)); }

El navigatorObserverScope(NavigatorObserver* observer, El child) {
  return provide(ScopedNavigatorObserver{observer}, std::move(child));
}

std::vector<NavigatorObserver*> NavigatorState::observers() const {
  auto out = element().props.observers;
  if (scoped_) out.push_back(scoped_);
  return out;
}

void NavigatorState::initState() {
  if (const auto* s = Inherited<ScopedNavigatorObserver>::peek(context())) scoped_ = s->observer;
  // The root navigator flies its pages' heroes with a controller of its own
  // unless one is handed down or given among its observers.
  const auto& given = element().props.observers;
  const bool hasFlights = scoped_ || std::any_of(given.begin(), given.end(), [](NavigatorObserver* o) {
    return dynamic_cast<HeroController*>(o) != nullptr;
  });
  if (!hasFlights && !findState<NavigatorState>(context(), false, false)) {
    ownFlights_ = std::make_shared<HeroController>();
    scoped_ = ownFlights_.get();
  }
  for (auto* o : observers()) o->navigator_ = this;
  for (auto& r : element().props.initialRoutes) {
    Route* prev = current();
    install(r, nullptr);
    history_.push_back(r);
    r->didPush(false);
    linkSecondary();
    notifyPush(*r, prev);
  }
}

void NavigatorState::dispose() {
  if (ownFlights_) static_cast<HeroController&>(*ownFlights_).endAll();
  auto all = history_;
  all.insert(all.end(), leaving_.begin(), leaving_.end());
  history_.clear();
  leaving_.clear();
  for (auto& r : all) r->dispose();
  for (auto* o : observers()) o->navigator_ = nullptr;
}

El NavigatorState::build(BuildContext&) {
  // A scoped observer serves this navigator only, not the ones nested in its pages.
  return navigatorObserverScope(nullptr, make<Overlay>(Key(overlayKey_), {.initialEntries = initialEntries_}));
}

OverlayState* NavigatorState::overlay() const { return overlayKey_.currentState<OverlayState>(); }

void NavigatorState::install(const RoutePtr& r, const OverlayEntry* above) {
  r->install(*this);
  if (auto* ov = overlay()) {
    ov->insertAll(r->overlayEntries(), above);
  } else {
    initialEntries_.insert(initialEntries_.end(), r->overlayEntries().begin(), r->overlayEntries().end());
  }
}

namespace {
// The highest overlay entry that belongs to one of these routes.
const OverlayEntry* topRouteEntry(OverlayState* ov, const std::vector<RoutePtr>& a, const std::vector<RoutePtr>& b) {
  if (!ov) return nullptr;
  const auto& es = ov->entries();
  for (auto it = es.rbegin(); it != es.rend(); ++it) {
    for (const auto* list : {&a, &b}) {
      for (const auto& r : *list) {
        for (const auto& e : r->overlayEntries()) {
          if (e == *it) return e.get();
        }
      }
    }
  }
  return nullptr;
}
}  // namespace

void NavigatorState::notifyPush(Route& r, Route* prev) {
  auto obs = observers();
  for (auto* o : obs) o->didPush(r, prev);
}

void NavigatorState::linkSecondary() {
  for (std::size_t i = 0; i < history_.size(); ++i) {
    Anim next = i + 1 < history_.size() ? history_[i + 1]->animation() : nullptr;
    if (history_[i]->secondary_) history_[i]->secondary_->setParent(next);
  }
}

rt::Task<std::any> NavigatorState::push(RoutePtr r) {
  Route* prev = current();
  const OverlayEntry* above = topRouteEntry(overlay(), history_, leaving_);
  install(r, above);
  history_.push_back(r);
  auto result = r->popped();
  r->didPush(true);
  linkSecondary();
  notifyPush(*r, prev);
  return result;
}

void NavigatorState::pop(std::any result) {
  if (history_.empty()) return;
  RoutePtr r = history_.back();
  history_.pop_back();
  leaving_.push_back(r);
  linkSecondary();
  r->didPop(std::move(result));
  if (Route* below = current(); below && below->takesFocus()) {
    if (auto* fs = below->focusScope()) fs->requestFocus();
  }
  auto obs = observers();
  for (auto* o : obs) o->didPop(*r, current());
}

bool NavigatorState::canPop() const { return history_.size() > 1; }

bool NavigatorState::maybePop(std::any result) {
  if (history_.empty()) return false;
  if (!history_.back()->willPop()) return false;
  if (history_.size() <= 1) {
    const auto& last = element().props.onPopLast;
    return last ? last() : false;
  }
  pop(std::move(result));
  return true;
}

void NavigatorState::popUntil(const std::function<bool(const Route&)>& keep) {
  while (!history_.empty() && !keep(*history_.back())) pop();
}

void NavigatorState::removeRoute(const RoutePtr& given) {
  // Held here: `given` may be the history's own entry, which the erase ends.
  const RoutePtr r = given;
  auto it = std::find(history_.begin(), history_.end(), r);
  if (it == history_.end()) return;
  Route* below = it == history_.begin() ? nullptr : (it - 1)->get();
  history_.erase(it);
  linkSecondary();
  r->didComplete(std::any());
  auto obs = observers();
  for (auto* o : obs) o->didRemove(*r, below);
  retire(r);
}

void NavigatorState::replace(const RoutePtr& old, RoutePtr next) {
  auto it = std::find(history_.begin(), history_.end(), old);
  if (it == history_.end()) return;
  const OverlayEntry* above = old->overlayEntries().empty() ? nullptr : old->overlayEntries().back().get();
  install(next, above);
  *it = next;
  next->didPush(false);
  linkSecondary();
  old->didComplete(std::any());
  auto obs = observers();
  for (auto* o : obs) o->didReplace(next.get(), old.get());
  retire(old);
}

rt::Task<std::any> NavigatorState::pushReplacement(RoutePtr r, std::any result) {
  if (history_.empty()) return push(std::move(r));
  RoutePtr old = history_.back();
  auto t = push(r);
  history_.erase(std::find(history_.begin(), history_.end(), old));
  leaving_.push_back(old);
  linkSecondary();
  old->didComplete(std::move(result));
  auto obs = observers();
  for (auto* o : obs) o->didReplace(r.get(), old.get());
  std::weak_ptr<Route> weak = old;
  r->whenArrived([this, weak] {
    if (auto o = weak.lock()) routeFinished(o.get());
  });
  return t;
}

rt::Task<std::any> NavigatorState::pushAndRemoveUntil(RoutePtr r, const std::function<bool(const Route&)>& keep) {
  auto t = push(r);
  std::vector<RoutePtr> removed;
  while (history_.size() >= 2) {
    RoutePtr below = history_[history_.size() - 2];
    if (keep(*below)) break;
    history_.erase(history_.end() - 2);
    removed.push_back(below);
  }
  linkSecondary();
  auto obs = observers();
  for (auto& x : removed) {
    x->didComplete(std::any());
    leaving_.push_back(x);
    Route* under = history_.size() >= 2 ? history_[history_.size() - 2].get() : nullptr;
    for (auto* o : obs) o->didRemove(*x, under);
    std::weak_ptr<Route> weak = x;
    r->whenArrived([this, weak] {
      if (auto o = weak.lock()) routeFinished(o.get());
    });
  }
  return t;
}

void NavigatorState::renew(std::vector<RoutePtr> routes) {
  auto all = history_;
  all.insert(all.end(), leaving_.begin(), leaving_.end());
  history_.clear();
  leaving_.clear();
  auto obs = observers();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    (*it)->didComplete(std::any());
    for (auto* o : obs) o->didRemove(**it, nullptr);
    retire(*it);
  }
  for (auto& r : routes) {
    Route* prev = current();
    install(r, topRouteEntry(overlay(), history_, leaving_));
    history_.push_back(r);
    r->didPush(false);
    linkSecondary();
    notifyPush(*r, prev);
  }
}

void NavigatorState::routeFinished(Route* r) {
  auto it = std::find_if(leaving_.begin(), leaving_.end(), [r](const RoutePtr& p) { return p.get() == r; });
  if (it == leaving_.end()) return;
  RoutePtr keep = *it;
  leaving_.erase(it);
  retire(keep);
}

void NavigatorState::retire(const RoutePtr& r) {
  r->dispose();
  // The route's pages leave the tree at the next build; the route lives until then.
  if (mounted() && context().view()) context().view()->addPostFrameCallback([r] {});
}

// ---- Route observer ---------------------------------------------------------------------------------------------------

void RouteObserver::subscribe(RouteAware* a, Route* r) {
  subs_.emplace_back(a, r);
  a->didPush();
}

void RouteObserver::unsubscribe(RouteAware* a) {
  subs_.erase(std::remove_if(subs_.begin(), subs_.end(), [a](const auto& p) { return p.first == a; }), subs_.end());
}

void RouteObserver::didPush(Route&, Route* previous) {
  auto copy = subs_;
  for (auto& [a, r] : copy) {
    if (r == previous) a->didPushNext();
  }
}

void RouteObserver::didPop(Route& route, Route* previous) {
  auto copy = subs_;
  for (auto& [a, r] : copy) {
    if (r == &route) a->didPop();
    if (r == previous) a->didPopNext();
  }
}

}  // namespace velmo::ui

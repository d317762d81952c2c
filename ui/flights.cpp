#include "ui/flights.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/view.h"

namespace velmo::ui {

// ---- Rectangle tweens ---------------------------------------------------------------------------------------

HeroRectTween straightRectTween(const Rect& begin, const Rect& end) {
  return [begin, end](double t) {
    if (t <= 0) return begin;
    if (t >= 1) return end;
    return lerp(begin, end, t);
  };
}

HeroRectTween arcRectTween(const Rect& begin, const Rect& end) {
  // A quadratic curve of the centre through the corner (begin.x, end.y): it
  // leaves along the vertical and arrives along the horizontal.
  const Offset a = begin.center(), b = end.center();
  const Offset corner{a.dx, b.dy};
  return [begin, end, a, b, corner](double t) {
    if (t <= 0) return begin;
    if (t >= 1) return end;
    const double u = 1 - t;
    const Offset c{u * u * a.dx + 2 * u * t * corner.dx + t * t * b.dx,
                   u * u * a.dy + 2 * u * t * corner.dy + t * t * b.dy};
    const Size s = lerp(begin.size(), end.size(), t);
    return Rect::fromCenter(c, s.width, s.height);
  };
}

// ---- Hero ----------------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> Hero::createState() const { return std::make_unique<HeroState>(); }

void HeroState::setHidden(bool h) {
  if (h == hidden_) return;
  if (!mounted()) {
    hidden_ = h;
    return;
  }
  setState([&] { hidden_ = h; });
}

El HeroState::build(BuildContext&) {
  // Keeps its size and place while its element is in the air; the same structure
  // either way, so the child's state and render objects stay.
  return make<IgnorePointer>(
      {.ignoring = hidden_, .child = make<Opacity>({.opacity = hidden_ ? 0.0 : 1.0, .child = element().props.child})});
}

El heroMode(bool enabled, El child) { return provide(HeroModeValue{enabled}, std::move(child)); }

El heroControllerScope(HeroController* controller, El child) {
  return navigatorObserverScope(controller, std::move(child));
}

// ---- Finding heroes ------------------------------------------------------------------------------------------------

namespace {

struct FoundHero {
  Node* node = nullptr;
  HeroState* state = nullptr;
  const Hero* hero() const { return &state->element(); }
};
using HeroMap = std::map<std::string, std::vector<FoundHero>>;

void collect(Node& n, HeroMap& out) {
  if (const auto* mode = dynamic_cast<const Inherited<HeroModeValue>*>(&n.element()); mode && !mode->value.enabled) {
    return;
  }
  // A nested navigator's pages fly with its own controller.
  if (dynamic_cast<const Navigator*>(&n.element())) return;
  if (auto* sn = dynamic_cast<StatefulNode*>(&n)) {
    if (auto* hs = dynamic_cast<HeroState*>(sn->state())) out[hs->element().props.tag].push_back({&n, hs});
  }
  n.visitChildNodes([&](Node& c) { collect(c, out); });
}

HeroMap heroesOf(Route* r) {
  HeroMap out;
  if (!r) return out;
  if (Node* page = r->pageNode()) collect(*page, out);
  return out;
}

std::optional<FoundHero> heroOf(Route* r, const std::string& tag) {
  auto m = heroesOf(r);
  auto it = m.find(tag);
  if (it == m.end() || it->second.size() != 1) return std::nullopt;
  return it->second.front();
}

// Pages between which heroes fly: page routes, not popups or routes with a barrier (sheets, dialogs).
bool fliesBetween(Route* r) {
  auto* m = dynamic_cast<ModalRoute*>(r);
  return m && !m->props.popup && !m->props.barrierColor && !m->props.barrierDismissible && m->pageNode();
}

// The hero's box in overlay coordinates, given where its page sits in the overlay.
std::optional<Rect> rectOf(const FoundHero& h, RenderBox& page, const Matrix& pageToOverlay) {
  RenderBox* box = h.node->renderBox();
  if (!box || !box->attached() || !page.attached()) return std::nullopt;
  const auto inv = page.localToWindow().inverted();
  if (!inv) return std::nullopt;
  const Rect local = Rect::fromOriginSize({}, box->size());
  const Rect inPage = (*inv * box->localToWindow()).apply(local);
  const Rect r = pageToOverlay.apply(inPage);
  if (!r.isFinite()) return std::nullopt;
  return r;
}

void reportDuplicate(const std::string& tag) {
  const std::string what = "two heroes on one page share the tag \"" + tag + "\"; that element does not fly";
  rt::reportError("hero flight", std::make_exception_ptr(std::logic_error(what)));
}

}  // namespace

// ---- Flights -------------------------------------------------------------------------------------------------------

struct HeroController::Flight {
  std::string tag;
  HeroFlightDirection direction = HeroFlightDirection::push;
  std::weak_ptr<Route> from, to;
  Anim animation;  // the upper route's animation, curved
  HeroRectTween tween;
  Rect begin, end;
  HeroFlightShuttleBuilder shuttleBuilder;
  El shuttle;
  bool shuttleBuilt = false;
  OverlayEntryPtr entry;
  rt::ListenerHandle statusListen;

  double progress() const {
    const double v = animation ? animation->value() : 1;
    return direction == HeroFlightDirection::push ? v : 1 - v;
  }
  Rect rectNow() const { return tween(animation ? animation->value() : 1); }
};

HeroController::HeroController(CreateRectTween createRectTween)
    : createRectTween_(std::move(createRectTween)), alive_(std::make_shared<bool>(true)) {}

HeroController::~HeroController() {
  endAll();
  alive_.reset();
}

void HeroController::didPush(Route& route, Route* previous) {
  if (!previous) return;
  Anim a = route.animation();
  if (!a || a->status() != AnimationStatus::forward) return;  // not animated (first pages, replaced ones)
  NavigatorState* nav = navigator();
  if (!nav || !nav->mounted() || !nav->context().view()) return;
  // The new page is built and laid out by the next frame; the flight starts after it.
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<Route> from = previous->weak_from_this(), to = route.weak_from_this();
  View* view = nav->context().view();
  view->addPostFrameCallback([this, alive, from, to] {
    if (alive.expired()) return;
    auto f = from.lock();
    auto t = to.lock();
    if (!f || !t || !t->isActive()) return;
    Anim anim = t->animation();
    if (!anim || anim->status() != AnimationStatus::forward) return;
    start(f, t, HeroFlightDirection::push);
  });
  view->requestFrame();
}

void HeroController::didPop(Route& route, Route* previous) {
  if (!previous) return;
  Anim a = route.animation();
  if (!a || a->status() != AnimationStatus::reverse) return;
  auto from = route.shared_from_this();
  auto to = previous->shared_from_this();
  start(from, to, HeroFlightDirection::pop);
}

void HeroController::start(const std::shared_ptr<Route>& from, const std::shared_ptr<Route>& to,
                           HeroFlightDirection d) {
  NavigatorState* nav = navigator();
  if (!nav || !nav->mounted()) return;
  if (motionStill(nav->context())) return;
  if (!fliesBetween(from.get()) || !fliesBetween(to.get())) return;
  OverlayState* overlay = nav->overlay();
  RenderBox* overlayBox = overlay ? overlay->context().renderBox() : nullptr;
  RenderBox* fromPage = from->pageNode()->renderBox();
  RenderBox* toPage = to->pageNode()->renderBox();
  if (!overlayBox || !fromPage || !toPage || !overlayBox->attached()) return;
  const auto overlayInv = overlayBox->localToWindow().inverted();
  if (!overlayInv) return;

  // Where each page sits in the overlay: a page at rest where it is now; a page
  // still coming in where it will rest (filling the overlay).
  auto placeOf = [&](RenderBox& page, bool arriving) {
    return arriving ? Matrix::identity() : *overlayInv * page.localToWindow();
  };
  const Matrix fromPlace = placeOf(*fromPage, false);
  const Matrix toPlace = placeOf(*toPage, d == HeroFlightDirection::push);

  HeroMap fromHeroes = heroesOf(from.get());
  HeroMap toHeroes = heroesOf(to.get());
  for (const auto* m : {&fromHeroes, &toHeroes}) {
    for (const auto& [tag, list] : *m) {
      if (list.size() > 1) reportDuplicate(tag);
    }
  }

  Route* upper = d == HeroFlightDirection::push ? to.get() : from.get();
  Anim curvedAnim = curved(upper->animation(), curves::fastOutSlowIn, flipped(curves::fastOutSlowIn));

  for (auto& [tag, fromList] : fromHeroes) {
    auto it = toHeroes.find(tag);
    if (it == toHeroes.end() || fromList.size() != 1 || it->second.size() != 1) continue;
    const FoundHero& fh = fromList.front();
    const FoundHero& th = it->second.front();
    auto fromRect = rectOf(fh, *fromPage, fromPlace);
    auto toRect = rectOf(th, *toPage, toPlace);
    if (!fromRect || !toRect) continue;

    // A flight of this tag still in the air lands at once; the new one takes over.
    for (auto& old : std::vector<std::shared_ptr<Flight>>(flights_)) {
      if (old->tag == tag) finish(old.get());
    }

    auto f = std::make_shared<Flight>();
    f->tag = tag;
    f->direction = d;
    f->from = from;
    f->to = to;
    f->animation = curvedAnim;
    f->begin = d == HeroFlightDirection::push ? *fromRect : *toRect;
    f->end = d == HeroFlightDirection::push ? *toRect : *fromRect;
    CreateRectTween makeTween = th.hero()->props.createRectTween ? th.hero()->props.createRectTween
                           : fh.hero()->props.createRectTween ? fh.hero()->props.createRectTween
                                                              : createRectTween_;
    f->tween = makeTween ? makeTween(f->begin, f->end) : arcRectTween(f->begin, f->end);
    if (!f->tween) f->tween = arcRectTween(f->begin, f->end);
    f->shuttleBuilder = th.hero()->props.flightShuttleBuilder ? th.hero()->props.flightShuttleBuilder
                                                              : fh.hero()->props.flightShuttleBuilder;

    std::weak_ptr<Flight> weak = f;
    f->entry = std::make_shared<OverlayEntry>([weak](BuildContext& ctx) -> El {
      auto fl = weak.lock();
      if (!fl) return nullptr;
      if (!fl->shuttleBuilt) {
        fl->shuttleBuilt = true;
        auto src = heroOf(fl->from.lock().get(), fl->tag);
        auto dst = heroOf(fl->to.lock().get(), fl->tag);
        if (fl->shuttleBuilder && src && dst) {
          fl->shuttle = fl->shuttleBuilder(ctx, fl->animation, fl->direction, *src->node, *dst->node);
        }
        if (!fl->shuttle && dst) fl->shuttle = dst->hero()->props.child;
      }
      AnimatedBuilder::Props ab;
      ab.animation = fl->animation;
      ab.child = make<IgnorePointer>({.ignoring = true, .child = fl->shuttle});
      ab.builder = [weak](BuildContext&, const El& child) -> El {
        auto fl2 = weak.lock();
        if (!fl2) return nullptr;
        const Rect r = fl2->rectNow();
        return make<Stack>({.children = {make<Positioned>({.left = r.left,
                                                           .top = r.top,
                                                           .width = std::max(0.0, r.width()),
                                                           .height = std::max(0.0, r.height()),
                                                           .child = child})}});
      };
      return make<AnimatedBuilder>(std::move(ab));
    });

    Flight* raw = f.get();
    const AnimationStatus landing =
        d == HeroFlightDirection::push ? AnimationStatus::completed : AnimationStatus::dismissed;
    std::weak_ptr<bool> alive = alive_;
    f->statusListen = rt::listen(upper->animation()->statusChanges(), [this, alive, raw, landing, anim = upper->animation()] {
      if (alive.expired()) return;
      const auto s = anim->status();
      if (s == landing || s == AnimationStatus::completed || s == AnimationStatus::dismissed) finish(raw);
    });

    fh.state->setHidden(true);
    th.state->setHidden(true);
    flights_.push_back(f);
    overlay->insert(f->entry);
  }
}

void HeroController::finish(Flight* f) {
  auto it = std::find_if(flights_.begin(), flights_.end(), [f](const auto& p) { return p.get() == f; });
  if (it == flights_.end()) return;
  auto keep = *it;
  flights_.erase(it);
  keep->statusListen.reset();
  if (keep->entry) keep->entry->remove();
  for (const auto& w : {keep->from, keep->to}) {
    if (auto r = w.lock()) {
      for (auto& [tag, list] : heroesOf(r.get())) {
        if (tag != keep->tag) continue;
        for (auto& h : list) h.state->setHidden(false);
      }
    }
  }
}

void HeroController::endAll() {
  auto all = flights_;
  for (auto& f : all) finish(f.get());
}

std::vector<HeroFlightInfo> HeroController::flights() const {
  std::vector<HeroFlightInfo> out;
  for (const auto& f : flights_) {
    const bool push = f->direction == HeroFlightDirection::push;
    out.push_back({f->tag, f->direction, f->rectNow(), push ? f->begin : f->end, push ? f->end : f->begin,
                   f->progress()});
  }
  return out;
}

bool HeroController::flying(const std::string& tag) const {
  return std::any_of(flights_.begin(), flights_.end(), [&](const auto& f) { return f->tag == tag; });
}

}  // namespace velmo::ui

#include "app/root_nav.h"

#include <algorithm>
#include <optional>

#include "controls/motion.h"
#include "controls/toast.h"
#include "controls/sheet.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::app {

// A route of the toolkit's navigator as the page registry and the route stack see it.
struct RootNavigatorState::Page final : NavRoute {
  RootNavigatorState* nav = nullptr;
  const ui::Route* route = nullptr;
  bool page = true;
  bool active = true;
  rt::Completer<void> popped;

  bool isPageRoute() const override { return page; }
  bool isActive() const override { return active; }
  bool isCurrent() const override { return active && nav && nav->top() == this; }
  bool present() const override { return active; }
  RouteNavigator* navigator() const override { return nav; }
};

// Follows the toolkit navigator's history: every route that comes gets its
// NavRoute, every route that goes (popped, taken out or replaced) loses it.
class RootNavigatorState::Watch final : public ui::NavigatorObserver {
 public:
  explicit Watch(RootNavigatorState& owner) : owner_(owner) {}
  void didPush(ui::Route& route, ui::Route* previous) override { owner_.pushed(route, previous); }
  void didPop(ui::Route& route, ui::Route*) override { owner_.gone(&route); }
  void didRemove(ui::Route& route, ui::Route*) override { owner_.gone(&route); }
  void didReplace(ui::Route* next, ui::Route* old) override {
    if (old) owner_.gone(old);
    if (next) owner_.pushed(*next, nullptr);
  }
  // Whether the route being pushed now is a page (unset: its opaqueness says).
  std::optional<bool> pendingPage;

 private:
  RootNavigatorState& owner_;
};

std::unique_ptr<ui::StateBase> RootNavigator::createState() const { return std::make_unique<RootNavigatorState>(); }

RootNavigatorState::RootNavigatorState() : watch_(std::make_unique<Watch>(*this)) {}

RootNavigatorState::~RootNavigatorState() = default;

void RootNavigatorState::initState() {
  // The design system's sheets that open on their own (the take-name
  // question) open over the root navigator, while it is on screen.
  controls::rootSheetContext() = []() -> ui::BuildContext* {
    RootNavigatorState* root = rootNavigator();
    ui::NavigatorState* nav = root ? root->navigator() : nullptr;
    ui::OverlayState* overlay = nav && nav->mounted() ? nav->overlay() : nullptr;
    return overlay && overlay->mounted() ? &overlay->context() : nullptr;
  };
  ui::ModalRoute::Props p;
  p.builder = [this](ui::BuildContext&) { return element().props.firstPage; };
  p.transitionDuration = ui::Duration(0);
  p.transitionsBuilder = [](ui::BuildContext&, const ui::Anim&, const ui::Anim&, ui::El child) { return child; };
  p.settings = {"first page", {}};
  firstRoute_ = std::make_shared<ui::ModalRoute>(std::move(p));
}

void RootNavigatorState::didUpdateElement(const RootNavigator& old) {
  if (old.props.firstPage != element().props.firstPage && firstRoute_) {
    static_cast<ui::ModalRoute&>(*firstRoute_).changedInternalState();
  }
}

void RootNavigatorState::dispose() {
  // The toolkit's navigator went first (its routes with it); the pages it held go now, the top one first.
  while (!routes_.empty()) gone(routes_.back()->route);
}

ui::El RootNavigatorState::build(ui::BuildContext&) {
  return ui::make<ui::Navigator>(ui::Key(navKey_), {.initialRoutes = {firstRoute_}, .observers = {watch_.get()}});
}

void RootNavigatorState::pushed(ui::Route& route, ui::Route* previous) {
  auto entry = std::make_unique<Page>();
  entry->nav = this;
  entry->route = &route;
  entry->page = watch_->pendingPage.value_or(route.opaque());
  watch_->pendingPage.reset();
  NavRoute* below = routeFor(previous);
  if (!below && !routes_.empty()) below = routes_.back().get();
  routes_.push_back(std::move(entry));
  pageRoutes().didPush(routes_.back().get(), below);
  routeStack().didPush(routes_.back().get(), below);
}

void RootNavigatorState::gone(const ui::Route* route) {
  auto it = std::find_if(routes_.begin(), routes_.end(), [&](const auto& p) { return p->route == route; });
  if (it == routes_.end()) return;
  Page* p = it->get();
  NavRoute* previous = it == routes_.begin() ? nullptr : std::prev(it)->get();
  p->active = false;
  pageRoutes().didPop(p, previous);
  routeStack().didPop(p, previous);
  // Found again: the observers may have changed the list.
  it = std::find_if(routes_.begin(), routes_.end(), [&](const auto& q) { return q.get() == p; });
  std::unique_ptr<Page> held = std::move(*it);
  routes_.erase(it);
  auto done = held->popped;
  done.complete();
}

ui::NavigatorState* RootNavigatorState::navigator() const { return navKey_.currentState<ui::NavigatorState>(); }

ui::OverlayState* RootNavigatorState::overlay() const {
  auto* nav = navigator();
  return nav ? nav->overlay() : nullptr;
}

rt::Task<void> RootNavigatorState::push(ui::El page, bool pageRoute) {
  ui::RoutePtr route = pageRoute ? controls::wremRoute(std::move(page))
                                 : ui::popupRoute([page](ui::BuildContext&) { return page; });
  auto* nav = navigator();
  if (!nav) {
    rt::Completer<void> none;
    none.complete();
    return none.task();
  }
  watch_->pendingPage = pageRoute;
  rt::detach(nav->push(route), "root page");
  watch_->pendingPage.reset();
  Page* p = static_cast<Page*>(routeFor(route.get()));
  if (!p) {
    rt::Completer<void> none;
    none.complete();
    return none.task();
  }
  return p->popped.task();
}

rt::Task<std::any> RootNavigatorState::pushRoute(ui::RoutePtr route) {
  auto* nav = navigator();
  if (!nav) throw std::logic_error("the root navigator is not mounted");
  return nav->push(std::move(route));
}

bool RootNavigatorState::pop() {
  auto* nav = navigator();
  if (!nav || nav->history().size() < 2) return false;
  nav->pop();
  return true;
}

void RootNavigatorState::popToFirst() {
  auto* nav = navigator();
  if (!nav) return;
  while (nav->history().size() > 1) {
    // A copy: the history's own pointer goes with the removal.
    ui::RoutePtr top = nav->history().back();
    nav->removeRoute(top);
  }
  if (auto* scope = firstRoute_->focusScope()) scope->requestFocus();
}

void RootNavigatorState::popUntil(const NavRoute* route) {
  auto* nav = navigator();
  if (!nav) return;
  const ui::Route* target = nullptr;
  for (const auto& p : routes_) {
    if (p.get() == route) target = p->route;
  }
  nav->popUntil([target](const ui::Route& r) { return &r == target || r.isFirst(); });
}

NavRoute* RootNavigatorState::top() const { return routes_.empty() ? nullptr : routes_.back().get(); }
NavRoute* RootNavigatorState::first() const { return routes_.empty() ? nullptr : routes_.front().get(); }

NavRoute* RootNavigatorState::routeFor(const ui::Route* route) const {
  if (!route) return nullptr;
  for (const auto& p : routes_) {
    if (p->route == route) return p.get();
  }
  return nullptr;
}

namespace {
ui::GlobalKey& keySlot() {
  static ui::GlobalKey* k = new ui::GlobalKey("root navigator");
  return *k;
}
}  // namespace

ui::GlobalKey& _rootNavKey() { return keySlot(); }

rt::ValueNotifier<int>& navRevision() {
  static auto* n = new rt::ValueNotifier<int>(0);
  return *n;
}

void renewRootNavigator() {
  // The toasts of the old navigator's overlay go with it.
  controls::wremClearToasts();
  keySlot() = ui::GlobalKey("root navigator");
  navRevision().setValue(navRevision().value() + 1);
}

RootNavigatorState* rootNavigator() { return _rootNavKey().currentState<RootNavigatorState>(); }

bool rootNavMounted() { return _rootNavKey().currentContext() != nullptr; }

NavRoute* rootNavRouteOf(ui::BuildContext& ctx) {
  auto* nav = rootNavigator();
  return nav ? nav->routeFor(ui::routeOf(ctx)) : nullptr;
}

}  // namespace velmo::app

#include "app/route_mirror.h"

#include <algorithm>
#include <utility>

namespace velmo::app {

struct RouteMirror::Mirrored final : NavRoute {
  const RouteMirror* mirror = nullptr;
  const ui::Route* route = nullptr;
  bool page = true;
  bool active = true;
  rt::Completer<void> popped;

  bool isPageRoute() const override { return page; }
  bool isActive() const override { return active; }
  bool isCurrent() const override { return active && mirror && mirror->top() == this; }
  bool present() const override { return active; }
  RouteNavigator* navigator() const override { return mirror ? mirror->owner_ : nullptr; }
};

RouteMirror::RouteMirror(PageRouteObserver& observer, RouteStack& stack, std::function<ui::NavigatorState*()> nav,
                         RouteNavigator* owner)
    : observer_(observer), stack_(stack), nav_(std::move(nav)), owner_(owner ? owner : this) {}

RouteMirror::~RouteMirror() { clear(); }

void RouteMirror::didPush(ui::Route& route, ui::Route* previous) { pushed(route, previous); }
void RouteMirror::didPop(ui::Route& route, ui::Route*) { gone(&route); }
void RouteMirror::didRemove(ui::Route& route, ui::Route*) { gone(&route); }
void RouteMirror::didReplace(ui::Route* next, ui::Route* old) {
  if (old) gone(old);
  if (next) pushed(*next, nullptr);
}

void RouteMirror::pushed(ui::Route& route, ui::Route* previous) {
  auto entry = std::make_unique<Mirrored>();
  entry->mirror = this;
  entry->route = &route;
  entry->page = pendingPage.value_or(route.opaque());
  pendingPage.reset();
  NavRoute* below = routeFor(previous);
  if (!below && !routes_.empty()) below = routes_.back().get();
  routes_.push_back(std::move(entry));
  observer_.didPush(routes_.back().get(), below);
  stack_.didPush(routes_.back().get(), below);
}

void RouteMirror::gone(const ui::Route* route) {
  auto it = std::find_if(routes_.begin(), routes_.end(), [&](const auto& p) { return p->route == route; });
  if (it == routes_.end()) return;
  Mirrored* p = it->get();
  NavRoute* previous = it == routes_.begin() ? nullptr : std::prev(it)->get();
  p->active = false;
  observer_.didPop(p, previous);
  stack_.didPop(p, previous);
  // Found again: the observers may have changed the list.
  it = std::find_if(routes_.begin(), routes_.end(), [&](const auto& q) { return q.get() == p; });
  if (it == routes_.end()) return;
  std::unique_ptr<Mirrored> held = std::move(*it);
  routes_.erase(it);
  auto done = held->popped;
  done.complete();
}

void RouteMirror::clear() {
  while (!routes_.empty()) gone(routes_.back()->route);
}

void RouteMirror::popUntil(const NavRoute* route) {
  ui::NavigatorState* nav = nav_ ? nav_() : nullptr;
  if (!nav) return;
  const ui::Route* target = nullptr;
  for (const auto& p : routes_) {
    if (p.get() == route) target = p->route;
  }
  nav->popUntil([target](const ui::Route& r) { return &r == target || r.isFirst(); });
}

NavRoute* RouteMirror::top() const { return routes_.empty() ? nullptr : routes_.back().get(); }
NavRoute* RouteMirror::first() const { return routes_.empty() ? nullptr : routes_.front().get(); }

NavRoute* RouteMirror::routeFor(const ui::Route* route) const {
  if (!route) return nullptr;
  for (const auto& p : routes_) {
    if (p->route == route) return p.get();
  }
  return nullptr;
}

bool RouteMirror::holds(const NavRoute* route) const {
  return route && std::any_of(routes_.begin(), routes_.end(), [&](const auto& p) { return p.get() == route; });
}

rt::Task<void> RouteMirror::goneOf(const NavRoute* route) const {
  for (const auto& p : routes_) {
    if (p.get() == route) return p->popped.task();
  }
  rt::Completer<void> none;
  none.complete();
  return none.task();
}

}  // namespace velmo::app

#include "app/route_stack.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/ports.h"
#include "messaging/messaging.h"

namespace velmo::app {

void RouteStack::didPush(NavRoute* route, NavRoute*) { routes_.push_back(route); }

void RouteStack::didPop(NavRoute* route, NavRoute*) {
  auto it = std::find(routes_.begin(), routes_.end(), route);
  if (it != routes_.end()) routes_.erase(it);
}

std::vector<NavRoute*> RouteStack::above(const NavRoute* route) const {
  auto it = std::find(routes_.begin(), routes_.end(), route);
  if (it == routes_.end()) return {};
  return std::vector<NavRoute*>(it + 1, routes_.end());
}

void PageRouteObserver::subscribe(PageAware* page, const NavRoute* route) { subs_[route].insert(page); }

void PageRouteObserver::unsubscribe(PageAware* page) {
  for (auto it = subs_.begin(); it != subs_.end();) {
    it->second.erase(page);
    it = it->second.empty() ? subs_.erase(it) : std::next(it);
  }
}

void PageRouteObserver::didPop(NavRoute* route, NavRoute* previous) {
  if (!route || !route->isPageRoute() || !previous) return;
  auto it = subs_.find(previous);
  if (it == subs_.end()) return;
  const std::set<PageAware*> pages = it->second;
  for (PageAware* p : pages) {
    auto now = subs_.find(previous);
    if (now != subs_.end() && now->second.count(p)) p->didPopNext();
  }
}

RouteStack& routeStack() {
  static RouteStack* s = new RouteStack();
  return *s;
}

PageRouteObserver& pageRoutes() {
  static PageRouteObserver* o = new PageRouteObserver();
  return *o;
}

RouteWatch _appWatch(const NavRoute*) { return RouteWatch{nullptr, &pageRoutes(), &routeStack()}; }

WatchOf& watchOf() {
  static WatchOf w = _appWatch;
  return w;
}

std::set<const NavRoute*>& _chatRoutes() {
  static std::set<const NavRoute*> s;
  return s;
}

bool isChatPage(const NavRoute* route) { return _chatRoutes().count(route) != 0; }

BackOnTop::~BackOnTop() { pageDisposed(); }

void BackOnTop::pageRouteIs(NavRoute* route) {
  if (!route || !route->isPageRoute() || route == held_) return;
  if (held_) {
    if (observer_) observer_->unsubscribe(this);
    _chatRoutes().erase(held_);
  }
  held_ = route;
  _chatRoutes().insert(route);
  observer_ = watchOf()(route).observer;
  if (observer_) observer_->subscribe(this, route);
}

void BackOnTop::pageDisposed() {
  if (observer_) observer_->unsubscribe(this);
  observer_ = nullptr;
  if (held_) _chatRoutes().erase(held_);
  held_ = nullptr;
}

void BackOnTop::didPopNext() {
  if (pageMounted()) backOnTop();
}

bool backToPage(RouteNavigator* navigator, const std::vector<const PageHandle*>& pages) {
  for (const PageHandle* page : pages) {
    if (!page || !page->pageMounted()) continue;
    NavRoute* route = page->pageRoute();
    if (!route || !route->present()) continue;
    if (route->navigator() != navigator) continue;
    if (!route->isCurrent()) navigator->popUntil(route);
    return true;
  }
  return false;
}

bool pageInFront(const NavRoute* route) {
  if (!route || !route->isActive()) return false;
  const RouteWatch w = watchOf()(route);
  if (w.host && !pageInFront(w.host)) return false;
  if (route->isCurrent()) return true;
  if (!w.stack) return false;
  const auto over = w.stack->above(route);
  if (over.empty()) return false;
  return std::none_of(over.begin(), over.end(), [](const NavRoute* r) { return r->isPageRoute(); });
}

std::optional<std::string> currentChatPeer() {
  if (ports().lock->lockShut()) return std::nullopt;
  return appState().messaging().openChats().openChatId();
}

}  // namespace velmo::app

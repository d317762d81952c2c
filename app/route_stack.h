#pragma once
// Which pages are on screen and in which order: the stack of routes pushed on
// the root navigator, the registry of routes that hold a chat page, the mixin
// that tells a chat page when it is on top again, and the operations that go
// back to a page, tell whether a page is in front and tell which chat is on
// screen. A navigator of the desktop's right pane answers for its own pages
// through watchOf.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmo::app {

class RouteNavigator;

// A route as these operations see it (the navigators implement it).
class NavRoute {
 public:
  virtual ~NavRoute() = default;
  virtual bool isPageRoute() const = 0;
  // On its navigator and not popped or removed.
  virtual bool isActive() const = 0;
  // The top route of its navigator.
  virtual bool isCurrent() const = 0;
  // Still held as a page: added, not being popped, removed or disposed (a
  // route only marked for removal still counts).
  virtual bool present() const = 0;
  virtual RouteNavigator* navigator() const = 0;
};

class RouteNavigator {
 public:
  virtual ~RouteNavigator() = default;
  // Pops until the route is the top one.
  virtual void popUntil(const NavRoute* route) = 0;
};

class NavObserver {
 public:
  virtual ~NavObserver() = default;
  virtual void didPush(NavRoute* /*route*/, NavRoute* /*previous*/) {}
  virtual void didPop(NavRoute* /*route*/, NavRoute* /*previous*/) {}
};

// The routes of a navigator in push order (replacements and removals without
// a pop are not followed).
class RouteStack final : public NavObserver {
 public:
  void didPush(NavRoute* route, NavRoute* previous) override;
  void didPop(NavRoute* route, NavRoute* previous) override;
  // The routes pushed after it, in order; empty when it is not in the stack.
  std::vector<NavRoute*> above(const NavRoute* route) const;
  const std::vector<NavRoute*>& routes() const { return routes_; }

 private:
  std::vector<NavRoute*> routes_;
};

// Told when the page pushed over it has been popped.
class PageAware {
 public:
  virtual ~PageAware() = default;
  virtual void didPopNext() = 0;
};

// The route observer of page routes: which pages are subscribed to which route.
class PageRouteObserver final : public NavObserver {
 public:
  void subscribe(PageAware* page, const NavRoute* route);
  void unsubscribe(PageAware* page);
  void didPop(NavRoute* route, NavRoute* previous) override;

 private:
  std::map<const NavRoute*, std::set<PageAware*>> subs_;
};

RouteStack& routeStack();
PageRouteObserver& pageRoutes();

struct RouteWatch {
  const NavRoute* host = nullptr;  // the page that hosts the route's navigator (a pane), or none
  PageRouteObserver* observer = nullptr;
  RouteStack* stack = nullptr;
};
using WatchOf = std::function<RouteWatch(const NavRoute*)>;
// (none, pageRoutes, routeStack) for every route.
RouteWatch _appWatch(const NavRoute*);
// The record that follows a route; _appWatch until a pane replaces it.
WatchOf& watchOf();

std::set<const NavRoute*>& _chatRoutes();
bool isChatPage(const NavRoute* route);

// The mixin of the chat pages' state.
class BackOnTop : public PageAware {
 public:
  ~BackOnTop() override;
  // What the page does when it is on top again.
  virtual void backOnTop() = 0;
  virtual bool pageMounted() const = 0;
  // The page's dependencies changed: it follows the route it lives in now.
  void pageRouteIs(NavRoute* route);
  // At disposal.
  void pageDisposed();
  void didPopNext() override;
  const NavRoute* heldRoute() const { return held_; }

 private:
  const NavRoute* held_ = nullptr;
  PageRouteObserver* observer_ = nullptr;
};

// A page's state as backToPage looks at it.
class PageHandle {
 public:
  virtual ~PageHandle() = default;
  virtual bool pageMounted() const = 0;
  virtual NavRoute* pageRoute() const = 0;
};

// Brings the first of the pages that is still on the navigator to its top.
bool backToPage(RouteNavigator* navigator, const std::vector<const PageHandle*>& pages);
bool pageInFront(const NavRoute* route);
// The chat on screen, none while the app lock is shut.
std::optional<std::string> currentChatPeer();

}  // namespace velmo::app

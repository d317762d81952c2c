#pragma once
// A toolkit navigator's history as the page registry and the route stack see
// it: every route that comes gets a NavRoute, handed to the registry and the
// stack as pushed; every route that goes (popped, taken out or replaced)
// loses it, handed to them as popped. The root navigator feeds the
// process's registry and stack; the desktop pane feeds its own.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/route_stack.h"
#include "runtime/task.h"
#include "ui/navigator.h"

namespace velmo::app {

class RouteMirror final : public ui::NavigatorObserver, public RouteNavigator {
 public:
  // nav finds the toolkit's navigator (popUntil goes through it); owner is
  // what the mirrored routes answer as their navigator (the mirror itself when none).
  RouteMirror(PageRouteObserver& observer, RouteStack& stack, std::function<ui::NavigatorState*()> nav,
              RouteNavigator* owner = nullptr);
  ~RouteMirror() override;
  RouteMirror(const RouteMirror&) = delete;
  RouteMirror& operator=(const RouteMirror&) = delete;

  void didPush(ui::Route& route, ui::Route* previous) override;
  void didPop(ui::Route& route, ui::Route* previous) override;
  void didRemove(ui::Route& route, ui::Route* previous) override;
  void didReplace(ui::Route* next, ui::Route* old) override;

  // Pops (the top one with its exit) until the route is on top; never past the first.
  void popUntil(const NavRoute* route) override;
  std::size_t depth() const { return routes_.size(); }
  NavRoute* top() const;
  NavRoute* first() const;
  // The NavRoute that stands for a route of this navigator (none for others).
  NavRoute* routeFor(const ui::Route* route) const;
  bool holds(const NavRoute* route) const;
  // Completes once the route has gone (at once for a route this mirror does not hold).
  rt::Task<void> goneOf(const NavRoute* route) const;
  // Whether the route about to be pushed is a page (unset: its opaqueness says).
  std::optional<bool> pendingPage;
  // Every route goes, the top one first (the navigator went without telling).
  void clear();

 private:
  struct Mirrored;
  void pushed(ui::Route& route, ui::Route* previous);
  void gone(const ui::Route* route);
  PageRouteObserver& observer_;
  RouteStack& stack_;
  std::function<ui::NavigatorState*()> nav_;
  RouteNavigator* owner_;
  std::vector<std::unique_ptr<Mirrored>> routes_;
};

}  // namespace velmo::app

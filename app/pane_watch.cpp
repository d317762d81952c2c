#include "app/pane_watch.h"

#include <map>
#include <memory>

#include "app/root_nav.h"
#include "app/route_mirror.h"
#include "ui/navigator.h"
#include "wide/wide_pane.h"

namespace velmo::app {

namespace {

// The registry, stack and mirror of one pane.
struct PaneRoutes {
  explicit PaneRoutes(wide::WidePane& p) : pane(p), mirror(observer, stack, [&p] { return p.nav(); }) {}
  wide::WidePane& pane;
  PageRouteObserver observer;
  RouteStack stack;
  RouteMirror mirror;
};

std::map<const wide::WidePane*, std::unique_ptr<PaneRoutes>>& livePanes() {
  static auto* m = new std::map<const wide::WidePane*, std::unique_ptr<PaneRoutes>>();
  return *m;
}

RouteWatch paneWatch(const NavRoute* route) {
  for (const auto& [pane, routes] : livePanes()) {
    if (!routes->mirror.holds(route)) continue;
    RootNavigatorState* root = rootNavigator();
    const NavRoute* host = root ? root->routeFor(routes->pane.homeRoute()) : nullptr;
    return RouteWatch{host, &routes->observer, &routes->stack};
  }
  return _appWatch(route);
}

}  // namespace

void installPaneWatch() {
  wide::paneHooks().made = [](wide::WidePane& pane) {
    auto routes = std::make_unique<PaneRoutes>(pane);
    pane.addObserver(&routes->mirror);
    livePanes()[&pane] = std::move(routes);
    watchOf() = paneWatch;
  };
  wide::paneHooks().gone = [](wide::WidePane& pane) {
    auto it = livePanes().find(&pane);
    if (it == livePanes().end()) return;
    // The pane's navigator went without telling its observers; its pages go now.
    std::unique_ptr<PaneRoutes> held = std::move(it->second);
    livePanes().erase(it);
    held->mirror.clear();
    if (livePanes().empty()) watchOf() = _appWatch;
  };
}

NavRoute* navRouteOf(ui::BuildContext& ctx) {
  const ui::Route* route = ui::routeOf(ctx);
  for (const auto& [pane, routes] : livePanes()) {
    if (NavRoute* r = routes->mirror.routeFor(route)) return r;
  }
  RootNavigatorState* root = rootNavigator();
  return root ? root->routeFor(route) : nullptr;
}

}  // namespace velmo::app

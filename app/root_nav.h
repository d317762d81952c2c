#pragma once
// The root navigator: the toolkit's navigator holding the pages of the
// application over its first page (the language scope), reached through the
// global key _rootNavKey. Pages come on the standard route (wremRoute);
// popups and sheets go on it too, and its overlay carries what shows above
// every page. The root frame puts it inside the lock gate; the toast layer and
// the periodic loops find the root through the key. A new key
// (renewRootNavigator) makes a new navigator, and every page of the old one
// goes.
//
// Every route on it, whoever pushed it, is seen by the page registry
// (pageRoutes) and the route stack (routeStack) as a NavRoute: pushed when it
// is pushed, popped when it is popped or taken out.
#include <any>
#include <memory>
#include <vector>

#include "app/route_mirror.h"
#include "app/route_stack.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::app {

class RootNavigatorState;

class RootNavigator final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El firstPage;
  };
  explicit RootNavigator(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class RootNavigatorState final : public ui::State<RootNavigator>, public RouteNavigator {
 public:
  RootNavigatorState();
  ~RootNavigatorState() override;
  void initState() override;
  void didUpdateElement(const RootNavigator& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // Pushes a page over the others (on the standard route; a transparent
  // popup route when not a page); completes when it is popped or taken out.
  rt::Task<void> push(ui::El page, bool pageRoute = true);
  // Pushes any route (a sheet, a popup); answers the value it is popped with.
  rt::Task<std::any> pushRoute(ui::RoutePtr route);
  // Pops the top route with its exit (never the first one); false when there was none.
  bool pop();
  // Takes every route above the first one out at once.
  void popToFirst();
  // Pops (the top one with its exit) until the route is on top.
  void popUntil(const NavRoute* route) override;
  std::size_t depth() const { return mirror_.depth(); }
  NavRoute* top() const { return mirror_.top(); }
  NavRoute* first() const { return mirror_.first(); }
  // The NavRoute that stands for a route of this navigator (none for others).
  NavRoute* routeFor(const ui::Route* route) const { return mirror_.routeFor(route); }
  // The toolkit's navigator and its overlay (none before it is mounted).
  ui::NavigatorState* navigator() const;
  ui::OverlayState* overlay() const;

 private:
  ui::GlobalKey navKey_{"root toolkit navigator"};
  RouteMirror mirror_;
  ui::RoutePtr firstRoute_;
};

ui::GlobalKey& _rootNavKey();
// Raised by one each time the root navigator is replaced.
rt::ValueNotifier<int>& navRevision();
// A new key for the root navigator and one more navigation revision.
void renewRootNavigator();
// The navigator behind _rootNavKey, when it is mounted.
RootNavigatorState* rootNavigator();
bool rootNavMounted();
// The NavRoute of the page that ctx is built in, on the root navigator (none elsewhere).
NavRoute* rootNavRouteOf(ui::BuildContext& ctx);

}  // namespace velmo::app

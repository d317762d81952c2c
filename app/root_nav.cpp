#include "app/root_nav.h"

#include <algorithm>
#include <optional>

#include "controls/motion.h"
#include "controls/toast.h"
#include "controls/sheet.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::app {

std::unique_ptr<ui::StateBase> RootNavigator::createState() const { return std::make_unique<RootNavigatorState>(); }

RootNavigatorState::RootNavigatorState()
    : mirror_(pageRoutes(), routeStack(), [this] { return navigator(); }, this) {}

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
  mirror_.clear();
}

ui::El RootNavigatorState::build(ui::BuildContext&) {
  return ui::make<ui::Navigator>(ui::Key(navKey_), {.initialRoutes = {firstRoute_}, .observers = {&mirror_}});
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
  mirror_.pendingPage = pageRoute;
  rt::detach(nav->push(route), "root page");
  mirror_.pendingPage.reset();
  return mirror_.goneOf(routeFor(route.get()));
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

void RootNavigatorState::popUntil(const NavRoute* route) { mirror_.popUntil(route); }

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

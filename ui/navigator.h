#pragma once
// Navigation: the overlay (a stack of entries drawn above each other, keeping
// their state when entries move), routes (pages, popups, modal routes with a
// barrier) with their transitions and result futures, navigators with their
// history and observers (nested navigators have their own), pop guards, and
// the route observer that tells pages when they are covered and uncovered.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/element.h"
#include "ui/focus.h"

namespace velmo::ui {

class NavigatorState;
class OverlayState;
class Route;
class ProxyAnim;
using RoutePtr = std::shared_ptr<Route>;

// ---- Overlay ----------------------------------------------------------------------------------------------

class OverlayEntry : public std::enable_shared_from_this<OverlayEntry> {
 public:
  explicit OverlayEntry(std::function<El(BuildContext&)> builder, bool opaque = false, bool maintainState = false)
      : builder(std::move(builder)), opaque_(opaque), maintainState_(maintainState) {}
  std::function<El(BuildContext&)> builder;
  bool opaque() const { return opaque_; }
  bool maintainState() const { return maintainState_; }
  // An opaque entry hides the entries below it (they are not built unless they maintain state).
  void setOpaque(bool o);
  void setMaintainState(bool m);
  // Builds the entry again.
  void markNeedsBuild() { rebuild_.notifyListeners(); }
  // Takes the entry out of its overlay.
  void remove();
  OverlayState* overlay() const { return overlay_; }
  bool mounted() const { return overlay_ != nullptr; }
  rt::Notifier& rebuildSignal() { return rebuild_; }

 private:
  friend class OverlayState;
  bool opaque_, maintainState_;
  OverlayState* overlay_ = nullptr;
  rt::Notifier rebuild_;
};
using OverlayEntryPtr = std::shared_ptr<OverlayEntry>;

class Overlay final : public StatefulElement {
 public:
  struct Props {
    std::vector<OverlayEntryPtr> initialEntries;
  };
  explicit Overlay(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
  // The nearest overlay above ctx (the outermost when root).
  static OverlayState* of(BuildContext& ctx, bool root = false);
};

class OverlayState : public State<Overlay> {
 public:
  // Inserts above `above` (at the top when null); below `below` when given instead.
  void insert(OverlayEntryPtr e, const OverlayEntry* above = nullptr, const OverlayEntry* below = nullptr);
  void insertAll(const std::vector<OverlayEntryPtr>& es, const OverlayEntry* above = nullptr,
                 const OverlayEntry* below = nullptr);
  void remove(OverlayEntry* e);
  const std::vector<OverlayEntryPtr>& entries() const { return entries_; }
  void changed() { setState(); }

  void initState() override;
  void dispose() override;
  El build(BuildContext& ctx) override;

 private:
  std::vector<OverlayEntryPtr> entries_;
};

// ---- Routes -----------------------------------------------------------------------------------------------

struct RouteSettings {
  std::string name;
  std::any arguments;
};

class Route : public std::enable_shared_from_this<Route> {
 public:
  explicit Route(RouteSettings s = {}) : settings(std::move(s)) {}
  virtual ~Route();
  RouteSettings settings;

  NavigatorState* navigator() const { return navigator_; }
  // The top route of its navigator.
  bool isCurrent() const;
  // In its navigator's history (not popped or removed).
  bool isActive() const;
  // The bottom route of its navigator.
  bool isFirst() const;
  // Completes with the value the route was popped with (empty when removed or popped without one).
  rt::Task<std::any> popped() const { return popped_.task(); }

  // Pop guards: a guard answering false refuses a maybe-pop.
  std::uint64_t addPopGuard(std::function<bool()> g);
  void removePopGuard(std::uint64_t id);
  bool willPop() const;

  // The focus scope of the route's page (focused when the route arrives or is uncovered).
  virtual FocusScopeNode* focusScope() { return nullptr; }
  // Whether the route's page takes the keyboard focus when it arrives or is uncovered.
  virtual bool takesFocus() const { return true; }
  // Whether the route covers what is below once it has arrived.
  virtual bool opaque() const { return true; }
  virtual bool maintainState() const { return true; }
  // The entrance animation (1 once arrived), its reverse on pop; null for routes without one.
  virtual Anim animation() const { return nullptr; }
  // The animation of the route pushed above this one (covered: 1).
  Anim secondaryAnimation() const;
  // Whether the route's page is being popped (its exit animation runs).
  bool isPopping() const { return popping_; }
  // Runs fn once the entrance has finished (at once when it has).
  void whenArrived(std::function<void()> fn);
  bool hasArrived() const { return arrivedDone_; }
  // The mounted page (whose box is the page's box at rest), or null for routes without one.
  virtual Node* pageNode() const { return nullptr; }

  // --- lifecycle (the navigator calls these)
  virtual void install(NavigatorState& nav);
  virtual void didPush(bool animate);
  // Answers false when the route handles the pop itself (it stays).
  virtual bool didPop(std::any result);
  virtual void didComplete(std::any result);
  // The route is gone from the history and its exit finished: its entries go.
  virtual void dispose();
  const std::vector<OverlayEntryPtr>& overlayEntries() const { return entries_; }

 protected:
  virtual std::vector<OverlayEntryPtr> createOverlayEntries() = 0;
  // Called once the route is fully gone (after its exit animation).
  void finishDisposal();
  // Called once the entrance has finished.
  void arrived();
  NavigatorState* navigator_ = nullptr;
  std::vector<OverlayEntryPtr> entries_;
  bool popping_ = false;
  bool disposed_ = false;
  bool arrivedDone_ = false;

 private:
  friend class NavigatorState;
  rt::Completer<std::any> popped_;
  std::vector<std::pair<std::uint64_t, std::function<bool()>>> guards_;
  std::uint64_t nextGuard_ = 1;
  std::shared_ptr<ProxyAnim> secondary_;
  std::vector<std::function<void()>> arrived_;
};

// The route a page belongs to.
Route* routeOf(BuildContext& ctx);

using TransitionsBuilder = std::function<El(BuildContext&, const Anim& animation, const Anim& secondary, El child)>;

// A route with an entrance/exit animation and a page (and an optional barrier below it).
class ModalRoute : public Route {
 public:
  struct Props {
    std::function<El(BuildContext&)> builder;
    Duration transitionDuration{280};
    std::optional<Duration> reverseTransitionDuration;
    TransitionsBuilder transitionsBuilder;  // the standard fade and rise when absent
    bool opaque = true;
    bool maintainState = true;
    // A barrier below the page (modal routes): its colour at full entrance, and whether a tap pops.
    std::optional<Color> barrierColor;
    bool barrierDismissible = false;
    std::string barrierLabel;
    // Keeps the controller's time under reduced motion (for routes whose timing holds under reduced motion too).
    bool preserveTimingWhenStill = false;
    // A backdrop (a nested navigator's empty first page) leaves the focus where it is.
    bool takesFocus = true;
    // Popups (menus) close together when the application locks.
    bool popup = false;
    RouteSettings settings;
  };
  explicit ModalRoute(Props p);
  Props props;
  bool opaque() const override { return props.opaque; }
  bool takesFocus() const override { return props.takesFocus; }
  bool maintainState() const override { return props.maintainState; }
  Anim animation() const override { return controller_; }
  const std::shared_ptr<AnimationController>& controller() const { return controller_; }

  void install(NavigatorState& nav) override;
  void didPush(bool animate) override;
  bool didPop(std::any result) override;
  void dispose() override;
  // Rebuilds the page (its state is kept).
  void changedInternalState();
  FocusScopeNode* focusScope() override { return &scope_; }
  Node* pageNode() const override { return pageKey_.currentContext(); }

 protected:
  std::vector<OverlayEntryPtr> createOverlayEntries() override;
  virtual El buildPage(BuildContext& ctx);
  virtual El buildTransitions(BuildContext& ctx, const Anim& a, const Anim& secondary, El child);
  virtual El buildBarrier(BuildContext& ctx);
  std::shared_ptr<AnimationController> controller_;
  rt::ListenerHandle statusListen_;
  OverlayEntryPtr pageEntry_;
  FocusScopeNode scope_{"route"};
  GlobalKey pageKey_{"route page"};
};

// The standard page route: fades in and rises over 280 ms, opaque once arrived.
RoutePtr pageRoute(std::function<El(BuildContext&)> builder, RouteSettings s = {});
// The standard page transition (fade with ease-out cubic, rise by 4 % of the height).
El fadeRiseTransition(const Anim& animation, El child, double rise = 0.04);
// A popup: transparent, a barrier that closes it on a press outside, 130 ms in and 90 ms out, fade and scale 0.96 → 1.
RoutePtr popupRoute(std::function<El(BuildContext&)> builder, RouteSettings s = {},
                    std::optional<Color> barrier = Color(0x00000000));

// ---- Navigator ---------------------------------------------------------------------------------------------

class NavigatorObserver {
 public:
  virtual ~NavigatorObserver() = default;
  virtual void didPush(Route& /*route*/, Route* /*previous*/) {}
  virtual void didPop(Route& /*route*/, Route* /*previous*/) {}
  virtual void didRemove(Route& /*route*/, Route* /*previous*/) {}
  virtual void didReplace(Route* /*newRoute*/, Route* /*oldRoute*/) {}
  NavigatorState* navigator() const { return navigator_; }

 private:
  friend class NavigatorState;
  NavigatorState* navigator_ = nullptr;
};

// An observer handed to the nearest navigator below (and to none nested deeper
// in it), besides the navigator's own observers: the shared-element flights.
struct ScopedNavigatorObserver {
  NavigatorObserver* observer = nullptr;
  bool operator==(const ScopedNavigatorObserver&) const = default;
};
El navigatorObserverScope(NavigatorObserver* observer, El child);

class Navigator final : public StatefulElement {
 public:
  struct Props {
    std::vector<RoutePtr> initialRoutes;
    std::vector<NavigatorObserver*> observers;
    // Asked when the last route would be popped (a nested navigator hands the pop up).
    std::function<bool()> onPopLast;
  };
  explicit Navigator(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;

  // The nearest navigator above ctx (the outermost when root); throws when there is none.
  static NavigatorState& of(BuildContext& ctx, bool root = false);
  static NavigatorState* maybeOf(BuildContext& ctx, bool root = false);
  static rt::Task<std::any> push(BuildContext& ctx, RoutePtr r) ;
  static void pop(BuildContext& ctx, std::any result = {});
  static bool maybePop(BuildContext& ctx, std::any result = {});
};

class NavigatorState : public State<Navigator> {
 public:
  rt::Task<std::any> push(RoutePtr r);
  // Pops the top route (with its exit animation); the result goes to its future.
  void pop(std::any result = {});
  // Pops unless the top route's guards refuse or it is the only route; answers whether it popped.
  bool maybePop(std::any result = {});
  bool canPop() const;
  void popUntil(const std::function<bool(const Route&)>& keep);
  // Takes a route out at once (no animation); its future completes empty.
  void removeRoute(const RoutePtr& r);
  // Puts `next` where `old` was (no animation for either).
  void replace(const RoutePtr& old, RoutePtr next);
  // Pushes r and pops the top route (whose future gets `result`).
  rt::Task<std::any> pushReplacement(RoutePtr r, std::any result = {});
  // Pushes r and removes the routes below it down to the first one `keep` accepts.
  rt::Task<std::any> pushAndRemoveUntil(RoutePtr r, const std::function<bool(const Route&)>& keep);
  // All routes go at once and these take their place (a renewed root navigator).
  void renew(std::vector<RoutePtr> routes);
  const std::vector<RoutePtr>& history() const { return history_; }
  Route* current() const { return history_.empty() ? nullptr : history_.back().get(); }
  OverlayState* overlay() const;
  // The navigator's own ticker provider (routes' controllers).
  const Vsync& routeVsync() { return vsync(); }
  void routeFinished(Route* r);

  void initState() override;
  void dispose() override;
  El build(BuildContext& ctx) override;

 private:
  friend class Route;
  void install(const RoutePtr& r, const OverlayEntry* above);
  void updateOpacity();
  void notifyPush(Route& r, Route* prev);
  void linkSecondary();
  void retire(const RoutePtr& r);
  // The navigator's observers and the scoped one above it.
  std::vector<NavigatorObserver*> observers() const;
  NavigatorObserver* scoped_ = nullptr;
  std::shared_ptr<NavigatorObserver> ownFlights_;  // the root navigator's flight controller when none is handed down
  std::vector<RoutePtr> history_;
  std::vector<RoutePtr> leaving_;  // popped, still animating out
  GlobalKey overlayKey_{"navigator overlay"};
  bool overlayMounted_ = false;
  std::vector<OverlayEntryPtr> initialEntries_;
};

// ---- Covered / uncovered --------------------------------------------------------------------------------------

class RouteAware {
 public:
  virtual ~RouteAware() = default;
  virtual void didPush() {}      // this page's route arrived
  virtual void didPop() {}       // this page's route was popped
  virtual void didPushNext() {}  // covered by a new route
  virtual void didPopNext() {}   // uncovered again
};

class RouteObserver final : public NavigatorObserver {
 public:
  void subscribe(RouteAware* a, Route* r);
  void unsubscribe(RouteAware* a);
  void didPush(Route& route, Route* previous) override;
  void didPop(Route& route, Route* previous) override;

 private:
  std::vector<std::pair<RouteAware*, Route*>> subs_;
};

}  // namespace velmo::ui

#pragma once
// The right-hand pane of the desktop home: a navigator of its own in which
// every page opened from the home opens, its page count, the chat it shows,
// and the functions through which the whole program opens pages (deskPush
// for any page from a context, chatPush for a chat from a navigator). Without
// a pane (phones, or before the home exists) they push on the navigator they
// are given. Companions: PaneFind (Ctrl+F handlers of the pages in the pane),
// PaneBack (no back button on the pane's first page in the wide layout),
// WideMark (the mark on the list row of the chat in the pane) and WideEmpty
// (what the empty pane shows).
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/flights.h"
#include "ui/navigator.h"

namespace velmo::wide {

// The routes of the pane's navigator in order, bottom (the pane's root page) first.
class PaneStack final : public ui::NavigatorObserver {
 public:
  void didPush(ui::Route& route, ui::Route* previous) override;
  void didPop(ui::Route& route, ui::Route* previous) override;
  void didRemove(ui::Route& route, ui::Route* previous) override;
  void didReplace(ui::Route* next, ui::Route* old) override;
  const std::vector<ui::Route*>& routes() const { return routes_; }

 private:
  void drop(const ui::Route* route);
  std::vector<ui::Route*> routes_;
};

class WidePane;

// Counts the pages above the pane's root page.
class PaneWatch final : public ui::NavigatorObserver {
 public:
  explicit PaneWatch(WidePane& pane) : pane_(pane) {}
  void didPush(ui::Route& route, ui::Route* previous) override;
  void didPop(ui::Route& route, ui::Route* previous) override;
  void didRemove(ui::Route& route, ui::Route* previous) override;
  int count() const { return count_; }

 private:
  void set(int count);
  WidePane& pane_;
  int count_ = 0;
};

using PushFn = std::function<rt::Task<std::any>(ui::RoutePtr route, std::optional<std::string> id)>;

class WidePane {
 public:
  WidePane();
  ~WidePane();
  WidePane(const WidePane&) = delete;
  WidePane& operator=(const WidePane&) = delete;

  // The pane's navigator (none while it is not mounted).
  ui::NavigatorState* nav() const;
  const ui::GlobalKey& navKey() const { return navKey_; }
  // The pane's observers, in the order its navigator takes them.
  std::vector<ui::NavigatorObserver*> observers();
  // One more observer of the pane's navigator; only before the pane is mounted.
  void addObserver(ui::NavigatorObserver* observer) { extra_.push_back(observer); }
  const PaneStack& stack() const { return stack_; }
  ui::RouteObserver& pageRoutes() { return pageRoutes_; }
  ui::HeroController& heroes() { return heroes_; }
  // The pages above the root page, updated after the frame that changed them.
  rt::ValueNotifier<int>& depth() { return depth_; }

  // Opens a page in the pane: the chat already shown (same id, still there)
  // is brought back to the top instead, and the new route is dropped; a page
  // opened while the pane shows pages replaces them.
  rt::Task<std::any> show(ui::RoutePtr route, std::optional<std::string> id = std::nullopt);
  // Runs the find handler of the page on top of the pane; false when it has none.
  bool find();
  // Whether pages opened from ctx belong in the pane: the home's own page, or a
  // sheet, dialog or menu over it; not pages inside the pane or full pages over the home.
  bool takes(ui::BuildContext& ctx) const;
  // Asks the top page to pop when the pane has pages; false when it has none.
  bool back();
  // Whether the route is the first page above the pane's root.
  bool atRoot(const ui::Route* route) const;
  void dispose();
  bool disposed() const { return disposed_; }

  // The route that hosts the home.
  void setHomeRoute(ui::Route* route) { homeRoute_ = route; }
  ui::Route* homeRoute() const { return homeRoute_; }
  const std::optional<std::string>& shownId() const { return shownId_; }

  // The find handlers (PaneFind).
  void addFind(const ui::Route* route, std::function<void()> handler);
  void removeFind(const ui::Route* route);

  // The route of the pane's root page (made once).
  const ui::RoutePtr& rootRoute();

 private:
  friend class PaneWatch;
  void counted(int count);
  void afterFrame(std::function<void()> fn);
  ui::GlobalKey navKey_{"wide pane navigator"};
  PaneStack stack_;
  ui::RouteObserver pageRoutes_;
  std::vector<ui::NavigatorObserver*> extra_;
  std::unique_ptr<PaneWatch> watch_;
  ui::HeroController heroes_;
  rt::ValueNotifier<int> depth_{0};
  ui::Route* homeRoute_ = nullptr;
  std::optional<std::string> shownId_;
  std::weak_ptr<ui::Route> shownRoute_;
  std::vector<std::pair<const ui::Route*, std::function<void()>>> finds_;
  ui::RoutePtr root_;
  bool disposed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- Process-wide ---------------------------------------------------------------------------------------------

// The pane of the wide home on screen, or none.
WidePane*& currentPane();
// What the program does with each pane of a wide home: made is called when
// the home comes, before its pane is built; gone when the home goes. Unset by default.
struct PaneHooks {
  std::function<void(WidePane&)> made, gone;
};
PaneHooks& paneHooks();
// The two-pane arrangement is on screen.
rt::ValueNotifier<bool>& wideNow();
// The id of the chat the pane shows (a peer id, "group:" and a group id, or a "dev:" chat id).
rt::ValueNotifier<std::optional<std::string>>& wideOnScreen();

// A push function for pages opened from ctx: into the pane when the current
// pane takes ctx, else onto ctx's nearest navigator (the id is then unused).
// The choice is made once, now.
PushFn deskPusher(ui::BuildContext& ctx);
rt::Task<std::any> deskPush(ui::BuildContext& ctx, ui::RoutePtr route, std::optional<std::string> id = std::nullopt);
// The pane's navigator when a pane exists and is mounted, else the one given.
ui::NavigatorState* chatNavigator(ui::NavigatorState* given);
// Into the pane when nav is the pane's navigator, else onto nav.
rt::Task<std::any> chatPush(ui::NavigatorState* nav, ui::RoutePtr route, std::optional<std::string> id = std::nullopt);

// The pane's navigator view: the pane's box as its pages' screen, the root page with WideEmpty.
class PaneNavigator final : public ui::StatefulElement {
 public:
  struct Props {
    WidePane* pane = nullptr;
  };
  explicit PaneNavigator(Props p) : props(p) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The Ctrl+F handler of a page in the pane.
class PaneFind {
 public:
  ~PaneFind() { detach(); }
  void attach(ui::BuildContext& ctx, std::function<void()> handler);
  void detach();

 private:
  WidePane* pane_ = nullptr;
  const ui::Route* route_ = nullptr;
  std::shared_ptr<bool> paneAlive_;
};

// A page's back button; a blank in its place on the first page of the pane in the wide layout.
class PaneBack final : public ui::StatelessElement {
 public:
  struct Props {
    ui::El child;
  };
  explicit PaneBack(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// A chat row, marked while its chat is the one in the pane of the wide layout.
class WideMark final : public ui::StatelessElement {
 public:
  struct Props {
    std::string id;
    ui::El row;
  };
  explicit WideMark(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// What the empty pane shows: nothing in the narrow layout (the list shows
// through), "Select a chat" in the wide one.
class WideEmpty final : public ui::StatelessElement {
 public:
  ui::El build(ui::BuildContext& ctx) const override;
};

// The measures of the pane's companions.
struct PaneMetrics {
  static constexpr double backBlank = 12;
  static constexpr double markInset = 6;
  static constexpr double markRadius = 12;
  static constexpr double markBar = 3;
  static constexpr double markBarInset = 14;
  static constexpr double markBarRadius = 2;
  static constexpr int markFadeMs = 180;
};

}  // namespace velmo::wide

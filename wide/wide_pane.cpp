#include "wide/wide_pane.h"

#include <algorithm>

#include "controls/motion.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/view.h"

namespace velmo::wide {

using namespace velmo::ui;
using controls::WremColors;

namespace {

rt::Task<std::any> paneNothing() {
  rt::Completer<std::any> done;
  done.complete(std::any());
  return done.task();
}

}  // namespace

// ---- PaneStack ------------------------------------------------------------------------------------------------

void PaneStack::didPush(Route& route, Route*) { routes_.push_back(&route); }
void PaneStack::didPop(Route& route, Route*) { drop(&route); }
void PaneStack::didRemove(Route& route, Route*) { drop(&route); }
void PaneStack::didReplace(Route* next, Route* old) {
  auto it = std::find(routes_.begin(), routes_.end(), old);
  if (it != routes_.end() && next) {
    *it = next;
  } else {
    if (old) drop(old);
    if (next) routes_.push_back(next);
  }
}
void PaneStack::drop(const Route* route) {
  routes_.erase(std::remove(routes_.begin(), routes_.end(), route), routes_.end());
}

// ---- PaneWatch ------------------------------------------------------------------------------------------------

void PaneWatch::didPush(Route&, Route* previous) {
  if (previous) set(count_ + 1);
}
void PaneWatch::didPop(Route&, Route*) { set(count_ - 1); }
void PaneWatch::didRemove(Route&, Route*) { set(count_ - 1); }
void PaneWatch::set(int count) {
  count_ = std::max(0, count);
  pane_.counted(count_);
}

// ---- WidePane -------------------------------------------------------------------------------------------------

WidePane::WidePane() : watch_(std::make_unique<PaneWatch>(*this)) {}

WidePane::~WidePane() {
  if (!disposed_) dispose();
}

NavigatorState* WidePane::nav() const {
  auto* s = navKey_.currentState<NavigatorState>();
  return s && s->mounted() ? s : nullptr;
}

std::vector<NavigatorObserver*> WidePane::observers() {
  std::vector<NavigatorObserver*> all{&stack_, &pageRoutes_, watch_.get()};
  all.insert(all.end(), extra_.begin(), extra_.end());
  return all;
}

void WidePane::afterFrame(std::function<void()> fn) {
  NavigatorState* n = nav();
  View* view = n ? n->context().view() : nullptr;
  if (!view) {
    fn();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  view->addPostFrameCallback([alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
  view->requestFrame();
}

void WidePane::counted(int count) {
  if (count == 0) {
    shownId_.reset();
    shownRoute_.reset();
  }
  afterFrame([this, count] {
    if (disposed_) return;
    depth_.setValue(count);
    if (count == 0) wideOnScreen().setValue(std::nullopt);
  });
}

rt::Task<std::any> WidePane::show(RoutePtr route, std::optional<std::string> id) {
  NavigatorState* n = nav();
  if (!n) throw std::logic_error("the pane's navigator is not mounted");
  if (id && shownId_ == id) {
    if (RoutePtr shown = shownRoute_.lock(); shown && shown->navigator() == n && shown->isActive()) {
      n->popUntil([raw = shown.get()](const Route& r) { return &r == raw || r.isFirst(); });
      return paneNothing();
    }
  }
  shownId_ = id;
  shownRoute_ = route;
  wideOnScreen().setValue(id);
  // The count follows the navigator at once; the depth notifier only after the frame.
  if (watch_->count() == 0) return n->push(std::move(route));
  return n->pushAndRemoveUntil(std::move(route), [](const Route& r) { return r.isFirst(); });
}

bool WidePane::find() {
  NavigatorState* n = nav();
  if (!n) return false;
  for (const auto& [route, handler] : finds_) {
    if (!route->navigator() || !route->isCurrent()) continue;
    if (route->navigator() != n) continue;
    auto run = handler;  // the handler may detach itself
    run();
    return true;
  }
  return false;
}

bool WidePane::takes(BuildContext& ctx) const {
  if (!homeRoute_ || !nav()) return false;
  Route* r = routeOf(ctx);
  if (!r) return false;
  if (r == homeRoute_) return true;
  return !r->opaque() && r->navigator() && r->navigator() == homeRoute_->navigator() && homeRoute_->isActive();
}

bool WidePane::back() {
  if (watch_->count() == 0) return false;
  if (NavigatorState* n = nav()) n->maybePop();
  return true;
}

bool WidePane::atRoot(const Route* route) const {
  const auto& r = stack_.routes();
  if (!route || r.size() < 2) return false;
  NavigatorState* n = nav();
  return n && route->navigator() == n && r[1] == route;
}

void WidePane::dispose() {
  if (disposed_) return;
  disposed_ = true;
  finds_.clear();
  *alive_ = false;
  alive_ = std::make_shared<bool>(false);
  heroes_.endAll();
}

void WidePane::addFind(const Route* route, std::function<void()> handler) {
  if (disposed_) return;
  removeFind(route);
  finds_.emplace_back(route, std::move(handler));
}

void WidePane::removeFind(const Route* route) {
  finds_.erase(std::remove_if(finds_.begin(), finds_.end(), [route](const auto& f) { return f.first == route; }),
               finds_.end());
}

const RoutePtr& WidePane::rootRoute() {
  if (!root_) {
    ModalRoute::Props p;
    p.builder = [](BuildContext&) { return controls::textGround(create<WideEmpty>()); };
    p.opaque = false;
    p.transitionDuration = Duration(0);
    p.transitionsBuilder = [](BuildContext&, const Anim&, const Anim&, El child) { return child; };
    p.settings = {"wide pane root", {}};
    // The empty pane has nothing to focus: the focus stays with the home.
    p.takesFocus = false;
    root_ = std::make_shared<ModalRoute>(std::move(p));
  }
  return root_;
}

// ---- Process-wide ---------------------------------------------------------------------------------------------

PaneHooks& paneHooks() {
  static auto* h = new PaneHooks();
  return *h;
}

WidePane*& currentPane() {
  static WidePane* pane = nullptr;
  return pane;
}

rt::ValueNotifier<bool>& wideNow() {
  static auto* n = new rt::ValueNotifier<bool>(false);
  return *n;
}

rt::ValueNotifier<std::optional<std::string>>& wideOnScreen() {
  static auto* n = new rt::ValueNotifier<std::optional<std::string>>();
  return *n;
}

PushFn deskPusher(BuildContext& ctx) {
  WidePane* pane = currentPane();
  if (pane && pane->takes(ctx)) {
    return [pane](RoutePtr route, std::optional<std::string> id) {
      // The pane may have gone between the choice and the push.
      if (currentPane() != pane || !pane->nav()) return paneNothing();
      return pane->show(std::move(route), std::move(id));
    };
  }
  NavigatorState* nav = Navigator::maybeOf(ctx);
  return [nav](RoutePtr route, std::optional<std::string>) {
    if (!nav || !nav->mounted()) return paneNothing();
    return nav->push(std::move(route));
  };
}

rt::Task<std::any> deskPush(BuildContext& ctx, RoutePtr route, std::optional<std::string> id) {
  return deskPusher(ctx)(std::move(route), std::move(id));
}

NavigatorState* chatNavigator(NavigatorState* given) {
  WidePane* pane = currentPane();
  if (pane && pane->nav()) return pane->nav();
  return given;
}

rt::Task<std::any> chatPush(NavigatorState* nav, RoutePtr route, std::optional<std::string> id) {
  WidePane* pane = currentPane();
  if (pane && nav && pane->nav() == nav) return pane->show(std::move(route), std::move(id));
  if (!nav) return paneNothing();
  return nav->push(std::move(route));
}

// ---- PaneNavigator --------------------------------------------------------------------------------------------

namespace {

class PaneNavigatorState final : public State<PaneNavigator> {
 public:
  void initState() override {
    WidePane* pane = element().props.pane;
    nav_ = make<Navigator>(Key(pane->navKey()), {.initialRoutes = {pane->rootRoute()}, .observers = pane->observers()});
  }
  El build(BuildContext&) override {
    WidePane* pane = element().props.pane;
    El nav = nav_;
    return make<LayoutBuilder>({.builder = [pane, nav](BuildContext& c, const BoxConstraints& box) -> El {
      ScreenInfo info = screenInfoOf(c);
      if (box.hasBoundedWidth()) info.size.width = box.maxWidth;
      if (box.hasBoundedHeight()) info.size.height = box.maxHeight;
      return screenScope(info, make<Semantics>({.container = true,
                                                .child = make<FocusScope>({.debugLabel = "wide pane",
                                                                          .edge = TraversalEdge::stop,
                                                                          .child = heroControllerScope(
                                                                              &pane->heroes(), nav)})}));
    }});
  }

 private:
  El nav_;
};

}  // namespace

std::unique_ptr<StateBase> PaneNavigator::createState() const { return std::make_unique<PaneNavigatorState>(); }

// ---- PaneFind -------------------------------------------------------------------------------------------------

void PaneFind::attach(BuildContext& ctx, std::function<void()> handler) {
  WidePane* pane = currentPane();
  Route* route = routeOf(ctx);
  if (!pane || !route) return;
  detach();
  pane_ = pane;
  route_ = route;
  pane->addFind(route, std::move(handler));
}

void PaneFind::detach() {
  if (pane_ && route_ && currentPane() == pane_) pane_->removeFind(route_);
  pane_ = nullptr;
  route_ = nullptr;
}

// ---- PaneBack -------------------------------------------------------------------------------------------------

El PaneBack::build(BuildContext& ctx) const {
  WidePane* pane = currentPane();
  Route* route = routeOf(ctx);
  if (!pane || !route) return props.child;
  El child = props.child;
  return make<ListenableBuilder>({.listenables = {&wideNow(), &pane->depth()},
                                  .builder = [pane, route, child](BuildContext&, const El&) -> El {
                                    // One shape both ways: the button stays mounted, offstage while blank.
                                    const bool blank =
                                        currentPane() == pane && wideNow().value() && pane->atRoot(route);
                                    return sizedBox(blank ? std::optional<double>(PaneMetrics::backBlank) : std::nullopt,
                                                    std::nullopt, make<Offstage>({.offstage = blank, .child = child}));
                                  }});
}

// ---- WideMark -------------------------------------------------------------------------------------------------

El WideMark::build(BuildContext&) const {
  if (!currentPane()) return props.row;
  std::string id = props.id;
  El row = props.row;
  return make<ListenableBuilder>({.listenables = {&wideOnScreen(), &wideNow()},
                                  .builder = [id, row](BuildContext& c, const El&) -> El {
                                    const bool on = wideNow().value() && wideOnScreen().value() == id;
                                    using M = PaneMetrics;
                                    El bar = make<Container>(
                                        {.decoration = BoxDecoration{
                                             .color = WremColors::amberText(),
                                             .borderRadius = BorderRadius::circular(M::markBarRadius)},
                                         .width = M::markBar,
                                         .margin = EdgeInsets::fromLTRB(0, M::markBarInset, 0, M::markBarInset)});
                                    El panel = make<Container>(
                                        {.decoration = BoxDecoration{
                                             .color = WremColors::surface3(),
                                             .borderRadius = BorderRadius::circular(M::markRadius)},
                                         .margin = EdgeInsets::fromLTRB(M::markInset, 0, M::markInset, 0),
                                         .child = align(Alignment::centerStart, bar)});
                                    El fading = make<AnimatedOpacity>(
                                        {.opacity = on ? 1.0 : 0.0,
                                         .duration = motionStill(c) ? Duration(0) : Duration(M::markFadeMs),
                                         .curve = curves::easeOut,
                                         .child = panel});
                                    return make<Semantics>(
                                        {.selected = on,
                                         .child = make<Stack>({.fit = StackFit::passthrough,
                                                               .children = {make<Positioned>({.left = 0,
                                                                                              .top = 0,
                                                                                              .right = 0,
                                                                                              .bottom = 0,
                                                                                              .child = fading}),
                                                                            row}})});
                                  }});
}

// ---- WideEmpty ------------------------------------------------------------------------------------------------

namespace {
const controls::StrokePaths& conversationIcon() {
  static const auto* p = new controls::StrokePaths(controls::strokePaths(
      {"M4.5 6.8A2.8 2.8 0 0 1 7.3 4h9.4a2.8 2.8 0 0 1 2.8 2.8v6.4a2.8 2.8 0 0 1-2.8 2.8H11l-4.3 3.4V16a2.8 2.8 0 0 "
       "1-2.2-2.8z"}));
  return *p;
}

struct EmptyMetrics {
  static constexpr double icon = 40;
  static constexpr double iconGap = 14;
  static constexpr double lineGap = 6;
  static constexpr double titleSize = 22;
  static constexpr double lineSize = 13;
  static constexpr double side = 24;
};
}  // namespace

El WideEmpty::build(BuildContext&) const {
  return make<ValueListenableBuilder<bool>>(
      {.valueListenable = &wideNow(), .builder = [](BuildContext&, const bool& wide, const El&) -> El {
         if (!wide) return expandBox();
         using M = EmptyMetrics;
         const auto& words = loc::l10n();
         El column = Column({.mainAxisAlignment = MainAxisAlignment::center,
                             .mainAxisSize = MainAxisSize::min,
                             .children = {
                                 make<controls::StrokeIcon>({.paths = conversationIcon(),
                                                             .size = M::icon,
                                                             .colour = WremColors::text3()}),
                                 vgap(M::iconGap),
                                 make<Text>(Text::Props{.text = words.wideSelectChat(),
                                                        .style = controls::WremType::serif(M::titleSize),
                                                        .align = TextAlign::center}),
                                 vgap(M::lineGap),
                                 make<Text>(Text::Props{
                                     .text = words.wideSelectChatLine(),
                                     .style = controls::WremType::sans({.color = WremColors::text2(),
                                                                        .size = M::lineSize}),
                                     .align = TextAlign::center}),
                             }});
         return make<Container>(
             {.color = WremColors::surface(),
              .child = make<Semantics>(
                  {.container = true, .child = center(padding(EdgeInsets::all(M::side), column))})});
       }});
}

}  // namespace velmo::wide

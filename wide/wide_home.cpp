#include "wide/wide_home.h"

#include <cmath>

#include "controls/hover_tip.h"
#include "controls/theme.h"
#include "controls/theme_colors.h"
#include "l10n/l10n.h"
#include "runtime/stores.h"
#include "runtime/task.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/view.h"
#include "wide/wide_pane.h"
#include "wide/wide_rules.h"

namespace velmo::wide {

using namespace velmo::ui;
using controls::WremColors;

namespace {

// Reads the stored list width; every error leaves the default.
rt::Task<void> readListWidth(std::weak_ptr<bool> alive, std::function<void(double)> take) {
  std::optional<double> stored;
  try {
    rt::Preferences* prefs = co_await rt::Preferences::instance();
    if (prefs) stored = storedListWidth(prefs->getDouble(kListWidthPref));
  } catch (...) {
    co_return;
  }
  auto live = alive.lock();
  if (stored && live && *live) take(*stored);
}

// Writes the list width; a failed write is not retried.
rt::Task<void> writeListWidth(double width) {
  try {
    rt::Preferences* prefs = co_await rt::Preferences::instance();
    if (prefs) co_await prefs->setDouble(kListWidthPref, width);
  } catch (...) {
  }
}

bool noOtherModifiers(const KeyEvent& e) { return (e.modifiers & (kShift | kAlt | kMeta)) == 0; }

}  // namespace

// ---- WideHome -------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> WideHome::createState() const { return std::make_unique<WideHomeState>(); }

WideHomeState::WideHomeState() : pane_(std::make_unique<WidePane>()), listWidth_(WideMetrics::listDefault) {}

WideHomeState::~WideHomeState() = default;

void WideHomeState::initState() {
  currentPane() = pane_.get();
  if (paneHooks().made) paneHooks().made(*pane_);
  wideOnScreen().setValue(std::nullopt);
  std::weak_ptr<bool> alive = alive_;
  rt::detach(readListWidth(alive, [this](double w) { listWidth_.setValue(w); }), "wide list width");
  focus_.requestFocus();
  // The pane's last page gone: a focus that was in the pane comes back to the
  // list, on the row it was on last (the empty pane has nothing to focus).
  paneEmptied_ = rt::listen(pane_->depth(), [this] {
    if (pane_->depth().value() == 0) focusBackFromPane();
  });
}

void WideHomeState::focusBackFromPane() {
  View* view = mounted() ? context().view() : nullptr;
  if (!view) return;
  FocusNode* primary = view->focusManager().primaryFocus();
  const Node* paneNode = paneKey_.currentContext();
  bool inPane = primary == nullptr;
  for (const Node* n = primary ? primary->context() : nullptr; n && !inPane; n = n->parent()) inPane = n == paneNode;
  if (inPane) listScope_.requestFocus();
}

void WideHomeState::didChangeDependencies() { pane_->setHomeRoute(routeOf(context())); }

void WideHomeState::dispose() {
  *alive_ = false;
  paneEmptied_.reset();
  if (currentPane() == pane_.get()) {
    currentPane() = nullptr;
    wideNow().setValue(false);
  }
  wideOnScreen().setValue(std::nullopt);
  pane_->dispose();
  if (paneHooks().gone) paneHooks().gone(*pane_);
}

void WideHomeState::setWide(bool wide) {
  wide_ = wide;
  if (wideNow().value() == wide) return;
  std::weak_ptr<bool> alive = alive_;
  context().view()->addPostFrameCallback([this, alive, wide] {
    auto live = alive.lock();
    if (!live || !*live || wide_ != wide) return;
    if (currentPane() == pane_.get()) wideNow().setValue(wide);
  });
  context().view()->requestFrame();
}

void WideHomeState::saveWidth() { rt::detach(writeListWidth(listWidth_.value()), "wide list width"); }

El WideHomeState::build(BuildContext&) {
  if (!paneView_) paneView_ = keyed(Key(paneKey_), make<PaneNavigator>({.pane = pane_.get()}));
  const auto& p = element().props;
  El body = make<LayoutBuilder>({.builder = [this](BuildContext&, const BoxConstraints& box) -> El {
    const double w = box.hasBoundedWidth() ? box.maxWidth : 0;
    const double h = box.hasBoundedHeight() ? box.maxHeight : 0;
    body_ = w;
    setWide(chooseWide(wide_, w));
    return wide_ ? wideLayout(w, h) : narrowLayout();
  }});
  auto onFind = p.onFind, onAdd = p.onAdd, onSettings = p.onSettings;
  WidePane* pane = pane_.get();
  std::vector<Shortcut> shortcuts{
      {.combo = {keys::Escape, 0},
       .onInvoke = [pane] { pane->back(); },
       .enabled = [pane] { return pane->depth().value() > 0; }},
      {.combo = {'f', kControl},
       .onInvoke = [pane, onFind] {
         if (!pane->find() && onFind) onFind();
       }},
      {.combo = {'n', kControl}, .onInvoke = [onAdd] {
         if (onAdd) onAdd();
       }},
      {.combo = {',', kControl}, .onInvoke = [onSettings] {
         if (onSettings) onSettings();
       }},
  };
  (void)noOtherModifiers;
  return make<Shortcuts>(
      {.shortcuts = std::move(shortcuts),
       .child = make<Focus>({.focusNode = &focus_,
                             .autofocus = true,
                             .child = make<Container>({.color = WremColors::surface(), .child = body})})});
}

El WideHomeState::narrowLayout() {
  El list = keyed(Key(listKey_), element().props.list);
  El bar = element().props.bar;
  El paneView = paneView_;
  FocusScopeNode* scope = &listScope_;
  return make<ValueListenableBuilder<int>>(
      {.valueListenable = &pane_->depth(), .builder = [list, bar, paneView, scope](BuildContext&, const int& depth,
                                                                                    const El&) -> El {
         const bool covered = depth > 0;
         std::vector<El> column{Expanded(list)};
         if (bar) column.push_back(bar);
         El below = make<IgnorePointer>(
             {.ignoring = covered,
              .child = excludeSemantics(
                  make<FocusScope>({.node = scope,
                                    .joinsTraversal = !covered,
                                    .child = Column({.children = std::move(column)})}),
                  covered)});
         El above = make<IgnorePointer>({.ignoring = !covered, .child = paneView});
         return make<Stack>({.fit = StackFit::expand, .children = {below, above}});
       }});
}

El WideHomeState::wideLayout(double, double height) {
  const auto& p = element().props;
  El list = keyed(Key(listKey_), p.list);
  El paneView = paneView_;
  WremTab tab = p.tab;
  auto onTab = p.onTab;
  FocusScopeNode* scope = &listScope_;
  return make<ValueListenableBuilder<double>>(
      {.valueListenable = &listWidth_, .builder = [this, list, paneView, tab, onTab, height, scope](
                                                      BuildContext& c, const double& wanted, const El&) -> El {
         const double body = body_;
         const double L = listWidthIn(body, wanted);
         ScreenInfo info = screenInfoOf(c);
         info.size = Size(L, height);
         El listBox = sizedBox(L, height, screenScope(info, make<FocusScope>({.node = scope, .joinsTraversal = true, .child = list})));
         El rule = sizedBox(WideMetrics::rule, std::nullopt, coloredBox(WremColors::line()));
         El row = Row({.crossAxisAlignment = CrossAxisAlignment::stretch,
                       .children = {make<FocusScope>({.debugLabel = "wide rail",
                                                      .joinsTraversal = true,
                                                      .child = make<WideRail>({.tab = tab, .onTab = onTab})}),
                                    listBox, rule, Expanded(paneView)}});
         El divider = make<ListDivider>(
             {.width = L,
              .clampWidth = [this](double w) { return listWidthIn(body_, w); },
              .setWidth = [this](double w) {
                const double shown = listWidthIn(body_, w);
                listWidth_.setValue(shown);
                return shown;
              },
              .save = [this] { saveWidth(); }});
         return make<Stack>(
             {.fit = StackFit::expand,
              .children = {row, make<Positioned>({.top = 0,
                                                  .bottom = 0,
                                                  .width = WideMetrics::dividerStrip,
                                                  .start = WideMetrics::railWidth + L -
                                                           (WideMetrics::dividerStrip - WideMetrics::rule) / 2,
                                                  .child = divider})}});
       }});
}

// ---- WideRail -------------------------------------------------------------------------------------------------

El WideRail::build(BuildContext&) const {
  using M = WideMetrics;
  std::vector<El> entries;
  entries.push_back(vgap(M::railEnds));
  for (WremTab t : kAllTabs) {
    auto onTab = props.onTab;
    El button = make<NavTab>(Key::of(tabIndex(t)), {.tab = t, .selected = t == props.tab, .onTap = [onTab, t] {
                                                     if (onTab) onTab(t);
                                                   }});
    entries.push_back(padding(EdgeInsets::symmetric(0, M::railGap),
                              sizedBox(M::railEntry, std::nullopt,
                                       make<controls::HoverTip>({.tip = tabLabel(t), .child = button}))));
  }
  entries.push_back(vgap(M::railEnds));
  return make<Container>(
      {.decoration = BoxDecoration{.color = WremColors::surface(),
                                   .border = Border{.right = BorderSide{WremColors::line(), M::railBorder}}},
       .width = M::railWidth,
       .child = make<SingleChildScrollView>({.child = Column({.mainAxisSize = MainAxisSize::min,
                                                              .children = std::move(entries)})})});
}

// ---- ListDivider ----------------------------------------------------------------------------------------------

namespace {

class ListDividerState final : public State<ListDivider> {
 public:
  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    const bool rtl = directionOf(ctx) == TextDirection::rtl;
    const bool focusShown = focused_ && focusHighlightVisible(ctx);
    const bool thick = hovered_ || focusShown || drag_.dragging();
    const double alpha = drag_.dragging() ? WideMetrics::barDragAlpha
                         : (hovered_ || focusShown) ? WideMetrics::barHoverAlpha
                                                    : 0.0;
    const bool still = motionStill(ctx);
    El bar = center(make<AnimatedContainer>(
        {.decoration = BoxDecoration{.color = WremColors::amber().withOpacity(alpha),
                                     .borderRadius = BorderRadius::circular(WideMetrics::barRadius)},
         .width = thick ? WideMetrics::barThick : WideMetrics::barThin,
         .duration = still ? Duration(0) : Duration(WideMetrics::barMotionMs),
         .curve = curves::easeOut}));
    const double width = p.width;
    auto clampW = p.clampWidth;
    auto rounded = [](double v) { return std::to_string(static_cast<long long>(std::lround(v))); };
    El semantics = make<Semantics>({.label = loc::l10n().wideListWidth(),
                                    .value = rounded(width),
                                    .container = true,
                                    .slider = true,
                                    .increasedValue = rounded(clampW ? clampW(width + WideMetrics::widthStep) : width),
                                    .decreasedValue = rounded(clampW ? clampW(width - WideMetrics::widthStep) : width),
                                    .onIncrease = [this] { step(1); },
                                    .onDecrease = [this] { step(-1); },
                                    .child = bar});
    El focus = make<Focus>({.debugLabel = "list divider",
                            .onKeyEvent = [this, rtl](FocusNode&, const KeyEvent& e) {
                              if (e.action == KeyAction::up) return false;
                              if (e.modifiers != 0) return false;
                              if (e.logicalKey != keys::Left && e.logicalKey != keys::Right) return false;
                              step(arrowStep(e.logicalKey == keys::Right, rtl));
                              return true;
                            },
                            .onFocusChange = [this](bool f) {
                              if (mounted()) setState([&] { focused_ = f; });
                            },
                            .child = semantics});
    El gestures = make<GestureDetector>(
        {.onDoubleTap = [this] {
           if (!mounted()) return;
           element().props.setWidth(WideMetrics::listDefault);
           element().props.save();
         },
         .onHorizontalDragStart = [this](const DragStartDetails&) {
           setState([&] { drag_.start(element().props.width); });
         },
         .onHorizontalDragUpdate = [this, rtl](const DragUpdateDetails& d) {
           element().props.setWidth(drag_.update(d.delta.dx, rtl));
         },
         .onHorizontalDragEnd = [this](const DragEndDetails&) {
           bool save = false;
           setState([&] { save = drag_.end(); });
           if (save) element().props.save();
         },
         .onHorizontalDragCancel = [this] { setState([&] { drag_.cancel(); }); },
         .behavior = HitTestBehavior::opaque,
         .child = focus});
    return make<MouseRegion>({.onEnter = [this](const PointerEvent&) { hover(true); },
                              .onExit = [this](const PointerEvent&) { hover(false); },
                              .cursor = MouseCursor::columnResize(),
                              .child = gestures});
  }

 private:
  void hover(bool on) {
    if (mounted() && hovered_ != on) setState([&] { hovered_ = on; });
  }
  void step(int s) {
    if (!mounted()) return;
    const auto& p = element().props;
    p.setWidth(p.width + WideMetrics::widthStep * s);
    p.save();
  }
  bool hovered_ = false;
  bool focused_ = false;
  DividerDrag drag_;
};

}  // namespace

std::unique_ptr<StateBase> ListDivider::createState() const { return std::make_unique<ListDividerState>(); }

}  // namespace velmo::wide

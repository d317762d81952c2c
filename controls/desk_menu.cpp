#include "controls/desk_menu.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "controls/key_ring.h"
#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "controls/theme.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/overlays.h"
#include "ui/paint.h"
#include "ui/scroll.h"
#include "ui/screen.h"
#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::controls {

using namespace ui;

namespace desk_menu_parts {

using M = WremMenuMetrics;

// The tick of a toggle row, drawn in a 24-unit square.
class TickPainter final : public CustomPainter {
 public:
  explicit TickPainter(Color c) : color_(c) {}
  void paint(Canvas& canvas, Size size) override {
    if (color_.isTransparent()) return;
    const double s = size.width / WremMetrics::iconGrid;
    canvas.save();
    canvas.scale(s);
    static const Path tick = parseSvgPath("M5 12.5l4.5 4.5L19 7.5");
    canvas.drawPath(tick, Paint::stroke(color_, 2, StrokeCap::round, StrokeJoin::round));
    canvas.restore();
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    return static_cast<const TickPainter&>(old).color_ != color_;
  }

 private:
  Color color_;
};

El glyphOr(const MenuGlyph& g, Color c, double size) {
  El inner = g ? g(c, size) : nullptr;
  return sizedBox(size, size, std::move(inner));
}

El menuText(std::string s, TextStyle st, int lines = 1) {
  return make<Text>({.text = std::move(s), .style = std::move(st), .softWrap = lines > 1,
                     .overflow = TextOverflow::ellipsis, .maxLines = lines});
}

// One row of the panel.
El menuRow(const DeskMenuItem& item, bool first, const std::function<void()>& close) {
  const bool enabled = item.onTap != nullptr;
  const Color label = item.danger ? WremColors::roseText()
                      : enabled   ? WremColors::wordsIn(item.tint.value_or(WremColors::text()))
                                  : WremColors::text2();
  const Color icon = item.danger ? WremColors::rose() : (enabled && item.tint) ? *item.tint : WremColors::text2();

  std::vector<El> words{menuText(item.label, WremType::sans({.color = label,
                                                               .height = 1.3,
                                                               .size = M::rowLabel,
                                                               .weight = item.danger ? FontWeight::medium
                                                                                     : FontWeight::normal}))};
  if (item.detail) {
    words.push_back(menuText(*item.detail, WremType::sans({.color = WremColors::text(),
                                                            .height = M::rowDetailHeight,
                                                            .size = M::rowDetail}),
                             2));
  }
  std::vector<El> line{glyphOr(item.icon, icon, M::rowIcon), hgap(M::rowGap),
                       Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                        .crossAxisAlignment = CrossAxisAlignment::start,
                                        .children = std::move(words)}))};
  if (item.ticked) {
    line.push_back(hgap(M::rowGap));
    line.push_back(make<CustomPaint>(
        {.painter = std::make_shared<TickPainter>(*item.ticked ? WremColors::amberText() : Color::transparent()),
         .size = Size{M::rowIcon, M::rowIcon}}));
  }
  El body = padding(EdgeInsets::directional(M::rowStart, M::rowPadY, M::rowEnd, M::rowPadY),
                    Row({.children = std::move(line)}));

  std::function<void()> choose;
  if (enabled) {
    auto tap = item.onTap;
    const bool closeFirst = item.closeFirst;
    choose = [tap, closeFirst, close] {
      haptic(Haptic::selectionClick);
      if (closeFirst && close) close();
      tap();
    };
  }
  const std::string said = item.detail ? item.label + ", " + *item.detail : item.label;
  El pick = make<MenuPick>({.onChoose = choose, .danger = item.danger, .first = first, .radius = M::rowRadius,
                            .child = body});
  return make<Semantics>({.label = said,
                          .button = true,
                          .toggled = item.ticked,
                          .enabled = enabled,
                          .onTap = choose,
                          .excludeSemantics = true,
                          .child = pick});
}

// The reaction strip.
El reactionStrip(const DeskReactions& r, const std::function<void()>& close) {
  std::vector<El> cells;
  for (std::size_t i = 0; i < kDeskReactionEmoji.size(); ++i) {
    const std::string emoji = kDeskReactionEmoji[i];
    const bool current = r.current && *r.current == emoji;
    BoxDecoration d;
    d.borderRadius = BorderRadius::circular(M::reactionRadius);
    if (current) {
      d.color = WremColors::amberSoft();
      d.border = Border::all(WremColors::amber(), M::reactionBorder);
    }
    El face = make<Container>({.alignment = Alignment::center,
                               .decoration = d,
                               .width = M::reactionBox,
                               .height = M::reactionBox,
                               .child = make<Text>({.text = emoji,
                                                    .style = WremType::sans({.height = 1, .size = M::reactionSize}),
                                                    .maxLines = 1})});
    auto pick = r.onPick;
    auto choose = [pick, emoji, close] {
      haptic(Haptic::selectionClick);
      if (close) close();
      if (pick) pick(emoji);
    };
    El cell = make<MenuPick>({.onChoose = choose, .first = i == 0, .radius = M::reactionRadius, .child = face});
    // Each emoji is a toggle, pressed when it is the user's reaction (a
    // button that is only "selected" is read as a tab).
    cells.push_back(make<Semantics>({.label = emoji, .button = true, .toggled = current, .enabled = true,
                                     .onTap = choose, .excludeSemantics = true, .child = cell}));
  }
  return keyed(Key("desk menu reactions"),
               padding(EdgeInsets::all(M::reactionInset),
                       Row({.mainAxisAlignment = MainAxisAlignment::spaceEvenly, .children = std::move(cells)})));
}

El rule() {
  return padding(EdgeInsets::symmetric(0, M::ruleGap),
                 make<Container>({.color = WremColors::line(), .height = M::rule}));
}

}  // namespace desk_menu_parts

using namespace desk_menu_parts;

// ---- Groups ---------------------------------------------------------------------------------------------------

DeskMenuGroups deskGroupsOf(const std::vector<MenuAction>& actions) {
  DeskMenuGroups out(2);
  for (int pass = 0; pass < 2; ++pass) {
    for (const MenuAction& a : actions) {
      if (!a.handler || a.destructive != (pass == 1)) continue;
      out[std::size_t(pass)].push_back(DeskMenuItem{.icon = a.icon,
                                                    .label = a.label,
                                                    .onTap = a.handler,
                                                    .danger = a.destructive,
                                                    .tint = a.color,
                                                    .ticked = a.ticked,
                                                    .closeFirst = true});
    }
  }
  return out;
}

DeskMenuGroups deskGroupsOfSheet(const SheetGroups& groups) {
  DeskMenuGroups out;
  out.reserve(groups.size());
  for (const auto& g : groups) {
    std::vector<DeskMenuItem> items;
    items.reserve(g.size());
    for (const MenuSheetRow& r : g) {
      items.push_back(DeskMenuItem{.icon = r.icon,
                                   .label = r.label,
                                   .detail = r.detail,
                                   .onTap = r.handler,
                                   .danger = r.destructive,
                                   .tint = r.color,
                                   .ticked = r.ticked ? r.ticked : r.switchOn,
                                   .closeFirst = false});
    }
    out.push_back(std::move(items));
  }
  return out;
}

// ---- Opening --------------------------------------------------------------------------------------------------

std::optional<Rect> deskRectOf(BuildContext& ctx) {
  if (!ctx.mounted()) return std::nullopt;
  const Rect r = ctx.globalRect();
  if (r.isEmpty()) return std::nullopt;
  return r;
}

CloseOnLock& deskMenuCloseOnLock() {
  static auto* f = new CloseOnLock();
  return *f;
}

rt::Task<std::any> showDeskMenu(BuildContext& ctx, std::function<DeskMenuGroups(BuildContext&)> items,
                                std::string label, DeskMenuExtras extras) {
  const DeskMenuAt::Anchor pending = DeskMenuAt::take();
  std::optional<Rect> anchor;
  if (!pending.position) anchor = pending.rect ? pending.rect : deskRectOf(ctx);
  const bool atPointer = pending.position.has_value();
  auto route = std::make_shared<DeskMenuRoute>(DeskMenuRoute::Fields{
      .at = pending.position,
      .anchor = anchor,
      .still = screenInfoOf(ctx).disableAnimations,
      .label = std::move(label),
      .closeText = loc::l10n().commonClose(),
      .items = std::move(items),
      .reactions = std::move(extras.reactions),
      .note = std::move(extras.note)});
  std::weak_ptr<DeskMenuRoute> weak = route;
  std::function<void()> unregister;
  if (const CloseOnLock& onLock = deskMenuCloseOnLock()) {
    unregister = onLock([weak] {
      auto r = weak.lock();
      if (r && r->isActive() && r->navigator()) r->navigator()->removeRoute(r);
    });
  }
  NavigatorState& nav = Navigator::of(ctx, true);
  std::any result;
  std::exception_ptr failed;
  try {
    auto pushed = nav.push(route);
    result = co_await pushed;
  } catch (...) {
    failed = std::current_exception();
  }
  if (unregister) unregister();
  if (atPointer) KeyLead::pointerMenuClosed();
  if (failed) std::rethrow_exception(failed);
  co_return result;
}

rt::Task<std::any> showMenuSheet(BuildContext& ctx, std::function<SheetGroups(BuildContext&)> rows,
                                 std::optional<std::string> label) {
  auto items = [rows = std::move(rows)](BuildContext& c) { return deskGroupsOfSheet(rows ? rows(c) : SheetGroups{}); };
  return showDeskMenu(ctx, std::move(items), label ? *label : loc::l10n().devChatOptions());
}

// ---- Placement ------------------------------------------------------------------------------------------------

Offset deskMenuSpot(Size overlay, TextDirection dir, Size panel, std::optional<Offset> at,
                    std::optional<Rect> anchor) {
  return menuSpot(overlay, panel, at, anchor, WremMetrics::windowMargin, dir);
}

BoxConstraints DeskMenuPlace::getConstraintsForChild(const BoxConstraints& c) const {
  const double m = 2 * WremMetrics::windowMargin;
  return BoxConstraints::loose(Size{std::max(0.0, c.maxWidth - m), std::max(0.0, c.maxHeight - m)});
}

Offset DeskMenuPlace::getPositionForChild(Size size, Size child) const {
  return deskMenuSpot(size, dir_, child, at_, anchor_);
}

bool DeskMenuPlace::shouldRelayout(const SingleChildLayoutDelegate& old) const {
  auto* o = dynamic_cast<const DeskMenuPlace*>(&old);
  return !o || o->at_ != at_ || o->anchor_ != anchor_ || o->dir_ != dir_;
}

// ---- The route ------------------------------------------------------------------------------------------------

namespace desk_menu_parts {
ModalRoute::Props routeProps(const DeskMenuRoute::Fields& f) {
  const Timing& t = WremTimings::deskMenu();
  ModalRoute::Props p;
  p.opaque = false;
  p.maintainState = true;
  p.popup = true;
  p.transitionDuration = f.still ? Duration(0) : t.forward(false);
  p.reverseTransitionDuration = f.still ? Duration(0) : t.reverse(false);
  p.settings = {"desk menu"};
  return p;
}
}  // namespace desk_menu_parts

DeskMenuRoute::DeskMenuRoute(Fields f) : ModalRoute(routeProps(f)), fields(std::move(f)) {}

void DeskMenuRoute::close() {
  if (isCurrent() && navigator_) navigator_->pop();
}

El DeskMenuRoute::buildPage(BuildContext& ctx) {
  DeskMenuGroups groups = fields.items ? fields.items(ctx) : DeskMenuGroups{};
  std::weak_ptr<Route> weak = shared_from_this();
  auto close = [weak] {
    if (auto r = std::static_pointer_cast<DeskMenuRoute>(weak.lock())) r->close();
  };
  El panel = make<DeskMenu>({.label = fields.label,
                             .groups = std::move(groups),
                             .reactions = fields.reactions,
                             .note = fields.note,
                             .close = close});
  if (!fields.still) {
    const Timing& t = WremTimings::deskMenu();
    Anim c = curved(animation(), t.forwardCurve, t.reverseCurve);
    auto fade = drive<double>(c, [](double v) { return std::clamp(v, 0.0, 1.0); });
    auto scale = drive<double>(
        c, [](double v) { return WremTimings::deskMenuScaleFrom + (1 - WremTimings::deskMenuScaleFrom) * v; });
    panel = make<FadeTransition>({.opacity = fade, .child = make<ScaleTransition>({.scale = scale, .child = panel})});
  }
  El place = make<CustomSingleChildLayout>(
      {.delegate = std::make_shared<DeskMenuPlace>(fields.at, fields.anchor, directionOf(ctx)), .child = panel});
  // Under everything a catcher of every press outside the panel (read by no screen reader).
  GestureDetector::Props g;
  g.behavior = HitTestBehavior::opaque;
  g.onTap = close;
  g.onSecondaryTap = close;
  El barrier = make<Semantics>({.label = fields.closeText, .excludeSemantics = true,
                                .child = make<GestureDetector>(std::move(g))});
  return make<Stack>({.fit = StackFit::expand, .children = {excludeSemantics(barrier), place}});
}

El DeskMenuRoute::buildTransitions(BuildContext&, const Anim&, const Anim&, El child) { return child; }

// ---- The panel ------------------------------------------------------------------------------------------------

Color deskMenuWash(bool danger) {
  return danger ? WremColors::rose().withOpacity(M::dangerWashAlpha) : WremColors::text().withOpacity(M::washAlpha);
}

El DeskMenu::build(BuildContext&) const {
  const auto& p = props;
  std::vector<El> column;
  bool stripShown = false;
  if (p.reactions) {
    column.push_back(reactionStrip(*p.reactions, p.close));
    stripShown = true;
  }
  bool firstGroup = true;
  // The first emoji asks for the focus; without a strip the first row that can take it.
  bool focusAsked = stripShown;
  for (const auto& g : p.groups) {
    if (g.empty()) continue;
    if (!firstGroup || stripShown) column.push_back(rule());
    firstGroup = false;
    for (const DeskMenuItem& item : g) {
      const bool first = !focusAsked && item.onTap != nullptr;
      focusAsked = focusAsked || first;
      column.push_back(menuRow(item, first, p.close));
    }
  }
  if (p.note) {
    column.push_back(padding(
        EdgeInsets::symmetric(M::noteSide, M::noteGap),
        make<Text>({.text = *p.note,
                    .style = WremType::sans({.color = WremColors::text(), .height = M::noteHeight, .size = M::noteSize})})));
  }
  El body = make<IntrinsicWidth>({.child = Column({.mainAxisSize = MainAxisSize::min,
                                                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                   .children = std::move(column)})});
  body = make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                      .padding = EdgeInsets::all(M::inset),
                                      .child = body});
  BoxDecoration d;
  d.color = WremColors::surface2();
  d.borderRadius = BorderRadius::circular(M::radius);
  d.border = Border::all(WremColors::line(), M::border);
  d.boxShadow = {BoxShadow{.color = WremColors::black().withOpacity(M::shadowAlpha),
                           .offset = Offset{0, M::shadowDrop},
                           .blurRadius = M::shadowBlur}};
  body = make<Container>({.decoration = d, .clip = true, .child = body});
  body = make<ConstrainedBox>(
      {BoxConstraints{WremMetrics::deskMenuMinWidth, WremMetrics::deskMenuMaxWidth, 0, kInfinity}, body});
  // The panel's own keys: the arrows move through the entries, Escape, Menu and Shift+F10 close.
  auto close = p.close;
  // With no entry that can take the focus, the panel itself holds it, so its keys still work.
  body = make<Focus>({.debugLabel = "desk menu",
                      .autofocus = !focusAsked,
                      .canRequestFocus = !focusAsked,
                      .skipTraversal = true,
                      .onKeyEvent = [close](FocusNode& node, const KeyEvent& e) -> bool {
                        if (e.action == KeyAction::up) return false;
                        if (e.logicalKey == keys::Escape || isContextMenuKey(e)) {
                          if (e.action == KeyAction::down && close) close();
                          return true;
                        }
                        FocusManager* fm = node.manager();
                        if (!fm) return false;
                        if (e.logicalKey == keys::Down || e.logicalKey == keys::Right) return fm->traverse(true), true;
                        if (e.logicalKey == keys::Up || e.logicalKey == keys::Left) return fm->traverse(false), true;
                        return false;
                      },
                      .child = body});
  return keyed(Key("desk menu"), make<Semantics>({.label = p.label, .container = true, .child = body}));
}

// ---- The cell -------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> MenuPick::createState() const { return std::make_unique<MenuPickState>(); }

El MenuPickState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const bool on = enabled();
  const bool still = motionStill(ctx);
  BoxDecoration wash;
  wash.color = deskMenuWash(p.danger);
  wash.borderRadius = BorderRadius::circular(p.radius);
  El layers = make<Stack>(
      {.fit = StackFit::passthrough,
       .children = {Positioned::fill(make<IgnorePointer>(
                        {.child = make<AnimatedOpacity>({.opacity = lit_ && on ? 1.0 : 0.0,
                                                         .duration = still ? Duration(0) : motion::menuWash,
                                                         .curve = motion::menuWashCurve(),
                                                         .child = make<DecoratedBox>({.decoration = wash})})})),
                    p.child}});
  GestureDetector::Props g;
  g.behavior = HitTestBehavior::opaque;
  if (on) g.onTap = p.onChoose;
  g.child = layers;
  El body = make<GestureDetector>(std::move(g));
  MouseRegion::Props region;
  if (on) {
    region.onEnter = [this](const PointerEvent&) {
      if (mounted() && enabled()) node_.requestFocus();
    };
    region.cursor = MouseCursor::click();
  } else {
    region.cursor = MouseCursor::defer();
  }
  region.opaque = false;
  region.child = body;
  body = make<MouseRegion>(std::move(region));
  return make<Focus>({.focusNode = &node_,
                      .debugLabel = "desk menu entry",
                      .autofocus = p.first && on,
                      .canRequestFocus = on,
                      .skipTraversal = !on,
                      .onKeyEvent = [this](FocusNode&, const KeyEvent& e) -> bool {
                        const bool activate = e.logicalKey == keys::Return || e.logicalKey == keys::KP_Enter ||
                                              e.logicalKey == keys::space;
                        if (!activate || !mounted() || !enabled()) return false;
                        if (e.action == KeyAction::down) {
                          auto run = element().props.onChoose;
                          run();
                        }
                        return true;
                      },
                      .onFocusChange =
                          [this](bool f) {
                            if (f != lit_ && mounted()) setState([&] { lit_ = f; });
                          },
                      .child = body});
}

// ---- Asking at the right spot ---------------------------------------------------------------------------------

void DeskMenuIntent::invoke(BuildContext& ctx, const std::function<void()>& onMenu) {
  if (auto r = deskRectOf(ctx)) DeskMenuAt::rememberRect(*r);
  if (onMenu) onMenu();
}

El DeskMenuKeys::build(BuildContext& ctx) const {
  if (!Platform::isDesktop()) return props.child;
  if (View* v = ctx.view()) DeskMenuAt::watch(*v);
  auto onMenu = props.onMenu;
  return make<Focus>({.debugLabel = "desk menu keys",
                      .canRequestFocus = false,
                      .skipTraversal = true,
                      .onKeyEvent = [onMenu](FocusNode& node, const KeyEvent& e) -> bool {
                        if (e.action != KeyAction::down || !isContextMenuKey(e)) return false;
                        // Menu or Shift+F10 with no other modifier.
                        if (e.modifiers & (kControl | kAlt | kMeta)) return false;
                        if (BuildContext* c = node.context()) {
                          DeskMenuIntent::invoke(*c, onMenu);
                        } else if (onMenu) {
                          onMenu();
                        }
                        return true;
                      },
                      .child = props.child});
}

El DeskMenuFocus::build(BuildContext&) const {
  if (!Platform::isDesktop() || !props.onMenu) return props.child;
  return make<KeyRing>({.child = props.child,
                        .radius = BorderRadius::circular(M::ringRadius),
                        .hover = false,
                        .onMenu = props.onMenu});
}

}  // namespace velmo::controls

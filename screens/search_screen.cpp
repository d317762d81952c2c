// The search page, its route, the field with its clear cross, the door and the
// drawing it shares with the flight, and the filter chips.
#include "screens/search_screen.h"

#include <cmath>

#include "controls/bar.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/shift_tap_guard.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/text_helpers.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "ui/animated.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/flights.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_input.h"
#include "ui/text_view.h"
#include "ui/view.h"
#include "wide/read_width.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::PressScale;
using controls::StrokeIcon;
using controls::WremColors;
using controls::WremType;

namespace {

// The measures of the page, the field, the door and the chips.
struct SearchPageMetrics {
  static constexpr int routeInMs = 300, routeOutMs = 260, routeStillMs = 150;
  static constexpr double routeFadeEnd = 0.45;
  static constexpr double enterFrom = 0.35, leaveFrom = 0.45;
  static constexpr double topPad = 10, side = 16, gap = 8;
  static constexpr double backSize = 40, backIcon = 22, backStroke = 2;
  static constexpr double fieldHeight = 44, fieldRadius = 14, fieldStart = 12, fieldEnd = 4;
  static constexpr double focusedBorder = 1.0, restBorder = 0.6, focusedAlpha = 0.7;
  static constexpr int fieldLookMs = 160, clearFadeMs = 140;
  static constexpr double glassSize = 18, glassStroke = 1.7, glassGap = 10;
  static constexpr double hintSize = 14, textSize = 15;
  static constexpr double crossSize = 16, crossStroke = 1.6, crossPad = 8;
  static constexpr double crossPress = 0.95;
  static constexpr double doorBox = 48, doorSize = 38, doorPress = 0.9, doorRing = 12;
  static constexpr double morphBorderFrom = 1.4;
  static constexpr double morphCrossInset = 4;
  static constexpr double chipsHeight = 46, chipHeight = 34, chipPad = 14, chipGap = 8, chipRadius = 20;
  static constexpr double chipBorder = 0.6, chipText = 13, chipLine = 1.5, chipPress = 0.94;
  static constexpr int chipLookMs = 180, highlightMs = 300;
  static constexpr double fillText = 10.5, fillGap = 6, fillPad = 6;
  static constexpr int fillSizeMs = 220;
  static constexpr double bodyRise = 0.015;
};
using PM = SearchPageMetrics;

const controls::StrokePaths& glassPaths() {
  static const controls::StrokePaths p = controls::strokePaths({controls::svgCircle(11, 11, 6.5), "M16 16l4.5 4.5"});
  return p;
}
const controls::StrokePaths& crossPaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M5 5l14 14", "M19 5 5 19"});
  return p;
}
const controls::StrokePaths& backPaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M15 5l-7 7 7 7"});
  return p;
}

El glass(Color c) {
  return make<StrokeIcon>({.paths = glassPaths(), .size = PM::glassSize, .colour = c, .stroke = PM::glassStroke});
}

El clearGlyph() {
  return padding(EdgeInsets::all(PM::crossPad),
                 make<StrokeIcon>({.paths = crossPaths(),
                                   .size = PM::crossSize,
                                   .colour = WremColors::text2(),
                                   .stroke = PM::crossStroke}));
}

Color focusedBorderColour() { return WremColors::amber().withOpacity(PM::focusedAlpha); }

// ---- the field ----------------------------------------------------------------------------------------------------

El searchField(TextEditingController* ctrl, FocusNode* focus, std::function<void()> onClear) {
  const bool focused = focus->hasFocus();
  const bool hasText = !ctrl->text().empty();
  El input = make<controls::WrittenDir>(
      {.controller = ctrl, .builder = [ctrl, focus, focused](std::optional<TextDirection> dir) -> El {
         EditableText::Props e;
         e.controller = ctrl;
         e.focusNode = focus;
         e.style = WremType::sans({.color = WremColors::text(), .size = PM::textSize});
         e.hint = loc::l10n().searchHint();
         e.hintStyle = WremType::sans({.color = WremColors::text2(), .size = PM::hintSize});
         e.cursorColor = WremColors::amber();
         e.inputFormatters = {UnmarkedInput{}};
         // The search follows the typing: the keyboard's search key submits nothing.
         e.action = TextInputAction::search;
         e.autocorrect = false;
         e.enableSuggestions = false;
         e.direction = dir;
         e.semanticsLabel = loc::l10n().searchHint();
         (void)focused;
         return make<controls::ShiftTapGuard>({.controller = ctrl, .child = make<EditableText>(std::move(e))});
       }});
  El clear = make<AnimatedOpacity>(
      {.opacity = hasText ? 1.0 : 0.0,
       .duration = Duration(PM::clearFadeMs),
       .child = make<IgnorePointer>(
           {.ignoring = !hasText,
            .child = excludeSemantics(
                make<PressScale>({.child = clearGlyph(),
                                  .onTap = hasText ? onClear : std::function<void()>(),
                                  .scale = PM::crossPress,
                                  .haptic = true,
                                  .label = loc::l10n().searchClear()}),
                !hasText)})});
  BoxDecoration d;
  d.color = WremColors::surface2();
  d.borderRadius = BorderRadius::circular(PM::fieldRadius);
  d.border = Border::all(focused ? focusedBorderColour() : WremColors::line(),
                         focused ? PM::focusedBorder : PM::restBorder);
  return make<AnimatedContainer>(
      {.padding = EdgeInsets::directional(PM::fieldStart, 0, PM::fieldEnd, 0),
       .decoration = d,
       .height = PM::fieldHeight,
       .duration = Duration(PM::fieldLookMs),
       .child = Row({.children = {glass(focused ? WremColors::amber() : WremColors::text2()), hgap(PM::glassGap),
                                  Expanded(input), clear}})});
}

// ---- the fill line ------------------------------------------------------------------------------------------------

El fillLine(bool quiet) {
  return make<ValueListenableBuilder<db::FillProgress>>(
      {.valueListenable = &db::searchFill(),
       .builder = [quiet](BuildContext&, const db::FillProgress& fill, const El&) -> El {
         const auto fraction = fillLineFraction(shownSearchFill(fill, quiet));
         El content = shrink();
         if (fraction) {
           content = padding(
               EdgeInsets::symmetric(PM::side, PM::fillPad),
               Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                       .children = {make<Text>(Text::Props{
                                        .text = loc::l10n().searchFilling(loc::percent(*fraction)),
                                        .style = WremType::mono(PM::fillText, {.color = WremColors::text2()})}),
                                    vgap(PM::fillGap), make<controls::WremBar>({.value = *fraction})}}));
         }
         return make<controls::EaseSize>({.child = content, .duration = Duration(PM::fillSizeMs)});
       }});
}

// ---- the page -----------------------------------------------------------------------------------------------------

class SearchScreenState final : public State<SearchScreen> {
 public:
  void initState() override {
    n_ = element().props.n;
    flow_ = std::make_unique<SearchFlow>(n_, [this] {
      if (mounted()) setState();
    });
    lastText_ = ctrl_.text();
    ctrlSub_ = rt::listen(ctrl_, [this] {
      if (ctrl_.text() == lastText_) return;
      lastText_ = ctrl_.text();
      flow_->textChanged(lastText_);
    });
    focusSub_ = rt::listen(focus_.changes(), [this] {
      if (mounted()) setState();
    });
    stateSub_ = n_->listenState([this] {
      if (mounted()) flow_->stateMoved();
    });
  }

  void didChangeDependencies() override {
    if (once_) return;
    once_ = true;
    Route* r = routeOf(context());
    Anim a = r ? r->animation() : nullptr;
    if (a) {
      entrance_ = curved(a, interval(PM::enterFrom, 1, curves::easeOutCubic),
                         interval(PM::leaveFrom, 1, curves::easeInCubic));
      std::weak_ptr<bool> alive = alive_;
      routeSub_ = rt::listen(a->statusChanges(), [this, alive, r] {
        auto live = alive.lock();
        if (!live || !*live) return;
        if (r->isPopping() && !left_) leave();
      });
    }
    std::weak_ptr<bool> alive = alive_;
    auto focusNow = [this, alive] {
      auto live = alive.lock();
      if (live && *live && mounted()) focus_.requestFocus();
    };
    if (!r || !a || r->hasArrived()) {
      context().view()->addPostFrameCallback(focusNow);
    } else {
      r->whenArrived(focusNow);
    }
  }

  void dispose() override {
    *alive_ = false;
    ctrlSub_.reset();
    focusSub_.reset();
    routeSub_.reset();
    stateSub_.cancel();
    flow_.reset();
    entrance_.reset();
  }

  El build(BuildContext& ctx) override {
    const bool still = motionStill(ctx);
    const bool desktop = n_->desktop();
    auto self = this;
    El field = searchField(&ctrl_, &focus_, [self] { self->ctrl_.clear(); });
    if (!still) {
      auto flight = [self](BuildContext&, const Anim& anim, HeroFlightDirection dir, BuildContext&,
                           BuildContext&) -> El {
        const bool pop = dir == HeroFlightDirection::pop;
        const std::string text = pop ? self->ctrl_.text() : std::string();
        const bool focused = pop && self->hadFocus_;
        return make<AnimatedBuilder>(
            {.animation = anim, .builder = [anim, text, focused](BuildContext&, const El&) -> El {
               return keyed(Key("search-flight"),
                            make<SearchMorph>({.t = anim->value(), .text = text, .focused = focused}));
             }});
      };
      field = make<Hero>({.tag = kSearchHeroTag,
                          .createRectTween = [](const Rect& a, const Rect& b) { return straightRectTween(a, b); },
                          .flightShuttleBuilder = flight,
                          .child = field});
    }
    El back = make<PressScale>({.child = sizedBox(PM::backSize, PM::backSize,
                                                  center(make<StrokeIcon>({.paths = backPaths(),
                                                                           .size = PM::backIcon,
                                                                           .colour = WremColors::text(),
                                                                           .stroke = PM::backStroke,
                                                                           .mirror = true}))),
                                .onTap = [self] { Navigator::maybePop(self->context()); },
                                .label = loc::l10n().commonBack()});
    El top = padding(EdgeInsets::fromLTRB(PM::gap, PM::topPad, PM::side, 0),
                     Row({.children = {in(back, still), hgap(PM::gap), Expanded(field)}}));
    El chips = make<SearchFilters>({.selected = flow_->selected(), .onPick = [self](SearchKind k) {
                                      if (self->flow_->pick(k)) controls::haptic(controls::Haptic::selectionClick);
                                    }});
    El page = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .children = {top, in(chips, still), in(fillLine(n_->quiet()), still),
                                   Expanded(in(body(still, desktop), still))}});
    return make<Container>({.color = WremColors::surface(), .child = make<wide::DeskPage>({.child = page})});
  }

 private:
  // Fades a part in with the entrance, unless motion is reduced or there is no entrance.
  El in(El child, bool still) {
    if (still || !entrance_) return child;
    return make<FadeTransition>({.opacity = entrance_, .child = std::move(child)});
  }

  El body(bool still, bool desktop) {
    const SearchBody b = flow_->body();
    El view;
    switch (b) {
      case SearchBody::intro: view = searchIntro(); break;
      case SearchBody::nothing: view = searchNothing(); break;
      case SearchBody::results: {
        auto self = this;
        PeopleActions act{.ask = [self] { rt::detach(self->flow_->askPeople(), "people ask"); },
                          .open = [self](const PersonFound& p) { self->openPerson(p); },
                          .another = [self] {
                            controls::haptic(controls::Haptic::selectionClick);
                            self->focus_.unfocus();
                            self->n_->showAddContact(self->context(), controls::placeOf(*self, self->alive_));
                          }};
        view = searchResults({.names = flow_->sharedNames(),
                              .chats = flow_->sharedChats(),
                              .query = flow_->text(),
                              .shown = flow_->shown(),
                              .open = [self](SearchOpen o) { self->open(std::move(o)); },
                              .people = flow_->peopleBlock() ? peopleSection(*flow_, act, still) : nullptr,
                              .peopleFirst = flow_->peopleFirst(),
                              .n = n_.get(),
                              .desktop = desktop});
        break;
      }
    }
    view = keyed(Key(bodyKey(b, flow_->shown())), view);
    if (still) return view;
    return make<AnimatedSwitcher>(
        {.child = view,
         .duration = Duration(SearchMetrics::bodySwapMs),
         .switchInCurve = curves::easeOutCubic,
         .switchOutCurve = curves::easeInCubic,
         .transitionBuilder = [](El child, Anim a) -> El {
           auto rise = drive<Offset>(a, [](double t) { return Offset{0, PM::bodyRise * (1 - t)}; });
           return make<FadeTransition>(
               {.opacity = a, .child = make<SlideTransition>({.position = rise, .child = std::move(child)})});
         },
         .layoutBuilder = [](El current, const std::vector<El>& previous) -> El {
           std::vector<El> kids(previous.begin(), previous.end());
           if (current) kids.push_back(current);
           return make<Stack>({.alignment = Alignment::topCenter, .fit = StackFit::expand, .children = kids});
         }});
  }

  void open(SearchOpen o) {
    if (!mounted()) return;
    controls::haptic(controls::Haptic::selectionClick);
    focus_.unfocus();
    rt::detach(openNow(std::move(o)), "search open");
  }
  rt::Task<void> openNow(SearchOpen o) {
    auto n = n_;
    const bool ok = co_await n->openChatAt(context(), o.peer.value_or(""), o.groupId, o.uid);
    (void)ok;
  }

  void openPerson(const PersonFound& p) {
    if (!mounted()) return;
    controls::haptic(controls::Haptic::selectionClick);
    focus_.unfocus();
    rt::detach(openPersonNow(p), "person sheet");
  }
  rt::Task<void> openPersonNow(PersonFound p) {
    auto n = n_;
    auto shown = showPersonSheet(context(), std::move(p), n);
    co_await shown;
  }
  static rt::Task<std::any> showPersonSheet(BuildContext& ctx, PersonFound p, std::shared_ptr<SearchNeighbours> n) {
    return controls::showWremSheetAny(ctx, [p = std::move(p), n](BuildContext&) { return personSheet(p, n); });
  }

  void leave() {
    left_ = true;
    hadFocus_ = focus_.hasFocus();
    focus_.unfocus();
  }

  std::shared_ptr<SearchNeighbours> n_;
  TextEditingController ctrl_;
  FocusNode focus_{"search field"};
  std::unique_ptr<SearchFlow> flow_;
  std::string lastText_;
  rt::ListenerHandle ctrlSub_, focusSub_, routeSub_;
  rt::Subscription stateSub_;
  Anim entrance_;
  bool once_ = false, left_ = false, hadFocus_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};


// ---- the drawing of the door and the flight ------------------------------------------------------------------------

El morphAt(double t, const std::string& text, bool focused, double w, double h) {
  const MorphLayout m = morphLayout(t, w, !text.empty(), focused);
  const double tc = std::clamp(t, 0.0, 1.0);
  const Color target = focused ? focusedBorderColour() : WremColors::line();
  BoxDecoration d;
  if (tc > 0) d.color = lerpColor(WremColors::surface(), WremColors::surface2(), tc);
  d.borderRadius = BorderRadius::circular(m.radius);
  d.border = Border::all(lerpColor(WremColors::line2(), target, tc), m.borderWidth);
  const Color glassColour = focused ? lerpColor(WremColors::text2(), WremColors::amber(), tc) : WremColors::text2();
  std::vector<El> kids;
  kids.push_back(make<Positioned>(
      {.top = 0, .bottom = 0, .start = m.iconInset, .child = center(glass(glassColour))}));
  if (m.label) {
    const bool empty = text.empty();
    const auto dir = controls::writtenDirection(text);
    kids.push_back(make<Positioned>(
        {.top = 0,
         .bottom = 0,
         .width = w - SearchMetrics::morphLabelRoom,
         .start = SearchMetrics::morphLabelStart,
         .child = opacity(m.u, align(Alignment::centerLeft,
                                     make<Text>(Text::Props{
                                         .text = empty ? loc::l10n().searchHint() : text,
                                         .style = WremType::sans({.color = empty ? WremColors::text2() : WremColors::text(),
                                                                  .size = empty ? PM::hintSize : PM::textSize}),
                                         .direction = empty ? std::nullopt : dir,
                                         .softWrap = false,
                                         .overflow = TextOverflow::ellipsis,
                                         .maxLines = 1})))}));
  }
  if (m.cross) {
    kids.push_back(make<Positioned>(
        {.top = 0, .bottom = 0, .end = PM::morphCrossInset, .child = opacity(m.u, center(clearGlyph()))}));
  }
  return sizedBox(w, h, make<Container>({.decoration = d,
                                        .clip = true,
                                        .child = make<Stack>({.fit = StackFit::expand, .children = kids})}));
}

// ---- the chips -----------------------------------------------------------------------------------------------------

class SearchFiltersState final : public State<SearchFilters> {
 public:
  El build(BuildContext& ctx) override {
    std::weak_ptr<bool> alive = alive_;
    ctx.view()->addPostFrameCallback([this, alive] {
      auto live = alive.lock();
      if (live && *live) measure();
    });
    const SearchKind chosen = element().props.selected;
    const bool still = motionStill(ctx);
    std::vector<El> chips;
    for (SearchKind k : kSearchKinds) chips.push_back(chip(k, k == chosen));
    std::vector<El> layers;
    auto at = rects_.find(chosen);
    if (at != rects_.end()) {
      const Rect r = at->second;
      const bool jump = still || !placed_;
      placed_ = true;
      BoxDecoration d;
      d.color = WremColors::amber();
      d.borderRadius = BorderRadius::circular(PM::chipRadius);
      layers.push_back(make<AnimatedPositioned>({.left = r.left,
                                                 .top = r.top,
                                                 .width = r.width(),
                                                 .height = r.height(),
                                                 .duration = Duration(jump ? 0 : PM::highlightMs),
                                                 .curve = controls::houseCurve(),
                                                 .child = make<DecoratedBox>({.decoration = d})}));
    }
    layers.push_back(Row(rowKey_, {.mainAxisSize = MainAxisSize::min, .spacing = PM::chipGap, .children = chips}));
    return sizedBox(std::nullopt, PM::chipsHeight,
                    make<SingleChildScrollView>(
                        {.axis = Axis::horizontal,
                         .padding = EdgeInsets::symmetric(PM::side, (PM::chipsHeight - PM::chipHeight) / 2),
                         .child = make<Stack>({.children = layers})}));
  }
  void dispose() override { *alive_ = false; }

  // The measured places of the chips in the row's own coordinates.
  const std::map<SearchKind, Rect>& rects() const { return rects_; }

 private:
  El chip(SearchKind k, bool selected) {
    const bool lit = selected && rects_.count(k);
    BoxDecoration d;
    d.color = selected ? (lit ? WremColors::amber().withAlpha(0) : WremColors::amber()) : WremColors::surface2();
    d.borderRadius = BorderRadius::circular(PM::chipRadius);
    d.border = Border::all(selected ? WremColors::amber() : WremColors::line(), PM::chipBorder);
    auto pick = element().props.onPick;
    El label = make<Text>(Text::Props{
        .text = searchKindLabel(k),
        .style = WremType::sans({.color = selected ? WremColors::onAmber() : WremColors::text(),
                                 .height = PM::chipLine,
                                 .size = PM::chipText,
                                 .weight = selected ? FontWeight::semiBold : FontWeight::normal})});
    El box = make<AnimatedContainer>({.alignment = Alignment::center,
                                      .padding = EdgeInsets::symmetric(PM::chipPad, 0),
                                      .decoration = d,
                                      .height = PM::chipHeight,
                                      .duration = Duration(PM::chipLookMs),
                                      .curve = curves::easeOutCubic,
                                      .child = label});
    El tappable = make<PressScale>({.child = excludeSemantics(box),
                                    .onTap = [pick, k] {
                                      if (pick) pick(k);
                                    },
                                    .scale = PM::chipPress});
    return make<Semantics>({.label = searchKindLabel(k),
                            .button = true,
                            .selected = selected,
                            .child = keyed(Key(keys_[static_cast<std::size_t>(k)]), tappable)});
  }

  void measure() {
    if (!mounted()) return;
    Node* row = rowKey_.currentContext();
    if (!row || !row->renderBox() || !row->renderBox()->hasSize()) return;
    const Rect base = row->globalRect();
    std::map<SearchKind, Rect> next;
    for (SearchKind k : kSearchKinds) {
      Node* c = keys_[static_cast<std::size_t>(k)].currentContext();
      if (!c || !c->renderBox() || !c->renderBox()->hasSize()) continue;
      const Rect g = c->globalRect();
      next[k] = Rect::fromLTWH(g.left - base.left, g.top - base.top, g.width(), g.height());
    }
    if (next != rects_) setState([&] { rects_ = std::move(next); });
  }

  GlobalKey rowKey_{"search chips"};
  GlobalKey keys_[5] = {GlobalKey("chip all"), GlobalKey("chip photos"), GlobalKey("chip videos"),
                        GlobalKey("chip files"), GlobalKey("chip links")};
  std::map<SearchKind, Rect> rects_;
  bool placed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> SearchScreen::createState() const { return std::make_unique<SearchScreenState>(); }
std::unique_ptr<StateBase> SearchFilters::createState() const { return std::make_unique<SearchFiltersState>(); }

std::string searchKindLabel(SearchKind k) {
  const auto& l = loc::l10n();
  switch (k) {
    case SearchKind::all: return l.searchFilterAll();
    case SearchKind::photos: return l.searchFilterPhotos();
    case SearchKind::videos: return l.searchFilterVideos();
    case SearchKind::files: return l.searchFilterFiles();
    case SearchKind::links: return l.searchFilterLinks();
  }
  return {};
}

El SearchMorph::build(BuildContext&) const {
  auto p = props;
  return make<LayoutBuilder>({.builder = [p](BuildContext&, const BoxConstraints& c) -> El {
    const double w = std::isfinite(c.maxWidth) ? c.maxWidth : PM::doorSize;
    const double h = std::isfinite(c.maxHeight) ? c.maxHeight : PM::doorSize;
    return morphAt(p.t, p.text, p.focused, w, h);
  }});
}

El SearchDoor::build(BuildContext& ctx) const {
  El morph = sizedBox(PM::doorSize, PM::doorSize, make<SearchMorph>({.t = 0}));
  if (!motionStill(ctx)) {
    morph = make<Hero>({.tag = kSearchHeroTag,
                        .createRectTween = [](const Rect& a, const Rect& b) { return straightRectTween(a, b); },
                        .child = morph});
  }
  return make<PressScale>({.child = sizedBox(PM::doorBox, PM::doorBox, align(Alignment::topCenter, morph)),
                           .onTap = props.onTap,
                           .scale = PM::doorPress,
                           .haptic = true,
                           .label = loc::l10n().searchHint(),
                           .radius = PM::doorRing});
}

RoutePtr searchRoute(BuildContext& ctx, std::shared_ptr<SearchNeighbours> n) {
  const bool still = motionStill(ctx);
  ModalRoute::Props p;
  p.builder = [n](BuildContext&) { return make<SearchScreen>({.n = n}); };
  p.transitionDuration = Duration(still ? PM::routeStillMs : PM::routeInMs);
  p.reverseTransitionDuration = Duration(still ? PM::routeStillMs : PM::routeOutMs);
  p.preserveTimingWhenStill = true;
  p.transitionsBuilder = [still](BuildContext&, const Anim& a, const Anim&, El child) -> El {
    Anim fade = still ? a
                      : curved(a, interval(0, PM::routeFadeEnd, curves::easeOut),
                               interval(0, PM::routeFadeEnd, curves::easeIn));
    return make<FadeTransition>({.opacity = fade, .child = std::move(child)});
  };
  p.settings.name = "search";
  return std::make_shared<ModalRoute>(std::move(p));
}

}  // namespace velmo::screens

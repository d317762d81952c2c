// The status cards of the chats tab: the shared frame, the waiting strip, the
// bridge, relay, merged-routes and offline cards, the delivery, notification,
// screenshot and device cards, and the column that stacks them.
#include <utility>

#include "controls/bar.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/rows_more.h"
#include "controls/send_pill.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "controls/update_hint.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "screens/home_top.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/screen.h"
#include "ui/text_view.h"
#include "wide/wide_pane.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::WremColors;
using controls::WremType;
using HC = HomeTopMetrics;

// ---- The frame -------------------------------------------------------------------------------------------------

El homeCard(HomeCardProps p) {
  El content;
  if (!p.shown) {
    content = keyed(Key("no-" + p.id), sizedBox(1, 0));
  } else {
    BoxDecoration d{.border = Border::all(p.tone.withOpacity(HC::cardBorderOpacity), 1),
                    .borderRadius = BorderRadius::circular(HC::cardRadius)};
    if (p.glow) {
      d.gradient = Gradient{.begin = Alignment::topStart,
                            .end = Alignment::bottomEnd,
                            .colors = {p.tone.withOpacity(HC::glowFrom), p.tone.withOpacity(HC::glowTo)}};
    } else {
      d.color = p.tone.withOpacity(HC::cardFill);
    }
    std::vector<El> buttons;
    if (p.lead) buttons.push_back(p.lead);
    for (auto& b : p.actions) {
      buttons.push_back(make<controls::CardAction>({.label = b.label,
                                                    .onTap = b.onTap,
                                                    .fill = b.fill,
                                                    .labelColour = b.labelColour,
                                                    .bold = b.bold,
                                                    .swap = b.swap}));
    }
    El bar = p.progress ? padding(EdgeInsets::fromLTRB(0, HC::barTop, 0, 0),
                                  make<controls::WremBar>({.value = std::clamp(*p.progress, 0.0, 1.0),
                                                           .height = HC::barHeight,
                                                           .colour = p.tone,
                                                           .track = p.tone.withOpacity(HC::barTrack),
                                                           .duration = Duration(HC::barMs)}))
                        : sizedBox(kInfinity, 0);
    El body = Column(
        {.mainAxisSize = MainAxisSize::min,
         .crossAxisAlignment = CrossAxisAlignment::stretch,
         .children = {
             Row({.children = {make<controls::BreathDot>({.color = p.tone, .size = HC::cardDot, .count = HC::cardBreaths}),
                               hgap(HC::cardTitleGap),
                               Expanded(make<Semantics>(
                                   {.label = p.title,
                                    .header = true,
                                    .excludeSemantics = true,
                                    .child = text(p.title, WremType::mono(HC::cardTitle, {.color = p.tone,
                                                                                           .letter = 0.12,
                                                                                           .weight = FontWeight::semiBold}))}))}}),
             vgap(HC::cardTitleGap),
             make<Text>({.text = p.line,
                         .style = WremType::sans({.color = p.lineColor.value_or(WremColors::text()), .size = HC::cardLine})}),
             make<controls::EaseSize>({.child = bar, .duration = Duration(HC::barAreaMs)}),
             vgap(HC::actionsTop),
             make<Wrap>({.spacing = HC::actionsGap,
                         .runSpacing = HC::actionsGap,
                         .crossAxisAlignment = WrapCrossAlignment::center,
                         .children = std::move(buttons)})}});
    content = keyed(Key(p.id), padding(EdgeInsets::fromLTRB(HC::cardSide, HC::cardTop, HC::cardSide, 0),
                                       make<Container>({.padding = EdgeInsets::all(HC::cardPad),
                                                        .decoration = d,
                                                        .child = body})));
  }
  return make<controls::GrowSwap>({.child = content, .alignment = Alignment::topCenter});
}

// ---- The merged-routes card -----------------------------------------------------------------------------------

namespace {

const controls::StrokePaths& cardBoltPaths() {
  static const auto p = controls::strokePaths({"M13 3L5 14h6l-1 7 8-11h-6z"});
  return p;
}
const controls::StrokePaths& cardClosePaths() {
  static const auto p = controls::strokePaths({"M6 6l12 12", "M18 6L6 18"});
  return p;
}

El mergedPill(std::string label, bool filled, std::function<void()> onTap) {
  const Color c = WremColors::amber();
  El box = make<Container>(
      {.padding = EdgeInsets::symmetric(HC::cardPad, HC::actionsGap),
       .decoration = BoxDecoration{.color = filled ? std::optional<Color>(c) : std::nullopt,
                                   .border = filled ? std::nullopt : std::optional<Border>(Border::all(c, 1)),
                                   .borderRadius = BorderRadius::circular(999)},
       .child = center(text(label, WremType::mono(HC::cardTitle, {.color = filled ? WremColors::onAmber() : c,
                                                                   .weight = FontWeight::semiBold})))});
  return make<controls::PressScale>({.child = box, .onTap = std::move(onTap), .haptic = true, .label = label});
}

}  // namespace

El RouteMergedCard::build(BuildContext&) const {
  const auto& l = loc::l10n();
  const Color tone = WremColors::amber();
  El bolt = make<Container>({.alignment = Alignment::center,
                             .decoration = BoxDecoration{.color = WremColors::amberSoft(),
                                                         .borderRadius = BorderRadius::circular(HC::tileFaceRadius)},
                             .width = HC::pinFace,
                             .height = HC::pinFace,
                             .child = make<controls::StrokeIcon>({.paths = cardBoltPaths(), .size = HC::pinGlyph,
                                                                  .colour = tone})});
  El close = make<controls::PressScale>(
      {.child = sizedBox(HC::room, HC::room,
                         center(make<controls::StrokeIcon>({.paths = cardClosePaths(), .size = HC::pinGlyph,
                                                            .colour = WremColors::text2()}))),
       .onTap = props.onClose,
       .label = l.commonClose()});
  El body = Column(
      {.mainAxisSize = MainAxisSize::min,
       .crossAxisAlignment = CrossAxisAlignment::start,
       .children = {Row({.children = {bolt, hgap(HC::pinPad),
                                      Expanded(make<Semantics>(
                                          {.label = l.homeMergedTitle(),
                                           .header = true,
                                           .excludeSemantics = true,
                                           .child = text(l.homeMergedTitle(),
                                                         WremType::serif(HC::pinTitle, {.color = WremColors::text(),
                                                                                        .italic = true}))})),
                                      close}}),
                    vgap(HC::cardTitleGap),
                    make<Text>({.text = l.homeMergedLine(),
                                .style = WremType::sans({.color = WremColors::text(), .size = HC::cardLine})}),
                    vgap(HC::actionsTop),
                    make<Wrap>({.spacing = HC::actionsGap,
                                .runSpacing = HC::actionsGap,
                                .children = {mergedPill(l.homeMergedGotIt(), true, props.onClose),
                                             mergedPill(l.homeMergedUsePrivate(), false, props.onPrivate)}})}});
  return padding(EdgeInsets::fromLTRB(HC::cardSide, HC::cardTop, HC::cardSide, 0),
                 make<Container>({.padding = EdgeInsets::all(HC::cardPad),
                                  .decoration = BoxDecoration{.color = WremColors::surface2(),
                                                              .border = Border::all(WremColors::line(), HC::tileBorder),
                                                              .borderRadius = BorderRadius::circular(HC::cardRadius)},
                                  .child = body}));
}

// ---- The cards with a life of their own -----------------------------------------------------------------------

namespace {

// The offline card: rebuilt with the facts, with the valve, and every 20 s on
// its own clock while the application is in front and its place ticks.
class OfflineCard final : public StatefulElement {
 public:
  struct Props {
    std::shared_ptr<HomeTopNeighbours> n;
    messaging::chat::ScreenLife* life = nullptr;
    std::function<void()> onWhatIsWrong;
  };
  explicit OfflineCard(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class OfflineCardState final : public State<OfflineCard> {
 public:
  void initState() override {
    auto& p = element().props;
    if (p.n) valveListen_ = rt::listen(p.n->valve(), [this] { if (mounted()) setState(); });
    if (p.life) {
      clock_ = std::make_unique<messaging::chat::SeenTimers>(*p.life);
      job_ = clock_->every(kOfflineCardTickMs, [this] { if (mounted()) setState(); });
    }
  }
  void didChangeDependencies() override {
    if (clock_) clock_->watch(context());
  }
  void dispose() override {
    valveListen_.reset();
    job_.reset();
    if (clock_) clock_->dispose();
  }
  El build(BuildContext&) override {
    const auto& l = loc::l10n();
    auto n = element().props.n;
    const HomeTopFacts f = n->facts();
    controls::ValvePort& valve = n->valve();
    valve.sawLink(f.linkUp);
    const std::int64_t now = rt::appClock().nowMs();
    std::optional<std::int64_t> since;
    if (f.offlineForMs) since = now - *f.offlineForMs;
    const controls::ValveCardStage stage = valve.stageFor(f.linkUp, f.online, f.route == "private", f.quiet, since);
    const ValveButton b = valveButton(stage);
    std::function<void()> act;
    if (b.act == ValveAct::reconnect) act = [n] { n->valve().tryReconnect(); };
    if (b.act == ValveAct::restart) act = [n] { n->valve().tryRestart(); };
    return homeCard({.shown = homeCardShown(HomeCardId::offline, f, Platform::isDesktop()),
                     .id = "offline",
                     .tone = WremColors::rose(),
                     .title = l.homeVelmoIsOffline(),
                     .line = l.homeTorHasNotBeen(offlineTimeWords(f.offlineForMs.value_or(0))),
                     .lineColor = WremColors::warm(),
                     .actions = {{.label = b.label,
                                  .onTap = act,
                                  .fill = WremColors::roseFill(),
                                  .labelColour = WremColors::onViolet(),
                                  .swap = true},
                                 {.label = l.homeWhatIsWrong(),
                                  .onTap = element().props.onWhatIsWrong,
                                  .labelColour = WremColors::warm()}}});
  }
 private:
  rt::ListenerHandle valveListen_;
  std::unique_ptr<messaging::chat::SeenTimers> clock_;
  std::shared_ptr<messaging::chat::SeenJob> job_;
};

std::unique_ptr<StateBase> OfflineCard::createState() const { return std::make_unique<OfflineCardState>(); }

// The notifications hint: its check runs when made and each time the
// application comes back to the front.
class NotifHint final : public StatefulElement {
 public:
  struct Props {
    std::shared_ptr<HomeTopNeighbours> n;
    messaging::chat::ScreenLife* life = nullptr;
  };
  explicit NotifHint(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class NotifHintState final : public State<NotifHint> {
 public:
  void initState() override {
    if (auto* life = element().props.life) {
      lifeSub_ = life->listen([this](bool front) {
        if (front) rt::detach(check(), "notifications check");
      });
    }
    rt::detach(check(), "notifications check");
  }
  void dispose() override {
    *alive_ = false;
    lifeSub_.cancel();
  }
  El build(BuildContext&) override {
    const auto& l = loc::l10n();
    auto n = element().props.n;
    std::weak_ptr<bool> alive = alive_;
    auto still = [alive] {
      auto a = alive.lock();
      return a && *a;
    };
    return homeCard({.shown = shown_,
                     .id = "notifications-off",
                     .tone = WremColors::amber(),
                     .title = l.homeNotificationsAreOff(),
                     .line = l.homeAndroidIsBlockingThem(),
                     .actions = {{.label = l.homeTurnThemOn(),
                                  .onTap = [this, n, still] { rt::detach(turnOn(n, still), "notification settings"); },
                                  .fill = WremColors::amber(),
                                  .labelColour = WremColors::onAmber()},
                                 {.label = l.homeLeaveThemOff(),
                                  .onTap = [this, n] {
                                    n->dismissNotifHint();
                                    set(false);
                                  },
                                  .labelColour = WremColors::text()}}});
  }

 private:
  void set(bool on) {
    if (!*alive_ || !mounted() || shown_ == on) return;
    setState([&] { shown_ = on; });
  }
  rt::Task<void> check() {
    auto n = element().props.n;
    std::weak_ptr<bool> alive = alive_;
    bool enabled = true;
    try {
      enabled = co_await n->notificationsEnabled();
    } catch (...) {
      enabled = true;
    }
    if (alive.expired() || !*alive.lock()) co_return;
    if (enabled) {
      n->clearNotifHintDismissal();
      set(false);
      co_return;
    }
    bool dismissed = false;
    try {
      dismissed = co_await n->notifHintDismissed();
    } catch (...) {
      dismissed = false;
    }
    if (alive.expired() || !*alive.lock()) co_return;
    set(!dismissed);
  }
  rt::Task<void> turnOn(std::shared_ptr<HomeTopNeighbours> n, std::function<bool()> still) {
    bool opened = false;
    try {
      opened = co_await n->openNotificationSettings();
    } catch (...) {
      opened = false;
    }
    if (!opened && still() && mounted()) controls::showWremToast(context(), loc::l10n().homeCouldnTOpenIt(), still);
  }

  bool shown_ = false;
  rt::Subscription lifeSub_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> NotifHint::createState() const { return std::make_unique<NotifHintState>(); }

}  // namespace

// ---- The column ------------------------------------------------------------------------------------------------

namespace {

class HomeCardsState final : public State<HomeCards> {
 public:
  void initState() override {
    if (auto& n = element().props.n) listen_ = rt::listen(n->changes(), [this] { if (mounted()) setState(); });
  }
  void dispose() override {
    *alive_ = false;
    listen_.reset();
  }

  El build(BuildContext&) override {
    auto n = element().props.n;
    const HomeTopFacts f = n->facts();
    const bool desk = Platform::isDesktop();
    std::vector<El> column{strip(f),        autoStrip(f, desk), autoOffer(f, desk), bridgeHint(f, desk),
                           bridgeStuck(f, desk), relayDown(f, desk), merged(f)};
    column.push_back(make<OfflineCard>({.n = n, .life = element().props.life, .onWhatIsWrong = [this, n] {
                                          push(n->transportPage(), "transport");
                                        }}));
    column.push_back(keepsStopping(f, desk));
    column.push_back(helperGone(f, desk));
    column.push_back(make<NotifHint>({.n = n, .life = element().props.life}));
    column.push_back(create<controls::UpdateHint>());
    column.push_back(shots(f, desk));
    column.push_back(linkNotice(f, desk));
    column.push_back(historyCopy(f, desk));
    return Column({.mainAxisSize = MainAxisSize::min,
                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                   .children = std::move(column)});
  }

 private:
  std::function<bool()> still() {
    std::weak_ptr<bool> alive = alive_;
    return [alive] {
      auto a = alive.lock();
      return a && *a;
    };
  }
  void toast(const std::string& words) {
    if (mounted()) controls::showWremToast(context(), words, still());
  }
  void push(El page, const char* what) {
    if (mounted()) rt::detach(wide::deskPush(context(), controls::wremRoute(std::move(page))), what);
  }

  // Sets the route, then (when it worked) runs `after` and says `done`; a
  // failure says that the mode did not change. Only while still on screen.
  rt::Task<void> route(std::string to, std::string done, std::function<void()> after) {
    auto n = element().props.n;
    auto alive = still();
    bool ok = true;
    try {
      co_await n->setSendMode(std::move(to));
    } catch (...) {
      ok = false;
    }
    if (!ok) {
      if (alive()) toast(loc::l10n().modesNotChanged());
      co_return;
    }
    if (after) after();
    if (alive()) toast(done);
  }
  void switchToRelay() {
    controls::haptic(controls::Haptic::mediumImpact);
    rt::detach(route("balanced", loc::l10n().homeSwitchedToFastRoute(), {}), "use fast");
  }

  El strip(const HomeTopFacts& f) {
    El content;
    if (!homeCardShown(HomeCardId::strip, f, false)) {
      content = keyed(Key("no-strip"), sizedBox(kInfinity, 0));
    } else {
      const StripWords w = stripWords(f);
      const Color tone = w.offline ? WremColors::rose() : WremColors::yellow();
      const Color ink = w.offline ? WremColors::rose() : WremColors::warnText();
      content = keyed(
          Key("strip"),
          make<Container>(
              {.padding = EdgeInsets::symmetric(HC::stripPadX, HC::stripPadY),
               .decoration = BoxDecoration{.color = tone.withOpacity(HC::stripFill),
                                           .border = Border{.bottom = BorderSide{tone.withOpacity(HC::cardBorderOpacity),
                                                                                 HC::stripRule}}},
               .child = Row({.children = {make<controls::BreathDot>({.color = tone, .size = HC::cardDot,
                                                                     .count = HC::cardBreaths}),
                                          hgap(HC::stripLabelGap),
                                          text(w.label, WremType::mono(HC::stripLabel, {.color = ink,
                                                                                        .letter = HC::stripLabelLetter,
                                                                                        .weight = FontWeight::medium})),
                                          hgap(HC::stripLineGap),
                                          Expanded(make<Text>(
                                              {.text = w.line,
                                               .style = WremType::mono(HC::stripLine,
                                                                       {.color = WremColors::text().withOpacity(
                                                                            HC::stripLineOpacity),
                                                                        .letter = 0,
                                                                        .weight = FontWeight::medium}),
                                               .overflow = TextOverflow::ellipsis,
                                               .maxLines = 2}))}})}));
    }
    return make<controls::GrowSwap>({.child = content, .alignment = Alignment::topCenter});
  }

  El autoStrip(const HomeTopFacts& f, bool desk) {
    const auto& l = loc::l10n();
    auto n = element().props.n;
    const BridgeLineView& line = f.bridgeLine;
    std::vector<CardButton> acts;
    if (line.action != BridgeLineAction::none) {
      std::string label = line.action == BridgeLineAction::retry       ? l.commonTryAgain()
                          : line.action == BridgeLineAction::getBridge ? l.bridgesGetABridge()
                                                                       : l.bridgesOpenWifiSettings();
      const BridgeLineAction a = line.action;
      acts.push_back({.label = label,
                      .onTap = [this, n, a] {
                        if (a == BridgeLineAction::retry) n->bridgeRetry();
                        if (a == BridgeLineAction::wifiSettings) rt::detach(n->openWifiSettings(), "wifi settings");
                        if (a == BridgeLineAction::getBridge && mounted()) n->showTorBlockedSheet(context());
                      },
                      .fill = WremColors::amber(),
                      .labelColour = WremColors::onAmber()});
    }
    if (line.offersFast) {
      acts.push_back({.label = l.homeUseFast(), .onTap = [this] { switchToRelay(); }, .labelColour = WremColors::amberText()});
    }
    acts.push_back({.label = l.bridgesDetails(),
                    .onTap = [this, n] { push(n->bridgesPage(), "bridges"); },
                    .labelColour = WremColors::amber(),
                    .bold = true});
    return homeCard({.shown = homeCardShown(HomeCardId::autoStrip, f, desk),
                     .id = "auto",
                     .tone = line.rose ? WremColors::rose() : WremColors::amber(),
                     .title = line.title,
                     .line = line.text.value_or(""),
                     .actions = std::move(acts)});
  }

  El autoOffer(const HomeTopFacts& f, bool desk) {
    const auto& l = loc::l10n();
    auto n = element().props.n;
    return homeCard({.shown = homeCardShown(HomeCardId::autoOffer, f, desk),
                     .id = "auto-offer",
                     .tone = WremColors::violet(),
                     .title = l.bridgesVelmoCanGetAround(),
                     .line = l.bridgesAutomaticFindsAWay(),
                     .glow = true,
                     .actions = {{.label = l.bridgesTurnOnAutomatic(),
                                  .onTap = [n] {
                                    controls::haptic(controls::Haptic::selectionClick);
                                    n->chooseAutomatic();
                                  },
                                  .fill = WremColors::violet(),
                                  .labelColour = WremColors::onViolet()},
                                 {.label = l.homeNotNow(), .onTap = [n] { n->dismissAutoOffer(); },
                                  .labelColour = WremColors::text()}}});
  }

  El bridgeHint(const HomeTopFacts& f, bool desk) {
    const auto& l = loc::l10n();
    auto n = element().props.n;
    return homeCard({.shown = homeCardShown(HomeCardId::bridgeHint, f, desk),
                     .id = "bridges",
                     .tone = WremColors::violet(),
                     .title = l.bridgesTorSeemsBlocked(),
                     .line = l.bridgesBridgeFirstFastSeen(),
                     .glow = true,
                     .actions = {{.label = l.bridgesTryAutomatic(),
                                  .onTap = [n] {
                                    n->chooseAutomatic();
                                    n->applyBridgeNow();
                                  },
                                  .fill = WremColors::violet(),
                                  .labelColour = WremColors::onViolet()},
                                 {.label = l.homeUseFast(), .onTap = [this] { switchToRelay(); },
                                  .labelColour = WremColors::violet(), .bold = true},
                                 {.label = l.homeKeepWaiting(), .onTap = [n] { n->dismissBridgeHint(); },
                                  .labelColour = WremColors::text()}}});
  }

  El bridgeStuck(const HomeTopFacts& f, bool desk) {
    const auto& l = loc::l10n();
    auto n = element().props.n;
    return homeCard({.shown = homeCardShown(HomeCardId::bridgeStuck, f, desk),
                     .id = "bridges-stuck",
                     .tone = WremColors::rose(),
                     .title = l.bridgesThisBridgeIsnTGetting(),
                     .line = l.bridgesBridgesGoDeadWithout(),
                     .actions = {{.label = l.bridgesSwitchToAutomatic(),
                                  .onTap = [n] {
                                    n->chooseAutomatic();
                                    n->applyBridgeNow();
                                  },
                                  .fill = WremColors::roseFill(),
                                  .labelColour = WremColors::onViolet()}}});
  }

  El relayDown(const HomeTopFacts& f, bool desk) {
    const auto& l = loc::l10n();
    auto n = element().props.n;
    return homeCard({.shown = homeCardShown(HomeCardId::relayDown, f, desk),
                     .id = "relay-down",
                     .tone = WremColors::amber(),
                     .title = l.homeOursDownTitle(),
                     .line = l.homeOursDownLine(),
                     .actions = {{.label = l.homeUsePrivate(),
                                  .onTap = [this] {
                                    rt::detach(route("private", loc::l10n().homeSwitchedToPrivate(), {}), "use private");
                                  },
                                  .fill = WremColors::amber(),
                                  .labelColour = WremColors::onAmber()},
                                 {.label = l.homeKeepWaiting(), .onTap = [n] { n->dismissRelayHint(); },
                                  .labelColour = WremColors::text()}}});
  }

  El merged(const HomeTopFacts& f) {
    auto n = element().props.n;
    El content = homeCardShown(HomeCardId::merged, f, false)
                     ? keyed(Key("merged"), make<RouteMergedCard>(
                                                {.onClose =
                                                     [n] {
                                                       controls::haptic(controls::Haptic::selectionClick);
                                                       n->routeMergeSeen();
                                                     },
                                                 .onPrivate =
                                                     [this, n] {
                                                       controls::haptic(controls::Haptic::mediumImpact);
                                                       rt::detach(route("private", loc::l10n().homeSwitchedToPrivate(),
                                                                        [n] { n->routeMergeSeen(); }),
                                                                  "use private");
                                                     }}))
                     : keyed(Key("no-merged"), sizedBox(kInfinity, 0));
    return make<controls::GrowSwap>({.child = content, .alignment = Alignment::topCenter});
  }

  El keepsStopping(const HomeTopFacts& f, bool desk) {
    const auto& l = loc::l10n();
    auto n = element().props.n;
    return homeCard({.shown = homeCardShown(HomeCardId::keepsStopping, f, desk),
                     .id = "keeps-stopping",
                     .tone = WremColors::amber(),
                     .title = l.homeYourPhoneKeepsStopping(),
                     .line = l.homeItHasClosedVelmo(),
                     .lineColor = WremColors::warm(),
                     .actions = {{.label = l.homeSwitchToCheckIns(),
                                  .onTap = [this] { rt::detach(checkIns(), "check-ins"); },
                                  .fill = WremColors::amber(),
                                  .labelColour = WremColors::onAmber()},
                                 {.label = l.homeNotNow(), .onTap = [n] { n->nudgeAnswered(); },
                                  .labelColour = WremColors::warm()}}});
  }
  rt::Task<void> checkIns() {
    if (checkInsBusy_) co_return;
    checkInsBusy_ = true;
    auto n = element().props.n;
    auto alive = still();
    try {
      co_await n->switchToCheckIns();
    } catch (...) {
    }
    n->nudgeAnswered();
    if (!alive()) co_return;
    checkInsBusy_ = false;
    toast(loc::l10n().homeVelmoWillCheckIn());
    if (mounted()) n->backgroundPrompt(context());
  }

  El helperGone(const HomeTopFacts& f, bool desk) {
    const auto& l = loc::l10n();
    auto n = element().props.n;
    return homeCard({.shown = homeCardShown(HomeCardId::helperGone, f, desk),
                     .id = "helper-gone",
                     .tone = WremColors::amber(),
                     .title = helperGoneTitle(f.helperNote),
                     .line = l.homeHelperGoneLine(),
                     .lineColor = WremColors::warm(),
                     .actions = {{.label = l.homeHelperGoneChoose(),
                                  .onTap = [this, n] {
                                    n->helperGoneAnswered();
                                    push(n->notificationsPage(), "notifications");
                                  },
                                  .fill = WremColors::amber(),
                                  .labelColour = WremColors::onAmber()},
                                 {.label = l.homeNotNow(), .onTap = [n] { n->helperGoneAnswered(); },
                                  .labelColour = WremColors::warm()}}});
  }

  El shots(const HomeTopFacts& f, bool desk) {
    const auto& l = loc::l10n();
    El note;
    std::vector<CardButton> acts;
    if (f.shotsCanChats) {
      acts.push_back({.label = l.homeShotsTurnOn(),
                      .onTap = [this] { rt::detach(answerShots(true), "screenshot card"); },
                      .fill = WremColors::amber(),
                      .labelColour = WremColors::onAmber()});
    } else {
      note = text(l.chatShotsWhenTheyUpdateShown(),
                  WremType::sans({.color = WremColors::text(), .size = HC::cardNote}));
    }
    acts.push_back({.label = l.homeShotsLeaveOff(),
                    .onTap = [this] { rt::detach(answerShots(false), "screenshot card"); },
                    .labelColour = WremColors::text()});
    return homeCard({.shown = homeCardShown(HomeCardId::shotsPerChat, f, desk),
                     .id = "shots-per-chat",
                     .tone = WremColors::amber(),
                     .title = l.homeShotsPerChat(),
                     .line = l.homeShotsTurnOnForAll() + " " + l.homeShotsTheySeeIt(),
                     .actions = std::move(acts),
                     .lead = note});
  }
  rt::Task<void> answerShots(bool yes) {
    if (shotsBusy_) co_return;
    shotsBusy_ = true;
    auto n = element().props.n;
    auto alive = still();
    int turned = 0;
    try {
      turned = co_await n->answerShotsCard(yes);
    } catch (...) {
      turned = 0;
    }
    if (!alive()) co_return;
    shotsBusy_ = false;
    if (yes && turned > 0) toast(loc::l10n().homeShotsTurnedOn(turned));
  }

  El linkNotice(const HomeTopFacts& f, bool desk) {
    const auto& l = loc::l10n();
    const auto words = f.linkNotice.value_or(std::pair<std::string, std::string>{});
    return homeCard({.shown = homeCardShown(HomeCardId::linkNotice, f, desk),
                     .id = "link-notice",
                     .tone = WremColors::amber(),
                     .title = words.first,
                     .line = words.second,
                     .lineColor = WremColors::text(),
                     .glow = true,
                     .actions = {{.label = l.settingsFollowOpen(),
                                  .onTap = [this] {
                                    controls::haptic(controls::Haptic::selectionClick);
                                    rt::detach(openLinked(), "linked devices");
                                  },
                                  .fill = WremColors::amber(),
                                  .labelColour = WremColors::onAmber()}}});
  }
  rt::Task<void> openLinked() {
    auto n = element().props.n;
    auto alive = still();
    El page = co_await n->linkedDevicesPage();
    if (alive()) push(page, "linked devices");
  }

  El historyCopy(const HomeTopFacts& f, bool desk) {
    const auto& l = loc::l10n();
    const HistoryCopyView v = f.historyCopy.value_or(HistoryCopyView{});
    auto pages = element().props.pages;
    return homeCard({.shown = homeCardShown(HomeCardId::historyCopy, f, desk),
                     .id = "history-copy",
                     .tone = WremColors::amber(),
                     .title = v.title,
                     .line = historyCopyLine(v),
                     .lineColor = WremColors::text(),
                     .glow = true,
                     .actions = {{.label = l.historyCopySee(),
                                  .onTap = [this, pages] {
                                    controls::haptic(controls::Haptic::selectionClick);
                                    if (pages.historyCopy) push(pages.historyCopy(), "history copy");
                                  },
                                  .fill = WremColors::amber(),
                                  .labelColour = WremColors::onAmber()}},
                     .progress = historyCopyProgress(v)});
  }

  rt::ListenerHandle listen_;
  bool checkInsBusy_ = false, shotsBusy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> HomeCards::createState() const { return std::make_unique<HomeCardsState>(); }

// ---- The whole top ---------------------------------------------------------------------------------------------

std::vector<El> homeTop(HomeTopProps p) {
  auto n = p.n;
  std::vector<El> out;
  auto pushPage = [](std::function<El()> page, const char* what) {
    return [page = std::move(page), what](BuildContext& ctx) {
      if (page) rt::detach(wide::deskPush(ctx, controls::wremRoute(page())), what);
    };
  };
  auto bridges = [n] { return n->bridgesPage(); };
  out.push_back(make<HomeHead>({.nowMs = rt::appClock().nowMs(),
                                .sessionId = p.sessionId,
                                .onAdd = p.onAdd,
                                .onSettings = p.onSettings,
                                .onSearch = p.onSearch,
                                .linkedComputer = p.linkedComputer,
                                .n = n,
                                .bridgesPage = bridges}));
  out.push_back(make<HomeCards>({.n = n, .life = p.life, .pages = {.historyCopy = p.historyCopyPage}}));
  auto notes = pushPage([n] { return n->notesPage(); }, "notes");
  auto saved = pushPage(p.savedPage, "saved");
  out.push_back(builder([notes, saved](BuildContext& ctx) {
    return quickTiles([&ctx, notes] { notes(ctx); }, [&ctx, saved] { saved(ctx); });
  }));
  const std::int64_t requests = p.requests;
  auto requestsOpen = pushPage(p.requestsPage, "requests");
  out.push_back(builder([requests, requestsOpen](BuildContext& ctx) {
    El pin = requests >= 1 ? keyed(Key("requests"), requestsPin(requests, [&ctx, requestsOpen] { requestsOpen(ctx); }))
                           : keyed(Key("no-requests"), sizedBox(kInfinity, 0));
    return make<controls::GrowSwap>({.child = pin, .alignment = Alignment::topCenter});
  }));
  if (p.supportCount) {
    const std::int64_t count = *p.supportCount;
    out.push_back(builder([n, count](BuildContext& ctx) {
      return n->supportPin(count, [&ctx, n] { rt::detach(wide::deskPush(ctx, n->supportRoute()), "support"); });
    }));
  }
  const std::int64_t archived = p.archived;
  auto archivedOpen = pushPage(p.archivedPage, "archived");
  out.push_back(builder([archived, archivedOpen](BuildContext& ctx) {
    El pin = archived >= 1 ? keyed(Key("archived"), archivedPin(archived, [&ctx, archivedOpen] { archivedOpen(ctx); }))
                           : keyed(Key("no-archived"), sizedBox(kInfinity, 0));
    return make<controls::GrowSwap>({.child = pin, .alignment = Alignment::topCenter});
  }));
  return out;
}

}  // namespace velmo::screens

#include "controls/design_tor.h"

#include <optional>
#include <string>
#include <vector>

#include "controls/boot_splash.h"
#include "controls/press_scale.h"
#include "controls/send_pill.h"
#include "controls/theme.h"
#include "controls/tor_sheet.h"
#include "controls/tor_warmup.h"
#include "controls/valve_card.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls::design::tor {

namespace {

using namespace ui;

constexpr double kTorSide = 28;
constexpr double kTorGraphWidth = 292;
constexpr double kTorValveWidth = 560;

El torLabel(const std::string& s, TextStyle st) {
  return make<Text>({.text = s, .style = std::move(st), .softWrap = false, .maxLines = 1});
}

El torCaption(const std::string& s) { return torLabel(s, WremType::mono(10, {.color = WremColors::text2()})); }

El torSpecimen(const std::string& name, El drawing) {
  return semanticsLabel(name, Column({.crossAxisAlignment = CrossAxisAlignment::center,
                                      .spacing = 6,
                                      .children = {std::move(drawing), torCaption(name)}}));
}

El torSection(const char* head, std::vector<El> rows) {
  std::vector<El> children{torLabel(head, WremSection::style())};
  for (El& r : rows) children.push_back(std::move(r));
  return semanticsLabel(head, Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                      .spacing = 14,
                                      .children = std::move(children)}));
}

// Everything on the page stands still at its final frame.
El stillScope(El child) {
  return builder([child](BuildContext& ctx) {
    ScreenInfo info = screenInfoOf(ctx);
    info.disableAnimations = true;
    return screenScope(info, child);
  });
}

El graphs() {
  struct G {
    const char* name;
    WarmupInputs in;
  };
  const std::vector<G> all = {
      {"graph off", {GraphStatus::off, 0, GraphHold::none, false}},
      {"graph starting", {GraphStatus::starting, 0, GraphHold::none, false}},
      {"graph bootstrapped", {GraphStatus::bootstrapped, 52, GraphHold::none, false}},
      {"graph publishing", {GraphStatus::publishing, 0, GraphHold::none, false}},
      {"graph reachable", {GraphStatus::reachable, 100, GraphHold::none, true}},
      {"graph finishing", {GraphStatus::bootstrapped, 0, GraphHold::none, true}},
      {"graph relay hold", {GraphStatus::reachable, 0, GraphHold::relay, false}},
      {"graph offline", {GraphStatus::publishing, 0, GraphHold::offline, false}},
  };
  std::vector<El> rows, row;
  for (const G& g : all) {
    row.push_back(torSpecimen(g.name, sizedBox(kTorGraphWidth, std::nullopt, make<TorWarmupGraph>(g.in))));
    if (row.size() == 4) {
      rows.push_back(Row({.crossAxisAlignment = CrossAxisAlignment::start, .spacing = 12, .children = row}));
      row.clear();
    }
  }
  return torSection(kGraphsLabel, std::move(rows));
}

El pills() {
  std::vector<El> row = {
      torSpecimen("pill fast", sizedBox(80, 20, center(make<SendPill>({.mode = PrivacyMode::fast})))),
      torSpecimen("pill waiting", make<SendPill>({.mode = PrivacyMode::privateRoute, .waiting = true})),
      torSpecimen("pill private", make<SendPill>({.mode = PrivacyMode::privateRoute})),
  };
  for (double size : {5.0, 6.0, 8.0}) {
    row.push_back(torSpecimen("dot " + std::to_string(int(size)),
                              make<BreathDot>({.color = WremColors::green(), .size = size, .count = 3})));
  }
  row.push_back(torSpecimen("dot amber", make<BreathDot>({.color = WremColors::amber(), .size = 8})));
  return torSection(kPillsLabel,
                    {Row({.crossAxisAlignment = CrossAxisAlignment::end, .spacing = 28, .children = std::move(row)})});
}

// A valve standing at one stage.
class DesignValve final : public ValvePort {
 public:
  explicit DesignValve(ValveCardStage s) : stage_(s) {}
  ValveCardStage stageFor(bool, bool, bool, bool, std::optional<std::int64_t>) const override { return stage_; }
  void sawLink(bool) override {}
  bool busy() const override { return false; }
  void tryReconnect() override {}
  void tryRestart() override {}

 private:
  ValveCardStage stage_;
};

DesignValve& designValve(ValveCardStage s) {
  static DesignValve working(ValveCardStage::working), cooling(ValveCardStage::cooling),
      offer(ValveCardStage::offer), restart(ValveCardStage::restart);
  switch (s) {
    case ValveCardStage::working:
      return working;
    case ValveCardStage::cooling:
      return cooling;
    case ValveCardStage::restart:
      return restart;
    default:
      return offer;
  }
}

El valves() {
  std::vector<El> rows;
  struct V {
    const char* name;
    ValveCardStage stage;
  };
  for (V v : {V{"valve working", ValveCardStage::working}, V{"valve cooling", ValveCardStage::cooling},
              V{"valve offer", ValveCardStage::offer}, V{"valve restart", ValveCardStage::restart}}) {
    rows.push_back(semanticsLabel(
        v.name, sizedBox(kTorValveWidth, std::nullopt,
                         make<ReconnectValve>({.valve = &designValve(v.stage),
                                               .waitingSince = 0,
                                               .privateRoute = true,
                                               .margin = EdgeInsets::all(0)}))));
  }
  return torSection(kValveLabel, {Column({.crossAxisAlignment = CrossAxisAlignment::start, .spacing = 12, .children = std::move(rows)})});
}

// A splash standing at one state of the boot.
class DesignSplash final : public SplashPort {
 public:
  DesignSplash(std::string line, bool ask, bool slow) : line_(std::move(line)), ask_(ask), slow_(slow) {}
  std::string bootLine() const override { return line_; }
  bool firstRunAsk() const override { return ask_; }
  bool keyStoreSlow() const override { return slow_; }
  void pickFirstRun(bool) override {}
  void blockedHere() override {}
  void reopen() override {}

 private:
  std::string line_;
  bool ask_, slow_;
};

constexpr double kTorSplashWidth = 290;
constexpr double kTorSplashHeight = 640;

El splashes() {
  static DesignSplash first("Opening your chats", false, false), ask("Starting Tor", true, false),
      slow("Setting up your keys", false, true), rtl("Starting Tor", false, false);
  auto one = [](const char* name, DesignSplash& port, bool rightToLeft, std::optional<double> clock = std::nullopt) {
    El splash = sizedBox(kTorSplashWidth, kTorSplashHeight, make<TorBootSplash>({.port = &port, .hopClock = clock}));
    if (rightToLeft) splash = directionality(TextDirection::rtl, std::move(splash));
    return torSpecimen(name, clipRect(std::move(splash)));
  };
  static DesignSplash hop("Starting Tor", false, false);
  return torSection(kSplashLabel, {make<Wrap>({.spacing = 12,
                                               .runSpacing = 12,
                                               .children = {one("splash first launch", first, false),
                                                            one("splash first-run question", ask, false),
                                                            one("splash slow key store", slow, false),
                                                            one("splash right to left", rtl, true),
                                                            one(kMidHopLabel, hop, false, kMidHopClock)}})});
}

constexpr double kTorSheetWidth = 560;
constexpr double kTorSheetRadius = 22;

El sheets() {
  struct S {
    const char* name;
    TorSheetView view;
  };
  const std::vector<S> all = {
      {"sheet starting",
       {.graph = {GraphStatus::starting, 52, GraphHold::none, false},
        .line = "Starting Tor \u00b7 52%",
        .spokenLine = "Starting Tor",
        .detail = "The first connection takes a minute or two while Tor builds a private route. After that it is "
                  "cached, so opening Velmo later is much faster.",
        .offerModes = true}},
      {"sheet ready",
       {.graph = {GraphStatus::reachable, 100, GraphHold::none, true},
        .line = "Connected \u00b7 routed through 3 relays",
        .spokenLine = "Connected \u00b7 routed through 3 relays"}},
  };
  std::vector<El> row;
  for (const S& one : all) {
    BoxDecoration d;
    d.color = WremColors::surface2();
    d.borderRadius = BorderRadius::vertical(Radius::circular(kTorSheetRadius), Radius::circular(0));
    const TorSheetView v = one.view;
    row.push_back(torSpecimen(
        one.name, sizedBox(kTorSheetWidth, std::nullopt,
                           make<Container>({.decoration = d, .child = torSheetBody({.view = [v] { return v; }})}))));
  }
  return torSection(kSheetLabel, {Row({.crossAxisAlignment = CrossAxisAlignment::start,
                                       .spacing = 12,
                                       .children = std::move(row)})});
}

El torBack() {
  return builder([](BuildContext& ctx) {
    BoxDecoration d;
    d.color = WremColors::amber();
    d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
    return make<PressScale>(
        {.child = make<Container>(
             {.padding = EdgeInsets::symmetric(22, 12),
              .decoration = d,
              .child = torLabel(kBackLabel, WremType::sans({.color = WremColors::onAmber(), .size = 14, .weight = 600}))}),
         .onTap = [&ctx] { Navigator::of(ctx).maybePop(); },
         .label = kBackLabel,
         .radius = WremMetrics::buttonRadius});
  });
}

// The Tor sheet itself, opened over the page's route.
El torOpenSheet() {
  return builder([](BuildContext& ctx) {
    BoxDecoration d;
    d.color = WremColors::surface2();
    d.border = Border::all(WremColors::line2(), 1);
    d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
    const TorSheetView ready{.graph = {GraphStatus::reachable, 100, GraphHold::none, true},
                             .line = "Connected \u00b7 routed through 3 relays",
                             .spokenLine = "Connected \u00b7 routed through 3 relays"};
    return make<PressScale>(
        {.child = make<Container>({.padding = EdgeInsets::symmetric(22, 12),
                                   .decoration = d,
                                   .child = torLabel(kOpenSheetLabel, WremType::sans({.color = WremColors::text(),
                                                                                      .size = 14,
                                                                                      .weight = 600}))}),
         .onTap = [&ctx, ready] { rt::detach(showTorSheet(ctx, {.view = [ready] { return ready; }}), "design tor sheet"); },
         .label = kOpenSheetLabel,
         .radius = WremMetrics::buttonRadius});
  });
}

El torBody() {
  return builder([](BuildContext&) {
    El header = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                     .children = {Expanded(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                   .spacing = 6,
                                                   .children = {torLabel(kPageLabel, WremType::serif(34)),
                                                                torCaption("GRAPH · PILL · DOTS · VALVE · SPLASH · SHEET")}})),
                                  torOpenSheet(), hgap(12), torBack()}});
    El body = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .spacing = 28,
                      .children = {header, stillScope(graphs()), stillScope(pills()), stillScope(valves()), stillScope(splashes()),
                                   stillScope(sheets())}});
    return semanticsLabel(kPageLabel, coloredBox(WremColors::surface(),
                                                 make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                              .padding = EdgeInsets::all(kTorSide),
                                                                              .child = std::move(body)})));
  });
}

}  // namespace

El torPage() { return wremThemed(buildWremTheme(), torBody()); }

El torApp() {
  return make<Navigator>({.initialRoutes = {pageRoute([](BuildContext&) { return torPage(); }, {kPageName})}});
}

}  // namespace velmo::controls::design::tor

#include "app/tor_ports.h"

#include <string>
#include <utility>

#include "app/app_state.h"
#include "app/db/secure_store.h"
#include "app/placeholders.h"
#include "app/root_nav.h"
#include "app/watchdog.h"
#include "controls/motion.h"
#include "controls/sheet.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"
#include "ui/navigator.h"

namespace velmo::app {

using engine::LinkKind;
using engine::TorStatus;

// Both enumerations keep the same order.
controls::GraphStatus graphStatusOf(TorStatus s) { return controls::GraphStatus(int(s)); }
controls::ValveCardStage valveCardStageOf(engine::ValveStage s) { return controls::ValveCardStage(int(s)); }

// The state keeps the Tor status and its percentage, the route, whether the
// route has been up and whether the core has caught up. Until the route layer
// keeps the finer facts (connectivity, relay health, when the route was last
// up) the device counts as online and the route as up while Tor is
// bootstrapped or later.
engine::LinkFacts linkFactsOfState(const AppState& app, engine::Ms now) {
  engine::LinkFacts f;
  f.startCaught = app.startCaught;
  f.routeSeen = app.torWasUp;
  f.sendMode = app.sendMode;
  f.now = now;
  f.bootPercent = app.bootPercent;
  f.shown = app.torStatus;
  f.routeUp = engine::bootstrappedOrLater(app.torStatus);
  return f;
}

engine::LinkView linkViewOfState(const AppState& app, engine::Ms now) {
  return engine::linkViewOf(linkFactsOfState(app, now));
}

controls::TorSheetView torSheetViewOf(const engine::LinkView& v) {
  controls::TorSheetView out;
  const bool ready = v.kind == LinkKind::ready;
  // A ready route shows at least the first circuits, whatever the status says.
  const TorStatus shown =
      ready && (v.status == TorStatus::off || v.status == TorStatus::starting) ? TorStatus::bootstrapped : v.status;
  out.graph.status = graphStatusOf(shown);
  out.graph.percent = v.percent;
  out.graph.hold = v.kind == LinkKind::offline     ? controls::GraphHold::offline
                   : v.kind == LinkKind::relayWait ? controls::GraphHold::relay
                                                   : controls::GraphHold::none;
  out.graph.linkReady = ready && !v.held;
  out.line = v.line();
  out.spokenLine = v.spokenLine();
  out.detail = v.detail();
  out.offerModes = v.offerModes();
  out.changesAt = v.changesAt;
  return out;
}

controls::TorSheetProps torSheetOfState() {
  return {.view = [] { return torSheetViewOf(linkViewOfState(appState(), rt::appClock().nowMs())); },
          .changes = &appState()};
}

rt::Task<void> showTorSheetHere(ui::BuildContext& ctx) {
  auto shown = controls::showTorSheet(ctx, torSheetOfState());
  co_await shown;
}

// ---- the valve ------------------------------------------------------------------------------------------------

engine::TorValve& torValve() {
  // Media sends do not hold a restart off until the media layer reports them;
  // bridges do not run an automatic pass until the route layer keeps them.
  static auto* valve = new engine::TorValve(
      [] { return ports().route->reconnectNow(); },
      []() -> rt::Task<void> {
        auto restarting = ports().drafts->restartKeepingDrafts([]() -> rt::Task<void> {
          auto reopening = reopenApp();
          co_await reopening;
        });
        co_await restarting;
      },
      [] { return false; }, [] { return false; });
  return *valve;
}

EngineValvePort::EngineValvePort(engine::TorValve* valve) : valve_(valve ? *valve : torValve()) {
  handle_ = rt::listen(valve_, [this] { notifyListeners(); });
}

controls::ValveCardStage EngineValvePort::stageFor(bool linkUp, bool online, bool privateRoute, bool quiet,
                                                   std::optional<std::int64_t> waitingSince) const {
  return valveCardStageOf(valve_.stageFor(linkUp, online, privateRoute, quiet, waitingSince));
}

void EngineValvePort::tryReconnect() { rt::detach(valve_.tryReconnect(), "valve reconnect"); }
void EngineValvePort::tryRestart() { rt::detach(valve_.tryRestart(), "valve restart"); }

controls::ValvePort& valvePort() {
  static auto* port = new EngineValvePort();
  return *port;
}

// ---- the splash -----------------------------------------------------------------------------------------------

StateSplashPort::StateSplashPort(AppState& app) : app_(app) {
  appHandle_ = rt::listen(app_, [this] { notifyListeners(); });
  slowHandle_ = rt::listen(db::keyStoreSlow(), [this] { notifyListeners(); });
}

std::string StateSplashPort::bootLine() const { return app_.bootLine; }
bool StateSplashPort::firstRunAsk() const { return app_.bridgeChoicePending; }
bool StateSplashPort::keyStoreSlow() const { return db::keyStoreSlow().value(); }

namespace {
// The bridge setup's first-run pick is kept by the route layer; until it is
// built here the question closes on the state alone.
class FirstRunPick final : public rt::NotYet {
 public:
  FirstRunPick() : rt::NotYet("BridgeSetup") {}
  void pick() { asked("pickFirstRun"); }
};
}  // namespace

void StateSplashPort::pickFirstRun(bool /*blocked*/) {
  static FirstRunPick pick;
  pick.pick();
  if (!app_.bridgeChoicePending) return;
  app_.bridgeChoicePending = false;
  app_.notifyListeners();
}

void StateSplashPort::blockedHere() {
  ui::BuildContext* ctx = controls::rootSheetContext() ? controls::rootSheetContext()() : nullptr;
  if (!ctx || !blockedStartSheet()) return;
  std::weak_ptr<bool> alive = alive_;
  auto asking = blockedStartSheet()(*ctx);
  asking.then([this, alive](const bool& blocked) {
    // Any answer but "blocked here" leaves the question open.
    if (!blocked || alive.expired()) return;
    pickFirstRun(true);
    if (RootNavigatorState* root = rootNavigator()) {
      if (ui::NavigatorState* nav = root->navigator()) {
        rt::detach(nav->push(controls::wremRoute(bridgesScreen()())), "bridges");
      }
    }
  });
}

void StateSplashPort::reopen() { rt::detach(reopenApp(), "reopen"); }

std::function<rt::Task<bool>(ui::BuildContext&)>& blockedStartSheet() {
  static auto* f = new std::function<rt::Task<bool>(ui::BuildContext&)>(
      [](ui::BuildContext&) { return rt::ready(false); });
  return *f;
}

std::function<ui::El()>& bridgesScreen() {
  static auto* f = new std::function<ui::El()>(
      [] { return placeholderPage("Bridges", "Bridges come with their own screen."); });
  return *f;
}

namespace {

// The splash over its own port, which lives as long as the splash does.
class StateSplash final : public ui::StatefulElement {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class StateSplashState final : public ui::State<StateSplash> {
 public:
  void initState() override { port_ = std::make_unique<StateSplashPort>(appState()); }
  ui::El build(ui::BuildContext&) override { return ui::make<controls::TorBootSplash>({.port = port_.get()}); }

 private:
  std::unique_ptr<StateSplashPort> port_;
};

std::unique_ptr<ui::StateBase> StateSplash::createState() const { return std::make_unique<StateSplashState>(); }

class DesignScreens final : public ScreensOver, public rt::NotYet {
 public:
  explicit DesignScreens(std::shared_ptr<Screens> rest) : ScreensOver(std::move(rest)), rt::NotYet("Screens") {}
  // The splash reads the state itself, so the facts handed in are not needed.
  ui::El splashScreen(const SplashFacts&) override { return ui::create<StateSplash>(); }
};

}  // namespace

std::shared_ptr<Screens> designScreens(std::shared_ptr<Screens> rest) {
  if (!rest) rest = notYetScreens();
  return std::make_shared<DesignScreens>(std::move(rest));
}

}  // namespace velmo::app

#pragma once
// What the design system's Tor controls read, filled from the engine's state
// and the application state: the warm-up graph's status (the engine's Tor
// status by position), the Tor sheet's view (the connection view of the
// moment), the valve cards' port over the one process-wide valve, the boot
// splash's port, and the Screens port whose splash is the Tor boot splash.
// Also the neighbours the splash opens, with their neutral defaults until
// their screens install them: the blocked-start sheet answers nothing and the
// bridges screen is a placeholder page.
#include <functional>
#include <memory>
#include <optional>

#include "app/ports.h"
#include "controls/boot_splash.h"
#include "controls/tor_sheet.h"
#include "controls/tor_warmup.h"
#include "controls/valve_card.h"
#include "engine/link_view.h"
#include "engine/tor_valve.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::app {

class AppState;

controls::GraphStatus graphStatusOf(engine::TorStatus s);
controls::ValveCardStage valveCardStageOf(engine::ValveStage s);

// The connection facts the application state holds at `now` (ms since the
// epoch), and the view derived from them.
engine::LinkFacts linkFactsOfState(const AppState& app, engine::Ms now);
engine::LinkView linkViewOfState(const AppState& app, engine::Ms now);
// What the Tor sheet shows of a view.
controls::TorSheetView torSheetViewOf(const engine::LinkView& v);
// The Tor sheet over the current application state (rebuilt when it notifies).
controls::TorSheetProps torSheetOfState();
rt::Task<void> showTorSheetHere(ui::BuildContext& ctx);

// The one valve of the process: reconnects through the route layer, restarts
// by reopening the application once the open drafts are written out.
engine::TorValve& torValve();
// The valve cards' port over a valve (torValve() when none).
class EngineValvePort final : public controls::ValvePort {
 public:
  explicit EngineValvePort(engine::TorValve* valve = nullptr);
  controls::ValveCardStage stageFor(bool linkUp, bool online, bool privateRoute, bool quiet,
                                    std::optional<std::int64_t> waitingSince) const override;
  void sawLink(bool linkUp) override { valve_.sawLink(linkUp); }
  bool busy() const override { return valve_.working(); }
  void tryReconnect() override;
  void tryRestart() override;

 private:
  engine::TorValve& valve_;
  rt::ListenerHandle handle_;
};
controls::ValvePort& valvePort();

// The boot splash's port over the application state and the key store's slow
// flag; notifies when either does.
class StateSplashPort final : public controls::SplashPort {
 public:
  explicit StateSplashPort(AppState& app);
  std::string bootLine() const override;
  bool firstRunAsk() const override;
  bool keyStoreSlow() const override;
  void pickFirstRun(bool blocked) override;
  void blockedHere() override;
  void reopen() override;

 private:
  AppState& app_;
  rt::ListenerHandle appHandle_, slowHandle_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The blocked-start sheet (true: Tor is blocked here, start through a bridge)
// and the bridges screen, as their screens install them.
std::function<rt::Task<bool>(ui::BuildContext&)>& blockedStartSheet();
std::function<ui::El()>& bridgesScreen();

// The Screens port whose splash is the Tor boot splash over the current
// state; its other screens stay with `rest`.
std::shared_ptr<Screens> designScreens(std::shared_ptr<Screens> rest);

}  // namespace velmo::app

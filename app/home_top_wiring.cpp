#include "app/home_top_wiring.h"

#include <string>
#include <utility>

#include "app/app_state.h"
#include "app/messaging_ports.h"
#include "app/tor_ports.h"
#include "controls/motion.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"

namespace velmo::app {

namespace {

screens::LinkFactsView linkLookOf(const engine::LinkView& v) {
  // Both enumerations keep the engine's order.
  return {.kind = screens::LinkLook(int(v.kind)),
          .held = v.held,
          .reachable = v.status == engine::TorStatus::reachable,
          .starting = v.starting,
          .until = v.changesAt,
          .text = v.text(),
          .spoken = v.spoken()};
}

class AppHomeTop final : public screens::NeutralHomeTop {
 public:
  screens::HomeTopFacts facts() override { return homeTopFactsOf(appState(), rt::appClock().nowMs()); }
  rt::Notifier& changes() override { return appState(); }
  controls::ValvePort& valve() override { return valvePort(); }
  rt::Task<void> setSendMode(std::string route) override { return ports().route->setSendMode(appState(), route); }
  void showTorSheet(ui::BuildContext& ctx) override { rt::detach(showTorSheetHere(ctx), "tor sheet"); }
  void showTorBlockedSheet(ui::BuildContext& ctx) override {
    if (blockedStartSheet()) rt::detach(blockedStartSheet()(ctx), "tor blocked sheet");
  }
  ui::El bridgesPage() override { return bridgesScreen()(); }
  rt::Task<int> answerShotsCard(bool yes) override { return appState().answerShotsCard(yes); }
  // The answer rewrites the note at once; storing it waits for the delivery
  // layer's preferences.
  void helperGoneAnswered() override {
    AppState& app = appState();
    std::string& note = app.delivery.helperGone;
    if (!note.starts_with("due:")) return;
    note = "said:" + note.substr(4);
    asked("helperGoneAnswered: store helper_gone");
    app.notifyListeners();
  }
};

}  // namespace

screens::HomeTopFacts homeTopFactsOf(const AppState& app, std::int64_t nowMs) {
  screens::HomeTopFacts f;
  f.link = linkLookOf(linkViewOfState(app, nowMs));
  f.route = app.sendMode;
  f.linkUp = StateRouteState().linkUp();
  f.quiet = app.ports().containers->quietContainer();
  f.decoyView = f.quiet;
  f.vaultOpen = app.ports().containers->vaultOpen();
  f.helperNote = app.delivery.helperGone;
  f.shotsCardDue = app.shotsCardDue();
  f.shotsCanChats = app.shotsCardChats;
  return f;
}

std::shared_ptr<screens::HomeTopNeighbours> appHomeTop() {
  static auto* top = new std::shared_ptr<screens::HomeTopNeighbours>(std::make_shared<AppHomeTop>());
  return *top;
}

}  // namespace velmo::app

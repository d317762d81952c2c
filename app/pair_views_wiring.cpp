#include "app/pair_views_wiring.h"

#include <string>
#include <utility>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/db/container.h"
#include "app/db/session.h"
#include "app/pair_flow.h"
#include "controls/clip_drop.h"
#include "controls/onion_loader.h"
#include "engine/tor_status.h"
#include "screens/pair_code_screen.h"

namespace velmo::app {

namespace {

// The serving container's key in the registry: the vault's while it is open,
// else the session's own container (the everyday one without a session).
std::string pairBoxKey() {
  auto s = db::currentSession();
  const db::WremContainer& primary =
      s && s->primary() ? s->primary()->container() : db::WremContainer::everyday();
  AppState* app = currentAppState();
  const bool inVault = app && app->ports().lock->lockFacts().inVault;
  return inVault ? db::WremContainer::vaultOf(primary).id : primary.id;
}

class AppPairViews final : public controls::PairViews {
 public:
  std::shared_ptr<controls::PairShown> sharing() override {
    return std::dynamic_pointer_cast<PairRun>(registry_().of(pairBoxKey()));
  }
  void share() override {
    auto run = std::dynamic_pointer_cast<PairRun>(registry_().begin(pairBoxKey(), appState().contactsLayer().pairHooks()));
    if (run) rt::detach(run->start(), "pair share");
  }
  void dropSharing() override { registry_().drop(pairBoxKey()); }
  rt::Notifier& registry() override { return registry_(); }
  std::int64_t secondsLeft(const controls::PairShown& run) override {
    const auto* r = dynamic_cast<const PairRun*>(&run);
    return registry_().left(r);
  }
  std::shared_ptr<controls::PairShown> newJoin() override {
    return PairRun::join(appState().contactsLayer().pairHooks());
  }
  std::string torWait() override {
    AppState* s = currentAppState();
    if (!s) return {};
    return controls::torWaitLineFor(s->sendMode, engine::bootstrappedOrLater(s->torStatus));
  }
  rt::Task<void> copySensitive(std::string text) override { return controls::copySensitive(std::move(text)); }
  void toast(const std::string& text) override { ports().overlays->showToast(text); }

 private:
  static contacts::PairCodes& registry_() { return appState().contactsLayer().pairCodes(); }
};

}  // namespace

std::shared_ptr<controls::PairViews> pairViews() {
  static auto* views = new std::shared_ptr<AppPairViews>(std::make_shared<AppPairViews>());
  return *views;
}

ui::El pairCodePage(bool joinFirst) {
  return ui::make<screens::PairCodeScreen>({.views = pairViews(), .joinFirst = joinFirst});
}

}  // namespace velmo::app

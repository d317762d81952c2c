// Helper delivery's part of the application state: the one helper delivery,
// the two push providers, the push wake-ups of the boot and the fall-back to
// check-ins. On the desktop nobody serves the helper channels, so the chosen
// helper is always none and everything here stays neutral.
#include <memory>
#include <string>

#include "app/app_state.h"
#include "engine/wrem_engine.h"

namespace velmo::app {

engine::HelperPush& helperPush() {
  static auto* push = new engine::HelperPush();
  return *push;
}

engine::GooglePush& googlePush() {
  static auto* push = new engine::GooglePush();
  return *push;
}

engine::HelperDelivery& AppState::helper() {
  if (!helper_) {
    helper_ = std::make_unique<engine::HelperDelivery>(
        std::make_shared<engine::EngineKnocks>(), [] { return appState().ports().containers->routerListenKeys(); },
        &helperPush());
  }
  return *helper_;
}

void AppState::_pushWakeUps() {
  engine::HelperPush& helperApp = helperPush();
  engine::GooglePush& platform = googlePush();
  helperApp.onChange = [] { appState().ports().delivery->helperSoon(); };
  helperApp.listen();
  if (!platform.seal) {
    platform.seal = [](const std::string& key, const std::string& token) -> std::string {
      try {
        return engine::pushSeal(engine::_engine(), key, token);
      } catch (...) {
        return "error: no engine";
      }
    };
  }
  platform.onChange = helperApp.onChange;
  engine::HelperDelivery& d = helper();
  if (deliveryMode == DeliveryMode::google) d.push = &platform;
  delivery.helper = &d;
  delivery.helperPush = &helperApp;
  delivery.googlePush = &platform;
}

rt::Task<void> AppState::_deliveryToCheckins() {
  const DeliveryMode old = deliveryMode;
  if (old == DeliveryMode::checkins) co_return;
  deliveryMode = DeliveryMode::checkins;
  auto saving = ports().delivery->saveDeliveryMode(DeliveryMode::checkins);
  co_await saving;
  if (old == DeliveryMode::helper || old == DeliveryMode::google) {
    engine::HelperPush* provider = old == DeliveryMode::google ? &googlePush() : &helperPush();
    engine::HelperDelivery* d = &helper();
    auto stopping = helperOps.run([d, provider] { return d->stop(provider); });
    co_await stopping;
  }
  notifyListeners();
}

}  // namespace velmo::app

#include "app/app_signals.h"

#include <utility>

#include "app/app_state.h"
#include "app/lifecycle.h"
#include "vault/lock_guard.h"

namespace velmo::app {

namespace {

class LiveAppSignals final : public controls::AppSignals {
 public:
  bool locked() override { return vault::lockGuard().isLocked(); }
  std::optional<bool> resumed() override {
    const auto s = lifecycle().state();
    if (!s) return std::nullopt;
    return *s == LifeState::resumed;
  }
  rt::Subscription onChange(std::function<void()> fn) override {
    AppState* state = currentAppState();
    if (!state) return {};
    // The handle lets go safely when the state goes first.
    auto handle = std::make_shared<rt::ListenerHandle>(rt::listen(*state, std::move(fn)));
    return rt::Subscription([handle] { handle->reset(); });
  }
  rt::Subscription onResume(std::function<void()> fn) override { return lifecycle().onResume(std::move(fn)); }
  std::function<void()> closeOnLock(std::function<void()> closer) override {
    return vault::lockGuard().closeOnLock(std::move(closer));
  }
};

}  // namespace

std::shared_ptr<controls::AppSignals> liveAppSignals() { return std::make_shared<LiveAppSignals>(); }

void installAppSignals() { controls::appSignals() = liveAppSignals(); }

}  // namespace velmo::app

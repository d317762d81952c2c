#include "app/screen_life.h"

#include "app/lifecycle.h"

namespace velmo::app {

namespace {
class LifecycleScreenLife final : public messaging::chat::ScreenLife {
 public:
  std::optional<bool> inFront() const override {
    const auto s = lifecycle().state();
    if (!s) return std::nullopt;
    return *s == LifeState::resumed;
  }
  rt::Subscription listen(std::function<void(bool)> fn) override {
    return lifecycle().listen([fn = std::move(fn)](LifeState s) { fn(s == LifeState::resumed); });
  }
};
}  // namespace

messaging::chat::ScreenLife& screenLife() {
  static auto* life = new LifecycleScreenLife();
  return *life;
}

}  // namespace velmo::app

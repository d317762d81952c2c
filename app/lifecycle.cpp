#include "app/lifecycle.h"

namespace velmo::app {

const char* lifeStateName(LifeState s) {
  switch (s) {
    case LifeState::resumed: return "resumed";
    case LifeState::inactive: return "inactive";
    case LifeState::hidden: return "hidden";
    case LifeState::paused: return "paused";
    case LifeState::detached: return "detached";
  }
  return "none";
}

void Lifecycle::set(LifeState s) {
  if (state_ == s) return;
  state_ = s;
  changes_.add(s);
}

rt::Subscription Lifecycle::onResume(std::function<void()> fn) {
  return changes_.listen([fn = std::move(fn)](LifeState s) {
    if (s == LifeState::resumed) fn();
  });
}

Lifecycle& lifecycle() {
  static Lifecycle* l = new Lifecycle();
  return *l;
}

}  // namespace velmo::app

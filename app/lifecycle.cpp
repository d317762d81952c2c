#include "app/lifecycle.h"

#include "controls/atmo_wash.h"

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

bool DraftsOnPause::flushes(LifeState s) {
  return s == LifeState::paused || s == LifeState::hidden || s == LifeState::detached;
}

DraftsOnPause::DraftsOnPause(std::function<void()> flush, Lifecycle& life)
    : listening_(life.listen([flush = std::move(flush)](LifeState s) {
        if (flushes(s) && flush) flush();
      })) {}

Lifecycle& lifecycle() {
  static Lifecycle* l = [] {
    auto* made = new Lifecycle();
    // The design system's moving layers (the chat washes) hear whether the
    // application is in front: resumed, with the focus.
    static rt::Subscription front =
        made->listen([](LifeState s) { controls::appFront().set(s == LifeState::resumed); });
    return made;
  }();
  return *l;
}

}  // namespace velmo::app

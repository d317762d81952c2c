#pragma once
// The application's lifecycle as the platform reports it: in front (resumed),
// inactive, hidden, paused or detached. The embedding reports the window's
// state; observers hear every change. Interface thread only.
#include <functional>
#include <optional>
#include <string>

#include "runtime/notifier.h"

namespace velmo::app {

enum class LifeState { resumed, inactive, hidden, paused, detached };
const char* lifeStateName(LifeState s);

class Lifecycle {
 public:
  // The current state, none before the platform said.
  std::optional<LifeState> state() const { return state_; }
  // "resumed", "paused", ... or "none".
  std::string stateName() const { return state_ ? lifeStateName(*state_) : "none"; }
  void set(LifeState s);
  // Every change of state.
  [[nodiscard]] rt::Subscription listen(std::function<void(LifeState)> fn) { return changes_.listen(std::move(fn)); }
  // Runs fn each time the application comes to the front again.
  [[nodiscard]] rt::Subscription onResume(std::function<void()> fn);
  // Tests: no state yet.
  void resetForTesting() { state_.reset(); }

 private:
  std::optional<LifeState> state_;
  rt::Subject<LifeState> changes_;
};

// The process's lifecycle.
Lifecycle& lifecycle();

// Writes the waiting composer drafts each time the application is paused,
// hidden or detached (registered at start; listens while it lives).
class DraftsOnPause {
 public:
  explicit DraftsOnPause(std::function<void()> flush, Lifecycle& life = lifecycle());
  // Whether a change to that state writes the drafts.
  static bool flushes(LifeState s);

 private:
  rt::Subscription listening_;
};

}  // namespace velmo::app

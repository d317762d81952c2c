#pragma once
// The pacer of one page's screen-capture block: the page tells it what it
// wants and it asks the application's secrecy count to change. Turning the
// block on, or any change asked "now", applies at once; lifting it waits until
// the settling time has passed since the last applied change, so a rule that
// flickers on reloads does not flicker the window. Every "on" it applies is
// matched by exactly one "off" (release, or its end). Interface thread.
#include <cstdint>
#include <functional>
#include <optional>

#include "runtime/clock.h"

namespace velmo::screens {

class ShotsPacer {
 public:
  static constexpr std::int64_t kSettleMs = 5000;

  // `apply` is the secrecy count's switch: true adds one holder, false removes it.
  explicit ShotsPacer(std::function<void(bool)> apply, std::int64_t settleMs = kSettleMs);
  // Gives up a block still applied.
  ~ShotsPacer();
  ShotsPacer(const ShotsPacer&) = delete;
  ShotsPacer& operator=(const ShotsPacer&) = delete;

  void want(bool blocked, bool now = false);
  // Cancels a waiting change and lifts the block at once.
  void release();

  bool applied() const { return applied_; }
  bool wanted() const { return wanted_; }
  bool waiting() const { return timer_.active(); }

 private:
  void apply(bool on);

  std::function<void(bool)> apply_;
  std::int64_t settleMs_;
  bool applied_ = false, wanted_ = false;
  std::optional<std::int64_t> lastAt_;
  rt::Timer timer_;
};

}  // namespace velmo::screens

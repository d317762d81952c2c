#include "screens/shots_pacer.h"

#include <utility>

namespace velmo::screens {

ShotsPacer::ShotsPacer(std::function<void(bool)> apply, std::int64_t settleMs)
    : apply_(std::move(apply)), settleMs_(settleMs) {}

ShotsPacer::~ShotsPacer() {
  timer_.cancel();
  if (applied_) apply(false);
}

void ShotsPacer::want(bool blocked, bool now) {
  wanted_ = blocked;
  timer_.cancel();
  if (blocked == applied_) return;
  if (!blocked && !now && lastAt_) {
    const std::int64_t since = rt::appClock().monoMs() - *lastAt_;
    if (since < settleMs_) {
      timer_ = rt::Timer::once(settleMs_ - since, [this] { apply(wanted_); });
      return;
    }
  }
  apply(blocked);
}

void ShotsPacer::release() {
  timer_.cancel();
  wanted_ = false;
  apply(false);
}

void ShotsPacer::apply(bool on) {
  if (on == applied_) return;
  applied_ = on;
  lastAt_ = rt::appClock().monoMs();
  if (apply_) apply_(on);
}

}  // namespace velmo::screens

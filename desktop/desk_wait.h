#pragma once
// Small waits of the desktop layer: one turn of the event loop, and waiting for
// a step at most so long (its failure or lateness ignored).
#include <cstdint>
#include <memory>

#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/task.h"

namespace velmo::desktop {

// Completes on a later turn of the event loop, so that queued events run first.
inline rt::Task<void> yieldToLoop() {
  rt::Completer<void> c;
  rt::post([c] { c.complete(); });
  co_await c.task();
}

namespace detail {
inline rt::Task<void> settleInto(rt::Task<void> step, rt::Completer<void> done) {
  try {
    co_await step;
  } catch (...) {
    // A wait for a step to settle: its outcome belongs to its own awaiter.
  }
  done.complete();
}
}  // namespace detail

// Completes when the step has completed or failed, or when limitMs has passed,
// whichever comes first. Never fails.
inline rt::Task<void> waitWithin(rt::Task<void> step, std::int64_t limitMs) {
  rt::Completer<void> done;
  auto timer = std::make_shared<rt::Timer>(rt::Timer::once(limitMs, [done] { done.complete(); }));
  rt::detach(detail::settleInto(std::move(step), done), "desktop wait");
  co_await done.task();
  timer->cancel();
}

}  // namespace velmo::desktop

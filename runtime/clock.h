#pragma once
// All time goes through a Clock. The process uses the system clock; tests install
// a VirtualClock and move time by hand, which runs due timers in order.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "runtime/task.h"

namespace velmo::rt {

using TimerId = std::uint64_t;

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock milliseconds since the epoch.
  virtual std::int64_t nowMs() = 0;
  // Monotonic milliseconds (arbitrary origin).
  virtual std::int64_t monoMs() = 0;
  // One-shot timer on the interface thread. Never 0.
  virtual TimerId startTimer(std::int64_t delayMs, std::function<void()> fn) = 0;
  virtual void cancelTimer(TimerId id) = 0;
};

// The process's clock (the system clock unless a test installed another).
Clock& appClock();
// Installs a clock (not owned); nullptr restores the system clock.
void installClock(Clock* c);

class SystemClock final : public Clock {
 public:
  std::int64_t nowMs() override;
  std::int64_t monoMs() override;
  TimerId startTimer(std::int64_t delayMs, std::function<void()> fn) override;
  void cancelTimer(TimerId id) override;
};

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::int64_t wallStartMs = 1'700'000'000'000);
  ~VirtualClock() override;

  std::int64_t nowMs() override { return wall_ + mono_; }
  std::int64_t monoMs() override { return mono_; }
  TimerId startTimer(std::int64_t delayMs, std::function<void()> fn) override;
  void cancelTimer(TimerId id) override;

  // Moves time forward, running each due timer at its own time, in order of due
  // time and then of starting; posted work is drained after every timer.
  void advance(std::int64_t ms);
  // Runs the timers due now and the posted work.
  void flush() { advance(0); }
  // Sets the wall clock (the monotonic clock is unaffected), as a clock jump.
  void setWallMs(std::int64_t ms) { wall_ = ms - mono_; }
  std::size_t pendingTimers() const { return timers_.size(); }

 private:
  std::int64_t wall_;
  std::int64_t mono_ = 0;
  TimerId next_ = 1;
  // (due, id) → callback
  std::map<std::pair<std::int64_t, TimerId>, std::function<void()>> timers_;
  std::map<TimerId, std::int64_t> due_;
};

// Installs a virtual clock for the lifetime of the object (tests).
class ScopedVirtualClock {
 public:
  explicit ScopedVirtualClock(std::int64_t wallStartMs = 1'700'000'000'000) : clock_(wallStartMs) {
    installClock(&clock_);
  }
  ~ScopedVirtualClock() { installClock(nullptr); }
  VirtualClock* operator->() { return &clock_; }
  VirtualClock& get() { return clock_; }

 private:
  VirtualClock clock_;
};

// A cancellable timer owned by its handle: destroying the handle cancels it.
class Timer {
 public:
  Timer() = default;
  ~Timer() { cancel(); }
  Timer(Timer&& o) noexcept : state_(std::move(o.state_)) {}
  Timer& operator=(Timer&& o) noexcept {
    if (this != &o) {
      cancel();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  static Timer once(std::int64_t delayMs, std::function<void()> fn);
  // Ticks at start + n × period (fixed rate); a late tick does not shift later ones.
  static Timer periodic(std::int64_t periodMs, std::function<void()> fn);

  void cancel();
  bool active() const;
  int ticks() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  static void arm(const std::shared_ptr<State>& s);
};

// A task that finishes after the given time.
Task<void> sleepMs(std::int64_t ms);

}  // namespace velmo::rt

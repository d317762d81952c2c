#include "runtime/clock.h"

#include <glib.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "runtime/loop.h"

namespace velmo::rt {
namespace {
SystemClock& systemClock() {
  static SystemClock* c = new SystemClock();
  return *c;
}
std::atomic<Clock*> g_clock{nullptr};

struct SysTimer {
  std::function<void()> fn;
  guint source = 0;
  TimerId id = 0;
};
std::unordered_map<TimerId, SysTimer*>& sysTimers() {
  static auto* m = new std::unordered_map<TimerId, SysTimer*>();
  return *m;
}
TimerId g_next_sys = 1;

gboolean sysFire(gpointer data) {
  auto* t = static_cast<SysTimer*>(data);
  sysTimers().erase(t->id);
  auto fn = std::move(t->fn);
  t->source = 0;
  fn();
  return G_SOURCE_REMOVE;
}
void sysFree(gpointer data) { delete static_cast<SysTimer*>(data); }
}  // namespace

Clock& appClock() {
  Clock* c = g_clock.load();
  return c ? *c : systemClock();
}
void installClock(Clock* c) { g_clock.store(c); }

std::int64_t SystemClock::nowMs() { return g_get_real_time() / 1000; }
std::int64_t SystemClock::monoMs() { return g_get_monotonic_time() / 1000; }

TimerId SystemClock::startTimer(std::int64_t delayMs, std::function<void()> fn) {
  bindInterfaceThread();
  auto* t = new SysTimer{std::move(fn), 0, g_next_sys++};
  const guint delay = delayMs <= 0 ? 0 : static_cast<guint>(std::min<std::int64_t>(delayMs, G_MAXUINT));
  t->source = g_timeout_add_full(G_PRIORITY_DEFAULT, delay, sysFire, t, sysFree);
  sysTimers()[t->id] = t;
  return t->id;
}

void SystemClock::cancelTimer(TimerId id) {
  auto& m = sysTimers();
  auto it = m.find(id);
  if (it == m.end()) return;
  guint src = it->second->source;
  m.erase(it);
  if (src) g_source_remove(src);
}

VirtualClock::VirtualClock(std::int64_t wallStartMs) : wall_(wallStartMs) {}
VirtualClock::~VirtualClock() = default;

TimerId VirtualClock::startTimer(std::int64_t delayMs, std::function<void()> fn) {
  const TimerId id = next_++;
  const std::int64_t due = mono_ + (delayMs < 0 ? 0 : delayMs);
  timers_.emplace(std::make_pair(due, id), std::move(fn));
  due_[id] = due;
  return id;
}

void VirtualClock::cancelTimer(TimerId id) {
  auto it = due_.find(id);
  if (it == due_.end()) return;
  timers_.erase({it->second, id});
  due_.erase(it);
}

void VirtualClock::advance(std::int64_t ms) {
  const std::int64_t target = mono_ + (ms < 0 ? 0 : ms);
  drainPosted();
  for (;;) {
    auto it = timers_.begin();
    if (it == timers_.end() || it->first.first > target) break;
    mono_ = std::max(mono_, it->first.first);
    auto fn = std::move(it->second);
    due_.erase(it->first.second);
    timers_.erase(it);
    fn();
    drainPosted();
  }
  mono_ = target;
  drainPosted();
}

struct Timer::State {
  std::function<void()> fn;
  std::int64_t period = 0;  // 0 for one-shot
  std::int64_t startMono = 0;
  TimerId current = 0;
  Clock* owner = nullptr;
  bool live = true;
  int ticks = 0;
};

void Timer::arm(const std::shared_ptr<State>& s) {
  std::weak_ptr<State> weak = s;
  const std::int64_t nextAt = s->startMono + s->period * (s->ticks + 1);
  const std::int64_t delay = std::max<std::int64_t>(0, nextAt - s->owner->monoMs());
  s->current = s->owner->startTimer(delay, [weak] {
    auto st = weak.lock();
    if (!st || !st->live) return;
    st->current = 0;
    st->ticks++;
    if (st->period > 0) {
      arm(st);
    } else {
      st->live = false;
    }
    auto fn = st->fn;  // the callback may cancel or drop the timer
    fn();
  });
}

Timer Timer::once(std::int64_t delayMs, std::function<void()> fn) {
  Timer t;
  t.state_ = std::make_shared<State>();
  t.state_->fn = std::move(fn);
  t.state_->owner = &appClock();
  t.state_->startMono = t.state_->owner->monoMs();
  std::weak_ptr<State> weak = t.state_;
  t.state_->current = t.state_->owner->startTimer(delayMs, [weak] {
    auto st = weak.lock();
    if (!st || !st->live) return;
    st->current = 0;
    st->live = false;
    st->ticks = 1;
    auto fn2 = st->fn;
    fn2();
  });
  return t;
}

Timer Timer::periodic(std::int64_t periodMs, std::function<void()> fn) {
  Timer t;
  t.state_ = std::make_shared<State>();
  t.state_->fn = std::move(fn);
  t.state_->period = periodMs < 1 ? 1 : periodMs;
  t.state_->owner = &appClock();
  t.state_->startMono = t.state_->owner->monoMs();
  arm(t.state_);
  return t;
}

void Timer::cancel() {
  if (!state_) return;
  if (state_->live && state_->current) state_->owner->cancelTimer(state_->current);
  state_->live = false;
  state_->current = 0;
}

bool Timer::active() const { return state_ && state_->live; }
int Timer::ticks() const { return state_ ? state_->ticks : 0; }

Task<void> sleepMs(std::int64_t ms) {
  Completer<void> c;
  appClock().startTimer(ms, [c] { c.complete(); });
  return c.task();
}

}  // namespace velmo::rt

#include "ui/scheduler.h"

#include <algorithm>

#include "runtime/clock.h"

namespace velmo::ui {

double FrameScheduler::nowMs() { return double(rt::appClock().monoMs()); }

std::uint64_t FrameScheduler::scheduleFrameCallback(FrameCallback cb) {
  const auto id = nextId_++;
  transient_.emplace(id, std::move(cb));
  requestFrame();
  return id;
}

void FrameScheduler::cancelFrameCallback(std::uint64_t id) { transient_.erase(id); }

void FrameScheduler::addPersistentFrameCallback(FrameCallback cb) { persistent_.push_back(std::move(cb)); }

void FrameScheduler::addPostFrameCallback(std::function<void()> cb) {
  postFrame_.push_back(std::move(cb));
  if (phase_ == SchedulerPhase::idle) requestFrame();
}

void FrameScheduler::requestFrame() {
  // Changes made while a frame builds and lays out are handled by that frame;
  // tickers that want the next one are seen at its end.
  if (phase_ == SchedulerPhase::transientCallbacks || phase_ == SchedulerPhase::persistentCallbacks) return;
  if (requested_) return;
  requested_ = true;
  if (requester_) requester_();
}

void FrameScheduler::handleFrame(double timeMs) {
  requested_ = false;
  frameTime_ = timeMs;
  auto keep = shared_from_this();
  phase_ = SchedulerPhase::transientCallbacks;
  auto now = std::move(transient_);
  transient_.clear();
  for (auto& [id, cb] : now) cb(timeMs);
  phase_ = SchedulerPhase::persistentCallbacks;
  for (std::size_t i = 0; i < persistent_.size(); ++i) persistent_[i](timeMs);
  phase_ = SchedulerPhase::postFrameCallbacks;
  // Callbacks added by post-frame callbacks wait for the next frame.
  auto post = std::move(postFrame_);
  postFrame_.clear();
  for (auto& cb : post) cb();
  phase_ = SchedulerPhase::idle;
  if (!postFrame_.empty() || !transient_.empty()) requestFrame();
}

// ---------------------------------------------------------------------------

Ticker::Ticker(std::weak_ptr<FrameScheduler> scheduler, TickCallback cb, std::shared_ptr<TickerGroup> group)
    : scheduler_(std::move(scheduler)), cb_(std::move(cb)), group_(std::move(group)) {
  if (group_) group_->add(this);
}

Ticker::~Ticker() {
  unscheduleTick();
  if (group_) group_->remove(this);
}

bool Ticker::muted() const { return group_ && group_->muted(); }

void Ticker::start() { startAt(FrameScheduler::nowMs()); }

void Ticker::startAt(double startTimeMs) {
  if (disposed_) return;
  start_ = startTimeMs;
  active_ = true;
  scheduleTick();
}

void Ticker::stop() {
  active_ = false;
  unscheduleTick();
}

void Ticker::dispose() {
  stop();
  disposed_ = true;
}

void Ticker::reschedule() {
  if (!active_) return;
  if (muted()) {
    unscheduleTick();
  } else {
    scheduleTick();
  }
}

void Ticker::scheduleTick() {
  if (callbackId_ || !active_ || muted() || disposed_) return;
  auto s = scheduler_.lock();
  if (!s) return;
  callbackId_ = s->scheduleFrameCallback([this](double t) {
    callbackId_ = 0;
    tick(t);
  });
}

void Ticker::unscheduleTick() {
  if (!callbackId_) return;
  if (auto s = scheduler_.lock()) s->cancelFrameCallback(callbackId_);
  callbackId_ = 0;
}

void Ticker::tick(double timeMs) {
  if (!active_ || disposed_) return;
  const double elapsed = std::max(0.0, timeMs - start_);
  // Ask for the next frame first: the callback may stop the ticker.
  scheduleTick();
  cb_(Duration(elapsed));
}

void TickerGroup::setMuted(bool m) {
  if (muted_ == m) return;
  muted_ = m;
  auto copy = members_;
  for (auto* t : copy) t->reschedule();
}

void TickerGroup::remove(Ticker* t) { members_.erase(std::remove(members_.begin(), members_.end(), t), members_.end()); }

void TickerGroup::disposeAll() {
  auto copy = members_;
  for (auto* t : copy) t->dispose();
}

std::unique_ptr<Ticker> SchedulerTickerProvider::createTicker(Ticker::TickCallback cb) {
  return std::make_unique<Ticker>(scheduler_, std::move(cb), group_);
}

// ---------------------------------------------------------------------------

struct PacedTicker::Pause {
  rt::Timer timer;
};

PacedTicker::PacedTicker(TickerProvider& vsync, double fps, Ticker::TickCallback cb)
    : fps_(fps > 0 ? fps : 60), cb_(std::move(cb)), pause_(std::make_unique<Pause>()) {
  ticker_ = vsync.createTicker([this](Duration) {
    const double elapsed = FrameScheduler::nowMs() - origin_;
    ticker_->stop();
    const double pauseMs = std::max(0.0, 1000.0 / fps_ - 8.0);
    std::weak_ptr<bool> alive = alive_;
    pause_->timer = rt::Timer::once(std::int64_t(pauseMs), [this, alive] {
      if (alive.expired() || !running_) return;
      ticker_->start();
    });
    cb_(Duration(std::max(0.0, elapsed)));
  });
}

PacedTicker::~PacedTicker() {
  alive_.reset();
  pause_->timer.cancel();
}

void PacedTicker::start() {
  if (running_) return;
  running_ = true;
  origin_ = FrameScheduler::nowMs();
  ticker_->start();
}

void PacedTicker::stop() {
  running_ = false;
  ticker_->stop();
  pause_->timer.cancel();
}

}  // namespace velmo::ui

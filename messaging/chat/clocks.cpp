#include "messaging/chat/clocks.h"

#include <algorithm>

#include "runtime/loop.h"

namespace velmo::messaging::chat {

namespace {
std::int64_t clockNow() { return rt::appClock().nowMs(); }
}  // namespace

// ---- SeenJob -------------------------------------------------------------------------------------

SeenJob::SeenJob(SeenTimers* owner, std::function<void(bool)> action, std::function<SeenWait()> wait,
                 bool fireOnResume)
    : owner_(owner), action_(std::move(action)), wait_(std::move(wait)), fireOnResume_(fireOnResume) {}

SeenJob::~SeenJob() { cancel(); }

void SeenJob::cancel() {
  if (timer_ != 0) rt::appClock().cancelTimer(std::exchange(timer_, 0));
}

void SeenJob::plan() {
  cancel();
  const SeenWait w = wait_ ? wait_() : std::nullopt;
  if (!w) {
    due_.reset();
    return;
  }
  due_ = clockNow() + std::max<std::int64_t>(0, *w);
  if (owner_ && owner_->running()) arm(*due_);
}

void SeenJob::arm(std::int64_t at) {
  cancel();
  due_ = at;
  std::weak_ptr<SeenJob> weak = self_;
  timer_ = rt::appClock().startTimer(std::max<std::int64_t>(0, at - clockNow()), [weak] {
    if (auto job = weak.lock()) {
      job->timer_ = 0;  // this timer has run
      job->fire(false);
    }
  });
}

void SeenJob::fire(bool back) {
  auto keep = self_.lock();  // the action may drop the last outside reference
  cancel();
  due_.reset();
  if (action_) action_(back);
  if (owner_ && !owner_->disposed() && owner_->lists(this)) plan();
}

void SeenJob::resume() {
  if (timer_ != 0 || !owner_ || owner_->disposed()) return;
  const std::int64_t t = clockNow();
  if (!fireOnResume_ && due_ && *due_ > t) {
    const SeenWait w = wait_ ? wait_() : std::nullopt;
    arm(w ? std::min(*due_, t + *w) : *due_);
    return;
  }
  fire(true);
}

void SeenJob::poke() {
  if (!owner_ || !owner_->running() || owner_->resumePending()) return;
  const SeenWait w = wait_ ? wait_() : std::nullopt;
  if (!w) return;
  const std::int64_t t = clockNow() + std::max<std::int64_t>(0, *w);
  if (timer_ == 0 || !due_ || t < *due_) arm(t);
}

// ---- SeenTimers ----------------------------------------------------------------------------------

SeenTimers::SeenTimers(ScreenLife& life) {
  front_ = life.inFront().value_or(true);
  life_ = life.listen([this](bool inFront) { set(inFront, tickersOn_); });
}

SeenTimers::~SeenTimers() { dispose(); }

std::shared_ptr<SeenJob> SeenTimers::add(std::shared_ptr<SeenJob> job) {
  job->self_ = job;
  if (disposed_) {
    job->owner_ = nullptr;
    return job;
  }
  jobs_.push_back(job);
  job->plan();
  return job;
}

std::shared_ptr<SeenJob> SeenTimers::every(std::int64_t periodMs, std::function<void()> action) {
  auto fn = [a = std::move(action)](bool) {
    if (a) a();
  };
  auto wait = [periodMs]() -> SeenWait { return periodMs; };
  return add(std::make_shared<SeenJob>(this, std::move(fn), std::move(wait), false));
}

std::shared_ptr<SeenJob> SeenTimers::until(std::function<SeenWait()> wait, std::function<void(bool)> action) {
  return add(std::make_shared<SeenJob>(this, std::move(action), std::move(wait), true));
}

bool SeenTimers::lists(const SeenJob* job) const {
  return std::any_of(jobs_.begin(), jobs_.end(), [job](const auto& j) { return j.get() == job; });
}

void SeenTimers::set(bool front, bool tickersOn) {
  if (disposed_) return;
  const bool was = running();
  front_ = front;
  tickersOn_ = tickersOn;
  const bool is = running();
  if (was == is) return;
  if (is) {
    resumePending_ = true;
    std::weak_ptr<bool> alive = alive_;
    rt::post([this, alive] {
      if (alive.expired()) return;
      resumePending_ = false;
      if (!running()) return;
      const auto copy = jobs_;  // actions may add jobs
      for (const auto& j : copy) j->resume();
    });
    return;
  }
  for (const auto& j : jobs_) j->cancel();  // due times stay
}

void SeenTimers::watch(ui::BuildContext& ctx) { watchMode(ui::tickerModeOf(ctx)); }

void SeenTimers::watchMode(std::shared_ptr<rt::ValueNotifier<bool>> mode) {
  if (disposed_) return;
  if (mode == mode_) return;
  modeListen_.reset();
  mode_ = std::move(mode);
  if (mode_) modeListen_ = rt::listen(*mode_, [this] { onMode(); });
  onMode();
}

void SeenTimers::onMode() { set(front_, !mode_ || mode_->value()); }

void SeenTimers::dispose() {
  if (disposed_) return;
  disposed_ = true;
  life_.cancel();
  modeListen_.reset();
  mode_.reset();
  alive_.reset();
  const auto jobs = std::move(jobs_);
  jobs_.clear();
  for (const auto& j : jobs) {
    j->cancel();
    j->owner_ = nullptr;
  }
}

}  // namespace velmo::messaging::chat

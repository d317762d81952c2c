#pragma once
// The clock of one screen: periodic jobs (every) and deadline jobs (until) that
// run only while the user can see the screen, that is while the application is
// in front and the screen's subtree has its tickers on. While paused no system
// timer exists; on resumption each job catches up once: a deadline job fires at
// once with back = true, a periodic job whose plan lies ahead keeps it (or comes
// sooner), one whose plan has passed fires at once with back = true.
// Interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "ui/element.h"

namespace velmo::messaging::chat {

// The application's lifecycle as a screen clock reads it.
class ScreenLife {
 public:
  virtual ~ScreenLife() = default;
  // Whether the application is in front (resumed); none before the platform said.
  virtual std::optional<bool> inFront() const = 0;
  // Every change of the lifecycle state, as in front or not.
  [[nodiscard]] virtual rt::Subscription listen(std::function<void(bool inFront)> fn) = 0;
};

// A wait in milliseconds; none when nothing is planned.
using SeenWait = std::optional<std::int64_t>;

class SeenTimers;

class SeenJob {
 public:
  // Asks the wait again and brings the firing forward when the new plan is
  // earlier; never delays the job. Does nothing while the clock is paused or its
  // catch-up has not run yet.
  void poke();
  // A system timer is pending.
  bool armed() const { return timer_ != 0; }
  // The planned firing time (ms since the epoch), kept across a pause.
  std::optional<std::int64_t> due() const { return due_; }

  SeenJob(SeenTimers* owner, std::function<void(bool back)> action, std::function<SeenWait()> wait,
          bool fireOnResume);
  ~SeenJob();
  SeenJob(const SeenJob&) = delete;
  SeenJob& operator=(const SeenJob&) = delete;

 private:
  friend class SeenTimers;
  void plan();
  void arm(std::int64_t at);
  void fire(bool back);
  void resume();
  void cancel();

  SeenTimers* owner_;
  std::function<void(bool)> action_;
  std::function<SeenWait()> wait_;
  bool fireOnResume_;
  rt::TimerId timer_ = 0;
  std::optional<std::int64_t> due_;
  std::weak_ptr<SeenJob> self_;
};

class SeenTimers {
 public:
  explicit SeenTimers(ScreenLife& life);
  ~SeenTimers();
  SeenTimers(const SeenTimers&) = delete;
  SeenTimers& operator=(const SeenTimers&) = delete;

  // A job that fires every period (ms) while the clock runs; added at once.
  std::shared_ptr<SeenJob> every(std::int64_t periodMs, std::function<void()> action);
  // A job whose wait is asked anew after each firing (none: it sleeps until
  // poked or resumed); its action hears whether the firing is a catch-up.
  std::shared_ptr<SeenJob> until(std::function<SeenWait()> wait, std::function<void(bool back)> action);
  // Follows the ticker mode of the screen's place (called whenever the screen's
  // dependencies change); watching the notifier already watched does nothing.
  void watch(ui::BuildContext& ctx);
  void watchMode(std::shared_ptr<rt::ValueNotifier<bool>> mode);
  // Stops everything: no timer remains and no job plans again.
  void dispose();

  bool running() const { return front_ && tickersOn_ && !disposed_; }
  bool disposed() const { return disposed_; }
  bool resumePending() const { return resumePending_; }

 private:
  friend class SeenJob;
  std::shared_ptr<SeenJob> add(std::shared_ptr<SeenJob> job);
  void set(bool front, bool tickersOn);
  void onMode();
  bool lists(const SeenJob* job) const;

  std::vector<std::shared_ptr<SeenJob>> jobs_;
  rt::Subscription life_;
  std::shared_ptr<rt::ValueNotifier<bool>> mode_;
  rt::ListenerHandle modeListen_;
  bool front_ = true;
  bool tickersOn_ = true;
  bool disposed_ = false;
  bool resumePending_ = false;
  // Lets a queued catch-up see that this clock is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::messaging::chat

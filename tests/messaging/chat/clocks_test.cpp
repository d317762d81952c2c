// The screen clock: jobs run only while the application is in front and the
// screen's tickers are on; a pause leaves no system timer, a resumption catches
// every job up once (periodic jobs keep a plan that lies ahead, deadline jobs
// fire at once with back = true); pokes only ever bring a firing forward; a
// disposed clock keeps nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/chat/clocks.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"

namespace velmo::messaging::chat {
namespace {

// The application lifecycle, reported by hand.
class HandScreenLife final : public ScreenLife {
 public:
  std::optional<bool> front;
  std::optional<bool> inFront() const override { return front; }
  rt::Subscription listen(std::function<void(bool)> fn) override { return changes.listen(std::move(fn)); }
  void report(bool inFront) {
    front = inFront;
    changes.add(inFront);
  }
  rt::Subject<bool> changes;
};

struct Firing {
  std::int64_t at;
  bool back;
  bool operator==(const Firing&) const = default;
};
void PrintTo(const Firing& f, std::ostream* os) { *os << "{" << f.at << ", " << (f.back ? "back" : "plain") << "}"; }

class ClocksTest : public ::testing::Test {
 protected:
  std::int64_t t() { return clock.nowMs() - start; }
  void advance(std::int64_t ms) { clock.advance(ms); }
  // Leaves the front and comes back, running the queued catch-up.
  void pause() {
    life.report(false);
    clock.flush();
  }
  void resume() {
    life.report(true);
    clock.flush();
  }
  std::function<void(bool)> recorder(std::vector<Firing>& into) {
    return [this, &into](bool back) { into.push_back({t(), back}); };
  }

  rt::VirtualClock clock{1'700'000'000'000};
  std::int64_t start = clock.nowMs();
  HandScreenLife life;

  void SetUp() override {
    rt::installClock(&clock);
    life.front = true;
  }
  void TearDown() override { rt::installClock(nullptr); }
};

TEST_F(ClocksTest, APeriodicJobCatchesUpOnceAfterAPauseAndKeepsAPlanThatLiesAhead) {
  SeenTimers timers(life);
  std::vector<std::int64_t> at;
  auto job = timers.every(30'000, [&] { at.push_back(t()); });
  advance(30'000);
  EXPECT_EQ(at, (std::vector<std::int64_t>{30'000}));
  // Paused 10 s after its firing, resumed 5 s later: the plan (60 s) still holds.
  advance(10'000);
  pause();
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_EQ(job->due(), 60'000 + start);
  advance(5'000);
  resume();
  advance(14'999);
  EXPECT_EQ(at.size(), 1u);
  advance(1);
  EXPECT_EQ(at, (std::vector<std::int64_t>{30'000, 60'000}));

  // Away for 30 s, past the plan at 90 s: one firing at once, then every 30 s.
  advance(5'000);  // 65 s
  pause();
  advance(25'000);  // 90 s: the plan passed while away
  advance(5'000);   // 95 s
  resume();
  EXPECT_EQ(at.back(), 95'000);
  advance(30'000);
  EXPECT_EQ(at, (std::vector<std::int64_t>{30'000, 60'000, 95'000, 125'000}));
}

TEST_F(ClocksTest, ADeadlineJobFiresWithBackOnEveryResumptionEvenWhenItSlept) {
  SeenTimers timers(life);
  std::vector<Firing> fired;
  SeenWait next = 1'000;
  auto job = timers.until([&] { return std::exchange(next, std::nullopt); }, recorder(fired));
  advance(1'000);
  EXPECT_EQ(fired, (std::vector<Firing>{{1'000, false}}));
  EXPECT_FALSE(job->armed());  // its wait gave none: idle until poked or resumed
  EXPECT_FALSE(job->due());

  // Each lifecycle state other than resumed pauses; resumed fires the job at once.
  for (int round = 0; round < 2; ++round) {
    pause();
    advance(3'000);
    resume();
  }
  EXPECT_EQ(fired, (std::vector<Firing>{{1'000, false}, {4'000, true}, {7'000, true}}));
  // A second report of resumed changes nothing.
  life.report(true);
  clock.flush();
  EXPECT_EQ(fired.size(), 3u);
}

TEST_F(ClocksTest, PausingLeavesNoTimerAndTickersOffPauseWhileInFront) {
  SeenTimers timers(life);
  auto mode = std::make_shared<rt::ValueNotifier<bool>>(true);
  timers.watchMode(mode);
  int fired = 0;
  auto job = timers.every(1'000, [&] { ++fired; });
  EXPECT_EQ(clock.pendingTimers(), 1u);
  // Covered by another page: the screen's tickers go off while the app stays in front.
  mode->setValue(false);
  EXPECT_FALSE(timers.running());
  EXPECT_EQ(clock.pendingTimers(), 0u);
  advance(5'000);
  EXPECT_EQ(fired, 0);
  mode->setValue(true);
  clock.flush();
  EXPECT_TRUE(timers.running());
  EXPECT_EQ(fired, 1);  // its plan passed while covered
  // Watching the same notifier again changes nothing; a new one takes over.
  timers.watchMode(mode);
  auto other = std::make_shared<rt::ValueNotifier<bool>>(false);
  timers.watchMode(other);
  EXPECT_FALSE(timers.running());
  mode->setValue(false);
  mode->setValue(true);  // the old notifier is no longer heard
  EXPECT_FALSE(timers.running());
  // No notifier: tickers count as on.
  timers.watchMode(nullptr);
  EXPECT_TRUE(timers.running());
}

TEST_F(ClocksTest, AClockMadeBeforeAnyLifecycleReportRuns) {
  HandScreenLife fresh;  // no state reported yet
  SeenTimers timers(fresh);
  EXPECT_TRUE(timers.running());
  HandScreenLife away;
  away.front = false;
  SeenTimers hidden(away);
  EXPECT_FALSE(hidden.running());
  int fired = 0;
  auto job = hidden.every(100, [&] { ++fired; });
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_TRUE(job->due());  // planned, not armed
  away.report(true);
  clock.flush();
  advance(100);
  EXPECT_EQ(fired, 1);
}

TEST_F(ClocksTest, APokeOnlyEverBringsAFiringForward) {
  SeenTimers timers(life);
  std::vector<Firing> fired;
  SeenWait wait = 10'000;
  auto job = timers.until([&] { return wait; }, recorder(fired));
  // A later plan leaves the armed one.
  wait = 20'000;
  job->poke();
  EXPECT_EQ(job->due(), start + 10'000);
  // An earlier one moves it.
  wait = 2'000;
  job->poke();
  EXPECT_EQ(job->due(), start + 2'000);
  // A wait of none changes nothing.
  wait = std::nullopt;
  job->poke();
  EXPECT_EQ(job->due(), start + 2'000);
  wait = 2'000;
  advance(2'000);
  EXPECT_EQ(fired, (std::vector<Firing>{{2'000, false}}));

  // While paused, and in the window before the catch-up ran, a poke does nothing.
  pause();
  wait = 100;
  job->poke();
  EXPECT_EQ(clock.pendingTimers(), 0u);
  life.report(true);  // the catch-up is queued, not run
  EXPECT_TRUE(timers.resumePending());
  job->poke();
  EXPECT_EQ(clock.pendingTimers(), 0u);
  clock.flush();
  EXPECT_EQ(fired.back(), (Firing{2'000, true}));
}

TEST_F(ClocksTest, DisposeLeavesNoTimerAndAFiringUnderWayDoesNotPlanAgain) {
  auto timers = std::make_unique<SeenTimers>(life);
  int ticks = 0;
  auto a = timers->every(500, [&] { ++ticks; });
  std::shared_ptr<SeenJob> b;
  b = timers->until([] { return SeenWait(700); }, [&](bool) {
    timers->dispose();  // the screen closes from inside a firing
  });
  advance(500);
  EXPECT_EQ(ticks, 1);
  advance(200);  // b fires and disposes
  EXPECT_TRUE(timers->disposed());
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_FALSE(a->armed());
  EXPECT_FALSE(b->armed());
  advance(10'000);
  EXPECT_EQ(ticks, 1);
  // Lifecycle reports and pokes after the end reach nothing.
  pause();
  resume();
  a->poke();
  EXPECT_EQ(clock.pendingTimers(), 0u);
  // A queued catch-up outlives neither the clock nor its object.
  auto second = std::make_unique<SeenTimers>(life);
  auto c = second->until([] { return SeenWait(); }, [&](bool) { ++ticks; });
  pause();
  life.report(true);
  second.reset();
  clock.flush();
  EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace velmo::messaging::chat

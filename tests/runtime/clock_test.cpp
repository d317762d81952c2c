#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/loop.h"

using namespace velmo::rt;

TEST(VirtualClock, RunsDueTimersInOrderAtTheirOwnTime) {
  ScopedVirtualClock vc;
  std::vector<std::string> log;
  auto record = [&](const char* what) { log.push_back(std::string(what) + "@" + std::to_string(appClock().monoMs())); };
  auto a = Timer::once(300, [&] { record("a"); });
  auto b = Timer::once(100, [&] { record("b"); });
  auto c = Timer::once(100, [&] { record("c"); });  // same time: starting order
  vc->advance(250);
  EXPECT_EQ(log, (std::vector<std::string>{"b@100", "c@100"}));
  vc->advance(50);
  EXPECT_EQ(log.back(), "a@300");
  EXPECT_EQ(appClock().monoMs(), 300);
}

TEST(VirtualClock, TimersStartedByTimersRunInTheSameAdvance) {
  ScopedVirtualClock vc;
  std::vector<std::int64_t> at;
  Timer inner;
  auto outer = Timer::once(10, [&] { inner = Timer::once(10, [&] { at.push_back(appClock().monoMs()); }); });
  vc->advance(100);
  EXPECT_EQ(at, std::vector<std::int64_t>{20});
}

TEST(Timer, CancelledAndDroppedTimersNeverFire) {
  ScopedVirtualClock vc;
  int fired = 0;
  auto t = Timer::once(10, [&] { fired++; });
  t.cancel();
  { auto dropped = Timer::once(10, [&] { fired++; }); }
  vc->advance(100);
  EXPECT_EQ(fired, 0);
  EXPECT_FALSE(t.active());
}

TEST(Timer, PeriodicKeepsAFixedRateAndStopsWhenCancelledFromItsOwnTick) {
  ScopedVirtualClock vc;
  std::vector<std::int64_t> at;
  Timer t;
  t = Timer::periodic(1000, [&] {
    at.push_back(appClock().monoMs());
    if (at.size() == 3) t.cancel();
  });
  vc->advance(10'000);
  EXPECT_EQ(at, (std::vector<std::int64_t>{1000, 2000, 3000}));
}

TEST(Timer, SleepFinishesAfterItsTime) {
  ScopedVirtualClock vc;
  auto s = sleepMs(500);
  vc->advance(499);
  EXPECT_FALSE(s.done());
  vc->advance(1);
  EXPECT_TRUE(s.done());
}

TEST(VirtualClock, WallClockJumpsLeaveTheMonotonicClockAlone) {
  ScopedVirtualClock vc(1'000'000);
  vc->advance(10);
  EXPECT_EQ(appClock().nowMs(), 1'000'010);
  vc->setWallMs(5'000'000);
  EXPECT_EQ(appClock().nowMs(), 5'000'000);
  EXPECT_EQ(appClock().monoMs(), 10);
}

TEST(SystemClock, TimersFireOnTheLoop) {
  bool fired = false;
  auto t = Timer::once(5, [&] { fired = true; });
  EXPECT_TRUE(pumpUntil([&] { return fired; }, std::chrono::seconds(5)));
}

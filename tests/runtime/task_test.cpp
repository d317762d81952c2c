#include "runtime/task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/loop.h"

using namespace velmo::rt;

namespace {

Task<int> valueNow(int v) { co_return v; }

Task<int> waitOn(Task<int> t, std::vector<std::string>* log) {
  log->push_back("before");
  int v = co_await t;
  log->push_back("after " + std::to_string(v));
  co_return v * 2;
}

Task<void> failing() {
  throw std::runtime_error("boom");
  co_return;
}

}  // namespace

TEST(Task, RunsEagerlyUpToTheFirstSuspension) {
  Completer<int> c;
  std::vector<std::string> log;
  auto t = waitOn(c.task(), &log);
  ASSERT_EQ(log, std::vector<std::string>{"before"});
  EXPECT_FALSE(t.done());
  c.complete(21);
  EXPECT_EQ(log, (std::vector<std::string>{"before", "after 21"}));
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.get(), 42);
}

TEST(Task, AlreadyFinishedTasksContinueWithoutSuspending) {
  std::vector<std::string> log;
  auto t = waitOn(valueNow(5), &log);
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.get(), 10);
}

TEST(Task, ErrorsTravelToEveryAwaiter) {
  auto f = failing();
  ASSERT_TRUE(f.failed());
  auto a = [](Task<void> t) -> Task<std::string> {
    try {
      co_await t;
    } catch (const std::exception& e) {
      co_return std::string(e.what());
    }
    co_return "no error";
  };
  EXPECT_EQ(a(f).get(), "boom");
  EXPECT_EQ(a(f).get(), "boom");
  EXPECT_THROW(f.get(), std::runtime_error);
}

TEST(Task, ManyAwaitersOfOneTaskAllResumeInOrder) {
  Completer<int> c;
  std::vector<std::string> log;
  auto t1 = waitOn(c.task(), &log);
  auto t2 = waitOn(c.task(), &log);
  c.complete(1);
  EXPECT_EQ(log, (std::vector<std::string>{"before", "before", "after 1", "after 1"}));
  EXPECT_EQ(t1.get() + t2.get(), 4);
}

TEST(Task, ThenChainsValuesTasksAndVoid) {
  Completer<int> c;
  auto plus = c.task().then([](int v) { return v + 1; });
  auto nested = plus.then([](int v) { return valueNow(v * 10); });
  int seen = 0;
  auto side = nested.then([&seen](int v) { seen = v; });
  c.complete(2);
  EXPECT_EQ(nested.get(), 30);
  EXPECT_TRUE(side.done());
  EXPECT_EQ(seen, 30);
}

TEST(Task, CompleterSettlesOnce) {
  Completer<int> c;
  EXPECT_TRUE(c.complete(1));
  EXPECT_FALSE(c.complete(2));
  EXPECT_FALSE(c.failWith(std::runtime_error("late")));
  EXPECT_EQ(c.task().get(), 1);
}

TEST(Task, WhenAllGathersInOrderAndReportsTheFirstError) {
  Completer<int> a, b;
  auto all = whenAll<int>({a.task(), b.task()});
  b.complete(2);
  EXPECT_FALSE(all.done());
  a.complete(1);
  EXPECT_EQ(all.get(), (std::vector<int>{1, 2}));

  Completer<int> x, y;
  auto bad = whenAll<int>({x.task(), y.task()});
  x.failWith(std::runtime_error("first"));
  EXPECT_FALSE(bad.done());
  y.failWith(std::runtime_error("second"));
  try {
    bad.get();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "first");
  }
}

TEST(Task, MoveOnlyValues) {
  auto t = []() -> Task<std::unique_ptr<int>> { co_return std::make_unique<int>(7); }();
  auto p = t.get();
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, 7);
}

TEST(Task, DetachedFailuresReachTheReporter) {
  std::string seen;
  setErrorReporter([&](const char* label, std::exception_ptr e) { seen = std::string(label) + ": " + errorText(e); });
  Completer<void> c;
  detach(c.task(), "sweep");
  c.failWith(std::runtime_error("disk gone"));
  EXPECT_EQ(seen, "sweep: disk gone");
  setErrorReporter(nullptr);
}

TEST(Task, ResumptionFromAnotherThreadComesBackThroughTheLoop) {
  Completer<int> c;
  std::vector<std::string> log;
  auto t = waitOn(c.task(), &log);
  std::thread th([c] { post([c] { c.complete(4); }); });
  th.join();
  EXPECT_EQ(waitFor(t), 8);
}

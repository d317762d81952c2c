#include "runtime/worker.h"

#include "runtime/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace velmo::rt;
using namespace std::chrono_literals;

namespace {
// A gate that a worker waits on until the test opens it.
struct WorkerGate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [this] { return open; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> l(mu);
      open = true;
    }
    cv.notify_all();
  }
};
}  // namespace

TEST(Worker, AnswersOnTheInterfaceThreadFromAnotherThread) {
  std::thread::id ran;
  auto t = onWorker([&ran] {
    ran = std::this_thread::get_id();
    return 41 + 1;
  });
  EXPECT_EQ(waitFor(t), 42);
  EXPECT_NE(ran, std::this_thread::get_id());
  bool resumedOnUi = false;
  auto check = t.then([&](int) { resumedOnUi = onInterfaceThread(); });
  EXPECT_TRUE(resumedOnUi);
}

TEST(Worker, ErrorsOfTheCallBecomeTheTasksError) {
  auto t = onWorker([]() -> int { throw std::runtime_error("core failed"); });
  EXPECT_THROW(waitFor(t), std::runtime_error);
}

TEST(Worker, TimeoutAnswersTheTimeoutTextAndDropsTheLateAnswer) {
  ScopedVirtualClock vc;
  auto gate = std::make_shared<WorkerGate>();
  auto lateRan = std::make_shared<std::atomic<bool>>(false);
  auto t = onWorkerText(
      [gate, lateRan] {
        gate->wait();
        lateRan->store(true);
        return std::string("late answer");
      },
      15'000, "files");
  vc->advance(14'999);
  EXPECT_FALSE(t.done());
  vc->advance(1);
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.get(), "error: files timeout");
  gate->release();
  ASSERT_TRUE(waitWorkersIdle(5s));
  drainPosted();
  EXPECT_TRUE(lateRan->load());
  EXPECT_EQ(t.get(), "error: files timeout");
}

TEST(Worker, AnAnswerBeforeTheLimitCancelsTheTimer) {
  ScopedVirtualClock vc;
  auto t = onWorkerText([] { return std::string("ok"); }, 60'000, "relay");
  ASSERT_TRUE(waitWorkersIdle(5s));
  drainPosted();
  EXPECT_EQ(t.get(), "ok");
  EXPECT_EQ(vc->pendingTimers(), 0u);
}

TEST(Worker, ALateAnswerAfterTheCallerIsGoneIsHarmless) {
  // An answer that notes where it is released: 1 on the interface thread, 2 elsewhere.
  struct Probe {
    explicit Probe(std::shared_ptr<std::atomic<int>> f) : freed(std::move(f)) {}
    ~Probe() { freed->store(onInterfaceThread() ? 1 : 2); }
    std::shared_ptr<std::atomic<int>> freed;
  };
  using Answer = std::shared_ptr<Probe>;
  auto lateFreed = std::make_shared<std::atomic<int>>(0);
  auto timeoutFreed = std::make_shared<std::atomic<int>>(0);
  ScopedVirtualClock vc;
  auto gate = std::make_shared<WorkerGate>();
  {
    auto t = onWorker(
        [gate, lateFreed] {
          gate->wait();
          return std::make_shared<Probe>(lateFreed);
        },
        10, std::function<Answer()>([timeoutFreed] { return std::make_shared<Probe>(timeoutFreed); }));
    vc->advance(10);
    ASSERT_TRUE(t.done());
    EXPECT_EQ(t.get()->freed, timeoutFreed);
  }
  gate->release();
  ASSERT_TRUE(waitWorkersIdle(5s));
  drainPosted();
  // The late answer came back to the interface thread and was dropped there,
  // neither kept nor handed to the caller that is gone.
  EXPECT_EQ(lateFreed->load(), 1);
}

TEST(Worker, CallsInARowReuseAWaitingThreadAndACallThatBlocksHoldsUpNoOther) {
  // One call after another: the thread of the first waits for the next call.
  std::set<std::thread::id> ran;
  for (int i = 0; i < 20; ++i) {
    auto t = onWorker([] { return std::this_thread::get_id(); });
    ran.insert(waitFor(t));
    ASSERT_TRUE(waitWorkersIdle(5s));
  }
  EXPECT_LT(ran.size(), 20u) << "every call made a thread of its own";

  // A call that blocks keeps its thread; the next call gets another.
  auto gate = std::make_shared<WorkerGate>();
  auto blocked = onWorker([gate] {
    gate->wait();
    return 1;
  });
  auto other = onWorker([] { return 2; });
  EXPECT_EQ(waitFor(other), 2);
  EXPECT_FALSE(blocked.done());
  gate->release();
  EXPECT_EQ(waitFor(blocked), 1);
}

TEST(Worker, NothingOfOneCallStaysWithItsThreadForTheNext) {
  auto layer = std::make_shared<PlainFileSystem>();
  auto first = onWorker([layer] {
    setThreadFileSystem(layer);
    return std::this_thread::get_id();
  });
  const auto id = waitFor(first);
  ASSERT_TRUE(waitWorkersIdle(5s));
  bool sameThread = false;
  for (int i = 0; i < 10; ++i) {
    auto next = onWorker(
        [layer] { return std::make_pair(std::this_thread::get_id(), currentFileSystem().get() == layer.get()); });
    auto [thread, sawLayer] = waitFor(next);
    sameThread = sameThread || thread == id;
    EXPECT_FALSE(sawLayer) << "a later call saw the file layer an earlier call set on its thread";
    ASSERT_TRUE(waitWorkersIdle(5s));
  }
  EXPECT_TRUE(sameThread);
}

TEST(SerialWorker, RunsJobsInOrderOnOneThread) {
  SerialWorker w("db");
  std::vector<int> order;
  std::mutex mu;
  std::set<std::thread::id> threads;
  std::vector<Task<int>> tasks;
  for (int i = 0; i < 20; ++i) {
    tasks.push_back(w.run([i, &order, &mu, &threads] {
      std::lock_guard<std::mutex> l(mu);
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      return i;
    }));
  }
  auto all = whenAll(tasks);
  auto got = waitFor(all);
  EXPECT_EQ(got.size(), 20u);
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(threads.size(), 1u);
  w.stop();
  auto after = w.run([] { return 1; });
  EXPECT_THROW(after.get(), std::runtime_error);
}

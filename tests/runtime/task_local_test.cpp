#include "runtime/task_local.h"

#include <gtest/gtest.h>

#include "runtime/task.h"
#include "runtime/worker.h"

using namespace velmo::rt;

namespace {
TaskLocal<bool> rawScope;

bool inScope() {
  const bool* v = rawScope.get();
  return v && *v;
}

Task<bool> childSeesScope(Task<void> gate) {
  co_await gate;
  co_return inScope();
}

Task<std::vector<bool>> parent(Task<void> gate) {
  std::vector<bool> seen;
  seen.push_back(inScope());
  seen.push_back(co_await childSeesScope(gate));
  seen.push_back(inScope());  // after resuming from another context
  co_return seen;
}
}  // namespace

TEST(TaskLocal, FollowsAwaitedChildrenAcrossSuspensions) {
  Completer<void> gate;
  auto t = rawScope.run(true, [&] { return parent(gate.task()); });
  EXPECT_FALSE(inScope());  // the scope ended with run()
  gate.complete();          // resumed from outside the scope
  EXPECT_EQ(t.get(), (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(inScope());  // and the resumer's context came back
}

TEST(TaskLocal, ConcurrentTasksStartedOutsideDoNotSeeIt) {
  Completer<void> gate;
  auto outside = childSeesScope(gate.task());
  auto inside = rawScope.run(true, [&] { return childSeesScope(gate.task()); });
  gate.complete();
  EXPECT_FALSE(outside.get());
  EXPECT_TRUE(inside.get());
}

TEST(TaskLocal, NestedValuesShadowAndWorkersInherit) {
  TaskLocal<int> level;
  auto t = level.run(1, [&] {
    return level.run(2, [&] { return onWorker([&] { return *level.get(); }); });
  });
  EXPECT_EQ(waitFor(t), 2);
  EXPECT_EQ(level.get(), nullptr);
}

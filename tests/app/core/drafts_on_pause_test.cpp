// The drafts' lifecycle observer: leaving the front for good writes what
// waits; a passing inactive state or coming back does not.
#include <gtest/gtest.h>

#include "app/lifecycle.h"
#include "controls/atmo_wash.h"

namespace velmo::app {
namespace {

TEST(DraftsOnPauseTest, PausedHiddenAndDetachedFlush) {
  struct Case {
    LifeState state;
    bool flushes;
  };
  const Case cases[] = {{LifeState::resumed, false},
                        {LifeState::inactive, false},
                        {LifeState::hidden, true},
                        {LifeState::paused, true},
                        {LifeState::detached, true}};
  for (const auto& c : cases) {
    Lifecycle life;
    int flushed = 0;
    {
      DraftsOnPause observer([&] { ++flushed; }, life);
      life.set(c.state);
      life.set(c.state);  // no change: nothing more
    }
    EXPECT_EQ(flushed, c.flushes ? 1 : 0) << lifeStateName(c.state);
    life.set(LifeState::resumed);
    life.set(LifeState::paused);  // the observer is gone
    EXPECT_EQ(flushed, c.flushes ? 1 : 0) << lifeStateName(c.state);
  }
}

}  // namespace
}  // namespace velmo::app

namespace velmo::app {
namespace {

// The process's lifecycle tells the design system whether the application is
// in front: only the resumed state is.
TEST(LifecycleFront, TheProcessLifecycleFeedsTheDesignSystemsFront) {
  const LifeState states[] = {LifeState::hidden, LifeState::resumed, LifeState::inactive, LifeState::resumed,
                              LifeState::paused, LifeState::detached};
  lifecycle().resetForTesting();
  for (LifeState s : states) {
    lifecycle().set(s);
    ASSERT_TRUE(controls::appFront().inFront().has_value());
    EXPECT_EQ(*controls::appFront().inFront(), s == LifeState::resumed) << lifeStateName(s);
  }
  lifecycle().resetForTesting();
  controls::appFront().resetForTesting();
}

}  // namespace
}  // namespace velmo::app

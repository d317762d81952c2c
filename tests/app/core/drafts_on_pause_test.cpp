// The drafts' lifecycle observer: leaving the front for good writes what
// waits; a passing inactive state or coming back does not.
#include <gtest/gtest.h>

#include "app/lifecycle.h"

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

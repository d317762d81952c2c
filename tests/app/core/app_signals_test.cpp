// What the design system reads of the application: the lock (closed while the
// lock state is not loaded), the life state and the returns to the front.
#include <gtest/gtest.h>

#include <optional>

#include "app/app_signals.h"
#include "app/lifecycle.h"
#include "runtime/not_yet.h"
#include "vault/lock_state.h"

using namespace velmo;

TEST(AppSignals, FollowTheLifecycleAndKeepTheLockClosedUntilItIsKnown) {
  auto signals = app::liveAppSignals();
  app::lifecycle().resetForTesting();
  EXPECT_EQ(signals->resumed(), std::nullopt) << "not said yet";
  int resumes = 0;
  {
    auto sub = signals->onResume([&] { ++resumes; });
    app::lifecycle().set(app::LifeState::paused);
    EXPECT_EQ(signals->resumed(), false);
    app::lifecycle().set(app::LifeState::resumed);
    EXPECT_EQ(signals->resumed(), true);
  }
  app::lifecycle().set(app::LifeState::hidden);
  app::lifecycle().set(app::LifeState::resumed);
  EXPECT_EQ(resumes, 1) << "a dropped subscription hears nothing";
  app::lifecycle().resetForTesting();
  if (!vault::lockState().loaded) {
    EXPECT_TRUE(signals->locked()) << "an unloaded lock counts as up";
  }
}

TEST(AppSignals, TheEntryMakesThemTheDesignSystems) {
  auto before = controls::appSignals();
  app::installAppSignals();
  EXPECT_NE(controls::appSignals(), before);
  EXPECT_FALSE(rt::isNotYet(*controls::appSignals()));
  controls::appSignals() = before;
}

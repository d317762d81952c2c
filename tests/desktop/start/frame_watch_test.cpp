// The frame watch over a stand-in frame source on the virtual clock: the waits
// it traces, the forced frames and nudges, slow frames, the runner's window
// state and the root screens.
#include <gtest/gtest.h>

#include <fstream>

#include "app/lifecycle.h"
#include "desktop/frame_watch.h"
#include "desktop/trace.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "start_util.h"
#include "ui/basic.h"

namespace velmo::desktop {
namespace {

// A frame source whose frames come when the test draws them.
struct FakeFrames {
  bool scheduled = false;
  int forced = 0;
  std::vector<std::function<void()>> every, next;
  std::vector<ui::El> roots;
  std::vector<std::function<void(app::LifeState)>> life;
  std::vector<std::function<void(const FrameTiming&)>> timings;
  FrameSource source;

  FakeFrames() {
    source.scheduled = [this] { return scheduled; };
    source.everyFrame = [this](std::function<void()> fn) { every.push_back(std::move(fn)); };
    source.afterNextFrame = [this](std::function<void()> fn) { next.push_back(std::move(fn)); };
    source.forceFrame = [this] { ++forced; };
    source.setRoot = [this](ui::El r) { roots.push_back(std::move(r)); };
    source.windowLife = [this](std::function<void(app::LifeState)> fn) { life.push_back(std::move(fn)); };
    source.frameTimings = [this](std::function<void(const FrameTiming&)> fn) { timings.push_back(std::move(fn)); };
  }
  // The window's state changes as the toolkit's window reports it.
  void window(bool shown, bool iconified, bool focused) {
    for (auto& f : life) f(windowLifeState(shown, iconified, focused));
  }
  void frameTimed(const FrameTiming& t) {
    for (auto& f : timings) f(t);
  }
  void draw() {
    for (auto& f : every) f();
    auto once = std::exchange(next, {});
    for (auto& f : once) f();
  }
};

class FrameWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetTraceForTesting();
    traceTo(dir / "trace.txt");
    app::lifecycle().resetForTesting();
  }
  void TearDown() override {
    resetTraceForTesting();
    app::lifecycle().resetForTesting();
  }
  // The trace's messages after "start linux", without their times.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(dir / "trace.txt");
    for (std::string l; std::getline(in, l);) {
      const auto space = l.find(' ');
      const std::string msg = space == std::string::npos ? l : l.substr(space + 1);
      if (msg != "start linux") out.push_back(msg);
    }
    return out;
  }

  testing::TempDir dir;
  rt::ScopedVirtualClock clock;
  FakeFrames frames;
};

TEST_F(FrameWatchTest, FramesThatKeepComingLeaveNoTrace) {
  DeskFrameWatch watch([] { return rt::ready(); }, &frames.source);
  watch.start();
  frames.scheduled = true;
  for (int i = 0; i < 20; ++i) {
    frames.draw();
    clock->advance(250);
  }
  EXPECT_EQ(watch.drawn, 20);
  EXPECT_EQ(watch.waitedMs, 0);
  EXPECT_EQ(watch.nudges, 0);
  EXPECT_EQ(frames.forced, 0);
  EXPECT_TRUE(lines().empty());
}

TEST_F(FrameWatchTest, AWaitWhileHiddenIsForcedNudgedAndTraced) {
  // The runner answers each nudge 40 ms later.
  int nudged = 0;
  DeskFrameWatch watch(
      [&nudged]() -> rt::Task<void> {
        ++nudged;
        co_await rt::sleepMs(40);
      },
      &frames.source);
  watch.start();
  app::lifecycle().set(app::LifeState::hidden);
  frames.scheduled = true;
  clock->advance(750);
  EXPECT_EQ(watch.waitedMs, 750);
  EXPECT_EQ(nudged, 0) << "nothing happens in the first three checks";
  clock->advance(250);
  EXPECT_EQ(nudged, 1);
  EXPECT_EQ(frames.forced, 1);
  clock->advance(500);
  EXPECT_EQ(nudged, 3);
  EXPECT_EQ(frames.forced, 3);
  EXPECT_EQ(watch.answeredWithinMs, 40);
  frames.draw();
  clock->advance(250);
  EXPECT_EQ(watch.waitedMs, 0);
  EXPECT_FALSE(watch.reported);
  EXPECT_EQ(lines(), (std::vector<std::string>{"life hidden", "frame waits 1000ms (life hidden)",
                                               "frame came after 1500ms (runner answered within 40ms)"}));
}

TEST_F(FrameWatchTest, AFailingNudgeRecordsNothingAndTheWatchGoesOn) {
  DeskFrameWatch watch([]() -> rt::Task<void> { throw std::runtime_error("not implemented"); }, &frames.source);
  watch.start();
  frames.scheduled = true;
  clock->advance(2000);
  EXPECT_EQ(watch.nudges, 5);
  EXPECT_EQ(frames.forced, 5);
  EXPECT_EQ(watch.answeredWithinMs, 0);
  // No frame asked for ends the wait as a drawn frame does.
  frames.scheduled = false;
  clock->advance(250);
  EXPECT_EQ(lines(), (std::vector<std::string>{"frame waits 1000ms (life none)",
                                               "frame came after 2000ms (runner answered within 0ms)"}));
}

TEST_F(FrameWatchTest, SlowFramesAreThoseWithAPhaseOf250msOrMore) {
  struct Case {
    FrameTiming t;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {{0, 249'999, 499'000, 748'000, 997'999}, std::nullopt},
      {{0, 250'000, 260'000, 270'000, 280'000},
       "frame slow: vsync to build 250ms, build 10ms, raster queue 10ms, raster 10ms"},
      {{1'000, 2'000, 3'000, 4'000, 304'999}, "frame slow: vsync to build 1ms, build 1ms, raster queue 1ms, raster 300ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(slowFrameLine(c.t), c.line);
  DeskFrameWatch watch(nullptr, &frames.source);
  watch.timings({cases[0].t, cases[1].t});
  EXPECT_EQ(lines(), std::vector<std::string>{*cases[1].line});
}

TEST_F(FrameWatchTest, TheWindowsStateIsTheApplicationsLifeState) {
  using L = app::LifeState;
  struct Case {
    bool shown, iconified, focused;
    L life;
  };
  // Not yet shown or hidden to the tray, iconified, shown in front, shown behind another window.
  const Case cases[] = {
      {false, false, false, L::hidden}, {false, false, true, L::hidden}, {true, true, false, L::hidden},
      {true, true, true, L::hidden},    {true, false, true, L::resumed},  {true, false, false, L::inactive},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowLifeState(c.shown, c.iconified, c.focused), c.life)
        << c.shown << c.iconified << c.focused;
  }

  DeskFrameWatch watch(nullptr, &frames.source);
  watch.start();
  ASSERT_EQ(frames.life.size(), 1u);
  frames.window(false, false, false);  // made, not yet shown
  frames.window(true, false, false);   // shown
  frames.window(true, false, true);    // focused
  frames.window(true, false, true);    // no change: nothing heard
  frames.window(true, true, false);    // iconified
  frames.window(true, false, true);    // back in front
  frames.window(false, false, false);  // hidden to the tray
  EXPECT_EQ(app::lifecycle().state(), L::hidden);
  EXPECT_EQ(lines(), (std::vector<std::string>{"life hidden", "life inactive", "life resumed", "life hidden",
                                               "life resumed", "life hidden"}));
  // A "frame" word of the runner still brings a hidden window forward.
  deskWindowFrame(codec::mapOf({{"shown", true}, {"active", true}}), &frames.source);
  EXPECT_EQ(app::lifecycle().state(), L::resumed);
}

TEST_F(FrameWatchTest, TheWindowsFrameClockGivesTheTimingsOfItsFrames) {
  struct Phases {
    std::int64_t vsync, before;
    std::optional<std::int64_t> updated, laidOut, painted;
    FrameTiming timing;
  };
  const Phases cases[] = {
      {1'000, 1'500, 2'000, 2'600, 9'000, {1'000, 1'500, 2'000, 2'600, 9'000}},
      // A frame without an update, layout or paint: those phases take no time.
      {1'000, 1'200, std::nullopt, std::nullopt, std::nullopt, {1'000, 1'200, 1'200, 1'200, 1'200}},
      {1'000, 1'200, 5'000, std::nullopt, 7'000, {1'000, 1'200, 5'000, 5'000, 7'000}},
      // A vsync time after the build's start is taken as the start.
      {3'000, 2'000, 2'500, 2'700, 2'900, {2'000, 2'000, 2'500, 2'700, 2'900}},
  };
  auto same = [](const FrameTiming& a, const FrameTiming& b) {
    return a.vsyncStartUs == b.vsyncStartUs && a.buildStartUs == b.buildStartUs &&
           a.buildFinishUs == b.buildFinishUs && a.rasterStartUs == b.rasterStartUs &&
           a.rasterFinishUs == b.rasterFinishUs;
  };
  FramePhases phases;
  EXPECT_FALSE(phases.afterPaint()) << "no frame begun";
  phases.painted(10);
  EXPECT_FALSE(phases.afterPaint()) << "a paint outside a frame is no frame";
  int i = 0;
  for (const auto& c : cases) {
    phases.beforePaint(c.vsync, c.before);
    if (c.updated) phases.updated(*c.updated);
    if (c.laidOut) phases.laidOut(*c.laidOut);
    if (c.painted) phases.painted(*c.painted);
    auto t = phases.afterPaint();
    ASSERT_TRUE(t) << "case " << i;
    EXPECT_TRUE(same(*t, c.timing)) << "case " << i;
    EXPECT_FALSE(phases.afterPaint()) << "one timing per frame " << i;
    ++i;
  }

  // The watch takes the window's timings only while the trace is on, and traces the slow ones.
  {
    resetTraceForTesting();
    DeskFrameWatch quiet(nullptr, &frames.source);
    quiet.start();
    EXPECT_TRUE(frames.timings.empty());
  }
  traceTo(dir / "trace.txt");
  DeskFrameWatch watch(nullptr, &frames.source);
  watch.start();
  ASSERT_EQ(frames.timings.size(), 1u);
  frames.frameTimed({0, 1'000, 2'000, 3'000, 4'000});
  frames.frameTimed({0, 1'000, 301'000, 302'000, 303'000});
  EXPECT_EQ(lines(),
            std::vector<std::string>{"frame slow: vsync to build 1ms, build 300ms, raster queue 1ms, raster 1ms"});
}

TEST_F(FrameWatchTest, TheRunnersFrameMessageMovesTheLifeState) {
  using L = app::LifeState;
  struct Case {
    std::optional<L> before;
    codec::Value args;
    std::optional<L> after;
  };
  const Case cases[] = {
      {L::paused, codec::mapOf({{"shown", true}, {"active", false}}), L::inactive},
      {L::hidden, codec::mapOf({{"shown", true}, {"active", true}}), L::resumed},
      {std::nullopt, codec::mapOf({{"shown", true}}), L::inactive},
      {L::paused, codec::mapOf({{"shown", false}, {"active", true}}), L::paused},
      {L::inactive, codec::mapOf({{"shown", true}, {"active", true}}), L::inactive},
      {L::hidden, codec::Value("shown"), L::hidden},
      {L::hidden, codec::mapOf({{"shown", "true"}}), L::hidden},
  };
  int i = 0;
  for (const auto& c : cases) {
    app::lifecycle().resetForTesting();
    if (c.before) app::lifecycle().set(*c.before);
    const int forced = frames.forced;
    deskWindowFrame(c.args, &frames.source);
    EXPECT_EQ(app::lifecycle().state(), c.after) << "case " << i;
    EXPECT_EQ(frames.forced, forced + 1) << "a frame is forced in every case " << i;
    ++i;
  }
}

TEST_F(FrameWatchTest, ARootScreenRunsWithAForcedFirstFrameAndIsTraced) {
  deskRunApp(ui::sizedBox(1, 1), "DesktopLockApp", &frames.source);
  ASSERT_EQ(frames.roots.size(), 1u);
  EXPECT_EQ(frames.forced, 0) << "the forced frame comes on the next turn of the loop";
  clock->flush();
  EXPECT_EQ(frames.forced, 1);
  clock->advance(30);
  frames.draw();
  frames.draw();
  EXPECT_EQ(lines(), (std::vector<std::string>{"root DesktopLockApp", "root drawn +30ms"}));
}

}  // namespace
}  // namespace velmo::desktop

// The screenshot pacer: a block applies at once, lifting it waits until five
// seconds have passed since the last applied change (unless asked now), a
// wish that returns before the wait ends cancels it, and every "on" it
// applied is matched by one "off", also when the page goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/clock.h"
#include "screens/shots_pacer.h"

using namespace velmo;
using velmo::screens::ShotsPacer;

namespace {

// One step of a case: move the clock, then ask.
struct Step {
  std::int64_t afterMs;
  enum Kind { want, wantNow, release } kind;
  bool value = false;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::vector<std::string> applied;  // "on@ms" / "off@ms", after the last step and a further 10 s
};

}  // namespace

TEST(ShotsPacer, OnAtOnceOffAfterTheSettlingTimeUnlessNow) {
  const std::vector<Case> cases{
      {"a block applies at once", {{0, Step::want, true}}, {"on@0"}},
      {"lifting right after waits out the five seconds",
       {{0, Step::want, true}, {1000, Step::want, false}},
       {"on@0", "off@5000"}},
      {"lifting long after goes at once", {{0, Step::want, true}, {7000, Step::want, false}}, {"on@0", "off@7000"}},
      {"lifting now goes at once", {{0, Step::want, true}, {1000, Step::wantNow, false}}, {"on@0", "off@1000"}},
      {"a wish back before the wait ends cancels it",
       {{0, Step::want, true}, {1000, Step::want, false}, {2000, Step::want, true}},
       {"on@0"}},
      {"the same wish twice applies once", {{0, Step::want, true}, {100, Step::want, true}}, {"on@0"}},
      {"nothing wanted applies nothing", {{0, Step::want, false}, {100, Step::wantNow, false}}, {}},
      {"release cancels the wait and lifts at once",
       {{0, Step::want, true}, {1000, Step::want, false}, {500, Step::release}},
       {"on@0", "off@1500"}},
      {"release with nothing applied applies nothing", {{0, Step::release}}, {}},
      {"a second block after the settle applies again",
       {{0, Step::want, true}, {6000, Step::want, false}, {6000, Step::want, true}},
       {"on@0", "off@6000", "on@12000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::ScopedVirtualClock clock;
    std::vector<std::string> applied;
    {
      ShotsPacer pacer([&](bool on) {
        applied.push_back(std::string(on ? "on@" : "off@") + std::to_string(clock->monoMs()));
      });
      for (const Step& s : c.steps) {
        clock->advance(s.afterMs);
        if (s.kind == Step::release) {
          pacer.release();
        } else {
          pacer.want(s.value, s.kind == Step::wantNow);
        }
      }
      clock->advance(10000);
      EXPECT_EQ(applied, c.applied);
      applied.clear();
    }
    int on = 0;
    for (const auto& a : c.applied) on += a.rfind("on@", 0) == 0 ? 1 : -1;
    // A pacer that goes with its block still applied gives it up.
    EXPECT_EQ(applied, on > 0 ? std::vector<std::string>{"off@" + std::to_string(clock->monoMs())}
                              : std::vector<std::string>{});
    EXPECT_EQ(clock->pendingTimers(), 0u);
  }
}

// LinkViewBuilder: the child is built from the current view and built again at
// the view's next change time (no notification needed), on every notification
// of the listened state, and never after the element left the tree.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "tests/ui/support.h"
#include "ui/link_view_builder.h"

namespace uitest {
namespace {

// A status view that changes by itself at a set time.
struct TimedStatus {
  std::string line;
  std::optional<std::int64_t> changesAt;
};

struct LinkViewProbe {
  TimedStatus now;
  std::vector<std::string> built;
};

class NotifyingState final : public velmo::rt::Notifier {
 public:
  void poke() { notifyListeners(); }
};

TEST(LinkViewBuilder, RebuildsAtTheViewsNextChangeTimeAndOnNotifications) {
  velmo::rt::ScopedVirtualClock clock;
  LinkViewProbe probe;
  NotifyingState state;
  probe.now = {"1 min ago", clock->nowMs() + 60'000};
  HeadlessHost host({50, 50});
  host.setRoot(make<LinkViewBuilder<TimedStatus>>({
      .view = [&] { return probe.now; },
      .changesAt = [](const TimedStatus& v) { return v.changesAt; },
      .listenable = &state,
      .builder =
          [&](BuildContext&, const TimedStatus& v) {
            probe.built.push_back(v.line);
            return sizedBox(10, 10);
          },
  }));
  host.pump();
  ASSERT_EQ(probe.built, (std::vector<std::string>{"1 min ago"}));

  // Nothing notifies; the view moves on by itself, and the element looks 50 ms after.
  probe.now = {"2 min ago", std::nullopt};
  host.advance(60'000);
  EXPECT_EQ(probe.built.size(), 1u);
  host.advance(64);
  ASSERT_EQ(probe.built.back(), "2 min ago");
  // With no next change the clock stays unarmed: time alone builds nothing more.
  const auto builds = probe.built.size();
  host.advance(600'000, 1'000);
  EXPECT_EQ(probe.built.size(), builds);

  // A notification of the listened state rebuilds at once.
  probe.now = {"Connecting", clock->nowMs() + 5'000};
  state.poke();
  host.pump();
  EXPECT_EQ(probe.built.back(), "Connecting");

  // Once removed, neither the clock nor the state rebuilds it.
  host.setRoot(sizedBox(1, 1));
  host.pump();
  const auto after = probe.built.size();
  state.poke();
  host.advance(10'000, 1'000);
  EXPECT_EQ(probe.built.size(), after);
}

TEST(LinkViewBuilder, AChangeTimeAlreadyPastRebuildsOnTheNextLook) {
  velmo::rt::ScopedVirtualClock clock;
  int builds = 0;
  HeadlessHost host({50, 50});
  std::optional<std::int64_t> at = clock->nowMs() - 1'000;
  host.setRoot(make<LinkViewBuilder<int>>({
      .view = [&] { return builds; },
      .changesAt = [&](const int&) { return at; },
      .builder =
          [&](BuildContext&, const int&) {
            ++builds;
            at.reset();
            return sizedBox(10, 10);
          },
  }));
  host.pump();
  EXPECT_EQ(builds, 1);
  host.advance(60);
  EXPECT_EQ(builds, 2);
}

}  // namespace
}  // namespace uitest

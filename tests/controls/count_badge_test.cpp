// The count badge: its texts at every use, its size, the digits rolling up
// and down, the pop in and out, and the fades of reduced motion, on the
// virtual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controls/count_badge.h"
#include "l10n/dates.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// One badge at the top left, its count in a notifier the test changes.
struct BadgeRig {
  explicit BadgeRig(std::int64_t first, CountBadge::Props (*props)(std::int64_t) = &CountBadge::forRow)
      : count(first), make_(props) {
    host.setRoot(align(Alignment::topLeft,
                       make<ValueListenableBuilder<std::int64_t>>(
                           {.valueListenable = &count,
                            .builder = [this](BuildContext&, const std::int64_t& n, const El&) {
                              return make<CountBadge>(Key(key), make_(n));
                            }})));
    host.pump();
  }
  void set(std::int64_t n) {
    count.setValue(n);
    host.pump();
  }
  CountBadgeState& state() { return *key.currentState<CountBadgeState>(); }
  Size size() { return host.rectOf(key)->size(); }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{200, 100}};
  rt::ValueNotifier<std::int64_t> count;
  GlobalKey key;
  CountBadge::Props (*make_)(std::int64_t);
};

}  // namespace

TEST(CountBadge, TextsAtEveryUse) {
  struct Case {
    const char* use;
    CountBadge::Props (*props)(std::int64_t);
    std::int64_t count;
    const char* text;
  };
  const Case cases[] = {
      {"row", &CountBadge::forRow, 1, "1"},
      {"row", &CountBadge::forRow, 9, "9"},
      {"row", &CountBadge::forRow, 99, "99"},
      {"row", &CountBadge::forRow, 100, "99+"},
      {"row", &CountBadge::forRow, 150, "99+"},
      {"pin", &CountBadge::forPin, 42, "42"},
      {"pin", &CountBadge::forPin, 1000, "99+"},
      {"jump", &CountBadge::forJump, 100, "99+"},
      {"pinned messages", &CountBadge::forPinned, 99, "99"},
      {"pinned messages", &CountBadge::forPinned, 100, "99"},
      {"pinned messages", &CountBadge::forPinned, 250, "99"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountBadge::textFor(c.props(c.count), c.count), c.text) << c.use << " " << c.count;
  }
  CountBadge::Props own = CountBadge::forRow(7);
  own.textOf = [](std::int64_t n) { return "#" + std::to_string(n); };
  EXPECT_EQ(CountBadge::textFor(own, 7), "#7") << "textOf replaces the default text";
  // The digits are never localised, whatever the interface language formats numbers with.
  const std::string before = loc::formatLocale();
  loc::setFormatLocale("ar_EG");
  EXPECT_EQ(CountBadge::textFor(CountBadge::forRow(57), 57), "57");
  loc::setFormatLocale(before);
}

TEST(CountBadge, NothingBelowOneAndACircleForOneDigit) {
  for (std::int64_t n : {0, -4}) {
    BadgeRig rig(n);
    EXPECT_EQ(rig.size(), Size(0, 0)) << n;
  }
  BadgeRig one(1, &CountBadge::forPin);
  EXPECT_DOUBLE_EQ(one.size().width, 24) << "one digit: as wide as minWidth";
  BadgeRig three(123, &CountBadge::forPin);
  EXPECT_GT(three.size().width, 24) << "99+ is wider than the circle";
  // The row badge keeps 8 on its start side.
  BadgeRig row(1);
  EXPECT_DOUBLE_EQ(row.size().width, 18 + 8);
}

TEST(CountBadge, DigitsRollUpOnAnIncreaseAndDownOnADecrease) {
  struct Case {
    std::int64_t from, to;
    bool up;
  };
  for (const Case& c : {Case{3, 4, true}, Case{4, 3, false}, Case{99, 100, true}}) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    BadgeRig rig(c.from);
    rig.set(c.to);
    CountBadgeState& s = rig.state();
    EXPECT_EQ(s.up(), c.up);
    ASSERT_TRUE(s.leavingText());
    EXPECT_EQ(*s.leavingText(), CountBadge::textFor(CountBadge::forRow(c.from), c.from));
    EXPECT_EQ(s.shownText(), CountBadge::textFor(CountBadge::forRow(c.to), c.to));
    // The new text starts 90 % of its height below (rolling up) or above (down).
    EXPECT_NEAR(s.incomingShift(), c.up ? 0.9 : -0.9, 1e-9);
    EXPECT_NEAR(s.leavingShift(), 0, 1e-9);
    rig.host.advance(120, 8);
    EXPECT_GT(s.rollValue(), 0.3);
    EXPECT_LT(s.rollValue(), 0.7);
    if (c.up) {
      EXPECT_GT(s.incomingShift(), 0);
      EXPECT_LT(s.leavingShift(), 0) << "the old text leaves upwards";
    } else {
      EXPECT_LT(s.incomingShift(), 0);
      EXPECT_GT(s.leavingShift(), 0) << "the old text leaves downwards";
    }
    rig.host.advance(130, 8);
    EXPECT_DOUBLE_EQ(s.rollValue(), 1);
    EXPECT_FALSE(s.leavingText()) << "the old text is gone after 240 ms";
    EXPECT_DOUBLE_EQ(s.incomingShift(), 0);
  }
  // The same text again starts no roll.
  BadgeRig same(150);
  same.set(120);
  EXPECT_FALSE(same.state().leavingText()) << "99+ stays 99+";
  EXPECT_FALSE(same.state().up()) << "but the direction follows the count";
}

TEST(CountBadge, PopsInWithoutARollAndShrinksAway) {
  BadgeRig rig(0);
  rig.set(5);
  CountBadgeState& s = rig.state();
  EXPECT_FALSE(s.leavingText()) << "from 0 to 5: no roll";
  EXPECT_EQ(s.shownText(), "5");
  EXPECT_DOUBLE_EQ(s.popValue(), 0);
  EXPECT_NEAR(s.scale(), 0.4, 1e-9) << "it scales from 0.4";
  rig.host.advance(130, 8);
  EXPECT_GT(s.popValue(), 0.3);
  EXPECT_LT(s.popValue(), 0.7);
  rig.host.advance(140, 8);
  EXPECT_DOUBLE_EQ(s.popValue(), 1);
  EXPECT_DOUBLE_EQ(s.scale(), 1);
  // Down to zero: the last text stays while it goes, 160 ms, then nothing is drawn.
  rig.set(0);
  EXPECT_EQ(s.shownText(), "5");
  rig.host.advance(80, 8);
  EXPECT_GT(s.popValue(), 0);
  EXPECT_LT(s.scale(), 1);
  rig.host.advance(90, 8);
  EXPECT_DOUBLE_EQ(s.popValue(), 0);
  EXPECT_EQ(rig.size(), Size(0, 0));
  // A count that comes back while it is going pops in again.
  rig.set(2);
  rig.host.advance(40, 8);
  rig.set(0);
  rig.host.advance(20, 8);
  rig.set(3);
  rig.host.advance(300, 8);
  EXPECT_DOUBLE_EQ(s.popValue(), 1);
  EXPECT_EQ(s.shownText(), "3");
}

TEST(CountBadge, ReducedMotionFadesIn120MsWithoutRollScaleOrResize) {
  BadgeRig rig(3);
  rig.host.view().setMotionStillOverride(true);
  rig.host.pump();
  rig.set(4);
  CountBadgeState& s = rig.state();
  EXPECT_DOUBLE_EQ(s.incomingShift(), 0);
  EXPECT_DOUBLE_EQ(s.leavingShift(), 0);
  rig.host.advance(60, 4);
  EXPECT_GT(s.rollValue(), 0.3) << "a cross-fade, not a jump";
  EXPECT_LT(s.rollValue(), 0.7);
  rig.host.advance(64, 4);
  EXPECT_DOUBLE_EQ(s.rollValue(), 1);
  rig.set(0);
  EXPECT_DOUBLE_EQ(s.scale(), 1) << "no scale, only the fade";
  rig.host.advance(60, 4);
  EXPECT_GT(s.popValue(), 0.3);
  rig.host.advance(64, 4);
  EXPECT_DOUBLE_EQ(s.popValue(), 0);
  // A wider text takes its width at once.
  rig.set(5);
  rig.host.advance(130, 4);
  const double narrow = rig.size().width;
  rig.set(100);
  rig.host.pump();
  EXPECT_GT(rig.size().width, narrow) << "resized in the same frame";
}

// A capped count draws the same pixels in a right-to-left screen: "99+", never "+99".
TEST(CountBadge, TheCapReadsLeftToRightInARightToLeftScreen) {
  rt::ScopedVirtualClock clock;
  auto drawn = [](TextDirection d) {
    HeadlessHost host{{120, 60}};
    host.setRoot(directionality(d, align(Alignment::topLeft, make<CountBadge>(CountBadge::forPin(120)))));
    host.settle();
    cairo_surface_flush(host.surface());
    const int stride = cairo_image_surface_get_stride(host.surface());
    const unsigned char* data = cairo_image_surface_get_data(host.surface());
    return std::vector<unsigned char>(data, data + stride * cairo_image_surface_get_height(host.surface()));
  };
  const auto ltr = drawn(TextDirection::ltr);
  EXPECT_EQ(drawn(TextDirection::rtl), ltr);
}

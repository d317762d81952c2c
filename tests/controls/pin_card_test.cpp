// The pin card's words: the preview of each kind of pinned message, and the
// date line (today, an earlier day of this year, another year); the card
// drawn with its actions named for screen readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/pin_card.h"
#include "l10n/dates.h"
#include "runtime/clock.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::controls;

TEST(PinCard, PreviewOfEachKindOfMessage) {
  struct Case {
    const char* what;
    PinEntry e;
    std::string preview;
  } cases[] = {
      {"text", {.text = "  meet at the bridge \n"}, "meet at the bridge"},
      {"photo with a caption", {.text = "sunset", .mediaPath = "/m/1"}, "sunset"},
      {"photo without one", {.text = "   ", .mediaPath = "/m/1"}, "Photo"},
      {"voice note", {.fileName = "voice.ogg"}, "Voice message"},
      {"document", {.fileName = "plan.pdf"}, "plan.pdf"},
      {"sticker", {.text = "x", .sticker = "stk:1"}, "Sticker"},
      {"nothing", {}, "Message"},
      {"empty file name", {.fileName = ""}, "Message"},
  };
  for (const auto& c : cases) EXPECT_EQ(pinPreview(c.e), c.preview) << c.what;
}

TEST(PinCard, DateLineTodayThisYearAndAnotherYear) {
  rt::ScopedVirtualClock clock;  // mid-November 2023
  const std::int64_t now = rt::appClock().nowMs();
  const loc::LocalTime lt = loc::LocalTime::fromEpochMs(now);
  // Half past nine today, local time.
  const std::int64_t sinceMidnight = ((lt.hour * 60 + lt.minute) * 60 + lt.second) * 1000LL + now % 1000;
  const std::int64_t nineThirty = now - sinceMidnight + (9 * 60 + 30) * 60'000LL;
  EXPECT_EQ(pinDate(nineThirty, now), "Today \xC2\xB7 09:30");
  // Thirty days earlier: the day and month with the time, no year.
  const std::int64_t earlier = nineThirty - 30 * 86'400'000LL;
  const loc::LocalTime e = loc::LocalTime::fromEpochMs(earlier);
  ASSERT_EQ(e.year, lt.year);
  EXPECT_EQ(pinDate(earlier, now), loc::dayMonth(e) + " \xC2\xB7 " + loc::hourMinute(e));
  EXPECT_EQ(pinDate(earlier, now).find(std::to_string(lt.year)), std::string::npos);
  // A year earlier: with the year.
  const std::int64_t lastYear = nineThirty - 366 * 86'400'000LL;
  EXPECT_NE(pinDate(lastYear, now).find(std::to_string(lt.year - 1)), std::string::npos);
  // Yesterday is not today.
  EXPECT_EQ(pinDate(nineThirty - 86'400'000LL, now).rfind("Today", 0), std::string::npos);
  // Without a given now, the application clock's.
  EXPECT_EQ(pinDate(nineThirty), "Today \xC2\xB7 09:30");
}

TEST(PinCard, ActionsAreButtonsThatRunTheirTaps) {
  using namespace velmo::ui;
  rt::ScopedVirtualClock clock;
  HeadlessHost host(Size(420, 200));
  int jumps = 0, unpins = 0;
  host.setRoot(padding(EdgeInsets::all(10),
                       make<PinCard>({.entry = {.msgUid = "u1", .author = "Ana", .authorId = "ana", .text = "hi"},
                                      .onJump = [&] { ++jumps; },
                                      .onUnpin = [&] { ++unpins; }})));
  host.settle();
  for (const char* label : {"Jump", "Unpin"}) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    host.pump();
  }
  EXPECT_EQ(jumps, 1);
  EXPECT_EQ(unpins, 1);
  host.setRoot(nullptr);
  host.settle();
}

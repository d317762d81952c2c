// Burn-after-read clocks: whether a laid-out row is in view, the waits of a
// screen's burn beat, the countdown text, the read-burn keeper of an open
// conversation (what it lights, when it gives up, its back-off, its beat on the
// screen clock) and the earlier-arrivals list that forgets rows once seen.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "messaging/chat/burns.h"
#include "messaging/chat/earlier.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/scroll.h"

namespace velmo::messaging::chat {
namespace {

using namespace velmo::ui;

El tall(double h, Color c = Color(0xFF404040)) {
  return make<ConstrainedBox>({BoxConstraints::tightFor(std::nullopt, h), coloredBox(c)});
}

// ---- rowInView -----------------------------------------------------------------------------------

struct ViewCase {
  const char* name;
  double above;   // height of the rows above the probe
  double height;  // the probe's height
  double scrolled;
  bool inView;
};

TEST(BurnsRowInView, HalfOfTheSmallerOfRowAndViewMustShow) {
  const ViewCase cases[] = {
      {"fully shown", 0, 100, 0, true},
      {"exactly half shown at the top", 0, 100, 50, true},
      {"a third shown at the top", 0, 99, 66, false},
      {"exactly half shown at the bottom", 350, 100, 0, true},
      {"taller than the view, filling it", 0, 1000, 300, true},
      {"taller than the view, half the view", 200, 1000, 0, true},
      {"taller than the view, less than half the view", 250, 1000, 0, false},
      {"built below the view", 450, 100, 0, false},
      {"scrolled past above the view", 0, 100, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::ScopedVirtualClock clock;
    ScrollController scroll;
    GlobalKey probe;
    HeadlessHost host({300, 400});
    host.setRoot(make<ListView>({.itemCount = 3,
                                 .itemBuilder =
                                     [&](BuildContext&, int i) -> El {
                                       if (i == 0) return c.above > 0 ? tall(c.above) : sizedBox(std::nullopt, 0);
                                       if (i == 1) return keyed(probe, tall(c.height, Color(0xFF00FF00)));
                                       return tall(2000);
                                     },
                                 .controller = &scroll}));
    host.pump();
    scroll.jumpTo(c.scrolled);
    host.pump();
    EXPECT_EQ(rowInView(probe.currentRenderObject()), c.inView);
  }
}

TEST(BurnsRowInView, ARowWithoutVisibleWidthOrWithoutAViewportIsNotInView) {
  rt::ScopedVirtualClock clock;
  // A zero-width row, whatever its height.
  {
    GlobalKey probe;
    HeadlessHost host({300, 400});
    host.setRoot(make<ListView>({.itemCount = 1, .itemBuilder = [&](BuildContext&, int) -> El {
                                   return make<Align>({Alignment::topStart, std::nullopt, std::nullopt,
                                                       keyed(probe, sizedBox(0, 300))});
                                 }}));
    host.pump();
    ASSERT_NE(probe.currentRenderObject(), nullptr);
    EXPECT_FALSE(rowInView(probe.currentRenderObject()));
  }
  // A row scrolled sideways out of a horizontal list.
  {
    GlobalKey probe;
    ScrollController scroll;
    HeadlessHost host({300, 400});
    host.setRoot(make<ListView>({.itemCount = 3,
                                 .itemBuilder = [&](BuildContext&, int i) -> El {
                                   El cell = make<ConstrainedBox>({BoxConstraints::tightFor(200, std::nullopt),
                                                                   coloredBox(Color(0xFF101010))});
                                   return i == 0 ? keyed(probe, cell) : cell;
                                 },
                                 .axis = Axis::horizontal,
                                 .controller = &scroll,
                                 .cacheExtent = 400}));
    host.pump();
    EXPECT_TRUE(rowInView(probe.currentRenderObject()));
    scroll.jumpTo(200);
    host.pump();
    ASSERT_NE(probe.currentRenderObject(), nullptr);
    EXPECT_FALSE(rowInView(probe.currentRenderObject()));
  }
  // No enclosing viewport, no render object at all.
  {
    GlobalKey probe;
    HeadlessHost host({300, 400});
    host.setRoot(keyed(probe, tall(100)));
    host.pump();
    EXPECT_FALSE(rowInView(probe.currentRenderObject()));
    EXPECT_FALSE(rowInView(nullptr));
  }
}

// ---- The beat's waits and the countdown ----------------------------------------------------------

constexpr std::int64_t kSecond = 1'700'000'123'000;  // a clock reading on a whole second

TEST(BurnsBeat, BurnWaitRunsToTheWholeSecondOrTheSoonestBurn) {
  struct Case {
    const char* name;
    std::int64_t now;
    bool running;
    std::optional<std::int64_t> soonest;
    SeenWait wait;
  } cases[] = {
      {"nothing runs", kSecond, false, kSecond + 10, std::nullopt},
      {"on a whole second", kSecond, true, std::nullopt, 1000},
      {"one ms before a whole second", kSecond + 999, true, std::nullopt, 1},
      {"a burn 300 ms away before the next second", kSecond + 100, true, kSecond + 400, 300},
      {"a burn after the next second", kSecond + 100, true, kSecond + 5000, 900},
      {"a burn already past", kSecond + 100, true, kSecond - 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(burnWait(c.now, c.running, c.soonest), c.wait);
  }
}

TEST(BurnsBeat, BurnWaitStartsSleepsUntilTheNextLatestStart) {
  const std::int64_t now = kSecond + 100;
  struct Case {
    const char* name;
    bool anyLit;
    std::optional<std::int64_t> soonest;
    std::vector<std::int64_t> starts;
    SeenWait wait;
  } cases[] = {
      {"nothing at all", false, std::nullopt, {}, std::nullopt},
      {"no lit row, starts ahead", false, std::nullopt, {now + 5000, now + 3000}, 3000},
      {"a start passed: clocks run", false, std::nullopt, {now, now + 60'000}, 900},
      {"a lit row and a start sooner than the tick", true, now + 10'000, {now + 200}, 200},
      {"a lit row and a start after the tick", true, now + 10'000, {now + 1500}, 900},
      {"a tie goes to the tick", true, std::nullopt, {now + 900}, 900},
      {"lit rows, no start", true, now + 50, {}, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(burnWaitStarts(now, c.anyLit, c.soonest, c.starts), c.wait);
  }
}

TEST(BurnsBeat, BurnLeftCountsDownInWholeSecondsMinutesAndHours) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {-2000, "0s"},       {0, "0s"},          {400, "0s"},          {499, "0s"},
      {500, "1s"},         {45'000, "45s"},    {59'499, "59s"},      {59'500, "1m 00s"},
      {61'000, "1m 01s"},  {3'599'499, "59m 59s"}, {3'599'500, "1h 00m"}, {3'600'000, "1h 00m"},
      {3'661'000, "1h 01m"}, {90'061'000, "25h 01m"},
  };
  for (const auto& [ms, text] : cases) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(burnLeft(ms), text);
  }
}

// ---- ReadBurns -----------------------------------------------------------------------------------

class HandLife final : public ScreenLife {
 public:
  std::optional<bool> front = true;
  std::optional<bool> inFront() const override { return front; }
  rt::Subscription listen(std::function<void(bool)> fn) override { return changes.listen(std::move(fn)); }
  rt::Subject<bool> changes;
};

// A conversation of 20 rows of 100 px in a 400 px view: m0 to m3 are in view.
class ReadBurnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::installClock(&clock);
    for (int i = 0; i < 20; ++i) keys.emplace("m" + std::to_string(i), GlobalKey());
    host.setRoot(make<ListView>({.itemCount = 20,
                                 .itemBuilder = [this](BuildContext&, int i) -> El {
                                   return keyed(keys.at("m" + std::to_string(i)), tall(100));
                                 },
                                 .controller = &scroll,
                                 .cacheExtent = 300}));
    host.pump();
  }
  void TearDown() override {
    burns.reset();
    rt::installClock(nullptr);
  }

  ReadBurnsCalls calls() {
    ReadBurnsCalls c;
    c.mayLight = [this] { return mayLight; };
    c.anchors = [this](const std::string& id) -> BuildContext* {
      auto it = keys.find(id);
      return it == keys.end() ? nullptr : it->second.currentContext();
    };
    c.light = [this](std::vector<std::string> ids) {
      asked.push_back(ids);
      rt::Completer<std::map<std::string, std::int64_t>> done;
      answers.push_back(done);
      return done.task();
    };
    c.seen = [this] { return seen && mayLight; };
    c.waiting = [this] {
      std::vector<std::string> out;
      for (int i = 0; i < 20; ++i) {
        const std::string id = "m" + std::to_string(i);
        if (waiting.count(id)) out.push_back(id);
      }
      return out;
    };
    c.afterFrame = [this](std::function<void()> fn) { host.view().scheduler()->addPostFrameCallback(std::move(fn)); };
    return c;
  }
  ReadBurns& makeBurns() {
    burns = std::make_unique<ReadBurns>(calls());
    return *burns;
  }
  // Answers the oldest open light: each id lit unless listed in left.
  void answer(const std::set<std::string>& left = {}) {
    ASSERT_FALSE(answers.empty());
    std::map<std::string, std::int64_t> lit;
    for (const auto& id : asked[asked.size() - answers.size()]) {
      if (!left.count(id)) lit[id] = clock.nowMs() + 5000;
    }
    answers.front().complete(lit);
    answers.erase(answers.begin());
    clock.flush();
  }
  void fail() {
    ASSERT_FALSE(answers.empty());
    answers.front().failWith(std::runtime_error("database busy"));
    answers.erase(answers.begin());
    clock.flush();
  }
  std::int64_t backOffSecs() { return (burns->notBefore() - clock.nowMs()) / 1000; }

  rt::VirtualClock clock;
  ScrollController scroll;
  HeadlessHost host{{300, 400}};
  std::map<std::string, GlobalKey> keys;
  std::set<std::string> waiting;
  bool mayLight = true;
  bool seen = true;
  std::vector<std::vector<std::string>> asked;
  std::vector<rt::Completer<std::map<std::string, std::int64_t>>> answers;
  std::unique_ptr<ReadBurns> burns;
};

TEST_F(ReadBurnsTest, ALookLightsTheWaitingRowsInViewOnceAfterTheNextFrame) {
  waiting = {"m1", "m2", "m9"};
  auto& b = makeBurns();
  b.look();
  b.look();  // folded into the one check
  EXPECT_TRUE(asked.empty());
  host.pump();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (std::vector<std::string>{"m1", "m2"}));
  // While that light is under way nothing is asked twice.
  b.check();
  EXPECT_EQ(asked.size(), 1u);
  // m2 was not lit (no longer waiting in the database): it is given up for good.
  answer({"m2"});
  EXPECT_EQ(b.givenUp(), (std::set<std::string>{"m2"}));
  EXPECT_TRUE(b.lighting().empty());
  waiting = {"m2", "m9"};
  scroll.jumpTo(600);  // m6 to m9 in view
  host.pump();
  b.look();
  host.pump();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], (std::vector<std::string>{"m9"}));
  answer();
}

TEST_F(ReadBurnsTest, NothingIsLitUnseenAndATouchPassesOnlyTheViewAndTheBackOff) {
  waiting = {"m1", "m15"};
  auto& b = makeBurns();
  seen = false;  // another route is on top
  b.check();
  EXPECT_TRUE(asked.empty());
  // A touch lights a row that is not in view, even while not seen...
  b.touched("m15");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (std::vector<std::string>{"m15"}));
  answer();
  // ...but not while the app lock holds or in the quiet container, not a row
  // that does not wait, and not without an id.
  mayLight = false;
  b.touched("m1");
  mayLight = true;
  b.touched("m3");
  b.touched(std::nullopt);
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(ReadBurnsTest, FailedLightsBackOffFromTwoSecondsToAMinuteAndOneSuccessResets) {
  waiting = {"m1", "m2"};
  auto& b = makeBurns();
  std::vector<std::int64_t> backOffs;
  for (int i = 0; i < 7; ++i) {
    b.touched("m1");  // a touch lights during a back-off too
    ASSERT_EQ(asked.size(), std::size_t(i + 1));
    fail();
    backOffs.push_back(backOffSecs());
  }
  EXPECT_EQ(backOffs, (std::vector<std::int64_t>{2, 4, 8, 16, 32, 60, 60}));
  EXPECT_EQ(b.failures(), 7);
  // During the back-off neither looks nor checks light anything, and the beat
  // sleeps until it ends.
  b.look();
  host.pump();
  b.check();
  EXPECT_EQ(asked.size(), 7u);
  EXPECT_EQ(b.nextBeat(), 60'000);
  clock.advance(59'600);
  EXPECT_EQ(b.nextBeat(), 500);
  clock.advance(400);
  b.check();
  ASSERT_EQ(asked.size(), 8u);
  answer();
  EXPECT_EQ(b.failures(), 0);
  EXPECT_EQ(b.notBefore(), 0);
  b.touched("m2");
  fail();
  EXPECT_EQ(backOffSecs(), 2);
}

TEST_F(ReadBurnsTest, TheBeatChecksEveryHalfSecondOnTheScreenClockAndLooksAfterAPause) {
  HandLife life;
  SeenTimers timers(life);
  auto& b = makeBurns();
  b.keepTime(timers);
  // No waiting rows: no beat timer, and a look does nothing.
  EXPECT_EQ(b.nextBeat(), std::nullopt);
  b.look();
  host.pump();
  EXPECT_TRUE(asked.empty());
  clock.flush();
  EXPECT_EQ(clock.pendingTimers(), 0u);

  waiting = {"m0"};
  b.look();  // pokes the beat awake
  EXPECT_EQ(clock.pendingTimers(), 1u);
  seen = false;
  host.pump();  // the look's check: not seen
  EXPECT_TRUE(asked.empty());
  seen = true;
  clock.advance(500);  // the beat's check
  ASSERT_EQ(asked.size(), 1u);
  answer();
  // After a pause the beat fires at once with back = true: a look on a fresh layout.
  waiting = {"m1"};  // m0 was lit: the screen no longer lists it as waiting
  life.front = false;
  life.changes.add(false);
  clock.flush();
  life.front = true;
  life.changes.add(true);
  clock.flush();
  EXPECT_EQ(asked.size(), 1u);  // the look waits for the frame
  host.pump();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], (std::vector<std::string>{"m1"}));

  // Disposed: nothing looks, checks, touches or beats; a late answer only settles the sets.
  b.dispose();
  waiting = {"m2", "m3"};
  b.look();
  host.pump();
  b.check();
  b.touched("m2");
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(b.nextBeat(), std::nullopt);
  answer({"m1"});
  EXPECT_TRUE(b.lighting().empty());
  EXPECT_TRUE(b.givenUp().count("m1"));
}

// ---- EarlierArrivals -----------------------------------------------------------------------------

TEST_F(ReadBurnsTest, EarlierArrivalsForgetRowsOnceHalfSeen) {
  EarlierArrivals list;
  auto anchors = calls().anchors;
  EXPECT_EQ(list.first(), std::nullopt);
  EXPECT_FALSE(list.seenIn(anchors));
  for (const char* id : {"m5", "m9", "m5", "m4", "gone"}) list.add(id);
  EXPECT_EQ(list.ids(), (std::vector<std::string>{"m5", "m9", "m4", "gone"}));
  // A copy taken before a drop keeps the dropped id.
  const auto before = list.ids();
  EXPECT_TRUE(list.drop("m9"));
  EXPECT_FALSE(list.drop("m9"));
  EXPECT_EQ(before.size(), 4u);
  EXPECT_EQ(list.first(), "m5");
  // m4 shows a third (400 to 433), m5 not at all; then m4 half and m5 not yet.
  scroll.jumpTo(33);
  host.pump();
  EXPECT_FALSE(list.seenIn(anchors));
  scroll.jumpTo(50);
  host.pump();
  EXPECT_TRUE(list.seenIn(anchors));
  EXPECT_EQ(list.ids(), (std::vector<std::string>{"m5", "gone"}));  // an id without a row stays
}

}  // namespace
}  // namespace velmo::messaging::chat

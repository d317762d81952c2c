// The pair-code views over fake runs: the sharing panel (a shown code and its
// countdown survive the panel closing, an end is shown once, a tap copies the
// plain digits, one heavy nudge per new wrong try, the sharing side never
// waits) and the joining view (a short or old code is answered in place with
// a shake, typing clears it, each attempt gets a fresh run, leaving ends it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/pair_code_panel.h"
#include "controls/pair_join.h"
#include "controls/press_scale.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"

namespace velmo::controls {
namespace {

using namespace velmo::ui;

class FakeRun final : public PairShown {
 public:
  PairPhase phase() const override { return phase_; }
  PairLine line() const override { return line_; }
  bool warn() const override { return warn_; }
  const std::optional<std::string>& code() const override { return code_; }
  std::int64_t wrongTries() const override { return wrong_; }
  const std::optional<engine::PairPeer>& peer() const override { return peer_; }
  const std::optional<std::string>& message() const override { return message_; }
  bool endShown() const override { return endShown_; }
  void setEndShown() override { endShown_ = true; }
  rt::Task<void> begin(std::string typed) override {
    begun.push_back(typed);
    set(PairPhase::live, PairLine::looking);
    return rt::ready();
  }
  rt::Task<void> confirm() override {
    ++confirms;
    return rt::ready();
  }
  rt::Task<void> notThem() override {
    ++refusals;
    return rt::ready();
  }
  void dispose() override { ++disposed; }
  rt::Notifier& changes() override { return changes_; }

  void set(PairPhase p, PairLine l, bool w = false) {
    phase_ = p;
    line_ = l;
    warn_ = w;
    changes_.notifyListeners();
  }
  void wrongTry() {
    ++wrong_;
    set(PairPhase::live, PairLine::wrongTyped, true);
  }

  PairPhase phase_ = PairPhase::idle;
  PairLine line_ = PairLine::none;
  bool warn_ = false;
  std::optional<std::string> code_;
  std::int64_t wrong_ = 0;
  std::optional<engine::PairPeer> peer_;
  std::optional<std::string> message_;
  bool endShown_ = false;
  std::vector<std::string> begun;
  int confirms = 0, refusals = 0, disposed = 0;
  rt::Notifier changes_;
};

class FakeViews final : public PairViews {
 public:
  std::shared_ptr<PairShown> sharing() override { return shared; }
  void share() override {
    ++shares;
    shared = std::make_shared<FakeRun>();
    shared->phase_ = PairPhase::live;
    shared->line_ = PairLine::waiting;
    shared->code_ = "12 345 678";
    registry_.notifyListeners();
  }
  void dropSharing() override {
    ++drops;
    shared.reset();
    registry_.notifyListeners();
  }
  rt::Notifier& registry() override { return registry_; }
  std::int64_t secondsLeft(const PairShown&) override { return left; }
  std::shared_ptr<PairShown> newJoin() override {
    joins.push_back(std::make_shared<FakeRun>());
    return joins.back();
  }
  std::string torWait() override { return {}; }
  rt::Task<void> copySensitive(std::string text) override {
    copied.push_back(text);
    return rt::ready();
  }
  void toast(const std::string& text) override { toasts.push_back(text); }

  std::shared_ptr<FakeRun> shared;
  std::vector<std::shared_ptr<FakeRun>> joins;
  std::int64_t left = 600;
  int shares = 0, drops = 0;
  std::vector<std::string> copied, toasts;
  rt::Notifier registry_;
};

struct Haptics {
  Haptics() {
    hapticSink() = [this](Haptic h) { got.push_back(h); };
  }
  ~Haptics() { hapticSink() = nullptr; }
  int count(Haptic h) const { return static_cast<int>(std::count(got.begin(), got.end(), h)); }
  std::vector<Haptic> got;
};

struct Bench {
  explicit Bench(bool still = false) : still(still) {}
  ~Bench() {
    host.setRoot(nullptr);
    host.settle();
  }
  void show(El child) {
    El root = center(sizedBox(420, 640, std::move(child)));
    if (still) root = screenScope(ScreenInfo{.size = Size(480, 720), .disableAnimations = true}, root);
    host.setRoot(root);
    host.settle();
  }
  void panel(bool compact = false) {
    show(make<PairCodePanel>({.views = views, .compact = compact, .onAdded = [this](const std::string& m) {
                                added.push_back(m);
                              }}));
  }
  void join() {
    show(make<PairJoin>({.views = views, .onAdded = [this](const std::string& m) { added.push_back(m); }}));
  }
  bool shown(const std::string& label) { return host.rectOfLabel(label).has_value(); }
  void press(const std::string& label) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    host.settle();
  }
  // The code field (the one editable node).
  a11y::SemanticsNode fieldNode() {
    std::optional<a11y::SemanticsNode> out;
    std::function<void(const std::vector<a11y::SemanticsNode>&)> walk = [&](const auto& nodes) {
      for (const auto& n : nodes) {
        if (n.editable && !out) out = n;
        walk(n.children);
      }
    };
    walk(a11y::semanticsTree(host.view()));
    EXPECT_TRUE(out) << "no field";
    return out.value_or(a11y::SemanticsNode{});
  }
  Rect field() { return fieldNode().rect; }
  void type(const std::string& s) {
    host.tap(field().center());
    for (char c : s) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
    host.settle();
  }

  bool still;
  rt::ScopedVirtualClock clock;
  Haptics haptics;
  HeadlessHost host{Size(480, 720)};
  std::shared_ptr<FakeViews> views = std::make_shared<FakeViews>();
  std::vector<std::string> added;
};

TEST(PairCodePanel, AShownCodeKeepsItsDigitsAndCountdownWhenThePanelComesBack) {
  Bench b;
  b.panel();
  EXPECT_TRUE(b.shown("Or make a code to read out"));
  b.press("Or make a code to read out");
  EXPECT_EQ(b.views->shares, 1);
  EXPECT_TRUE(b.shown("12 345 678"));
  EXPECT_TRUE(b.shown("Burns in 10:00"));
  EXPECT_FALSE(b.shown("Waiting for them\u2026")) << "the sharing side never says it waits";

  // The countdown follows the seconds left, ticking while the code is live.
  b.views->left = 5;
  b.host.advance(1100);
  EXPECT_TRUE(b.shown("Burns in 0:05"));

  // Closed and opened again: the same run, no new code made.
  b.show(sizedBox(10, 10, nullptr));
  b.views->left = 3;
  b.panel();
  EXPECT_TRUE(b.shown("12 345 678"));
  EXPECT_TRUE(b.shown("Burns in 0:03"));
  EXPECT_EQ(b.views->shares, 1);
  EXPECT_EQ(b.views->drops, 0);
}

TEST(PairCodePanel, TappingTheCodeCopiesItsPlainDigitsEachTime) {
  Bench b;
  b.views->share();
  b.panel();
  b.press("12 345 678");
  b.press("12 345 678");
  EXPECT_EQ(b.views->copied, std::vector<std::string>(2, "12345678"));
  EXPECT_EQ(b.views->toasts, std::vector<std::string>(2, "Code copied"));
}

TEST(PairCodePanel, EachNewWrongTryNudgesOnceAndTheWarningShows) {
  Bench b;
  b.views->share();
  b.panel();
  b.views->shared->wrongTry();
  b.host.settle();
  EXPECT_TRUE(b.shown("A wrong code was typed. Read it out again, slowly."));
  EXPECT_EQ(b.haptics.count(Haptic::heavyImpact), 1);
  b.views->shared->set(PairPhase::live, PairLine::wrongTyped, true);  // the same count again
  b.host.settle();
  EXPECT_EQ(b.haptics.count(Haptic::heavyImpact), 1);
  b.views->shared->wrongTry();
  b.host.settle();
  EXPECT_EQ(b.haptics.count(Haptic::heavyImpact), 2);
}

TEST(PairCodePanel, AnEndIsShownOnceAndTheNextVisitOffersANewCode) {
  Bench b;
  b.views->share();
  b.panel();
  b.views->shared->set(PairPhase::ended, PairLine::burned, true);
  b.host.settle();
  EXPECT_TRUE(b.shown("That code burned. Make a new one when they're ready."));
  EXPECT_TRUE(b.views->shared->endShown());
  EXPECT_EQ(b.views->drops, 0) << "the run stays while its end shows";

  b.show(sizedBox(10, 10, nullptr));
  b.panel();
  EXPECT_EQ(b.views->drops, 1);
  EXPECT_FALSE(b.shown("That code burned. Make a new one when they're ready."));
  EXPECT_TRUE(b.shown("Or make a code to read out"));
}

TEST(PairCodePanel, TheMatchedPersonIsAddedFromThePanelAndTheRunLetGo) {
  Bench b;
  b.views->share();
  b.panel();
  auto run = b.views->shared;
  run->peer_ = engine::PairPeer{.link = "velmo://share?v=4", .peerId = "oak-fern-reed"};
  run->set(PairPhase::matched, PairLine::none);
  b.host.settle();
  EXPECT_TRUE(b.shown("oak-fern-reed"));
  EXPECT_TRUE(b.shown("The code matched. Add each other?"));
  b.press("Add");
  EXPECT_EQ(run->confirms, 1);
  run->message_ = "oak-fern-reed added";
  run->set(PairPhase::added, PairLine::none);
  b.host.settle();
  EXPECT_EQ(b.views->drops, 1);
  EXPECT_EQ(b.views->toasts, std::vector<std::string>{"oak-fern-reed added"});
  EXPECT_EQ(b.added, std::vector<std::string>{"oak-fern-reed added"});
}

TEST(PairCodePanel, TheCompactPanelSpeaksShortAndUsesTheQuietButton) {
  Bench b;
  b.panel(true);
  EXPECT_TRUE(b.shown("Or make a code to read out"));
  EXPECT_FALSE(b.shown("Read eight digits out loud and you add each other. Nothing else needs to change hands."));
  b.press("Or make a code to read out");
  EXPECT_TRUE(b.shown("They tap add, choose code, and type these."));
  EXPECT_FALSE(b.shown(
      "They open Velmo, tap add, choose pairing code and type these eight digits. Make a new one for the next person."));
}

TEST(PairJoin, ShortOrOldCodesAreAnsweredInPlaceWithANudgeAndTypingClearsTheLine) {
  struct Case {
    const char* typed;
    const char* line;
  };
  loc::setDesktopFlag(true);
  for (const Case& c : {Case{"1234567", "Eight digits"},
                        Case{"123456", "That code is from an older Velmo. Both devices need Velmo 0.6 or newer."},
                        Case{"", "Eight digits"}}) {
    Bench b;
    b.join();
    b.type(c.typed);
    b.press("Add them");
    EXPECT_TRUE(b.shown(c.line)) << c.typed;
    EXPECT_TRUE(b.views->joins.empty()) << "no run for a code that cannot be one";
    EXPECT_EQ(b.haptics.count(Haptic::heavyImpact), 1) << c.typed;
    b.host.key('9', 0, "9");
    b.host.settle();
    EXPECT_FALSE(b.shown(c.line)) << "typing clears the answer: " << c.typed;
  }
  loc::setDesktopFlag(false);
}

TEST(PairJoin, TheFieldShakesSidewaysAndComesToRestUnlessMotionIsStill) {
  EXPECT_DOUBLE_EQ(pairShakeOffset(0), 0);
  EXPECT_NEAR(pairShakeOffset(1.0 / 12), 10 * (11.0 / 12), 1e-9);
  EXPECT_NEAR(pairShakeOffset(0.25), -10 * 0.75, 1e-9);
  EXPECT_NEAR(pairShakeOffset(1), 0, 1e-9);

  for (const bool still : {false, true}) {
    Bench b(still);
    b.join();
    const Rect rest = b.field();
    b.type("12");
    b.host.tap(b.host.rectOfLabel("Add them")->center());
    b.host.advance(35);
    if (still) {
      EXPECT_EQ(b.field(), rest) << "no shake while motion is still";
    } else {
      EXPECT_GT(std::abs(b.field().left - rest.left), 4) << "the field is away from its place mid-shake";
    }
    EXPECT_EQ(b.field().top, rest.top) << "only sideways";
    b.host.settle();
    EXPECT_EQ(b.field(), rest);
    EXPECT_EQ(b.haptics.count(Haptic::heavyImpact), 1) << "the nudge is felt either way";
  }
}

TEST(PairJoin, EachAttemptGetsAFreshRunAndLeavingEndsTheLast) {
  Bench b;
  b.join();
  b.type("12345678");
  EXPECT_EQ(b.fieldNode().text, "12 345 678") << "grouped as typed";
  b.press("Add them");
  ASSERT_EQ(b.views->joins.size(), 1u);
  EXPECT_EQ(b.views->joins[0]->begun, std::vector<std::string>{"12 345 678"});
  EXPECT_TRUE(b.shown("Looking\u2026"));
  EXPECT_FALSE(b.shown("Add them")) << "busy while it looks";

  b.views->joins[0]->message_ = std::nullopt;
  b.views->joins[0]->set(PairPhase::ended, PairLine::nothingAtCode, true);
  b.host.settle();
  EXPECT_TRUE(b.shown("Nothing at that code. It may have burned, or they have not shared it yet."));
  EXPECT_EQ(b.haptics.count(Haptic::heavyImpact), 1);

  b.press("Add them");
  ASSERT_EQ(b.views->joins.size(), 2u);
  EXPECT_EQ(b.views->joins[0]->disposed, 1) << "the old run is let go";
  b.show(sizedBox(10, 10, nullptr));
  EXPECT_EQ(b.views->joins[1]->disposed, 1) << "leaving the view ends its run";
}

TEST(PairJoin, NotThemClearsTheFieldAndTellsTheRun) {
  Bench b;
  b.join();
  b.type("12345678");
  b.press("Add them");
  auto run = b.views->joins.at(0);
  run->peer_ = engine::PairPeer{.link = "velmo://share?v=4", .peerId = "oak-fern-reed"};
  run->set(PairPhase::matched, PairLine::none);
  b.host.settle();
  b.press("Not them");
  EXPECT_EQ(run->refusals, 1);
  run->set(PairPhase::ended, PairLine::notAdded);
  b.host.settle();
  EXPECT_TRUE(b.shown("Not added. Ask them for a new code."));
  EXPECT_EQ(b.fieldNode().text, "") << "the field was cleared";
}

}  // namespace
}  // namespace velmo::controls

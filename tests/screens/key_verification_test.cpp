// The safety number, the safety-number page (reads that follow the key, the
// refused verification against a moved key, what shows without a key and for
// the developers chat) and the changed-key holds (guarded reads, the card's
// wording, the held-key sheet's ways out).
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/key_held.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/key_verification_screen.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"
#include "tests/ui/support.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

namespace {

const std::string kMine(64, 'a');
const std::string kOld(64, 'b');
const std::string kNew(64, 'c');

// How long the page's reads of the key and the flag take.
int readMs = 1;

// The session as the page reads it: one contact, its held key and flag, and
// what was written; every answer comes a millisecond later (the reads of the
// key and flag after `readMs`).
class FakeTrust final : public TrustNeighbours {
 public:
  std::optional<std::string> key = kOld;
  bool verified = false;
  bool held = false;
  std::optional<std::int64_t> heal;
  bool readsFail = false;
  // The key moves to this during a write that turns verification on.
  std::optional<std::string> moveOnWrite;
  std::vector<std::string> calls;
  std::vector<std::function<void()>> listeners;

  rt::Task<std::string> ownKeyFor(std::string peer) override {
    calls.push_back("ownKeyFor " + peer);
    co_return kMine;
  }
  rt::Task<std::optional<std::string>> heldKey(std::string) override {
    co_await rt::sleepMs(readMs);
    co_return key;
  }
  rt::Task<bool> isVerified(std::string) override {
    co_await rt::sleepMs(readMs);
    co_return verified;
  }
  rt::Task<std::optional<db::Row>> contact(std::string) override {
    db::Row r;
    r.set("xpub", db::Value(key.value_or("")));
    r.set("verified", db::Value(std::int64_t(verified ? 1 : 0)));
    co_return r;
  }
  rt::Task<bool> keyHeld(std::string) override {
    if (readsFail) throw std::runtime_error("database closed");
    co_return held;
  }
  rt::Task<std::optional<std::int64_t>> healHold(std::string) override {
    if (readsFail) throw std::runtime_error("database closed");
    co_return held ? std::nullopt : heal;
  }
  rt::Task<std::set<std::string>> heldPeers() override {
    if (readsFail) throw std::runtime_error("database closed");
    co_return std::set<std::string>{"p1"};
  }
  rt::Task<bool> setVerified(std::string, bool on, std::string k) override {
    calls.push_back(std::string("setVerified ") + (on ? "on" : "off"));
    co_await rt::sleepMs(1);
    if (on && moveOnWrite) key = *moveOnWrite;
    if (on && k != key) co_return false;
    verified = on;
    if (on) held = false;
    co_return true;
  }
  rt::Task<void> acceptNewKey(std::string) override {
    calls.push_back("acceptNewKey");
    held = false;
    verified = false;
    co_return;
  }
  rt::Task<void> releaseHealHold(std::string) override {
    calls.push_back("releaseHealHold");
    heal.reset();
    co_return;
  }
  void refreshContacts() override { calls.push_back("refreshContacts"); }
  void drainOutbox() override { calls.push_back("drainOutbox"); }
  rt::Subscription listenState(std::function<void()> changed) override {
    listeners.push_back(std::move(changed));
    const std::size_t at = listeners.size() - 1;
    return rt::Subscription([this, at] { listeners[at] = nullptr; });
  }
  void notify() {
    auto copy = listeners;
    for (auto& f : copy)
      if (f) f();
  }
  bool devId(const std::string& peer) override { return peer.rfind("dev:", 0) == 0; }
  ui::El notThemFold(const std::string&, const std::string&, bool open) override {
    return semanticsLabel(open ? "not-them open" : "not-them closed", sizedBox(100, 20));
  }
  bool called(const std::string& c) const { return std::find(calls.begin(), calls.end(), c) != calls.end(); }
};

struct TrustPage {
  explicit TrustPage(std::string id = "p1", std::string theirKey = kOld, bool verified = false, bool notThem = false)
      : host(Size(1000, 720)) {
    Platform::setDesktop(true);
    El root = make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) { return shrink(); })}});
    host.setRoot(root);
    host.settle();
    rt::detach(navigator().push(keyVerificationRoute({.n = n,
                                                      .contactId = id,
                                                      .name = "Ana",
                                                      .myKey = kMine,
                                                      .theirKey = theirKey,
                                                      .verified = verified,
                                                      .notThem = notThem})),
               "push");
    settle();
  }
  ~TrustPage() {
    host.setRoot(nullptr);
    host.settle();
    clock->flush();
    Platform::setDesktop(false);
  }
  NavigatorState& navigator() { return *nav.currentState<NavigatorState>(); }
  void settle() {
    host.advance(700);
    host.settle();
  }
  bool shows(const std::string& label) { return host.rectOfLabel(label).has_value(); }
  void tap(const std::string& label) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    settle();
  }
  std::string numberOf(const std::string& theirs) { return wremSafetyNumber(kMine, theirs); }

  rt::ScopedVirtualClock clock;
  HeadlessHost host;
  GlobalKey nav{"trust nav"};
  std::shared_ptr<FakeTrust> n = std::make_shared<FakeTrust>();
};

// The value of a task that has finished already.
template <class T>
T now(rt::Task<T> t) {
  EXPECT_TRUE(t.done());
  return t.get();
}

}  // namespace

// ---- The number ---------------------------------------------------------------------------------------------------

TEST(SafetyNumber, KnownVectorSameInEitherOrderAndWhateverTheCaseOrSpaces) {
  const std::string expected = "99187 38134 45305 45860 84771 38178 73433 12501 83390 38554 81418 02145";
  EXPECT_EQ(wremSafetyNumber("aa", "bb"), expected);
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"bb", "aa"}, {"AA", "bb"}, {" aa ", "BB\n"}, {"\tBb", "aA  "}}) {
    EXPECT_EQ(wremSafetyNumber(a, b), expected) << "'" << a << "' and '" << b << "'";
  }
  EXPECT_NE(wremSafetyNumber("aa", "bc"), expected);
  EXPECT_NE(wremSafetyNumber("a", "abb"), wremSafetyNumber("aab", "b")) << "the colon keeps the two keys apart";
}

TEST(SafetyNumber, TwelveGroupsOfFiveDigitsWithLeadingZerosKept) {
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"aa", "bb"}, {"", ""}, {kMine, kOld}, {kMine, kNew}}) {
    const std::string s = wremSafetyNumber(a, b);
    ASSERT_EQ(s.size(), 71u) << s;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i % 6 == 5) {
        EXPECT_EQ(s[i], ' ') << s;
      } else {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(s[i]))) << s;
      }
    }
    const auto groups = safetyNumberGroups(a, b);
    std::string joined;
    for (const auto& g : groups) joined += (joined.empty() ? "" : " ") + g;
    EXPECT_EQ(joined, s);
  }
  EXPECT_EQ(safetyNumberGroups("aa", "bb")[11], "02145");
}

TEST(SafetyNumber, GroupsTurnGreenOneAfterAnotherOnlyWhileRunningForward) {
  struct Case {
    int i;
    double t;
    bool staggered;
    double expected;
  };
  for (const Case& c : std::vector<Case>{{0, 0.0, true, 0.0},
                                         {0, 0.45, true, 1.0},
                                         {0, 1.0, true, 1.0},
                                         {11, 0.5, true, 0.0},  // starts at 0.55 × 11 / 12
                                         {11, 1.0, true, 1.0},
                                         {11, 0.3, false, 0.3},
                                         {5, 0.7, false, 0.7}}) {
    EXPECT_NEAR(safetyGroupT(c.i, 12, c.t, c.staggered), c.expected, 1e-9) << c.i << " at " << c.t;
  }
  EXPECT_LT(safetyGroupT(3, 12, 0.3, true), safetyGroupT(2, 12, 0.3, true)) << "a later group lags";
}

// ---- The page's decisions -----------------------------------------------------------------------------------------

TEST(KeyVerificationModel, FirstReadReplacesSilentlyLaterKeyChangesCountAndStaleReadsAreDropped) {
  KeyVerificationModel m(" " + std::string(64, 'B') + " ", true);
  EXPECT_EQ(m.key(), kOld) << "trimmed and lower-cased";
  EXPECT_FALSE(m.loaded());
  EXPECT_TRUE(m.showsCompare()) << "not known to be empty before the first read";

  const int first = m.startRead();
  EXPECT_TRUE(m.readDone(first, kNew, false));
  EXPECT_TRUE(m.loaded());
  EXPECT_FALSE(m.keyMoved()) << "the first read replaces the opener's key silently";
  EXPECT_EQ(m.key(), kNew);

  m.toggled(true);
  EXPECT_TRUE(m.flipped());
  const int older = m.startRead();
  const int newer = m.startRead();
  EXPECT_FALSE(m.readDone(older, kOld, false)) << "a newer read has started";
  EXPECT_EQ(m.key(), kNew);
  EXPECT_TRUE(m.readDone(newer, kOld, false));
  EXPECT_TRUE(m.keyMoved());
  EXPECT_FALSE(m.flipped()) << "a key change is never animated as a verification";
  EXPECT_FALSE(m.verified()) << "the flag follows the database";
}

TEST(KeyVerificationModel, WhatShowsWithAndWithoutAKeyAndForTheDevelopersChat) {
  struct Case {
    std::optional<std::string> key;
    bool verified, dev;
    bool number, noKey, compare, fold;
  };
  for (const Case& c : std::vector<Case>{{kOld, false, false, true, false, true, true},
                                         {kOld, true, false, true, false, true, false},
                                         {kOld, false, true, true, false, true, false},
                                         {std::nullopt, false, false, false, true, false, false},
                                         {std::string(), false, false, false, true, false, false}}) {
    KeyVerificationModel m(kOld, false);
    m.readDone(m.startRead(), c.key, c.verified);
    SCOPED_TRACE(c.key.value_or("(none)") + (c.verified ? " verified" : "") + (c.dev ? " dev" : ""));
    EXPECT_EQ(m.showsNumber(), c.number);
    EXPECT_EQ(m.noKey(), c.noKey);
    EXPECT_EQ(m.showsCompare(), c.compare);
    EXPECT_EQ(m.showsFold(c.dev), c.fold);
  }
}

// ---- The page -------------------------------------------------------------------------------------------------------

TEST(KeyVerificationScreen, AKeyChangeWhileOpenShowsTheNewNumberWithItsLineAndNoGreen) {
  TrustPage p("p1", kOld, true);
  p.n->verified = true;
  p.n->notify();
  p.settle();
  EXPECT_TRUE(p.shows(p.numberOf(kOld)));
  EXPECT_TRUE(p.shows("Verified"));
  EXPECT_FALSE(p.shows("Their security code changed while this was open. This is the new number: compare it again."));

  p.n->key = kNew;
  p.n->verified = false;  // the mark of the old key is gone with it
  p.n->notify();
  p.settle();
  EXPECT_TRUE(p.shows("Their security code changed while this was open. This is the new number: compare it again."));
  EXPECT_TRUE(p.shows(p.numberOf(kNew)));
  EXPECT_FALSE(p.shows(p.numberOf(kOld)));
  EXPECT_TRUE(p.shows("Mark as verified")) << "the flag shown follows the database";
  EXPECT_TRUE(p.shows("not-them closed"));
}

TEST(KeyVerificationScreen, MarkingAgainstAKeyThatJustMovedIsRefusedWithTheNewNumber) {
  TrustPage p;
  p.n->moveOnWrite = kNew;
  p.tap("Mark as verified");
  EXPECT_TRUE(p.shows("Their security code just changed. Compare the new number."));
  EXPECT_FALSE(p.n->verified);
  EXPECT_TRUE(p.shows("Mark as verified"));
  EXPECT_TRUE(p.shows(p.numberOf(kNew)));
  EXPECT_FALSE(p.n->called("refreshContacts"));
}

TEST(KeyVerificationScreen, MarkingAndUnmarkingStoreRefreshAndTurnTheButton) {
  TrustPage p;
  p.tap("Mark as verified");
  EXPECT_TRUE(p.n->verified);
  EXPECT_TRUE(p.n->called("refreshContacts"));
  EXPECT_TRUE(p.shows("Verified"));
  EXPECT_FALSE(p.shows("not-them closed")) << "no fold once verified";
  p.tap("Verified");
  EXPECT_FALSE(p.n->verified);
  EXPECT_TRUE(p.shows("Mark as verified"));
}

// A tap on the button before the page has read the key is not lost: it is
// carried out once the read is in, and only on the number it was made on.
TEST(KeyVerificationScreen, ATapBeforeTheReadIsCarriedOutOnTheNumberItWasMadeOn) {
  struct Case {
    std::string stored;
    bool storedVerified;
    bool markedAfter;
    std::string shownAfter;
  };
  const Case cases[] = {
      {kOld, false, true, "Verified"},          // the number tapped is the one stored
      {kNew, false, false, "Mark as verified"},  // the stored key is another: nothing marked
      {kOld, true, true, "Verified"},           // already marked elsewhere: left as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shownAfter + (c.stored == kOld ? " old" : " new"));
    readMs = 3000;  // the key, then the flag
    TrustPage p("p1", kOld, false);
    p.n->key = c.stored;
    p.n->verified = c.storedVerified;
    p.tap("Mark as verified");
    EXPECT_FALSE(p.n->called("setVerified on")) << "nothing written before the read";
    readMs = 1;
    p.host.advance(6000);
    p.settle();
    EXPECT_EQ(p.n->verified, c.markedAfter);
    EXPECT_EQ(p.n->called("setVerified on"), c.stored == kOld && !c.storedVerified);
    EXPECT_TRUE(p.shows(c.shownAfter));
  }
}

TEST(KeyVerificationScreen, NoKeyShowsOnlyTheSentenceAndTheDevelopersChatHasNoFold) {
  {
    TrustPage p("p1", "");
    p.n->key.reset();
    p.n->notify();
    p.settle();
    EXPECT_TRUE(p.shows("No key from Ana yet. Their number shows here once they have written to you."));
    EXPECT_FALSE(p.shows("Mark as verified"));
    EXPECT_FALSE(p.shows("not-them closed"));
    EXPECT_TRUE(p.shows("With Ana"));
  }
  {
    TrustPage p("dev:velmo");
    EXPECT_TRUE(p.shows("Mark as verified"));
    EXPECT_FALSE(p.shows("not-them closed"));
  }
  {
    TrustPage p("p1", kOld, false, true);
    EXPECT_TRUE(p.shows("not-them open")) << "opened at once from the not-them entry";
  }
}

// ---- Changed-key holds --------------------------------------------------------------------------------------------------

TEST(KeyHeld, ReadsNeverThrow) {
  rt::ScopedVirtualClock clock;
  FakeTrust n;
  n.held = true;
  n.heal = 1;
  EXPECT_TRUE(now(keyHeldShown(n, "p1")));
  n.held = false;
  EXPECT_EQ(now(healHoldShown(n, "p1")), 1);
  EXPECT_EQ(now(keysHeldShown(n)), std::set<std::string>{"p1"});
  n.readsFail = true;
  n.held = true;
  EXPECT_FALSE(now(keyHeldShown(n, "p1"))) << "an error answers not held";
  EXPECT_EQ(now(healHoldShown(n, "p1")), std::nullopt);
  EXPECT_TRUE(now(keysHeldShown(n)).empty());
}

TEST(KeyHeld, WordingOfTheKeyMovedAndOfEachHealKind) {
  struct Case {
    std::optional<std::int64_t> heal;
    std::string heading, left;
    bool keyLine;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, "Security code changed", "Accept new key", true},
                                         {1, "Ana set up Velmo again", "Keep chatting", false},
                                         {2, "Ana's device started a new secure session", "Keep chatting", false}}) {
    const controls::KeyHeldWords w = controls::keyHeldWords("Ana", c.heal);
    EXPECT_EQ(w.heading, c.heading);
    EXPECT_EQ(w.leftLabel, c.left);
    EXPECT_EQ(w.line.find("accept the new key") != std::string::npos, c.keyLine) << w.line;
  }
}

namespace {

// A page with a button that opens the held-key sheet for "p1".
struct SheetPage {
  SheetPage() : host(Size(1000, 720)) {
    Platform::setDesktop(true);
    auto n = this->n;
    auto* self = this;
    El home = builder([n, self](BuildContext& ctx) -> El {
      return center(semanticsLabel(
          "open held", make<GestureDetector>({.onTap =
                                                  [n, self, &ctx] {
                                                    self->answer.reset();
                                                    rt::detach(
                                                        [](SheetPage* s, BuildContext& c,
                                                           std::shared_ptr<FakeTrust> t) -> rt::Task<void> {
                                                          auto asking = showKeyHeldSheet(
                                                              c, [s] { return s->alive; }, t, "p1", "Ana");
                                                          s->answer = co_await asking;
                                                        }(self, ctx, n),
                                                        "sheet");
                                                  },
                                              .child = coloredBox(controls::WremColors::line(), sizedBox(100, 40))})));
    });
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([home](BuildContext&) { return home; })}}));
    host.settle();
  }
  ~SheetPage() {
    alive = false;
    host.setRoot(nullptr);
    host.settle();
    clock->flush();
    Platform::setDesktop(false);
  }
  void settle() {
    host.advance(700);
    host.settle();
  }
  void tap(const std::string& label) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    settle();
  }
  bool shows(const std::string& label) { return host.rectOfLabel(label).has_value(); }
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
  std::shared_ptr<FakeTrust> n = std::make_shared<FakeTrust>();
  std::optional<bool> answer;
  bool alive = true;
};

}  // namespace

TEST(KeyHeldSheet, KeepChattingReleasesAHealHoldAtOnce) {
  SheetPage s;
  s.n->heal = 1;
  s.tap("open held");
  EXPECT_TRUE(s.shows("Ana set up Velmo again"));
  s.tap("Keep chatting");
  EXPECT_TRUE(s.n->called("releaseHealHold"));
  EXPECT_FALSE(s.n->called("acceptNewKey"));
  EXPECT_EQ(s.answer, true);
}

TEST(KeyHeldSheet, AcceptNewKeyConfirmsClearsTheHoldAndDrainsTheOutbox) {
  {
    SheetPage s;
    s.n->held = true;
    s.n->verified = true;
    s.tap("open held");
    EXPECT_TRUE(s.shows("Security code changed"));
    s.tap("Accept new key");
    EXPECT_TRUE(s.shows("Accept their new key?"));
    EXPECT_FALSE(s.n->called("acceptNewKey")) << "only after the confirmation";
    // The confirmation's own button carries the same label; it is the last one laid out.
    s.tap("Accept new key");
    EXPECT_TRUE(s.n->called("acceptNewKey"));
    EXPECT_TRUE(s.n->called("drainOutbox"));
    EXPECT_TRUE(s.n->called("refreshContacts"));
    EXPECT_EQ(s.answer, true);
  }
  {
    SheetPage s;
    s.n->held = true;
    s.tap("open held");
    s.tap("Accept new key");
    s.host.key(0xff1b);  // Escape: the confirmation is dismissed
    s.settle();
    EXPECT_FALSE(s.n->called("acceptNewKey"));
    EXPECT_EQ(s.answer, false);
  }
}

TEST(KeyHeldSheet, CheckTheNumberAndBackReleasesAHealHoldButKeepsAKeyMovedOne) {
  struct Case {
    bool keyMoved;
    bool answer;
  };
  for (const Case& c : std::vector<Case>{{false, true}, {true, false}}) {
    SCOPED_TRACE(c.keyMoved ? "key moved" : "heal");
    SheetPage s;
    if (c.keyMoved) {
      s.n->held = true;
    } else {
      s.n->heal = 2;
    }
    s.tap("open held");
    s.tap("Check the number");
    EXPECT_TRUE(s.shows("Safety number"));
    EXPECT_TRUE(s.shows(wremSafetyNumber(kMine, kOld))) << "the serving identity's own key";
    EXPECT_TRUE(s.n->called("ownKeyFor p1"));
    EXPECT_FALSE(s.n->called("releaseHealHold")) << "not before the page closes";
    s.tap("Back");
    EXPECT_TRUE(s.n->called("releaseHealHold"));
    EXPECT_TRUE(s.n->called("drainOutbox"));
    EXPECT_EQ(s.answer, c.answer);
  }
}

TEST(KeyVerificationScreen, GoldenFramesOfTheNumberAndOfTheVerifiedNumber) {
  TrustPage p;
  uitest::expectGoldenIn(p.host, "tests/screens/goldens", "screens-", "safety-number");
  p.tap("Mark as verified");
  p.host.advance(1000);
  p.host.settle();
  uitest::expectGoldenIn(p.host, "tests/screens/goldens", "screens-", "safety-number-verified");
}

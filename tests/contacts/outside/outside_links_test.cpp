// Outside links: the trailing encoded white space, the one slot behind the
// lock, the wait for the boot and the root screen on the virtual clock, and
// the neutral taker's questions before anything is added.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/outside_links.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/loop.h"

namespace velmo::app {
namespace {

class OutsideFakeHost final : public OutsideLinkHost {
 public:
  bool lockedNow = false;
  std::vector<std::function<void()>> held;
  rt::Completer<void> boot;
  int mountedAfterChecks = 0;  // rootMounted answers true from this check on (-1: never)
  int checks = 0;
  std::vector<std::string> log;

  bool locked() override { return lockedNow; }
  void afterUnlock(std::function<void()> fn) override { held.push_back(std::move(fn)); }
  rt::Task<void> bootSettled() override { return boot.task(); }
  bool rootMounted() override {
    const int n = checks++;
    return mountedAfterChecks >= 0 && n >= mountedAfterChecks;
  }
  std::string sessionId() override { return "own-self-here"; }
  void sayLinkResult(const std::string& text) override { log.push_back("say " + text); }
  rt::Task<void> refreshContacts() override {
    log.push_back("refresh");
    return rt::ready();
  }
  void notifyListeners() override { log.push_back("notify"); }
  void trace(const std::string& line) override { log.push_back("trace " + line); }

  void unlock() {
    lockedNow = false;
    auto fns = std::move(held);
    held.clear();
    for (auto& f : fns) f();
  }
};

class OutsideFakeTaker final : public OutsideLinkTaker {
 public:
  std::optional<std::string> answer = std::string("added");
  std::vector<std::string> taken;
  rt::Task<std::optional<std::string>> takeOutsideLink(std::string text, std::string ownId) override {
    taken.push_back(text + " by " + ownId);
    return rt::ready(answer);
  }
};

struct OutsideWorld {
  rt::ScopedVirtualClock clock;
  std::shared_ptr<OutsideFakeHost> host = std::make_shared<OutsideFakeHost>();
  std::shared_ptr<OutsideFakeTaker> taker = std::make_shared<OutsideFakeTaker>();
  OutsideLinks links{host, taker};

  void open(const std::string& uri, const std::string& label = "deep link") {
    auto t = links.outsideLink(uri, label);
    clock->flush();
    ASSERT_TRUE(t.done());
  }
};

TEST(OutsideLinkText, TrailingEncodedSpace) {
  const std::map<std::string, std::string> cases = {
      {"velmo://share?v=4&i=abc%20%0A", "velmo://share?v=4&i=abc"},
      {"velmo://share?v=4&i=abc%0a%0D%0d%09", "velmo://share?v=4&i=abc"},
      {"velmo://share?v=4&i=abc%2520", "velmo://share?v=4&i=abc%2520"},  // an encoded "%" and "20"
      {"velmo://share?v=4&i=a%20b", "velmo://share?v=4&i=a%20b"},        // only a trailing run goes
      {"velmo://share?v=4&i=abc%0B", "velmo://share?v=4&i=abc%0B"},      // a vertical tab is kept
      {"velmo://share?v=4&i=abc%2", "velmo://share?v=4&i=abc%2"},
      {"%20", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(outsideLinkText(in), out) << in;
}

TEST(OutsideLinks, TakenOnceTheBootSettledAndTheRootIsThere) {
  OutsideWorld w;
  w.host->mountedAfterChecks = 3;
  auto t = w.links.outsideLink("velmo://share?v=4&i=abc%20%0A", "deep link (cold start)");
  w.clock->advance(10'000);
  EXPECT_FALSE(t.done());  // the boot has not settled
  EXPECT_TRUE(w.taker->taken.empty());
  w.host->boot.complete();
  w.clock->flush();
  w.clock->advance(300);
  ASSERT_TRUE(t.done());
  EXPECT_EQ(w.taker->taken, (std::vector<std::string>{"velmo://share?v=4&i=abc by own-self-here"}));
  EXPECT_EQ(w.host->log, (std::vector<std::string>{"trace deep link (cold start): added", "say added", "refresh",
                                                    "notify"}));
}

TEST(OutsideLinks, NoScreenWithinFiveSecondsDropsTheLink) {
  OutsideWorld w;
  w.host->mountedAfterChecks = -1;
  w.host->boot.complete();
  auto t = w.links.outsideLink("velmo://share?v=4&i=abc", "deep link");
  w.clock->advance(4'900);
  EXPECT_FALSE(t.done());
  w.clock->advance(100);
  ASSERT_TRUE(t.done());
  EXPECT_EQ(w.host->checks, 51);
  EXPECT_TRUE(w.taker->taken.empty());
  EXPECT_EQ(w.host->log, (std::vector<std::string>{"trace deep link: no screen to ask on, dropped"}));

  // The last look still finds it.
  OutsideWorld late;
  late.host->mountedAfterChecks = 50;
  late.host->boot.complete();
  auto t2 = late.links.outsideLink("velmo://share?v=4&i=abc", "deep link");
  late.clock->advance(5'000);
  ASSERT_TRUE(t2.done());
  EXPECT_EQ(late.taker->taken.size(), 1u);
}

TEST(OutsideLinks, OneSlotBehindTheLock) {
  OutsideWorld w;
  w.host->boot.complete();
  w.host->lockedNow = true;
  w.open("velmo://share?v=4&i=first");
  w.open("velmo://share?v=4&i=second");
  EXPECT_TRUE(w.links.waiting());
  EXPECT_EQ(w.host->held.size(), 1u);  // one wait for the unlock
  EXPECT_TRUE(w.taker->taken.empty());
  EXPECT_EQ(w.host->log, (std::vector<std::string>{"trace deep link: waits for the unlock",
                                                    "trace deep link: waits for the unlock"}));
  w.host->unlock();
  w.clock->flush();
  EXPECT_FALSE(w.links.waiting());
  EXPECT_EQ(w.taker->taken, (std::vector<std::string>{"velmo://share?v=4&i=second by own-self-here"}));

  // Locked again: a new link waits again, and is taken at the next unlock.
  w.clock->advance(5'000);
  w.host->lockedNow = true;
  w.open("velmo://share?v=4&i=third");
  w.host->unlock();
  w.clock->flush();
  EXPECT_EQ(w.taker->taken.size(), 2u);
  EXPECT_EQ(w.taker->taken.back(), "velmo://share?v=4&i=third by own-self-here");
}

TEST(OutsideLinks, OneLinkTwiceInAMomentIsTakenOnce) {
  OutsideWorld w;
  w.host->boot.complete();
  w.open("velmo://share?v=4&i=abc");
  w.open("velmo://share?v=4&i=abc");
  EXPECT_EQ(w.taker->taken.size(), 1u);
  w.clock->advance(2'000);
  w.open("velmo://share?v=4&i=abc");
  EXPECT_EQ(w.taker->taken.size(), 2u);
}

TEST(OutsideLinks, NothingAnsweredShowsNothing) {
  OutsideWorld w;
  w.host->boot.complete();
  w.taker->answer.reset();
  w.open("velmo://share?v=4&i=abc");
  EXPECT_EQ(w.host->log, (std::vector<std::string>{"trace deep link: not taken"}));
}

// ---- The neutral taker --------------------------------------------------------------------------------------------

class TakerFakeHost final : public LinkTakerHost {
 public:
  bool lockedNow = false;
  bool lockAfterKin = false;
  bool screen = true;
  bool linked = false;
  std::vector<bool> answers;  // the sheet's answers in turn; none left: no
  std::map<std::string, contacts::LinkFields> parts;
  contacts::KinAnswer kin;
  std::vector<std::string> log;

  bool locked() override { return lockedNow; }
  bool onScreen() override { return screen; }
  bool linkedComputer() override { return linked; }
  rt::Task<bool> confirm(std::string title, std::string line, std::string yes, std::string keep) override {
    log.push_back("ask " + title + " | " + line + " | " + yes + " | " + keep);
    bool a = false;
    if (!answers.empty()) {
      a = answers.front();
      answers.erase(answers.begin());
    }
    return rt::ready(a);
  }
  std::optional<std::string> firstVelmoLink(const std::string& text) override {
    const auto at = text.find("velmo://");
    if (at == std::string::npos) return std::nullopt;
    const auto end = text.find(' ', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  std::optional<std::string> roomIdOf(const std::string& link) override {
    if (link.rfind("velmo://room?", 0) != 0) return std::nullopt;
    return std::string("r1");
  }
  std::optional<contacts::LinkFields> linkPartsOf(const std::string& link) override {
    auto it = parts.find(link);
    if (it == parts.end()) return std::nullopt;
    return it->second;
  }
  rt::Task<contacts::KinAnswer> linkKinOf(std::string link) override {
    log.push_back("kin " + link);
    if (lockAfterKin) lockedNow = true;
    return rt::ready(kin);
  }
  rt::Task<std::string> handleWremUri(std::string link) override {
    log.push_back("intake " + link);
    return rt::ready(std::string("Added"));
  }
};

struct TakerWorld {
  std::shared_ptr<TakerFakeHost> host = std::make_shared<TakerFakeHost>();
  std::shared_ptr<OutsideLinkTaker> taker = askingLinkTaker(host);
  const std::string link = "velmo://share?v=4&i=abc";
  TakerWorld() { host->parts[link] = contacts::LinkFields{{"id", "amber-fox-lake"}}; }
  std::optional<std::string> take(const std::string& text) {
    return rt::waitFor(taker->takeOutsideLink(text, "own-self-here"), std::chrono::seconds(5));
  }
  bool added() const {
    for (auto& l : host->log)
      if (l.rfind("intake", 0) == 0) return true;
    return false;
  }
};

TEST(AskingLinkTaker, ByKind) {
  const auto& l = loc::l10n();
  const std::string addTitle = l.velmoLinkTextAdd("amber-fox-lake");
  const std::string invite = l.velmoLinkTextThisIsAnInvite("amber-fox-lake");
  struct Case {
    contacts::KinAnswer kin;
    std::vector<bool> answers;
    std::optional<std::string> want;
    bool added;
    std::optional<std::string> asked;  // the sheet's line
  };
  const std::vector<Case> cases = {
      {{contacts::LinkKin::stranger, "amber-fox-lake"}, {true}, "Added", true, invite},
      {{contacts::LinkKin::stranger, "amber-fox-lake"}, {false}, std::nullopt, false, invite},
      {{contacts::LinkKin::stranger, "amber-fox-lake"}, {}, std::nullopt, false, invite},  // the sheet's default
      {{contacts::LinkKin::kept, "\xE2\x80\x8F" "Ann"}, {true}, l.velmoLinkTextYouAlreadyHave("Ann"), false,
       std::nullopt},
      {{contacts::LinkKin::verified, "Ann"}, {true}, l.appLinkWordsVerified("amber-fox-lake"), false, std::nullopt},
      {{contacts::LinkKin::otherKey, "Ann"}, {true}, l.appLinkWordsTaken("amber-fox-lake"), false, std::nullopt},
      {{contacts::LinkKin::claimed, "Ann"}, {}, "Added", true, std::nullopt},
      {{contacts::LinkKin::lookalike, "amber-fox-lake"}, {true}, "Added", true,
       l.velmoLinkTextSomeoneElse("amber-fox-lake")},
      {{contacts::LinkKin::lookalike, "amber-fox-lake"}, {false}, std::nullopt, false,
       l.velmoLinkTextSomeoneElse("amber-fox-lake")},
  };
  for (const auto& c : cases) {
    TakerWorld w;
    w.host->kin = c.kin;
    w.host->answers = c.answers;
    const std::string what = std::string(contacts::linkKinName(c.kin.kin));
    EXPECT_EQ(w.take("  " + w.link + "\n"), c.want) << what;
    EXPECT_EQ(w.added(), c.added) << what;
    std::vector<std::string> asks;
    for (auto& line : w.host->log)
      if (line.rfind("ask ", 0) == 0) asks.push_back(line);
    if (c.asked) {
      ASSERT_EQ(asks.size(), 1u) << what;
      EXPECT_EQ(asks[0], "ask " + addTitle + " | " + *c.asked + " | " + l.commonAdd() + " | " + l.homeNotNow())
          << what;
    } else {
      EXPECT_TRUE(asks.empty()) << what;
    }
  }
}

TEST(AskingLinkTaker, BeforeAsking) {
  const auto& l = loc::l10n();
  {  // no link, or a link without an id
    TakerWorld w;
    EXPECT_EQ(w.take("just words"), l.velmoLinkTextThatLinkIsNot());
    EXPECT_EQ(w.take("velmo://share?v=4&i=unknown"), l.velmoLinkTextThatLinkIsNot());
    EXPECT_FALSE(w.added());
  }
  {  // locked: nothing, not even the kind
    TakerWorld w;
    w.host->lockedNow = true;
    EXPECT_EQ(w.take(w.link), std::nullopt);
    EXPECT_TRUE(w.host->log.empty());
  }
  {  // a linked computer
    TakerWorld w;
    w.host->linked = true;
    EXPECT_EQ(w.take(w.link), l.linkedLinkOnPhone());
    EXPECT_FALSE(w.added());
  }
  {  // one's own link goes straight to the intake
    TakerWorld w;
    w.host->parts[w.link] = contacts::LinkFields{{"id", "own-self-here"}};
    EXPECT_EQ(w.take(w.link), "Added");
    EXPECT_EQ(w.host->log, (std::vector<std::string>{"intake " + w.link}));
  }
  {  // locked while the kind was read: nothing asked, nothing added
    TakerWorld w;
    w.host->lockAfterKin = true;
    w.host->answers = {true};
    EXPECT_EQ(w.take(w.link), std::nullopt);
    EXPECT_EQ(w.host->log, (std::vector<std::string>{"kin " + w.link}));
  }
  {  // the screen went meanwhile
    TakerWorld w;
    w.host->screen = false;
    w.host->answers = {true};
    EXPECT_EQ(w.take(w.link), std::nullopt);
    EXPECT_FALSE(w.added());
  }
  {  // a room link waits for the room preview: nothing joined
    TakerWorld w;
    EXPECT_EQ(w.take("velmo://room?id=r1"), std::nullopt);
    EXPECT_TRUE(w.host->log.empty());
  }
}

}  // namespace
}  // namespace velmo::app

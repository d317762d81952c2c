// The bundle exchange and the start-afresh passes, over a fake of their neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "contacts/bundle_exchange.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/loop.h"
#include "signal_ffi/ls_error.h"

namespace velmo::contacts::intro_test {
namespace {

template <class T>
auto runBundle(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(10));
}

std::vector<std::uint8_t> identityOf(char c) {
  std::vector<std::uint8_t> k(33, static_cast<std::uint8_t>(c));
  k[0] = 5;
  return k;
}
std::string relayKeyOf(char c) { return rt::toHex(std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(c))); }

// A card whose "identityKey" is the key; "classic" cards have no post-quantum pre-key.
std::string cardOfKey(const std::vector<std::uint8_t>& key, bool classic = false) {
  nlohmann::json j;
  j["identityKey"] = rt::toBase64(key);
  if (classic) j["classic"] = true;
  const std::string text = j.dump();
  return rt::toBase64(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string ctlText(const std::string& from, const std::string& card, bool want,
                    std::optional<std::int64_t> since = std::nullopt) {
  nlohmann::ordered_json j;
  j["wrem_ctl"] = "bundle";
  j["from"] = from;
  j["bundle"] = card;
  j["want"] = want;
  if (since) j["since"] = *since;
  return j.dump();
}

class BundleKitNeeds : public BundleNeeds {
 public:
  std::vector<std::string> log;
  std::map<std::string, BundleReach> reaches;
  std::set<std::string> blocked, sessions, devs, asked;
  std::map<std::string, std::vector<std::uint8_t>> storedKeys;
  std::map<std::string, int> idents;
  std::map<std::string, std::int64_t> ctlSentAt;
  std::vector<std::string> first;
  bool held = false, restored = true, doneRestored = false, rebuildFails = false;
  std::map<std::string, AfreshSession> kinds;
  std::set<std::string> notDue;
  std::vector<std::string> contacts;
  std::set<std::string> unasked;
  std::vector<std::string> askedAfresh;
  std::vector<std::string> sent;  // the control texts as they went
  std::uint32_t pick = 0;         // what uniform answers (clamped below its bound)
  // Asks that answer only when the test completes them, and asks that fail.
  std::map<std::string, rt::Completer<bool>> slowAsks;
  std::set<std::string> failingAsks;

  bool devId(const std::string& id) override { return devs.count(id) != 0; }
  bool devIdClaim(const std::string& id) override { return id.rfind("dev", 0) == 0; }
  bool everydayHeld() override { return held; }
  rt::Task<std::optional<BundleReach>> reach(std::string peer) override {
    auto it = reaches.find(peer);
    if (it == reaches.end()) return rt::ready(std::optional<BundleReach>());
    return rt::ready(std::optional<BundleReach>(it->second));
  }
  rt::Task<bool> blockedAnywhere(std::string peer) override { return rt::ready(blocked.count(peer) != 0); }
  rt::Task<int> identForSeal(std::string peer) override { return rt::ready(idents[peer]); }
  std::string ownId() override { return "own-fox-lake"; }
  rt::Task<std::string> cardOf(int ident) override { return rt::ready("card" + std::to_string(ident)); }
  rt::Task<std::pair<int, std::string>> doorFor(std::string peer, std::string text) override {
    return rt::ready(std::pair{idents[peer], text});
  }
  rt::Task<std::string> relaySend(int ident, std::string xpub, std::string text) override {
    log.push_back("send " + std::to_string(ident) + " " + xpub.substr(0, 4));
    sent.push_back(text);
    return rt::ready(std::string("ok"));
  }
  bool noteCtlSent(const std::string& key, std::int64_t now) override {
    auto it = ctlSentAt.find(key);
    if (it != ctlSentAt.end() && now - it->second < kBundleCtlGapMs) return false;
    ctlSentAt[key] = now;
    return true;
  }
  bool takeHealAsked(const std::string& peer) override { return asked.erase(peer) != 0; }
  bool isHeal(const std::string& text) override { return text.find("\"heal\"") != std::string::npos; }
  rt::Task<void> takeHeal(std::string, std::string, std::string seenId) override {
    log.push_back("heal " + seenId);
    return rt::ready();
  }
  std::vector<std::string> afreshFirst() override { return first; }
  void addAfreshFirst(const std::string& peer) override {
    if (std::find(first.begin(), first.end(), peer) == first.end()) first.push_back(peer);
  }
  void dropAfreshFirst(const std::string& peer) override { std::erase(first, peer); }
  rt::Task<bool> askToStartAfresh(std::string peer, std::int64_t) override {
    askedAfresh.push_back(peer);
    if (failingAsks.count(peer)) return rt::failedWith<bool>(std::runtime_error("relay down"));
    if (auto it = slowAsks.find(peer); it != slowAsks.end()) return it->second.task();
    return rt::ready(true);
  }
  rt::Task<std::optional<std::vector<std::uint8_t>>> storedIdentityKey(std::string peer) override {
    auto it = storedKeys.find(peer);
    if (it == storedKeys.end()) return rt::ready(std::optional<std::vector<std::uint8_t>>());
    return rt::ready(std::optional<std::vector<std::uint8_t>>(it->second));
  }
  rt::Task<bool> hasSession(std::string peer) override { return rt::ready(sessions.count(peer) != 0); }
  rt::Task<void> notePairSeen(std::string peer) override {
    log.push_back("pair seen " + peer);
    return rt::ready();
  }
  rt::Task<void> storePeerBundle(BundleDb, std::string peer, std::string) override {
    log.push_back("store " + peer);
    return rt::ready();
  }
  rt::Task<void> processCard(std::string peer, std::string card) override {
    if (isClassic(card)) {
      return rt::failedWith<void>(signal::ClassicRefused("no kyber"));
    }
    if (rebuildFails) return rt::failedWith<void>(std::runtime_error("untrusted"));
    sessions.insert(peer);
    log.push_back("session " + peer);
    return rt::ready();
  }
  rt::Task<void> rebuildCard(std::string peer, std::string) override {
    sessions.insert(peer);
    log.push_back("rebuilt " + peer);
    return rt::ready();
  }
  void owedDueFor(const std::string& peer) override { log.push_back("group owed " + peer); }
  void cardCame(const std::string& peer) override { log.push_back("card came " + peer); }
  void waitForCard(const std::string& peer) override { log.push_back("waits " + peer); }
  rt::Task<void> markSeen(std::string seenId) override {
    log.push_back("seen " + seenId);
    return rt::ready();
  }
  rt::Task<void> oweResend(std::string peer, std::optional<std::int64_t>) override {
    log.push_back("owe resend " + peer);
    return rt::ready();
  }
  rt::Task<void> resendTo(BundleDb, std::string peer, std::optional<std::int64_t> since) override {
    log.push_back("resend " + peer + (since ? " since" : ""));
    return rt::ready();
  }
  rt::Task<void> resendGroupsAfterRestore(std::string peer, bool skipOwe, std::optional<std::int64_t>) override {
    log.push_back("group resend " + peer + (skipOwe ? " skip" : ""));
    return rt::ready();
  }
  bool mainHasRestored() override { return restored; }
  rt::Task<std::set<std::string>> unaskedIds() override { return rt::ready(unasked); }
  rt::Task<bool> dropRestoredWhenDone(std::set<std::string>) override { return rt::ready(doneRestored); }
  rt::Task<std::vector<std::string>> contactIds() override { return rt::ready(contacts); }
  rt::Task<AfreshSession> sessionOf(std::string peer) override {
    auto it = kinds.find(peer);
    return rt::ready(it == kinds.end() ? AfreshSession::none : it->second);
  }
  rt::Task<bool> askDue(std::string peer, std::int64_t) override { return rt::ready(notDue.count(peer) == 0); }
  std::uint32_t uniform(std::uint32_t bound) override { return std::min(pick, bound - 1); }

  static bool isClassic(const std::string& card) {
    auto raw = rt::fromBase64(card);
    return raw && std::string(raw->begin(), raw->end()).find("classic") != std::string::npos;
  }
};

struct BundleWorld {
  rt::ScopedVirtualClock clock{1'750'000'000'000};
  std::shared_ptr<BundleKitNeeds> needs = std::make_shared<BundleKitNeeds>();
  BundleExchange ex{needs};

  void contact(const std::string& id, char key, bool withDb = true) {
    BundleReach r;
    r.xpub = relayKeyOf(key);
    if (withDb) r.db = std::shared_ptr<db::WremDb>(reinterpret_cast<db::WremDb*>(0x10), [](db::WremDb*) {});
    r.everyday = withDb;
    needs->reaches[id] = r;
  }
  bool has(const std::string& line) const {
    return std::find(needs->log.begin(), needs->log.end(), line) != needs->log.end();
  }
  std::size_t count(const std::string& prefix) const {
    return std::count_if(needs->log.begin(), needs->log.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
};

TEST(BundleCtl, AControlWithWantIsAnsweredOnceAndAsksNothingBack) {
  BundleWorld w;
  w.contact("amber-fox-lake", 'a');
  const std::string text = ctlText("amber-fox-lake", cardOfKey(identityOf('a')), true, 1'749'000'000'000);
  runBundle(w.ex.handleBundleCtl(relayKeyOf('a'), text, "h1"));
  EXPECT_TRUE(w.has("session amber-fox-lake"));
  EXPECT_TRUE(w.has("pair seen amber-fox-lake"));
  EXPECT_TRUE(w.has("store amber-fox-lake"));
  EXPECT_TRUE(w.has("card came amber-fox-lake"));
  EXPECT_TRUE(w.has("resend amber-fox-lake since"));
  EXPECT_TRUE(w.has("group resend amber-fox-lake"));
  EXPECT_EQ(w.needs->log.back(), "seen h1");
  ASSERT_EQ(w.needs->sent.size(), 1u);
  const auto answer = nlohmann::ordered_json::parse(w.needs->sent[0]);
  EXPECT_EQ(answer["want"], false) << "the answer does not ask back";
  EXPECT_EQ(answer["from"], "own-fox-lake");
  EXPECT_EQ(answer["bundle"], "card0");
  EXPECT_EQ(answer.begin().key(), "wrem_ctl");
  EXPECT_EQ(answer.find("since"), answer.end());

  // The same control again: the session is held now, nothing more goes.
  runBundle(w.ex.handleBundleCtl(relayKeyOf('a'), text, "h2"));
  EXPECT_EQ(w.needs->sent.size(), 1u);
  EXPECT_EQ(w.needs->log.back(), "seen h2");
}

TEST(BundleCtl, DroppedControlsTakeNothingAndAreStillSeen) {
  const std::string id = "amber-fox-lake";
  struct Case {
    const char* what;
    std::function<void(BundleWorld&)> setup;
    std::function<std::string()> text;
    std::string relayKey;
  } cases[] = {
      {"another relay key", {}, [&] { return ctlText(id, cardOfKey(identityOf('a')), true); }, relayKeyOf('b')},
      {"another identity than the stored one", [&](BundleWorld& w) { w.needs->storedKeys[id] = identityOf('c'); },
       [&] { return ctlText(id, cardOfKey(identityOf('a')), true); }, relayKeyOf('a')},
      {"no stored identity and a key other than the relay key's", {},
       [&] { return ctlText(id, cardOfKey(identityOf('d')), true); }, relayKeyOf('a')},
      {"a classic card", {}, [&] { return ctlText(id, cardOfKey(identityOf('a'), true), true); }, relayKeyOf('a')},
      {"a session already held", [&](BundleWorld& w) { w.needs->sessions.insert(id); },
       [&] { return ctlText(id, cardOfKey(identityOf('a')), true); }, relayKeyOf('a')},
      {"a blocked sender", [&](BundleWorld& w) { w.needs->blocked.insert(id); },
       [&] { return ctlText(id, cardOfKey(identityOf('a')), true); }, relayKeyOf('a')},
      {"a developers claim", {}, [&] { return ctlText("dev-fox-lake", cardOfKey(identityOf('a')), true); },
       relayKeyOf('a')},
      {"no from (another identity)", {},
       [&] { return std::string(R"({"wrem_ctl":"bundle","bundle":"x","want":true})"); }, relayKeyOf('a')},
      {"not a bundle control", {}, [&] { return std::string(R"({"wrem_ctl":"other","from":"a","bundle":"x"})"); },
       relayKeyOf('a')},
      {"not JSON", {}, [&] { return std::string("{broken"); }, relayKeyOf('a')},
      {"a card that does not read", {}, [&] { return ctlText(id, "%%%", true); }, relayKeyOf('a')},
  };
  for (const auto& c : cases) {
    BundleWorld w;
    w.contact(id, 'a');
    if (c.setup) c.setup(w);
    const bool hadSession = w.needs->sessions.count(id) != 0;
    runBundle(w.ex.handleBundleCtl(c.relayKey, c.text(), "h1"));
    EXPECT_EQ(w.count("session"), 0u) << c.what;
    EXPECT_EQ(w.count("rebuilt"), 0u) << c.what;
    EXPECT_TRUE(w.needs->sent.empty()) << c.what;
    EXPECT_EQ(w.needs->sessions.count(id) != 0, hadSession) << c.what;
    ASSERT_FALSE(w.needs->log.empty()) << c.what;
    EXPECT_EQ(w.needs->log.back(), "seen h1") << c.what;
  }
}

TEST(BundleCtl, ACardNotAskedForIsKeptButBuildsNoSession) {
  BundleWorld w;
  w.contact("amber-fox-lake", 'a');
  // A stored key in capitals of the relay key's form is the same key.
  runBundle(w.ex.handleBundleCtl(relayKeyOf('a'), ctlText("amber-fox-lake", cardOfKey(identityOf('a')), false),
                                 "h1"));
  EXPECT_TRUE(w.has("store amber-fox-lake"));
  EXPECT_EQ(w.count("session"), 0u);
  EXPECT_TRUE(w.has("card came amber-fox-lake"));
  EXPECT_TRUE(w.needs->sent.empty());

  // Once a heal asked for it, the card is taken, without an answer.
  w.needs->asked.insert("amber-fox-lake");
  runBundle(w.ex.handleBundleCtl(relayKeyOf('a'), ctlText("amber-fox-lake", cardOfKey(identityOf('a')), false),
                                 "h2"));
  EXPECT_TRUE(w.has("session amber-fox-lake"));
  EXPECT_TRUE(w.needs->sent.empty());
  EXPECT_TRUE(w.needs->asked.empty());
}

TEST(BundleCtl, ACardThatWillNotTakeRebuildsTheSession) {
  BundleWorld w;
  w.contact("amber-fox-lake", 'a', false);
  w.needs->rebuildFails = true;
  runBundle(w.ex.handleBundleCtl(relayKeyOf('a'), ctlText("amber-fox-lake", cardOfKey(identityOf('a')), true),
                                 "h1"));
  EXPECT_TRUE(w.has("rebuilt amber-fox-lake"));
  EXPECT_TRUE(w.has("owe resend amber-fox-lake")) << "without a reach database the resend is owed";
  EXPECT_FALSE(w.has("pair seen amber-fox-lake")) << "not an everyday contact";
  EXPECT_EQ(w.count("store"), 0u);
}

TEST(BundleCtl, HealsGoToTheHealExchange) {
  BundleWorld w;
  runBundle(w.ex.handleBundleCtl(relayKeyOf('a'), R"({"wrem_ctl":"heal","h":"x"})", "h9"));
  EXPECT_EQ(w.needs->log, std::vector<std::string>{"heal h9"}) << "the heal path marks its arrival itself";
}

TEST(BundleCtl, SendingOncePerMinuteOnlyToAReachableUnblockedPeer) {
  BundleWorld w;
  w.contact("amber-fox-lake", 'a');
  EXPECT_TRUE(runBundle(w.ex.sendBundleCtl("amber-fox-lake", true)));
  EXPECT_FALSE(runBundle(w.ex.sendBundleCtl("amber-fox-lake", true))) << "within a minute";
  EXPECT_TRUE(runBundle(w.ex.sendBundleCtl("amber-fox-lake", false))) << "the other want value has its own minute";
  w.clock->advance(kBundleCtlGapMs);
  EXPECT_TRUE(runBundle(w.ex.sendBundleCtl("amber-fox-lake", true)));

  w.contact("blue-owl-hill", 'b');
  w.needs->blocked.insert("blue-owl-hill");
  EXPECT_FALSE(runBundle(w.ex.sendBundleCtl("blue-owl-hill", true)));
  EXPECT_FALSE(runBundle(w.ex.sendBundleCtl("no-such-one", true)));
  w.contact("dev-chat-here", 'c');
  w.needs->devs.insert("dev-chat-here");
  EXPECT_FALSE(runBundle(w.ex.sendBundleCtl("dev-chat-here", true)));

  // Under another identity the control carries no "from".
  w.contact("cold-elk-bay", 'e');
  w.needs->idents["cold-elk-bay"] = 3;
  EXPECT_TRUE(runBundle(w.ex.sendBundleCtl("cold-elk-bay", true)));
  const auto last = nlohmann::json::parse(w.needs->sent.back());
  EXPECT_EQ(last.find("from"), last.end());
  EXPECT_EQ(last["bundle"], "card3");
}

TEST(BundleCtl, WhileSendsAreHeldControlsAreOnlyOwedAndAnAskIsNeverLowered) {
  BundleWorld w;
  w.contact("amber-fox-lake", 'a');
  w.contact("blue-owl-hill", 'b');
  w.needs->held = true;
  EXPECT_FALSE(runBundle(w.ex.sendBundleCtl("amber-fox-lake", true)));
  EXPECT_FALSE(runBundle(w.ex.sendBundleCtl("amber-fox-lake", false)));
  EXPECT_FALSE(runBundle(w.ex.sendBundleCtl("blue-owl-hill", false)));
  EXPECT_TRUE(w.needs->sent.empty());
  EXPECT_EQ(w.ex.owedControls(), (std::map<std::string, bool>{{"amber-fox-lake", true}, {"blue-owl-hill", false}}));
  runBundle(w.ex.askAfresh());
  EXPECT_TRUE(w.needs->askedAfresh.empty()) << "no pass while sends are held";
  w.needs->held = false;
  runBundle(w.ex.replayOwed());
  ASSERT_EQ(w.needs->sent.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(w.needs->sent[0])["want"], true);
  EXPECT_TRUE(w.ex.owedControls().empty());
}

TEST(AfreshPasses, AtMostEightAskedThoseWithoutACardFirstThenAGap) {
  BundleWorld w;
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) {
    ids.push_back("peer" + std::to_string(i));
    w.needs->kinds[ids.back()] = AfreshSession::restored;
  }
  w.needs->contacts = ids;
  w.needs->devs.insert("peer0");  // skipped, never counted
  // The sealing path met peer10 and peer11 first.
  EXPECT_FALSE(w.ex.afreshCard("peer11"));
  EXPECT_FALSE(w.ex.afreshCard("peer10"));
  EXPECT_TRUE(w.has("waits peer11"));
  runBundle(w.ex.askAfresh());
  ASSERT_EQ(w.needs->askedAfresh.size(), 8u);
  const std::set<std::string> firstTwo(w.needs->askedAfresh.begin(), w.needs->askedAfresh.begin() + 2);
  EXPECT_EQ(firstTwo, (std::set<std::string>{"peer10", "peer11"}));
  EXPECT_EQ(std::count(w.needs->askedAfresh.begin(), w.needs->askedAfresh.end(), "peer0"), 0);
  EXPECT_TRUE(w.needs->first.empty());
  const std::int64_t now = w.clock->nowMs();
  EXPECT_GE(w.ex.nextAfreshAt(), now + 600'000);
  EXPECT_LT(w.ex.nextAfreshAt(), now + 1'800'000);

  // The next outbox run within the gap asks nobody.
  runBundle(w.ex.askAfresh());
  EXPECT_EQ(w.needs->askedAfresh.size(), 8u);
  w.clock->advance(w.ex.nextAfreshAt() - now);
  runBundle(w.ex.askAfresh());
  EXPECT_EQ(w.needs->askedAfresh.size(), 16u);
}

TEST(AfreshPasses, TheGapSpansTenToThirtyMinutes) {
  BundleKitNeeds needs;
  needs.pick = 0;
  EXPECT_EQ(afreshGap(needs), 600'000);
  needs.pick = 5'000'000;
  EXPECT_EQ(afreshGap(needs), 1'799'999);
}

TEST(AfreshPasses, WhoIsSkippedAndWhoLeavesTheFirstList) {
  BundleWorld w;
  w.needs->first = {"gone", "fresh", "notdue"};
  w.needs->kinds["fresh"] = AfreshSession::fresh;
  w.needs->kinds["notdue"] = AfreshSession::restored;
  w.needs->notDue.insert("notdue");
  runBundle(w.ex.askAfresh());
  EXPECT_TRUE(w.needs->askedAfresh.empty());
  EXPECT_EQ(w.needs->first, std::vector<std::string>{"notdue"}) << "a restored session not yet due stays first";
}

TEST(AfreshPasses, NothingWithoutRestoredSessionsOrOnceAllAreRenewed) {
  BundleWorld w;
  w.needs->contacts = {"a"};
  w.needs->kinds["a"] = AfreshSession::restored;
  w.needs->restored = false;
  runBundle(w.ex.askAfresh());
  EXPECT_EQ(w.ex.nextAfreshAt(), 0);
  w.needs->restored = true;
  w.needs->doneRestored = true;
  runBundle(w.ex.askAfresh());
  EXPECT_TRUE(w.needs->askedAfresh.empty());
}

// One pass at a time, one ask per peer at a time: the outbox's next run gets
// the running pass, a message waiting for the peer's card waits on its ask,
// and the ask leaves the in-flight map when it answers. A failing ask counts
// as not asked and keeps the peer first for the next pass.
TEST(AfreshPasses, OnePassAndOneAskPerPeerAtATime) {
  BundleWorld w;
  for (const char* id : {"slow", "broken", "quick"}) w.needs->kinds[id] = AfreshSession::restored;
  w.needs->first = {"slow", "broken"};
  w.needs->contacts = {"quick"};
  w.needs->slowAsks.emplace("slow", rt::Completer<bool>());
  w.needs->failingAsks.insert("broken");

  EXPECT_FALSE(w.ex.pendingAsk("slow").has_value());
  auto pass = w.ex.askAfresh();
  EXPECT_FALSE(pass.done()) << "the pass waits on the slow ask";
  const auto waiting = w.ex.pendingAsk("slow");
  ASSERT_TRUE(waiting.has_value());
  EXPECT_FALSE(waiting->done());
  EXPECT_FALSE(w.ex.pendingAsk("quick").has_value());

  // Another outbox run meanwhile: the same pass; a second ask of the peer
  // joins the one in flight instead of asking again.
  auto again = w.ex.askAfresh();
  EXPECT_FALSE(again.done());
  auto joined = w.ex.askOnce("slow", w.clock->nowMs());
  EXPECT_EQ(std::count(w.needs->askedAfresh.begin(), w.needs->askedAfresh.end(), "slow"), 1);

  w.needs->slowAsks.at("slow").complete(true);
  runBundle(pass);
  runBundle(again);
  EXPECT_TRUE(runBundle(joined));
  runBundle(*waiting);
  EXPECT_FALSE(w.ex.pendingAsk("slow").has_value()) << "the answered ask leaves the in-flight map";
  EXPECT_EQ(std::count(w.needs->askedAfresh.begin(), w.needs->askedAfresh.end(), "slow"), 1);
  EXPECT_EQ(std::count(w.needs->askedAfresh.begin(), w.needs->askedAfresh.end(), "quick"), 1);
  EXPECT_EQ(w.needs->first, std::vector<std::string>{"broken"}) << "the failed ask stays first";

  // The pass ran: the next one waits for the gap, then asks the failed peer again.
  runBundle(w.ex.askAfresh());
  EXPECT_EQ(std::count(w.needs->askedAfresh.begin(), w.needs->askedAfresh.end(), "broken"), 1);
  w.clock->advance(w.ex.nextAfreshAt() - w.clock->nowMs());
  runBundle(w.ex.askAfresh());
  EXPECT_EQ(std::count(w.needs->askedAfresh.begin(), w.needs->askedAfresh.end(), "broken"), 2);
}

// Sends held mid-pass (the decoy took over): the pass stops before its next ask.
TEST(AfreshPasses, APassStopsWhenSendsAreHeldMidway) {
  BundleWorld w;
  for (const char* id : {"first", "second"}) w.needs->kinds[id] = AfreshSession::restored;
  w.needs->first = {"first", "second"};
  w.needs->slowAsks.emplace("first", rt::Completer<bool>());
  w.needs->slowAsks.emplace("second", rt::Completer<bool>());
  auto pass = w.ex.askAfresh();
  ASSERT_EQ(w.needs->askedAfresh.size(), 1u);
  const std::string asked = w.needs->askedAfresh[0];
  w.needs->held = true;
  w.needs->slowAsks.at(asked).complete(true);
  runBundle(pass);
  EXPECT_EQ(w.needs->askedAfresh.size(), 1u);
  EXPECT_EQ(w.needs->first.size(), 1u) << "the peer not asked stays first";
}

TEST(AfreshPasses, TheSealingCallbackGivesNoCard) {
  BundleWorld w;
  AfreshCards cards([&] { return &w.ex; });
  EXPECT_FALSE(runBundle(cards.freshCard("amber-fox-lake")));
  EXPECT_EQ(w.needs->first, std::vector<std::string>{"amber-fox-lake"});
  AfreshCards none([]() -> BundleExchange* { return nullptr; });
  EXPECT_FALSE(runBundle(none.freshCard("amber-fox-lake")));
}

}  // namespace
}  // namespace velmo::contacts::intro_test

// The top of the chats tab: which status card shows for which facts (tables
// over the route, the network, the bridge answer, the decoy view, the vault and
// the valve), the words of the offline card and the waiting strip, what each
// button asks of its neighbours, the screenshot card's note and toasts, the
// link pill's colours, pulses, clock and taps, and the head's forms; the cards
// drawn alone in both palettes against their golden frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/theme_colors.h"
#include "l10n/dates.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/home_ports.h"
#include "screens/home_top.h"
#include "screens/home_top_model.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;
using controls::ValveCardStage;

namespace {

template <class T>
rt::Task<T> topAnswered(T v) {
  rt::Completer<T> c;
  c.complete(std::move(v));
  return c.task();
}

// A valve whose stage the test sets.
class StageValve final : public controls::ValvePort {
 public:
  ValveCardStage stageFor(bool, bool, bool, bool, std::optional<std::int64_t>) const override { return stage; }
  void sawLink(bool up) override { saw.push_back(up); }
  bool busy() const override { return false; }
  void tryReconnect() override { calls.push_back("reconnect"); }
  void tryRestart() override { calls.push_back("restart"); }
  ValveCardStage stage = ValveCardStage::offer;
  std::vector<bool> saw;
  std::vector<std::string> calls;
};

// Records what the cards ask; its facts are the test's.
class TopRecorder final : public NeutralHomeTop {
 public:
  HomeTopFacts facts() override { return f; }
  rt::Notifier& changes() override { return changed; }
  controls::ValvePort& valve() override { return valveFake; }
  rt::Task<void> setSendMode(std::string route) override {
    calls.push_back("route " + route);
    rt::Completer<void> c;
    if (routeFails) {
      c.fail(std::make_exception_ptr(std::runtime_error("no")));
    } else {
      c.complete();
    }
    return c.task();
  }
  void bridgeRetry() override { calls.push_back("bridgeRetry"); }
  void chooseAutomatic() override { calls.push_back("chooseAutomatic"); }
  void applyBridgeNow() override { calls.push_back("applyBridgeNow"); }
  void dismissAutoOffer() override { calls.push_back("dismissAutoOffer"); }
  void dismissBridgeHint() override { calls.push_back("dismissBridgeHint"); }
  void dismissRelayHint() override {
    calls.push_back("dismissRelayHint");
    f.relayHintDue = false;
    changed.notifyListeners();
  }
  void routeMergeSeen() override { calls.push_back("routeMergeSeen"); }
  rt::Task<bool> openWifiSettings() override {
    calls.push_back("wifi");
    return topAnswered(false);
  }
  void showTorBlockedSheet(BuildContext&) override { calls.push_back("blockedSheet"); }
  void showTorSheet(BuildContext&) override { calls.push_back("torSheet"); }
  rt::Task<void> switchToCheckIns() override {
    calls.push_back("checkIns");
    rt::Completer<void> c;
    c.complete();
    return c.task();
  }
  void nudgeAnswered() override { calls.push_back("nudgeAnswered"); }
  void backgroundPrompt(BuildContext&) override { calls.push_back("backgroundPrompt"); }
  void helperGoneAnswered() override { calls.push_back("helperGoneAnswered"); }
  rt::Task<int> answerShotsCard(bool yes) override {
    calls.push_back(yes ? "shots yes" : "shots no");
    return topAnswered(shotsTurned);
  }
  El bridgesPage() override {
    calls.push_back("page bridges");
    return semanticsLabel("bridges page", expandBox());
  }
  El transportPage() override {
    calls.push_back("page transport");
    return semanticsLabel("transport page", expandBox());
  }
  El notificationsPage() override {
    calls.push_back("page notifications");
    return semanticsLabel("notifications page", expandBox());
  }

  HomeTopFacts f;
  rt::Notifier changed;
  StageValve valveFake;
  std::vector<std::string> calls;
  bool routeFails = false;
  int shotsTurned = 0;
};

HomeTopFacts offlineFacts() {
  HomeTopFacts f;
  f.link = {.kind = LinkLook::offline, .text = "Offline", .spoken = "Offline"};
  return f;
}

struct TopRig {
  explicit TopRig(Size size = Size(420, 900), double scale = 1.0) : host(size, scale) {
    loc::setDesktopFlag(false);
    Platform::setDesktop(false);
    host.view().setMotionStillOverride(true);
    n->f.link = {.kind = LinkLook::off, .text = "Tor off", .spoken = "Tor off"};
  }
  ~TopRig() {
    host.setRoot(nullptr);
    host.settle();
    Platform::setDesktop(false);
    loc::setDesktopFlag(false);
  }
  void show() {
    auto top = n;
    HomeTopProps p{.sessionId = "VLM-7Q2K",
                   .requests = requests,
                   .archived = archived,
                   .onAdd = [this] { calls.push_back("add"); },
                   .onSettings = [this] { calls.push_back("settings"); },
                   .onSearch = [this] { calls.push_back("search"); },
                   .linkedComputer = linked,
                   .n = top,
                   .requestsPage = [] { return semanticsLabel("requests page", expandBox()); },
                   .archivedPage = [] { return semanticsLabel("archived page", expandBox()); },
                   .savedPage = [] { return semanticsLabel("saved page", expandBox()); }};
    El body = make<Container>({.color = controls::WremColors::surface(),
                               .child = make<SingleChildScrollView>({.child = Column({.mainAxisSize = MainAxisSize::min,
                                                                                     .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                                                     .children = homeTop(p)})})});
    host.setRoot(make<Navigator>(Key(navKey), {.initialRoutes = {pageRoute([body](BuildContext&) { return body; })}}));
    host.settle();
  }
  void changed() {
    n->changed.notifyListeners();
    host.settle();
  }
  bool has(const std::string& label) { return host.rectOfLabel(label).has_value(); }
  void tap(const std::string& label) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    host.settle();
  }
  std::vector<a11y::SemanticsNode> tree() { return a11y::semanticsTree(host.view()); }

  // Midday UTC, so the head's date is the same day in every time zone a test machine keeps.
  rt::ScopedVirtualClock clock{1'765'022'400'000};
  HeadlessHost host;
  GlobalKey navKey{"top test nav"};
  std::shared_ptr<TopRecorder> n = std::make_shared<TopRecorder>();
  std::vector<std::string> calls;
  std::int64_t requests = 0, archived = 0;
  bool linked = false;
};

const a11y::SemanticsNode* findNode(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  for (const auto& node : nodes) {
    if (node.name == name) return &node;
    if (auto* f = findNode(node.children, name)) return f;
  }
  return nullptr;
}

TorWremState* findPill(Node* n) {
  if (!n) return nullptr;
  if (auto* sn = dynamic_cast<StatefulNode*>(n)) {
    if (auto* s = dynamic_cast<TorWremState*>(sn->state())) return s;
  }
  TorWremState* found = nullptr;
  n->visitChildNodes([&](Node& c) {
    if (!found) found = findPill(&c);
  });
  return found;
}

std::vector<HomeCardId> shownCards(const HomeTopFacts& f, bool desktop = false) {
  std::vector<HomeCardId> out;
  for (HomeCardId id : {HomeCardId::strip, HomeCardId::autoStrip, HomeCardId::autoOffer, HomeCardId::bridgeHint,
                        HomeCardId::bridgeStuck, HomeCardId::relayDown, HomeCardId::merged, HomeCardId::offline,
                        HomeCardId::keepsStopping, HomeCardId::helperGone, HomeCardId::shotsPerChat,
                        HomeCardId::linkNotice, HomeCardId::historyCopy}) {
    if (homeCardShown(id, f, desktop)) out.push_back(id);
  }
  return out;
}

}  // namespace

// ---- Which card shows ------------------------------------------------------------------------------------------

TEST(HomeCardsShown, EachCardAloneForItsFacts) {
  struct Case {
    const char* what;
    std::function<void(HomeTopFacts&)> set;
    std::vector<HomeCardId> want;
    bool desktop = false;
  };
  const auto ready = [](HomeTopFacts& f) { f.link.kind = LinkLook::ready; };
  const std::vector<Case> cases = {
      {"ready with nothing due", ready, {}},
      {"offline shows the strip", [](HomeTopFacts& f) { f.link.kind = LinkLook::offline; }, {HomeCardId::strip}},
      {"bridge answer auto", [&](HomeTopFacts& f) { ready(f); f.bridgeCard = "auto"; }, {HomeCardId::autoStrip}},
      {"bridge answer offer", [&](HomeTopFacts& f) { ready(f); f.bridgeCard = "offer"; }, {HomeCardId::autoOffer}},
      {"bridge answer hint", [&](HomeTopFacts& f) { ready(f); f.bridgeCard = "hint"; }, {HomeCardId::bridgeHint}},
      {"bridge answer stuck", [&](HomeTopFacts& f) { ready(f); f.bridgeCard = "stuck"; }, {HomeCardId::bridgeStuck}},
      {"an unknown answer shows nothing", [&](HomeTopFacts& f) { ready(f); f.bridgeCard = "later"; }, {}},
      {"relay hint on balanced, online",
       [&](HomeTopFacts& f) { ready(f); f.route = "balanced"; f.relayHintDue = true; }, {HomeCardId::relayDown}},
      {"relay hint offline stays away",
       [&](HomeTopFacts& f) { ready(f); f.route = "balanced"; f.relayHintDue = true; f.online = false; }, {}},
      {"relay hint on private stays away", [&](HomeTopFacts& f) { ready(f); f.relayHintDue = true; }, {}},
      {"merged note on balanced", [&](HomeTopFacts& f) { ready(f); f.route = "balanced"; f.routeMergeDue = true; },
       {HomeCardId::merged}},
      {"merged note in the decoy view",
       [&](HomeTopFacts& f) { ready(f); f.route = "balanced"; f.routeMergeDue = true; f.decoyView = true; }, {}},
      {"offline card at five minutes", [&](HomeTopFacts& f) { ready(f); f.offlineForMs = 300'000; },
       {HomeCardId::offline}},
      {"offline card in the quiet container",
       [&](HomeTopFacts& f) { ready(f); f.offlineForMs = 900'000; f.quiet = true; }, {}},
      {"nudge on a phone", [&](HomeTopFacts& f) { ready(f); f.nudgeDue = true; }, {HomeCardId::keepsStopping}},
      {"nudge on the desktop", [&](HomeTopFacts& f) { ready(f); f.nudgeDue = true; }, {}, true},
      {"helper due", [&](HomeTopFacts& f) { ready(f); f.helperNote = "due:gone:google"; }, {HomeCardId::helperGone}},
      {"helper answered", [&](HomeTopFacts& f) { ready(f); f.helperNote = "said:gone:google"; }, {}},
      {"screenshot card", [&](HomeTopFacts& f) { ready(f); f.shotsCardDue = true; }, {HomeCardId::shotsPerChat}},
      {"screenshot card with the vault open",
       [&](HomeTopFacts& f) { ready(f); f.shotsCardDue = true; f.vaultOpen = true; }, {}},
      {"link notice", [&](HomeTopFacts& f) { ready(f); f.linkNotice = std::pair<std::string, std::string>{"a", "b"}; },
       {HomeCardId::linkNotice}},
      {"link notice in the decoy view",
       [&](HomeTopFacts& f) {
         ready(f);
         f.linkNotice = std::pair<std::string, std::string>{"a", "b"};
         f.decoyView = true;
       },
       {}},
      {"history copy going", [&](HomeTopFacts& f) { ready(f); f.historyCopy = HistoryCopyView{.title = "t"}; },
       {HomeCardId::historyCopy}},
      {"history copy done and seen",
       [&](HomeTopFacts& f) { ready(f); f.historyCopy = HistoryCopyView{.done = true, .seen = true}; }, {}},
      {"history copy done, not seen",
       [&](HomeTopFacts& f) { ready(f); f.historyCopy = HistoryCopyView{.done = true}; }, {HomeCardId::historyCopy}},
  };
  for (const Case& c : cases) {
    HomeTopFacts f;
    c.set(f);
    EXPECT_EQ(shownCards(f, c.desktop), c.want) << c.what;
  }
}

TEST(HomeCardsShown, TheFourBridgeCardsNeverTogetherAndNoneInTheDecoyViewOrTheVault) {
  for (const char* answer : {"auto", "stuck", "hint", "offer"}) {
    for (int decoy = 0; decoy < 2; ++decoy) {
      for (int vault = 0; vault < 2; ++vault) {
        for (const char* route : {"private", "balanced", "fast"}) {
          HomeTopFacts f;
          f.bridgeCard = answer;
          f.decoyView = decoy;
          f.vaultOpen = vault;
          f.route = route;
          int shown = 0;
          for (HomeCardId id : {HomeCardId::autoStrip, HomeCardId::autoOffer, HomeCardId::bridgeHint,
                                HomeCardId::bridgeStuck}) {
            shown += homeCardShown(id, f, false) ? 1 : 0;
          }
          EXPECT_EQ(shown, decoy || vault ? 0 : 1) << answer << " decoy " << decoy << " vault " << vault;
        }
      }
    }
  }
}

TEST(HomeCardsWords, OfflineCardFromFiveMinutesWithItsTimeWords) {
  HomeTopFacts f;
  f.offlineForMs = 299'999;  // 4:59.999
  EXPECT_FALSE(homeCardShown(HomeCardId::offline, f, false));
  f.offlineForMs = 300'000;
  EXPECT_TRUE(homeCardShown(HomeCardId::offline, f, false));
  f.offlineForMs.reset();  // not in the "always" delivery mode
  EXPECT_FALSE(homeCardShown(HomeCardId::offline, f, false));

  struct Case {
    std::int64_t minutes;
    const char* want;
  };
  for (const Case& c : {Case{5, "5 minutes"}, Case{59, "59 minutes"}, Case{60, "an hour"}, Case{65, "an hour"},
                        Case{119, "an hour"}, Case{120, "2 hours"}, Case{125, "2 hours"}, Case{25 * 60, "25 hours"}}) {
    EXPECT_EQ(offlineTimeWords(c.minutes * 60'000 + 59'000), c.want) << c.minutes;
  }
}

TEST(HomeCardsWords, TheValveStageNamesTheFirstButton) {
  struct Case {
    ValveCardStage stage;
    const char* label;
    ValveAct act;
  };
  for (const Case& c : {Case{ValveCardStage::working, "Reconnecting", ValveAct::none},
                        Case{ValveCardStage::cooling, "Reconnecting", ValveAct::none},
                        Case{ValveCardStage::restart, "Restart Velmo", ValveAct::restart},
                        Case{ValveCardStage::offer, "Reconnect", ValveAct::reconnect},
                        Case{ValveCardStage::hidden, "Reconnect", ValveAct::reconnect}}) {
    const ValveButton b = valveButton(c.stage);
    EXPECT_EQ(b.label, c.label);
    EXPECT_EQ(b.act, c.act) << c.label;
  }
}

TEST(HomeCardsWords, TheStripCountsWhatWaitsButNotWhatIsParked) {
  struct Case {
    const char* what;
    LinkLook kind;
    std::int64_t queued, parked;
    bool shown;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"offline, empty outbox", LinkLook::offline, 0, 0, true, "Nothing waiting to send"},
      {"offline with two waiting", LinkLook::offline, 2, 0, true, "2 waiting · sends when you're back"},
      {"connecting with one waiting", LinkLook::connecting, 1, 0, true, "1 waiting · Starting Tor"},
      {"connecting with all parked", LinkLook::connecting, 3, 3, false, ""},
      {"connecting with nothing waiting", LinkLook::connecting, 0, 0, false, ""},
      {"ready with messages queued", LinkLook::ready, 4, 0, false, ""},
      {"relay with messages queued", LinkLook::relay, 4, 0, false, ""},
      {"fast with messages queued", LinkLook::fast, 4, 0, false, ""},
  };
  for (const Case& c : cases) {
    HomeTopFacts f;
    f.link.kind = c.kind;
    f.link.text = "Starting Tor";
    f.queued = c.queued;
    f.parked = c.parked;
    EXPECT_EQ(homeCardShown(HomeCardId::strip, f, false), c.shown) << c.what;
    if (c.shown) { EXPECT_EQ(stripWords(f).line, c.line) << c.what; }
  }
  HomeTopFacts quiet;
  quiet.link.kind = LinkLook::connecting;
  quiet.queued = 5;
  quiet.quiet = true;
  EXPECT_FALSE(homeCardShown(HomeCardId::strip, quiet, false)) << "the quiet container has no outbox";
}

TEST(HomeCardsWords, HelperTitlesAndTheHistoryCopyLine) {
  EXPECT_EQ(helperGoneTitle("due:relay:ours"), "The relay stopped waking Velmo");
  EXPECT_EQ(helperGoneTitle("due:gone:google"), "Google push is not available");
  EXPECT_EQ(helperGoneTitle("due:gone:someapp"), "Your helper app is gone");

  HistoryCopyView v{.title = "Copying your chats", .line = "Keep both devices online until it's done."};
  EXPECT_EQ(historyCopyLine(v), v.line) << "no bytes counted yet";
  EXPECT_FALSE(historyCopyProgress(v)) << "no total yet";
  v.bytes = 1;
  EXPECT_EQ(historyCopyLine(v), "1 MB in all");
  v.bytes = 5'000'001;
  EXPECT_EQ(historyCopyLine(v), "6 MB in all");
  v.bytes = std::int64_t(3) << 30;
  EXPECT_EQ(historyCopyLine(v), "3.2 GB in all");
  v.copied = 30;
  v.total = 120;
  EXPECT_DOUBLE_EQ(*historyCopyProgress(v), 0.25);
  v.making = true;
  EXPECT_FALSE(historyCopyProgress(v)) << "no bar while the copy is being made";
  v.making = false;
  v.done = true;
  EXPECT_EQ(historyCopyLine(v), v.line);
  EXPECT_FALSE(historyCopyProgress(v));
}

// ---- What the buttons keep -------------------------------------------------------------------------------------

TEST(HomeCardsButtons, EachButtonAsksItsNeighbour) {
  struct Case {
    const char* what;
    std::function<void(HomeTopFacts&)> set;
    const char* button;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"automatic offer, not now", [](HomeTopFacts& f) { f.bridgeCard = "offer"; }, "Not now", {"dismissAutoOffer"}},
      {"automatic offer, turn on", [](HomeTopFacts& f) { f.bridgeCard = "offer"; }, "Turn on automatic",
       {"chooseAutomatic"}},
      {"hint, keep waiting", [](HomeTopFacts& f) { f.bridgeCard = "hint"; }, "Keep waiting", {"dismissBridgeHint"}},
      {"hint, try automatic", [](HomeTopFacts& f) { f.bridgeCard = "hint"; }, "Try automatic",
       {"chooseAutomatic", "applyBridgeNow"}},
      {"hint, use fast", [](HomeTopFacts& f) { f.bridgeCard = "hint"; }, "Use Fast", {"route balanced"}},
      {"stuck, switch", [](HomeTopFacts& f) { f.bridgeCard = "stuck"; }, "Switch to automatic",
       {"chooseAutomatic", "applyBridgeNow"}},
      {"auto strip, try again",
       [](HomeTopFacts& f) {
         f.bridgeCard = "auto";
         f.bridgeLine = {.title = "Nothing got through", .action = BridgeLineAction::retry};
       },
       "Try again", {"bridgeRetry"}},
      {"auto strip, wifi",
       [](HomeTopFacts& f) {
         f.bridgeCard = "auto";
         f.bridgeLine = {.title = "Waiting for Wi-Fi sign-in", .action = BridgeLineAction::wifiSettings};
       },
       "Open Wi-Fi settings", {"wifi"}},
      {"auto strip, details", [](HomeTopFacts& f) { f.bridgeCard = "auto"; f.bridgeLine.title = "Finding"; },
       "Details", {"page bridges"}},
      {"relay, use private",
       [](HomeTopFacts& f) { f.route = "balanced"; f.relayHintDue = true; }, "Use Private", {"route private"}},
      {"relay, keep waiting",
       [](HomeTopFacts& f) { f.route = "balanced"; f.relayHintDue = true; }, "Keep waiting", {"dismissRelayHint"}},
      {"merged, got it", [](HomeTopFacts& f) { f.route = "balanced"; f.routeMergeDue = true; }, "Got it",
       {"routeMergeSeen"}},
      {"merged, use private", [](HomeTopFacts& f) { f.route = "balanced"; f.routeMergeDue = true; },
       "Use Private instead", {"route private", "routeMergeSeen"}},
      {"nudge, not now", [](HomeTopFacts& f) { f.nudgeDue = true; }, "Not now", {"nudgeAnswered"}},
      {"nudge, check-ins", [](HomeTopFacts& f) { f.nudgeDue = true; }, "Switch to check-ins",
       {"checkIns", "nudgeAnswered", "backgroundPrompt"}},
      {"helper, not now", [](HomeTopFacts& f) { f.helperNote = "due:gone:x"; }, "Not now", {"helperGoneAnswered"}},
      {"helper, choose", [](HomeTopFacts& f) { f.helperNote = "due:gone:x"; }, "Choose another way",
       {"helperGoneAnswered", "page notifications"}},
      {"screenshots, leave off", [](HomeTopFacts& f) { f.shotsCardDue = true; }, "Leave it off", {"shots no"}},
      {"offline, what is wrong", [](HomeTopFacts& f) { f.offlineForMs = 600'000; }, "What is wrong",
       {"page transport"}},
  };
  for (const Case& c : cases) {
    TopRig rig;
    rig.n->f.link.kind = LinkLook::ready;
    c.set(rig.n->f);
    rig.show();
    rig.tap(c.button);
    EXPECT_EQ(rig.n->calls, c.calls) << c.what;
  }
}

TEST(HomeCardsButtons, RelayCardLeavesAfterKeepWaiting) {
  TopRig rig;
  rig.n->f.route = "balanced";
  rig.n->f.relayHintDue = true;
  rig.show();
  ASSERT_TRUE(rig.has("Our servers aren't answering"));
  rig.tap("Keep waiting");
  EXPECT_FALSE(rig.has("Our servers aren't answering"));
}

TEST(HomeCardsButtons, OfflineCardReconnectsOrRestartsAndIsDeafWhileReconnecting) {
  for (ValveCardStage stage : {ValveCardStage::working, ValveCardStage::offer, ValveCardStage::restart}) {
    TopRig rig;
    rig.n->f.offlineForMs = 600'000;
    rig.n->valveFake.stage = stage;
    rig.show();
    const ValveButton b = valveButton(stage);
    rig.tap(b.label);
    const std::vector<std::string> want = b.act == ValveAct::none      ? std::vector<std::string>{}
                                          : b.act == ValveAct::restart ? std::vector<std::string>{"restart"}
                                                                       : std::vector<std::string>{"reconnect"};
    EXPECT_EQ(rig.n->valveFake.calls, want) << b.label;
    EXPECT_FALSE(rig.n->valveFake.saw.empty()) << "each build tells the valve whether the link is up";
  }
}

TEST(HomeCardsButtons, ARouteThatFailsToastsThatTheModeDidNotChange) {
  TopRig rig;
  rig.n->f.bridgeCard = "hint";
  rig.n->routeFails = true;
  rig.show();
  rig.tap("Use Fast");
  EXPECT_TRUE(rig.has("The mode didn't change. Try again."));
  EXPECT_FALSE(rig.has("Switched to Fast"));
}

TEST(HomeCardsButtons, ScreenshotCardNoteAndItsToasts) {
  {
    TopRig rig;
    rig.n->f.shotsCardDue = true;
    rig.n->f.shotsCanChats = false;
    rig.show();
    EXPECT_FALSE(rig.has("Turn on for all")) << "no chat can take the rule";
    EXPECT_TRUE(rig.has("Available when they use the latest Velmo on a phone"));
    EXPECT_TRUE(rig.has("Leave it off"));
  }
  struct Case {
    int turned;
    std::optional<std::string> toast;
  };
  for (const Case& c : {Case{1, "Velmo now blocks screenshots in 1 chat"},
                        Case{4, "Velmo now blocks screenshots in 4 chats"}, Case{0, std::nullopt}}) {
    TopRig rig;
    rig.n->f.shotsCardDue = true;
    rig.n->f.shotsCanChats = true;
    rig.n->shotsTurned = c.turned;
    rig.show();
    rig.tap("Turn on for all");
    EXPECT_EQ(rig.n->calls, std::vector<std::string>{"shots yes"});
    if (c.toast) {
      EXPECT_TRUE(rig.has(*c.toast)) << *c.toast;
    } else {
      EXPECT_FALSE(rig.has("Velmo now blocks screenshots in 0 chats"));
    }
  }
}

// ---- The link pill ---------------------------------------------------------------------------------------------

TEST(LinkPill, ColoursByKind) {
  controls::WremColors::setLight(false);
  LinkFactsView off{.kind = LinkLook::off};
  PillColours c = pillColours(off);
  EXPECT_EQ(c.dot, controls::WremColors::text2());
  EXPECT_TRUE(c.mutedRing);
  EXPECT_EQ(c.ring, controls::WremColors::text3());
  EXPECT_DOUBLE_EQ(c.ringOpacity, 0.4);
  c = pillColours({.kind = LinkLook::offline});
  EXPECT_EQ(c.dot, controls::WremColors::yellow());
  EXPECT_EQ(c.text, controls::WremColors::warnText());
  c = pillColours({.kind = LinkLook::ready, .held = false, .reachable = true});
  EXPECT_EQ(c.dot, controls::WremColors::violetText());
  EXPECT_DOUBLE_EQ(c.ringOpacity, 1.0) << "a solid link";
  c = pillColours({.kind = LinkLook::ready, .held = true, .reachable = true});
  EXPECT_DOUBLE_EQ(c.ringOpacity, 0.85) << "a held ready state";
  EXPECT_EQ(pillColours({.kind = LinkLook::relay}).dot, controls::WremColors::greenText());
  EXPECT_EQ(pillColours({.kind = LinkLook::relayDown}).dot, controls::WremColors::warnText());
  EXPECT_TRUE(pillColours({.kind = LinkLook::climbing}).pulseRing);
  EXPECT_TRUE(pillColours({.kind = LinkLook::relayWait, .starting = true}).pulseRing);
  EXPECT_FALSE(pillColours({.kind = LinkLook::relayWait}).pulseRing);
}

TEST(LinkPill, WhereATapLeads) {
  struct Case {
    const char* route;
    bool decoy, exhausted, another;
    PillTap want;
  };
  for (const Case& c : {Case{"balanced", false, true, false, PillTap::none}, Case{"fast", false, false, false, PillTap::none},
                        Case{"private", false, false, false, PillTap::sheet},
                        Case{"private", false, true, false, PillTap::bridges},
                        Case{"private", false, false, true, PillTap::bridges},
                        Case{"private", true, true, true, PillTap::sheet}}) {
    HomeTopFacts f;
    f.route = c.route;
    f.decoyView = c.decoy;
    f.bridgeExhausted = c.exhausted;
    f.tryingAnother = c.another;
    EXPECT_EQ(pillTap(f), c.want) << c.route << " decoy " << c.decoy;
  }
}

TEST(LinkPill, PulsesEightTimesOnTheFirstAttemptThenThreeOnEachLater) {
  PillPulse p;
  EXPECT_EQ(p.step(true, 1, false, false).cycles, 8);
  EXPECT_EQ(p.step(true, 1, false, false).cycles, std::nullopt) << "pulsed once for this attempt";
  EXPECT_EQ(p.step(true, 2, false, false).cycles, 3);
  EXPECT_EQ(p.step(true, 2, true, false).cycles, std::nullopt);
  EXPECT_EQ(p.step(true, 3, false, false).cycles, 3);
  EXPECT_TRUE(p.step(false, 3, true, false).stop) << "a kind that does not pulse stops it";
  EXPECT_EQ(p.step(true, 3, false, false).cycles, 3) << "starting again pulses again";
  PillPulse still;
  EXPECT_EQ(still.step(true, 1, false, true).cycles, std::nullopt) << "no pulse under reduced motion";
  EXPECT_TRUE(still.pulsed());
}

TEST(LinkPill, OnBalancedItIsNoButtonAndIgnoresTaps) {
  TopRig rig;
  rig.n->f.route = "balanced";
  rig.n->f.link = {.kind = LinkLook::fast, .text = "Fast · connected", .spoken = "Fast · connected"};
  rig.show();
  auto tree = rig.tree();
  const auto* node = findNode(tree, "Fast · connected");
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->live);
  EXPECT_FALSE(node->actionable());
  rig.tap("Fast · connected");
  EXPECT_TRUE(rig.n->calls.empty());

  rig.n->f.route = "private";
  rig.n->f.link = {.kind = LinkLook::off, .text = "Tor off", .spoken = "Tor off"};
  rig.changed();
  tree = rig.tree();
  node = findNode(tree, "Tor off");
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->actionable());
  rig.tap("Tor off");
  EXPECT_EQ(rig.n->calls, std::vector<std::string>{"torSheet"});
  rig.n->calls.clear();
  rig.n->f.bridgeExhausted = true;
  rig.changed();
  rig.tap("Tor off");
  EXPECT_EQ(rig.n->calls, std::vector<std::string>{"page bridges"});
}

TEST(LinkPill, TheDrawnPillPulsesAndReArmsItsClock) {
  TopRig rig;
  rig.host.view().setMotionStillOverride(false);
  rig.show();
  TorWremState* pill = findPill(rig.host.view().rootNode());
  ASSERT_TRUE(pill);
  EXPECT_TRUE(pill->pulseRuns().empty()) << "Tor off does not pulse";

  const std::int64_t until = rt::appClock().nowMs() + 20'000;
  rig.n->f.link = {.kind = LinkLook::climbing, .until = until, .text = "Starting Tor · 10%", .spoken = "Starting Tor"};
  rig.n->f.bridgeAttempt = 1;
  rig.n->changed.notifyListeners();
  rig.host.pump();
  EXPECT_EQ(pill->pulseRuns(), std::vector<int>{8});
  EXPECT_EQ(pill->clockFor(), until);
  rig.host.advance(12'100);
  rig.n->f.bridgeAttempt = 2;
  rig.n->changed.notifyListeners();
  rig.host.pump();
  EXPECT_EQ(pill->pulseRuns(), (std::vector<int>{8, 3}));

  // The view turns into another by itself at `until`, with no notification:
  // the pill looks again 50 ms after it, not before.
  rig.host.advance(20'000 - 12'100 - 100);
  rig.n->f.link = {.kind = LinkLook::ready, .text = "Tor ready", .spoken = "Tor ready"};
  rig.host.advance(100 + 40);
  EXPECT_FALSE(rig.has("Tor ready")) << "not yet";
  rig.host.advance(16);
  EXPECT_TRUE(rig.has("Tor ready"));
  EXPECT_EQ(pill->clockFor(), std::nullopt);
  EXPECT_FALSE(pill->pulsing()) << "ready stops the pulse";
}

// ---- The head, the tiles and the pins --------------------------------------------------------------------------

TEST(HomeHead, NoAddButtonOnALinkedComputer) {
  for (bool linked : {false, true}) {
    TopRig rig;
    rig.linked = linked;
    rig.show();
    EXPECT_EQ(rig.has("Add a contact"), !linked);
    EXPECT_TRUE(rig.has("Settings"));
    EXPECT_TRUE(rig.has("Tor off"));
    rig.tap("Settings");
    EXPECT_EQ(rig.calls, std::vector<std::string>{"settings"});
  }
}

TEST(HomeHead, AtLargeTextTheIdMovesUnderTheButtons) {
  for (double scale : {1.0, 1.3}) {
    TopRig rig;
    rig.host.view().setScreenTweak([scale](ScreenInfo& s) { s.textScaleFactor = scale; });
    rig.show();
    auto id = rig.host.rectOfLabel("VLM-7Q2K");
    auto gear = rig.host.rectOfLabel("Settings");
    ASSERT_TRUE(id && gear);
    if (scale >= 1.3) {
      EXPECT_GE(id->top, gear->bottom) << "under the whole row";
    } else {
      EXPECT_LT(id->right, gear->left) << "beside the buttons, under the date";
    }
  }
  EXPECT_TRUE(headCompact(true, 1.0)) << "always compact on the desktop";
  EXPECT_DOUBLE_EQ(headDateScale(2.0), 1.15);
  EXPECT_DOUBLE_EQ(headDateScale(0.8), 1.0);
}

// The head's date lines on the desktop over the widths of a list column: a
// weekday that fits keeps its size; one too long for the room left of the
// search door shrinks as a whole (one line, the height by the same factor)
// and stays clear of the door.
TEST(HomeHead, ALongWeekdayShrinksToFitBesideTheButtons) {
  struct Day {
    const char* what;
    std::int64_t ms;  // midday UTC
  };
  const Day friday{"Friday", 1'765'540'800'000}, wednesday{"Wednesday", 1'765'368'000'000};
  struct Drawn {
    Rect line, door;
  };
  auto draw = [](const Day& d, double width) -> std::optional<Drawn> {
    TopRig rig(Size(width, 300));
    Platform::setDesktop(true);
    loc::setDesktopFlag(true);
    const std::string weekday = loc::l10n().homeDateWeekday(loc::weekday(loc::LocalTime::fromEpochMs(d.ms)));
    rig.host.setRoot(make<Container>({.color = controls::WremColors::surface(),
                                      .child = Column({.mainAxisSize = MainAxisSize::min,
                                                       .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                       .children = {make<HomeHead>({.nowMs = d.ms,
                                                                                    .sessionId = "VLM-7Q2K",
                                                                                    .n = rig.n})}})}));
    rig.host.settle();
    auto line = rig.host.rectOfLabel(weekday);
    auto door = rig.host.rectOfLabel(loc::l10n().searchHint());
    if (!line || !door) return std::nullopt;
    return Drawn{*line, *door};
  };
  for (const Day& d : {friday, wednesday}) {
    const auto natural = draw(d, 1400);
    ASSERT_TRUE(natural) << d.what;
    ASSERT_LT(natural->line.right, natural->door.left) << d.what << " fits a wide head";
  }
  const auto fridayWide = draw(friday, 1400), wednesdayWide = draw(wednesday, 1400);
  const double widthOf = wednesdayWide->line.width();
  ASSERT_GT(widthOf, fridayWide->line.width()) << "Wednesday is the longer word";
  bool shrankOnce = false, keptOnce = false;
  for (double width : {460.0, 400.0, 360.0, 320.0}) {
    for (const Day& d : {friday, wednesday}) {
      const auto wide = draw(d, 1400);
      const auto here = draw(d, width);
      ASSERT_TRUE(here) << d.what << " at " << width;
      const Rect& line = here->line;
      EXPECT_LE(line.right, here->door.left + 0.5) << d.what << " at " << width << ": clear of the door";
      EXPECT_LE(line.height(), wide->line.height() + 0.5) << d.what << " at " << width << ": never more than a line";
      if (line.width() < wide->line.width() - 0.5) {
        shrankOnce = true;
        EXPECT_NEAR(line.height() / wide->line.height(), line.width() / wide->line.width(), 0.02)
            << d.what << " at " << width << ": shrunk as a whole";
      } else {
        EXPECT_NEAR(line.height(), wide->line.height(), 0.5) << d.what << " at " << width << ": its own size";
      }
    }
    // Where Wednesday shrinks and Friday does not, the longer word alone gave way.
    const auto f = draw(friday, width), w = draw(wednesday, width);
    if (w->line.width() < widthOf - 0.5 && f->line.width() >= fridayWide->line.width() - 0.5) keptOnce = true;
  }
  EXPECT_TRUE(shrankOnce) << "some column is too narrow for the weekday";
  EXPECT_TRUE(keptOnce) << "some column shrinks Wednesday but keeps Friday";
}

TEST(HomeHead, RequestsPinCapsItsBadgeButNotItsLine) {
  TopRig rig;
  rig.requests = 150;
  rig.archived = 1;
  rig.show();
  EXPECT_TRUE(rig.has("150 people want to reach you"));
  EXPECT_TRUE(rig.has("99+") || rig.has("99"));
  EXPECT_FALSE(rig.has("150")) << "the badge shows the capped form";
  EXPECT_TRUE(rig.has("1 chat"));
  rig.tap("Requests");
  EXPECT_TRUE(rig.has("requests page"));
}

TEST(HomeHead, TheSavedTileOpensItsPage) {
  TopRig rig;
  loc::setDesktopFlag(true);
  rig.show();
  EXPECT_TRUE(rig.has("Note to self"));
  rig.tap("Saved");
  EXPECT_TRUE(rig.has("saved page"));
}
// ---- Golden frames ---------------------------------------------------------------------------------------------

namespace {

struct GoldenCase {
  const char* name;
  std::function<void(TopRecorder&)> set;
};

const std::vector<GoldenCase>& goldenCases() {
  static const std::vector<GoldenCase> cases = {
      {"strip-offline", [](TopRecorder& n) { n.f.link = offlineFacts().link; }},
      {"strip-waiting",
       [](TopRecorder& n) {
         n.f.link = {.kind = LinkLook::connecting, .text = "Starting Tor", .spoken = "Starting Tor"};
         n.f.queued = 3;
       }},
      {"auto",
       [](TopRecorder& n) {
         n.f.bridgeCard = "auto";
         n.f.bridgeLine = {.title = "Nothing got through",
                           .text = "Velmo keeps trying other ways in.",
                           .rose = true,
                           .action = BridgeLineAction::retry,
                           .offersFast = true};
       }},
      {"auto-offer", [](TopRecorder& n) { n.f.bridgeCard = "offer"; }},
      {"bridges", [](TopRecorder& n) { n.f.bridgeCard = "hint"; }},
      {"bridges-stuck", [](TopRecorder& n) { n.f.bridgeCard = "stuck"; }},
      {"relay-down", [](TopRecorder& n) {
         n.f.route = "balanced";
         n.f.relayHintDue = true;
       }},
      {"merged", [](TopRecorder& n) {
         n.f.route = "balanced";
         n.f.routeMergeDue = true;
       }},
      {"offline-reconnect", [](TopRecorder& n) {
         n.f.offlineForMs = 65 * 60'000;
         n.valveFake.stage = ValveCardStage::offer;
       }},
      {"offline-reconnecting", [](TopRecorder& n) {
         n.f.offlineForMs = 12 * 60'000;
         n.valveFake.stage = ValveCardStage::working;
       }},
      {"offline-restart", [](TopRecorder& n) {
         n.f.offlineForMs = 125 * 60'000;
         n.valveFake.stage = ValveCardStage::restart;
       }},
      {"keeps-stopping", [](TopRecorder& n) { n.f.nudgeDue = true; }},
      {"helper-gone", [](TopRecorder& n) { n.f.helperNote = "due:gone:google"; }},
      {"shots-per-chat", [](TopRecorder& n) {
         n.f.shotsCardDue = true;
         n.f.shotsCanChats = true;
       }},
      {"link-notice", [](TopRecorder& n) {
         n.f.linkNotice = std::pair<std::string, std::string>{"A computer was linked",
                                                              "Velmo on \"Desk\" can read your chats from now on."};
       }},
      {"history-copy", [](TopRecorder& n) {
         n.f.historyCopy = HistoryCopyView{.title = "Copying your chats",
                                           .line = "Keep both devices online until it's done.",
                                           .copied = 40,
                                           .total = 100,
                                           .bytes = 48'000'000};
       }},
  };
  return cases;
}

}  // namespace

TEST(HomeCardsGolden, EachCardAloneInBothPalettes) {
  Platform::setDesktop(false);  // the phone's column: the delivery nudge shows there
  loc::setDesktopFlag(false);
  for (bool light : {false, true}) {
    controls::WremColors::setLight(light);
    for (const GoldenCase& c : goldenCases()) {
      rt::ScopedVirtualClock clock{1'765'000'000'000};
      HeadlessHost host(Size(400, 250), 0.5);
      host.view().setMotionStillOverride(true);
      auto n = std::make_shared<TopRecorder>();
      n->f.link = {.kind = LinkLook::ready, .reachable = true, .text = "Tor ready", .spoken = "Tor ready"};
      c.set(*n);
      host.setRoot(make<Navigator>(
          {.initialRoutes = {pageRoute([n](BuildContext&) {
             return make<Container>({.alignment = Alignment::topCenter,
                                     .color = controls::WremColors::surface(),
                                     .child = make<HomeCards>({.n = n})});
           })}}));
      host.settle();
      uitest::expectGoldenIn(host, "tests/screens/goldens", "screens-",
                             std::string("card-") + c.name + (light ? "-light" : "-dark"));
      host.setRoot(nullptr);
      host.settle();
    }
  }
  controls::WremColors::setLight(false);
}

TEST(HomeCardsGolden, TheHeadTilesAndPinsInBothPalettes) {
  for (bool light : {false, true}) {
    controls::WremColors::setLight(light);
    TopRig rig(Size(420, 440), 0.5);
    rig.requests = 150;
    rig.archived = 3;
    rig.show();
    uitest::expectGoldenIn(rig.host, "tests/screens/goldens", "screens-",
                           std::string("top-head-pins") + (light ? "-light" : "-dark"));
  }
  controls::WremColors::setLight(false);
}

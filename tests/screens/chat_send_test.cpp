// The chat's text sends with a scripted seal and route: the order of sends,
// the result table, the quiet container, the seal notices and the seal's time
// limit, storing failures, retries with their proof of work, the automatic and
// reconnect retries, held rows, the status words and the burn times.
#include "l10n/l10n.h"
#include "messaging/wire/pow.h"
#include "tests/screens/chat_kit.h"

namespace velmo::screens::chat::test {
namespace {

class ChatSend : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    open();
    run(model->loadMessages());
  }
  MsgPtr last() const { return model->messages.empty() ? nullptr : model->messages.back(); }
  std::string state(const MsgPtr& r) const {
    std::string s = r->sending ? "sending" : r->failed ? "failed" : r->parked ? "parked" : "sent";
    if (r->held) s += "+held";
    return s;
  }
  // Runs the background steps of the sends until the condition holds.
  void until(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      rt::pumpFor(std::chrono::milliseconds(1));
      clock_->advance(0);
    }
    ASSERT_TRUE(done());
  }
  db::Row stored(const std::string& uid) { return *run(dbp->messageIn(kPeer, uid)); }
  std::string sealedText(std::size_t i) const {
    return messaging::unwrapMessage(n.envelopes.at(i)).text;
  }
};

TEST_F(ChatSend, AnOkSendIsShownStoredSealedAndMarkedSent) {
  model->burnOn = true;
  model->burnSecs = 60;
  run(model->sendBody("  hi there "));
  const MsgPtr r = last();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "hi there");
  until([&] { return !r->sending; });
  EXPECT_EQ(state(r), "sent");
  EXPECT_EQ(r->burnAt, now() + 60'000) << "the burn clock starts at the moment of ok";
  const db::Row st = stored(*r->msgUid);
  EXPECT_EQ(st["sent"].intOr(-9), 1);
  EXPECT_EQ(st["burn_at"].asInt(), r->burnAt);
  EXPECT_EQ(model->inFlight, 0);
  EXPECT_TRUE(n.claims.empty()) << "the claim is released when the wire step ends";
  ASSERT_EQ(n.routed.size(), 1u);
  EXPECT_EQ(n.routed[0].onion, "");
  // A first contact proves work; the proof went with the envelope and is stored.
  EXPECT_EQ(n.ground, std::vector<std::string>{"hi there"});
  EXPECT_EQ(messaging::unwrapMessage(n.envelopes.at(0)).powNonce, 7);
  EXPECT_EQ(run(n.s->powNonceOf(*r->msgUid, std::string_view(kPeer))), 7);
  // Blank texts send nothing.
  run(model->sendBody("   "));
  EXPECT_EQ(model->messages.size(), 1u);
}

TEST_F(ChatSend, TheOrderIsKeptWhenTheSecondProofFinishesFirst) {
  n.holdPows = true;
  auto one = model->sendBody("one");
  auto two = model->sendBody("two");
  until([&] { return n.pows.size() == 2; });
  n.pows[1].complete(2);
  rt::pumpFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(n.envelopes.empty()) << "the second waits for the first";
  n.pows[0].complete(1);
  run(one);
  run(two);
  ASSERT_EQ(n.envelopes.size(), 2u);
  EXPECT_EQ(sealedText(0), "one");
  EXPECT_EQ(sealedText(1), "two");
}

TEST_F(ChatSend, TheResultTable) {
  struct Case {
    std::string result;
    bool heldInStore;
    std::string expect;
    std::string status;
  };
  const std::vector<Case> cases{
      {"ok", false, "sent", ""},
      {"parked", false, "parked", ""},
      {"parked", true, "failed+held", ""},
      {"blocked", false, "failed+held", ""},
      {"error: relay timeout", false, "failed", "error: relay timeout"},
      {"error: relay timeout", true, "failed+held", ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result + (c.heldInStore ? " held" : ""));
    const std::string uid = "t" + std::to_string(i++);
    store("out", "x", uid, now(), {.sent = c.heldInStore ? -1 : 0});
    auto r = std::make_shared<Msg>("out", "x", now(), Msg::Made{.msgUid = uid, .sending = true});
    auto twin = std::make_shared<Msg>("out", "x", now(), Msg::Made{.msgUid = uid, .sending = true});
    twin->rowid = 1;
    model->messages.push_back(twin);
    model->statusLine.clear();
    run(model->finishTextSend(r, c.result));
    EXPECT_EQ(state(r), c.expect);
    EXPECT_EQ(state(twin), c.expect) << "its stored twin is drawn alike";
    EXPECT_EQ(model->statusLine, c.status);
  }
  EXPECT_EQ(stored("t0")["sent"].intOr(-9), 1);
  EXPECT_EQ(stored("t3")["sent"].intOr(-9), -1) << "blocked holds the stored row back";
  // Cancelled draws nothing.
  auto r = std::make_shared<Msg>("out", "x", now(), Msg::Made{.msgUid = std::string("gone"), .sending = true});
  run(model->finishTextSend(r, "cancelled"));
  EXPECT_TRUE(r->sending);
}

TEST_F(ChatSend, TheQuietContainerParksWithNoProofOrSeal) {
  n.quiet = true;
  run(model->sendBody("quiet"));
  EXPECT_EQ(state(last()), "parked");
  EXPECT_TRUE(n.ground.empty());
  EXPECT_TRUE(n.envelopes.empty());
  EXPECT_EQ(model->inFlight, 0);
  EXPECT_EQ(stored(*last()->msgUid)["sent"].intOr(-9), 0) << "stored unsent";
  EXPECT_TRUE(n.claims.empty());
}

TEST_F(ChatSend, SealNotices) {
  struct Case {
    const char* error;
    SealFault fault;
    bool helloWaits;
    std::string expect;
    std::string status;
    int sentCount;
  };
  const std::string noSession = loc::l10n().chatNoSignalSessionRe();
  const std::vector<Case> cases{
      {"DeviceSent", SealFault::deviceSent, false, "sent", "", 1},
      {"StartingAfresh", SealFault::restarting, true, "sending", "", 1},
      {"NoSession", SealFault::other, true, "parked", "", 1},
      {"NoSession", SealFault::other, false, "failed", noSession, 0},
      {"DeviceCannotReach", SealFault::deviceCannotReach, true, "failed", "", 0},
      {"DevKeyCheckFailed", SealFault::devKeyCheck, false, "failed", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    open();
    run(model->loadMessages());
    n.holdSeals = true;
    n.seals.clear();
    n.faults[c.error] = c.fault;
    n.hello = {.waits = c.helloWaits};
    auto t = model->sendBody("x");
    until([&] { return n.seals.size() == 1; });
    n.seals[0].fail(std::make_exception_ptr(std::runtime_error(c.error)));
    run(t);
    until([&] { return c.expect == "sending" || !last()->sending; });
    EXPECT_EQ(state(last()), c.expect);
    EXPECT_EQ(model->statusLine, c.status);
    EXPECT_EQ(model->inFlight, 0);
    EXPECT_EQ(model->sentCount, c.sentCount) << "a failed counted send gives its one back";
    EXPECT_EQ(model->devKeyFailed, c.fault == SealFault::devKeyCheck);
    EXPECT_EQ(model->helloWait.waits, c.expect == "parked");
    EXPECT_TRUE(n.routed.empty()) << "nothing reaches the wire";
    EXPECT_TRUE(n.claims.empty());
  }
}

TEST_F(ChatSend, AHungSealFailsTheRowAfterAMinuteAndFreesTheChain) {
  n.holdSeals = true;
  auto first = model->sendBody("stuck");
  until([&] { return n.seals.size() == 1; });
  const MsgPtr stuck = last();
  clock_->advance(59'999);
  EXPECT_TRUE(stuck->sending);
  EXPECT_EQ(model->inFlight, 1);
  clock_->advance(1);
  run(first);
  EXPECT_EQ(state(stuck), "failed");
  EXPECT_EQ(model->inFlight, 0) << "retries may run again";
  EXPECT_TRUE(n.claims.empty());
  // The next send seals at once; the late answer of the hung one is dropped.
  n.holdSeals = false;
  run(model->sendBody("next"));
  until([&] { return !last()->sending; });
  EXPECT_EQ(state(last()), "sent");
  n.seals[0].complete(SealedText{.cipher = "late"});
  rt::pumpFor(std::chrono::milliseconds(10));
  EXPECT_EQ(state(stuck), "failed");
  EXPECT_EQ(n.routed.size(), 1u);
}

TEST_F(ChatSend, AStoreFailureFailsTheRowAndTracesOnlyTheErrorsType) {
  exec("DROP TABLE messages");
  run(model->sendBody("lost?"));
  EXPECT_EQ(state(last()), "failed");
  EXPECT_EQ(model->sentCount, 0);
  EXPECT_EQ(model->inFlight, 0);
  EXPECT_TRUE(n.envelopes.empty());
  ASSERT_FALSE(n.traces.empty());
  EXPECT_EQ(n.traces.back(), "send: save failed (DbError)");
}

TEST_F(ChatSend, TheLinkIsAwaitedFor300sAndADeletedRowEndsQuietly) {
  n.link = false;
  run(model->sendBody("waits"));
  const MsgPtr r = last();
  clock_->advance(299'000);
  rt::pumpFor(std::chrono::milliseconds(5));
  EXPECT_TRUE(r->sending);
  clock_->advance(1'600);
  until([&] { return !r->sending; });
  EXPECT_EQ(state(r), "failed");
  EXPECT_EQ(model->statusLine, "error: tor not ready");
  // Deleted while it waited: nothing is drawn.
  run(model->sendBody("deleted"));
  const MsgPtr d = last();
  run(dbp->deleteMessage(*d->msgUid));
  n.link = true;
  clock_->advance(400);
  until([&] { return n.claims.empty(); });
  EXPECT_TRUE(d->sending);
}

TEST_F(ChatSend, RetriesGrindAMissingProofAndRegrindAStaleOne) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> storedNonce;
    std::int64_t gotCount;
    bool session;
    bool grinds;
  };
  const std::int64_t good = messaging::grindPow("again");
  const std::vector<Case> cases{
      {"no proof stored before the program closed", std::nullopt, 0, false, true},
      {"no proof needed: they wrote and a session exists", std::nullopt, 3, true, false},
      {"a stale proof", 123456789, 3, true, true},
      {"a proof that still holds", good, 0, false, false},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string uid = "r" + std::to_string(i++);
    store("out", "again", uid, now(), {.sent = 0});
    if (c.storedNonce) run(n.s->setPowNonce(uid, *c.storedNonce, std::string_view(kPeer)));
    run(model->loadMessages());
    model->gotCount = c.gotCount;
    n.haveSession = c.session;
    n.ground.clear();
    n.envelopes.clear();
    const MsgPtr r = row(uid);
    r->failed = true;
    run(model->retry(r));
    EXPECT_EQ(!n.ground.empty(), c.grinds);
    ASSERT_EQ(n.envelopes.size(), 1u);
    const auto sent = messaging::unwrapMessage(n.envelopes[0]);
    EXPECT_EQ(sent.powNonce, c.grinds ? std::optional<std::int64_t>(7) : c.storedNonce);
    EXPECT_EQ(state(r), "sent");
  }
}

TEST_F(ChatSend, AutomaticRetriesStopAfterSixAndCountNothingOffline) {
  store("out", "again", "f1", now(), {.sent = 0});
  run(model->loadMessages());
  const MsgPtr r = row("f1");
  n.routeAnswer = "error: relay timeout";
  r->sending = false;
  r->failed = true;
  n.net = false;
  run(model->autoRetryTick());
  EXPECT_EQ(r->autoTries, 0) << "offline: nothing is counted";
  n.net = true;
  n.tor = false;
  run(model->autoRetryTick());
  EXPECT_EQ(r->autoTries, 0) << "Tor not ready: nothing is counted";
  n.tor = true;
  for (int i = 1; i <= 6; ++i) {
    run(model->autoRetryTick());
    EXPECT_EQ(r->autoTries, i);
    EXPECT_EQ(state(r), "failed");
  }
  EXPECT_EQ(n.routed.size(), 6u);
  run(model->autoRetryTick());
  EXPECT_TRUE(r->gaveUp);
  EXPECT_EQ(n.routed.size(), 6u);
  EXPECT_TRUE(model->sendLooksFailed(*r));
  // The counts survive a reload; a return of the link still retries it once.
  run(model->loadMessages());
  EXPECT_TRUE(row("f1")->gaveUp);
  row("f1")->failed = true;
  n.link = false;
  run(model->retryFailedOnReconnect());
  n.link = true;
  run(model->retryFailedOnReconnect());
  EXPECT_EQ(n.routed.size(), 7u);
  run(model->retryFailedOnReconnect());
  EXPECT_EQ(n.routed.size(), 7u) << "only when the link has just come up";
}

TEST_F(ChatSend, ABlockedRowIsHeldOnATapAndSentOnceUnblocked) {
  store("out", "held?", "h1", now(), {.sent = 0});
  run(model->loadMessages());
  const MsgPtr r = row("h1");
  r->sending = false;
  r->failed = true;
  std::vector<std::string> toasts;
  model->toast = [&](const std::string& t) { toasts.push_back(t); };
  run(n.s->setBlocked(kPeer, true));
  run(model->tapRetry(r));
  EXPECT_EQ(state(r), "failed+held");
  EXPECT_EQ(toasts, std::vector<std::string>{loc::l10n().chatYouBlockedThisContact()});
  EXPECT_EQ(stored("h1")["sent"].intOr(-9), -1);
  EXPECT_TRUE(n.envelopes.empty());
  // The automatic retry leaves a held row alone.
  run(model->autoRetryTick());
  EXPECT_TRUE(n.envelopes.empty());
  run(n.s->setBlocked(kPeer, false));
  run(model->tapRetry(r));
  EXPECT_EQ(state(r), "sent");
  EXPECT_EQ(n.envelopes.size(), 1u);
  EXPECT_EQ(stored("h1")["sent"].intOr(-9), 1);
  EXPECT_TRUE(n.claims.empty());
}

TEST_F(ChatSend, ARetryDuringANewSendOrOfARowAlreadySentSendsNothing) {
  store("out", "done", "d1", now(), {.burnSecs = 30, .sent = 1});
  store("out", "later", "d2", now(), {.sent = 0});
  run(model->loadMessages());
  row("d1")->failed = true;
  run(model->retry(row("d1")));
  EXPECT_EQ(state(row("d1")), "sent");
  EXPECT_EQ(row("d1")->burnAt, now() + 30'000) << "its burn clock is started";
  EXPECT_TRUE(n.envelopes.empty());
  // While a new text is being sealed a tap resets the count but sends nothing.
  n.holdSeals = true;
  auto pending = model->sendBody("new");
  until([&] { return n.seals.size() == 1; });
  const MsgPtr r = row("d2");
  r->sending = false;
  r->failed = true;
  r->autoTries = 4;
  run(model->tapRetry(r));
  EXPECT_EQ(r->autoTries, 0);
  EXPECT_EQ(state(r), "failed");
  n.seals[0].complete(SealedText{.cipher = "c"});
  run(pending);
}

TEST_F(ChatSend, StatusWordsAndWaitingSince) {
  const std::string offline = loc::l10n().chatYouAreOfflineThis();
  const std::string connecting = loc::l10n().chatStillConnectingToTor();
  struct Case {
    std::string status;
    bool online;
    std::optional<std::string> line;
    std::string words;
  };
  const std::vector<Case> cases{
      {"", true, std::nullopt, ""},
      {"parked", false, std::nullopt, ""},
      {"error: relay timeout", true, std::nullopt, ""},
      {"error: relay timeout", false, std::nullopt, offline},
      {"error: relay timeout", true, connecting, connecting},
      {"No signal session: pair again", false, connecting, "No signal session: pair again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    n.net = c.online;
    n.line = c.line;
    EXPECT_EQ(model->friendlyStatus(c.status), c.words);
  }
  n.net = true;
  // Waiting since: the oldest row still on its way.
  auto a = std::make_shared<Msg>("out", "a", 1000, Msg::Made{.msgUid = std::string("a"), .sending = true});
  auto b = std::make_shared<Msg>("out", "b", 500, Msg::Made{.msgUid = std::string("b")});
  b->failed = true;
  model->messages = {b, a};
  EXPECT_EQ(model->waitingSince(), 500);
  n.answered = 800;
  EXPECT_EQ(model->waitingSince(), 800) << "the later of the row and the peer's last answer";
  b->gaveUp = true;
  EXPECT_EQ(model->waitingSince(), 1000);
  n.awaitsAnswer = true;
  EXPECT_EQ(model->waitingSince(), std::nullopt) << "the session waits for the peer's answer";
  n.awaitsAnswer = false;
  auto pic = std::make_shared<Msg>("out", "", 100, Msg::Made{.mediaPath = std::string("/p"),
                                                            .msgUid = std::string("p"), .sending = true});
  n.inflight.insert("p");
  a->sending = false;
  model->messages = {pic, b, a};
  EXPECT_EQ(model->waitingSince(), std::nullopt) << "a media send that moves with the link up";
  // A failed file row whose send still runs reads as pending; idle it reads failed.
  pic->sending = false;
  pic->failed = true;
  EXPECT_FALSE(model->sendLooksFailed(*pic));
  n.inflight.clear();
  EXPECT_TRUE(model->sendLooksFailed(*pic));
  // A failed text row reads as pending until the link blocks sending.
  auto t = std::make_shared<Msg>("out", "t", 1);
  t->failed = true;
  EXPECT_FALSE(model->sendLooksFailed(*t));
  n.readsBlocked = true;
  EXPECT_TRUE(model->sendLooksFailed(*t));
}

TEST_F(ChatSend, TheUnreadBurnFallbackAt25hAnd23h) {
  constexpr std::int64_t kHour = 3'600'000;
  const std::int64_t t0 = now();
  // Arrived while the chat is open (a load would let storage light them itself).
  store("in", "old", "b25", t0 - 25 * kHour, {.burnSecs = 30, .sentAt = t0 - 25 * kHour});
  store("in", "younger", "b23", t0 - 23 * kHour, {.burnSecs = 30, .sentAt = t0 - 23 * kHour});
  store("in", "now", "n0", t0);
  run(model->tryAppendNew());
  const MsgPtr b25 = row("b25"), b23 = row("b23");
  ASSERT_TRUE(b25 && b23);
  EXPECT_EQ(model->burnWait(), 0) << "the 25 h row's start has passed";
  EXPECT_TRUE(b25->burnUnseen);
  EXPECT_EQ(b25->burnAt, t0 - 25 * kHour + 24 * kHour + 30'000);
  EXPECT_FALSE(b23->burnAt);
  const int refreshed = n.refreshed;
  model->burnTick(false);
  EXPECT_TRUE(b25->leaving && b25->burnt);
  clock_->advance(800);
  rt::pumpUntil([&] { return n.refreshed > refreshed; }, std::chrono::seconds(10));
  EXPECT_EQ(row("b25"), nullptr);
  EXPECT_FALSE(run(n.s->messageExists("b25"))) << "the burnt row is deleted";
  // The 23 h row waits one more hour, then counts down its 30 s.
  model->burnWait();
  EXPECT_FALSE(b23->burnAt);
  clock_->advance(kHour - 800);
  model->burnTick(false);
  EXPECT_EQ(b23->burnAt, t0 + kHour + 30'000);
  EXPECT_FALSE(b23->leaving);
  clock_->advance(30'000);
  model->burnTick(true);
  EXPECT_EQ(row("b23"), nullptr) << "a catch-up tick removes it at once";
  // A failed own row with an old burn time does not burn.
  auto own = std::make_shared<Msg>("out", "o", 0, Msg::Made{.burnAt = 1, .msgUid = std::string("o")});
  own->failed = true;
  model->messages.push_back(own);
  model->burnTick(false);
  EXPECT_FALSE(own->leaving);
}

TEST(ChatWords, HumanBurn) {
  const auto& l = loc::l10n();
  struct Case {
    std::int64_t secs;
    std::string words;
  };
  for (const Case& c : {Case{59, l.chatS("59")}, Case{3599, l.chatM("59")}, Case{3600, l.homeH("1")},
                        Case{86'399, l.homeH("23")}, Case{86'400, l.homeD("1")}}) {
    SCOPED_TRACE(c.secs);
    EXPECT_EQ(humanBurn(c.secs), c.words);
  }
}

}  // namespace
}  // namespace velmo::screens::chat::test

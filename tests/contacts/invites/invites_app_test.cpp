// The account's invites: the single upkeep run and its trigger, listening,
// the reset, the v4 link, and both ends of a first contact through a v4
// invite over two real Signal parties.
#include "app/invites_app.h"

#include "contacts/invite_links.h"
#include "messaging/receive/receive.h"
#include "signal/identity_rows.h"
#include "signal/signal_session.h"
#include "tests/contacts/invites/invite_kit.h"

using namespace velmo;
using namespace velmo::app;
using namespace velmo::contacts;
using namespace velmo::contacts::test;

namespace {

std::string invSealKey(int slot, const std::string& xHex) {
  const std::string text = std::to_string(slot) + ":" + xHex;
  unsigned char d[32];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return rt::toHex(std::span<const std::uint8_t>(d, 32));
}

struct InvFakeCore : InviteCore {
  InvFaceKeys* face = nullptr;
  bool onion = true;
  std::string faceSignOverride;
  std::vector<std::string> subscribed, unsubscribed;
  std::set<std::string> refuseSubscribe;
  std::vector<std::pair<std::string, std::string>> seeds;  // (xpub, seed hex)
  std::string seedAnswer = "ok";
  std::string fcAnswer = "ab12";
  std::string firstContactPk(int counter) override { return fcAnswer.empty() ? "" : fcAnswer + std::to_string(counter); }
  std::string fcKeyPk(const Secret& s) override { return invX25519Hex(s); }
  std::string myEdPubkey() override { return rt::toHex(face->pub()); }
  std::string faceSign(const std::string& hex) override {
    if (!faceSignOverride.empty()) return faceSignOverride;
    return rt::toHex(face->sign(*rt::fromHex(hex)));
  }
  std::optional<Bytes> ownOnionKey() override {
    if (!onion) return std::nullopt;
    return Bytes(32, 0x0B);
  }
  std::string helloSealPk(int slot, const std::string& xHex) override { return invSealKey(slot, xHex); }
  Task<std::string> pairSeed(int, std::string xpub, std::string seed) override {
    seeds.emplace_back(xpub, seed);
    return rt::ready(seedAnswer);
  }
  Task<std::string> subscribeFcKey(int, std::string id, Secret) override {
    if (refuseSubscribe.count(id)) return rt::ready(std::string("error: relay down"));
    subscribed.push_back(id);
    return rt::ready(std::string("ok"));
  }
  Task<std::string> unsubscribeFcKey(int, std::string id) override {
    unsubscribed.push_back(id);
    return rt::ready(std::string("ok"));
  }
};

struct InvFakeNeeds : InviteNeeds {
  db::Db db;
  signal::SignalSession* session = nullptr;
  bool decoy = false, dev = false, linked = false;
  std::optional<std::string> decoyText;
  std::optional<int> counter = 3;
  std::optional<std::string> decoyLink() override { return decoyText; }
  std::string ownId() override { return "MYID"; }
  std::string ownOnion() override { return "me.onion"; }
  std::optional<int> fcCounter() override { return counter; }
  bool devMode = false;
  std::vector<std::string> steps;
  Task<void> resetDecoyInvite() override {
    steps.push_back("decoy");
    return rt::ready();
  }
  bool developerMode() override { return devMode; }
  Task<void> retryAllFirsts() override {
    steps.push_back("retry");
    return rt::ready();
  }
  Task<void> forgetAllFirst() override {
    steps.push_back("forget");
    return rt::ready();
  }
  Task<void> storeFcCounter(int n) override {
    steps.push_back("counter " + std::to_string(n));
    counter = n;
    return rt::ready();
  }
  Task<void> listenFirstContact() override {
    steps.push_back("listen");
    return rt::ready();
  }
  Task<void> repointHandle() override {
    steps.push_back("repoint");
    return rt::ready();
  }
  void notifyScreens() override { steps.push_back("screens"); }
  bool readyLater = false;
  int hellosOwed = 0, pairsDropped = 0, rosterMade = 0;
  std::optional<Task<void>> gate;  // an upkeep waits on it when set
  std::map<std::string, OpenHello> opens;
  bool openFails = false;
  std::map<std::string, PeerRow> peers;
  std::vector<std::pair<std::string, bool>> backPaired;
  std::vector<std::string> fails;
  std::vector<std::pair<std::string, bool>> seen;
  std::set<std::string> openedHashes;
  std::function<Task<std::optional<messaging::BackPaired>>(std::string, contacts::InviteArrival)> onBackPair;
  std::vector<std::string> hellos, answered;

  Task<db::Db> liveDb() override { return rt::ready(db); }
  signal::SignalSession* mainSession() override { return session; }
  Task<bool> signalReadyWithin(std::int64_t) override { return rt::ready(readyLater && session && session->ready()); }
  bool decoyServing() override { return decoy; }
  bool devIdentity() override { return dev; }
  bool linkedComputer() override { return linked; }
  Task<void> dropPairsHeld() override {
    ++pairsDropped;
    if (gate) return *gate;
    return rt::ready();
  }
  Task<void> rosterInviteMade() override {
    ++rosterMade;
    return rt::ready();
  }
  Task<void> rosterOwed() override { return rt::ready(); }
  void sendHellosOwed() override { ++hellosOwed; }
  Task<std::optional<OpenHello>> openHello(std::string peer) override {
    if (openFails) return rt::failedWith<std::optional<OpenHello>>(std::runtime_error("rows"));
    auto it = opens.find(peer);
    if (it == opens.end()) return rt::ready(std::optional<OpenHello>());
    return rt::ready(std::optional<OpenHello>(it->second));
  }
  Task<std::optional<PeerRow>> peerRow(std::string peer) override {
    auto it = peers.find(peer);
    if (it == peers.end()) return rt::ready(std::optional<PeerRow>());
    return rt::ready(std::optional<PeerRow>(it->second));
  }
  Task<void> setBackPaired(std::string peer, bool paired) override {
    backPaired.emplace_back(peer, paired);
    return rt::ready();
  }
  std::optional<messaging::HelloWire> helloOfWire(const std::string& wire) override {
    if (wire.size() < 10) return std::nullopt;
    return messaging::HelloWire{Bytes{1, 2}, 7};
  }
  Task<void> receiveHello(int, db::InviteRow row, std::string key, messaging::HelloWire, std::string,
                          messaging::Arrived) override {
    hellos.push_back(row.id + "/" + key);
    return rt::ready();
  }
  Task<bool> openedBefore(std::string hash) override { return rt::ready(openedHashes.count(hash) > 0); }
  Task<std::optional<messaging::BackPaired>> backPairFromCipher(std::string wire, std::optional<messaging::Reached>,
                                                                contacts::InviteArrival arrival) override {
    if (onBackPair) return onBackPair(wire, arrival);
    return rt::ready(std::optional<messaging::BackPaired>(messaging::BackPaired{"them-id", vault::RouteTo::everyday}));
  }
  void noteFirstFail(const std::string& reason) override { fails.push_back(reason); }
  Task<void> markSeen(std::string hash, bool longPeriod) override {
    seen.emplace_back(hash, longPeriod);
    return rt::ready();
  }
  Task<void> answerNewSession(std::string peer) override {
    answered.push_back("new:" + peer);
    return rt::ready();
  }
  Task<void> helloAnswered(std::string peer) override {
    answered.push_back("hello:" + peer);
    return rt::ready();
  }
};

struct InvitesApp : InviteTest {
  std::shared_ptr<InvFakeCore> core = std::make_shared<InvFakeCore>();
  std::shared_ptr<InvFakeNeeds> needs = std::make_shared<InvFakeNeeds>();
  std::unique_ptr<StateInvites> invites;
  void SetUp() override {
    InviteTest::SetUp();
    core->face = &faceKeys;
    needs->db = me->db;
    needs->session = me->s.get();
    invites = std::make_unique<StateInvites>(needs, core);
  }
  void TearDown() override {
    invites.reset();
    InviteTest::TearDown();
  }
  db::Executor& ex() { return *me->db; }
  std::vector<InviteRow> mains() { return run(db::invitesOf(ex(), 0, std::string("main"))); }
  InviteRow make(const std::string& kind) {
    return run(makeInvite(ex(), *me->s, fcPkOf, MakeInvite{kind, faceKeys.face()}));
  }
  bool noted(const std::string& line) { return std::find(notes_.begin(), notes_.end(), line) != notes_.end(); }
};

}  // namespace

TEST_F(InvitesApp, OneRunAtATimeAndAnHourlyTrigger) {
  rt::Completer<void> hold;
  needs->gate = hold.task();
  Task<void> a = invites->keepMyInvites();
  Task<void> b = invites->keepMyInvites();
  EXPECT_TRUE(invites->keeping());
  // The run comes to rest on the held step; both calls share it.
  rt::pumpUntil([&] { return needs->pairsDropped > 0; }, std::chrono::seconds(60));
  EXPECT_FALSE(a.done());
  EXPECT_EQ(needs->pairsDropped, 1);
  run(invites->keepMyInvitesDue());   // a run under way: nothing more
  EXPECT_EQ(needs->pairsDropped, 1);
  hold.complete();
  run(a);
  EXPECT_TRUE(b.done());
  EXPECT_FALSE(invites->keeping());
  needs->gate.reset();
  EXPECT_EQ(mains().size(), 1u);
  EXPECT_EQ(needs->rosterMade, 1);
  EXPECT_EQ(needs->hellosOwed, 1);
  EXPECT_EQ(invites->keptAt(), clock_->nowMs());

  clock_->advance(kUpkeepPeriodMs - 1);
  run(invites->keepMyInvitesDue());
  EXPECT_EQ(needs->pairsDropped, 1);
  clock_->advance(1);
  run(invites->keepMyInvitesDue());
  EXPECT_EQ(needs->pairsDropped, 2);
  // A clock set back by two hours counts as due too.
  clock_->setWallMs(clock_->nowMs() - 2 * kUpkeepPeriodMs);
  run(invites->keepMyInvitesDue());
  EXPECT_EQ(needs->pairsDropped, 3);
  EXPECT_EQ(mains().size(), 1u);
}

TEST_F(InvitesApp, WithoutAFaceNothingIsMadeButTheKeysAreListenedOnUntilTheFaceComes) {
  InviteRow old = make("main");
  core->onion = false;
  run(invites->keepMyInvites());
  EXPECT_TRUE(invites->faceMissing());
  EXPECT_EQ(mains().size(), 1u);
  EXPECT_EQ(needs->pairsDropped, 0);
  EXPECT_EQ(core->subscribed, std::vector<std::string>{old.id});
  // A linked computer does not listen.
  needs->linked = true;
  core->subscribed.clear();
  clock_->advance(kUpkeepPeriodMs);
  run(invites->keepMyInvitesDue());
  EXPECT_TRUE(core->subscribed.empty());
  // The face comes: the next tick runs at once.
  core->onion = true;
  clock_->advance(20'000);
  run(invites->keepMyInvitesDue());
  EXPECT_FALSE(invites->faceMissing());
  EXPECT_EQ(needs->pairsDropped, 1);
}

TEST_F(InvitesApp, ListeningSkipsWhatIsSpentExpiredOrLentAndGoesOnAfterAFailure) {
  InviteRow live = make("main");
  InviteRow spent = make("one_time");
  InviteRow lent = make("one_time");
  InviteRow refused = make("one_time");
  InviteRow fine = make("one_time");
  run(spendOneTime(ex(), *me->s, spent));
  db::Args pair{lent.id};
  run(me->db->execute("INSERT INTO hellos (ident, way, peer, invite_id, at) VALUES (0, 'pair', 'p', ?, 1)", pair));
  core->refuseSubscribe.insert(refused.id);
  run(invites->listenMyInvites(me->db));
  std::set<std::string> got(core->subscribed.begin(), core->subscribed.end());
  EXPECT_EQ(got, (std::set<std::string>{live.id, fine.id}));
  EXPECT_TRUE(noted("invites: not listened on (error: relay down)"));
  // Past 24 hours after expiry a one-time invite is not listened on.
  core->subscribed.clear();
  clock_->advance((168 + 25) * kHourMs);
  run(invites->listenMyInvites(me->db));
  EXPECT_EQ(core->subscribed, std::vector<std::string>{live.id});
}

TEST_F(InvitesApp, TheUpkeepStopsListeningOnWhatItDrops) {
  run(invites->keepMyInvites());
  InviteRow once = make("one_time");
  db::Args out{once.id};
  run(me->db->execute("INSERT INTO hellos (ident, way, peer, invite_id, at) VALUES (0, 'out', 'p', ?, 1)", out));
  run(me->db->execute("INSERT INTO hellos (ident, way, peer, invite_id, at) VALUES (0, 'in', 'q', 'x', 1)"));
  run(spendOneTime(ex(), *me->s, once));
  clock_->advance(kUpkeepPeriodMs);
  run(invites->keepMyInvitesDue());
  EXPECT_EQ(core->unsubscribed, std::vector<std::string>{once.id});
  EXPECT_EQ(rows(*me, "SELECT count(*) FROM hellos"), 0);  // the "out" row and the old "in" row
}

TEST_F(InvitesApp, TheDecoyAndAStoreNotReadyRunNothing) {
  needs->decoy = true;
  run(invites->keepMyInvites());
  EXPECT_TRUE(mains().empty());
  needs->decoy = false;
  needs->session = nullptr;
  run(invites->keepMyInvites());
  EXPECT_TRUE(mains().empty());
  EXPECT_EQ(errorOf(invites->resetMyInvite()), "signal not ready");
}

TEST_F(InvitesApp, ResetWaitsForTheUpkeepAndLeavesOneMainRow) {
  rt::Completer<void> hold;
  needs->gate = hold.task();
  Task<void> keeping = invites->keepMyInvites();
  Task<void> resetting = invites->resetMyInvite();
  EXPECT_FALSE(resetting.done());
  hold.complete();
  run(resetting);
  needs->gate.reset();
  EXPECT_TRUE(keeping.done());
  auto m = mains();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(core->unsubscribed.size(), 1u);
  run(invites->resetMyInvite());
  ASSERT_EQ(mains().size(), 1u);
  EXPECT_NE(mains()[0].id, m[0].id);
  // The developers' identity is never reset.
  needs->dev = true;
  const std::string id = mains()[0].id;
  run(invites->resetMyInvite());
  EXPECT_EQ(mains()[0].id, id);
}

TEST_F(InvitesApp, TheUsersResetRunsItsStepsInOrder) {
  run(invites->keepMyInvites());
  const std::string before = mains()[0].id;
  run(invites->resetInviteAddress());
  EXPECT_EQ(needs->steps,
            (std::vector<std::string>{"retry", "forget", "counter 4", "listen", "repoint", "screens"}));
  ASSERT_EQ(mains().size(), 1u);
  EXPECT_NE(mains()[0].id, before);
  // Without a counter read at start the counter and its listener stay.
  needs->steps.clear();
  needs->counter.reset();
  run(invites->resetInviteAddress());
  EXPECT_EQ(needs->steps, (std::vector<std::string>{"retry", "forget", "repoint", "screens"}));
  // The decoy resets its own invite only; developer mode does nothing.
  needs->steps.clear();
  needs->decoy = true;
  run(invites->resetInviteAddress());
  EXPECT_EQ(needs->steps, (std::vector<std::string>{"decoy", "screens"}));
  needs->decoy = false;
  needs->devMode = true;
  needs->steps.clear();
  run(invites->resetInviteAddress());
  EXPECT_TRUE(needs->steps.empty());
  // A store that does not come up stops the reset before anything changes.
  needs->devMode = false;
  needs->session = nullptr;
  EXPECT_EQ(errorOf(invites->resetInviteAddress()), "signal not ready");
  EXPECT_TRUE(needs->steps.empty());
}

TEST_F(InvitesApp, TheV4LinkOfTheCurrentMainInvite) {
  EXPECT_EQ(run(invites->myV4Invite()), std::nullopt);
  InviteRow row = make("main");
  auto link = run(invites->myV4Invite());
  ASSERT_TRUE(link);
  EXPECT_EQ(inviteOfLink(*link), std::optional<Bytes>(row.link));
  auto qr = run(invites->myV4Invite(true));
  ASSERT_TRUE(qr);
  EXPECT_EQ(inviteOfLink(*qr), std::optional<Bytes>(*row.qr));
  EXPECT_LT(qr->size(), link->size());
}

TEST_F(InvitesApp, TheServingLinkFallsBackToTheOlderForms) {
  const std::string v3 = run(invites->sessionInvite());
  EXPECT_TRUE(v3.starts_with("velmo://share?id=MYID&onion=me.onion&v=3&bundle=")) << v3;
  EXPECT_TRUE(v3.ends_with("&fc=ab123")) << v3;
  core->fcAnswer = "";
  EXPECT_TRUE(run(invites->sessionInvite()).find("&v=2&bundle=") != std::string::npos);
  core->fcAnswer = "ab";
  needs->counter.reset();
  const std::string v2 = run(invites->sessionInvite());
  EXPECT_TRUE(v2.starts_with("velmo://share?id=MYID&onion=me.onion&v=2&bundle=")) << v2;
  EXPECT_EQ(v2.find("&fc="), std::string::npos);
  InviteRow row = make("main");
  EXPECT_EQ(run(invites->sessionInvite()), inviteLink(row.link));
  needs->decoy = true;
  EXPECT_EQ(run(invites->sessionInvite()), "");
  needs->decoyText = "velmo://share?v=4&i=decoy";
  EXPECT_EQ(run(invites->sessionInvite()), "velmo://share?v=4&i=decoy");
}

TEST_F(InvitesApp, TheFaceAndTheFirstContactKeyOfTheCore) {
  auto face = invites->mainInviteFace();
  ASSERT_TRUE(face);
  EXPECT_EQ(face->faceKey, faceKeys.pub());
  core->faceSignOverride = "abc";
  EXPECT_THROW(face->signer(Bytes{1}), std::exception);
  core->onion = false;
  EXPECT_FALSE(invites->mainInviteFace());

  struct ThrowingCore : InvFakeCore {
    std::string fcKeyPk(const Secret&) override { throw std::runtime_error("core gone"); }
  };
  auto throwing = std::make_shared<ThrowingCore>();
  StateInvites other(needs, throwing);
  EXPECT_EQ(other.fcPkOfKey(Secret::random(32)), "error: core gone");
}

namespace {

// The opener "them" starts from one of my invites and seals its first message.
struct FirstThroughInvite : InvitesApp {
  signal::test::Party* them = nullptr;
  std::shared_ptr<InvFakeNeeds> theirNeeds = std::make_shared<InvFakeNeeds>();
  std::shared_ptr<InvFakeCore> theirCore = std::make_shared<InvFakeCore>();
  std::unique_ptr<StateInvites> theirs;
  InvFaceKeys theirFace;
  void SetUp() override {
    InvitesApp::SetUp();
    them = &identity("them", 0);
    theirNeeds->db = them->db;
    theirNeeds->session = them->s.get();
    theirCore->face = &theirFace;
    theirs = std::make_unique<StateInvites>(theirNeeds, theirCore);
  }
  void TearDown() override {
    theirs.reset();
    InvitesApp::TearDown();
  }
  std::string theirXHex() { return rt::toHex(signal::ByteView(them->s->identity().publicKey).subspan(1)); }
  // Their first message to me, as the relay content at my invite.
  std::string openerContent(const InviteRow& row, const std::string& text = "wrem/1:{\"t\":\"hi\"}") {
    run(theirs->startFromInvite("me-id", readInvite(them->s->lib(), row.link)));
    const std::string wire = run(them->s->encryptTo("me-id", text));
    return invSealKey(0, theirXHex()) + "|" + wire;
  }
  struct Outcome {
    std::vector<std::string> fails;
    bool acked = false;
    std::vector<std::pair<std::string, bool>> seen;
    std::string error;
  };
  Outcome receive(const std::string& id, const std::string& content, int slot = 0) {
    needs->fails.clear();
    needs->seen.clear();
    Outcome o;
    bool acked = false;
    o.error = errorOf(invites->receiveAtInvite(slot, id, content, "h1", [&acked] { acked = true; }, std::nullopt));
    o.fails = needs->fails;
    o.acked = acked;
    o.seen = needs->seen;
    return o;
  }
};

}  // namespace

TEST_F(FirstThroughInvite, TheOpenerSeedsItsPairAndKeepsAnOpenRow) {
  InviteRow row = make("one_time");
  const signal::LsInvite inv = readInvite(them->s->lib(), row.link);
  run(theirs->startFromInvite("me-id", inv));
  const std::string keyHex = rt::toHex(me->s->identity().publicKey);
  auto open = run(db::openRowOf(*them->db, 0, keyHex));
  ASSERT_TRUE(open);
  EXPECT_EQ(open->inviteId, row.id);
  EXPECT_EQ(open->fc, rt::toHex(inv.firstContactKey));
  EXPECT_TRUE(open->once);
  EXPECT_EQ(open->at, clock_->nowMs());
  EXPECT_EQ(theirNeeds->backPaired, (std::vector<std::pair<std::string, bool>>{{"me-id", false}}));
  auto pair = run(signal::pairOf(*them->db, 0, keyHex));
  EXPECT_EQ(pair.conv, 4);
  ASSERT_TRUE(pair.seed);
  ASSERT_EQ(theirCore->seeds.size(), 1u);
  EXPECT_EQ(theirCore->seeds[0].first, keyHex.substr(2));
  EXPECT_EQ(theirCore->seeds[0].second, rt::toHex(*pair.seed));
  EXPECT_TRUE(run(them->s->hasSession("me-id")));

  // Opening again replaces the open row and the seed; a core that refuses the seed is noted.
  InviteRow main = make("main");
  theirCore->seedAnswer = "error: busy";
  run(theirs->startFromInvite("me-id", readInvite(them->s->lib(), main.link)));
  EXPECT_EQ(run(db::openRowOf(*them->db, 0, keyHex))->inviteId, main.id);
  EXPECT_EQ(rows(*them, "SELECT count(*) FROM hellos WHERE way = 'open'"), 1);
  EXPECT_NE(run(signal::pairOf(*them->db, 0, keyHex)).seed, pair.seed);
  EXPECT_TRUE(noted("pair: seed not taken (error: busy)"));
  // An invite without a bundle cannot be opened this way.
  EXPECT_NE(errorOf(theirs->startFromInvite("me-id", readInvite(them->s->lib(), *main.qr))), "");
}

TEST_F(FirstThroughInvite, AnOpenerAtAOneTimeInviteIsFiledAndSpendsIt) {
  InviteRow row = make("one_time");
  const std::string content = openerContent(row);
  std::string wireSeen;
  needs->onBackPair = [&](std::string wire, InviteArrival a) {
    wireSeen = wire;
    EXPECT_EQ(a.row.id, row.id);
    EXPECT_EQ(a.senderKey, content.substr(0, 64));
    return rt::ready(std::optional<messaging::BackPaired>(messaging::BackPaired{"them-id", vault::RouteTo::everyday}));
  };
  Outcome o = receive(row.id, content);
  EXPECT_EQ(o.error, "");
  EXPECT_TRUE(o.fails.empty());
  EXPECT_TRUE(o.acked);
  EXPECT_EQ(o.seen, (std::vector<std::pair<std::string, bool>>{{"h1", false}}));
  EXPECT_EQ(wireSeen, content.substr(65));
  EXPECT_TRUE(run(db::inviteOf(ex(), 0, row.id))->usedAt);
  EXPECT_EQ(core->unsubscribed, std::vector<std::string>{row.id});
  // Spent now: the same opener again is refused, unless it was opened before.
  EXPECT_EQ(receive(row.id, content).fails, std::vector<std::string>{"line"});
  unsigned char d[32];
  const std::string wire = content.substr(65);
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(wire.data()), wire.size());
  needs->openedHashes.insert(rt::toHex(std::span<const std::uint8_t>(d, 32)));
  EXPECT_TRUE(receive(row.id, content).fails.empty());
}

TEST_F(FirstThroughInvite, RefusalsAtAnInvite) {
  InviteRow row = make("one_time");
  InviteRow other = make("one_time");
  const std::string content = openerContent(row);
  const std::string key = content.substr(0, 64);
  const std::string unknown = std::string(32, 'e');
  struct Case {
    std::string name, id, content, fail;
  };
  const std::vector<Case> cases = {
      {"unknown invite", unknown, content, "invite"},
      {"no bar at 64, known", row.id, "x" + content, "line"},
      {"no bar at 64, unknown", unknown, "x" + content, "invite"},
      {"not base64", row.id, key + "|@@@", "wire"},
      {"not a pre-key message", row.id, key + "|" + rt::toBase64(Bytes{2, 1, 2, 3}), "line"},
      {"wrong sender key", row.id, std::string(64, 'a') + content.substr(64), "seal"},
      {"another invite's keys", other.id, content, "seal"},
      {"a library refusal", row.id, key + "|" + rt::toBase64(Bytes{3, 9, 9}), "seal"},
      {"an unreadable hello", row.id, key + "|VkhMMQ", "wire"},
  };
  for (const auto& c : cases) {
    Outcome o = receive(c.id, c.content);
    EXPECT_EQ(o.fails, std::vector<std::string>{c.fail}) << c.name;
    EXPECT_TRUE(o.acked) << c.name;
    EXPECT_EQ(o.seen, (std::vector<std::pair<std::string, bool>>{{"h1", true}})) << c.name;
  }
  // While the store is shut nothing is refused or acknowledged.
  needs->session = nullptr;
  Outcome shut = receive(row.id, content);
  EXPECT_EQ(shut.error, "signal not ready");
  EXPECT_TRUE(shut.fails.empty());
  EXPECT_FALSE(shut.acked);
  EXPECT_TRUE(shut.seen.empty());
  needs->session = me->s.get();
  // Another slot than the main session's reads as no invite.
  EXPECT_EQ(receive(row.id, content, 1).fails, std::vector<std::string>{"invite"});
  // A hello at a known invite goes to the hello side.
  EXPECT_EQ(receive(row.id, key + "|VkhMMQxxxxxxxx").fails, std::vector<std::string>{});
  EXPECT_EQ(needs->hellos, std::vector<std::string>{row.id + "/" + key});
  EXPECT_FALSE(run(db::inviteOf(ex(), 0, row.id))->usedAt);  // nothing spent by refusals
}

TEST_F(FirstThroughInvite, LentOwnedAndRefusedByFirstContact) {
  InviteRow row = make("one_time");
  const std::string content = openerContent(row);
  db::Args lent{row.id};
  run(me->db->execute("INSERT INTO hellos (ident, way, peer, invite_id, at) VALUES (0, 'pair', 'p', ?, 1)", lent));
  Outcome held = receive(row.id, content);
  EXPECT_EQ(held.fails, std::vector<std::string>{"held"});
  EXPECT_EQ(held.error, "FirstWaits");
  EXPECT_FALSE(held.acked);
  EXPECT_TRUE(held.seen.empty());
  run(me->db->execute("DELETE FROM hellos"));

  // Sent out inside an own hello to someone else: "owner".
  db::Args out{row.id};
  run(me->db->execute("INSERT INTO hellos (ident, way, peer, invite_id, at) VALUES (0, 'out', '05ff', ?, 1)", out));
  EXPECT_EQ(receive(row.id, content).fails, std::vector<std::string>{"owner"});
  // To them: filed, and the hello counts as answered.
  db::Args mine{rt::toHex(them->s->identity().publicKey), row.id};
  run(me->db->execute("UPDATE hellos SET peer = ? WHERE invite_id = ?", mine));
  needs->onBackPair = [](std::string, InviteArrival) -> Task<std::optional<messaging::BackPaired>> {
    throw messaging::FirstRefused("seed");
  };
  Outcome refused = receive(row.id, content);
  EXPECT_EQ(refused.fails, std::vector<std::string>{"seed"});
  EXPECT_TRUE(refused.acked);
  needs->onBackPair = [](std::string, InviteArrival) {
    return rt::ready(std::optional<messaging::BackPaired>());
  };
  EXPECT_EQ(receive(row.id, content).error, "invite: an opener not filed");
  needs->onBackPair = [](std::string, InviteArrival) {
    return rt::ready(std::optional<messaging::BackPaired>(messaging::BackPaired{"them-id", vault::RouteTo::sealed}));
  };
  Outcome sealed = receive(row.id, content);
  EXPECT_TRUE(sealed.fails.empty());
  EXPECT_FALSE(sealed.acked);  // a sealed arrival is acknowledged elsewhere
  EXPECT_EQ(needs->answered, (std::vector<std::string>{"new:them-id", "hello:them-id"}));
  EXPECT_EQ(rows(*me, "SELECT count(*) FROM hellos WHERE way = 'out'"), 0);
}

TEST_F(FirstThroughInvite, OpenerFieldsGoOnlyIntoEnvelopesToAnOpenPeer) {
  const std::string env = "wrem/1:{\"t\":\"hi\",\"e\":\"" + rt::toHex(theirFace.pub()) + "\"}";
  EXPECT_EQ(run(theirs->v4OpenerFields("me-id", "plain")), "plain");
  EXPECT_EQ(run(theirs->v4OpenerFields("me-id", env)), env);  // no open row
  const Bytes seed(32, 0x5A);
  const std::string inviteId = std::string(30, '0') + "ab";
  theirNeeds->opens["me-id"] = OpenHello{0, inviteId, "05aa", seed};
  auto j = nlohmann::json::parse(run(theirs->v4OpenerFields("me-id", env)).substr(7));
  EXPECT_EQ(j["pg"], 4);
  EXPECT_EQ(j["as"], rt::toHex(seed));
  ASSERT_TRUE(j.contains("fs"));
  const Bytes text = faceText(them->s->identity().publicKey, *rt::fromHex(inviteId));
  const Bytes sig = *rt::fromHex(j["fs"].get<std::string>());
  EXPECT_EQ(crypto_sign_verify_detached(sig.data(), text.data(), text.size(), theirFace.pk), 0);
  EXPECT_EQ(j["t"], "hi");
  // The envelope's own members keep their order, the opener fields come after.
  const std::string withFields = run(theirs->v4OpenerFields("me-id", "wrem/1:{\"z\":1,\"a\":2}"));
  EXPECT_TRUE(withFields.starts_with("wrem/1:{\"z\":1,\"a\":2,\"pg\":4,\"as\":\"")) << withFields;

  auto noFace = nlohmann::json::parse(run(theirs->v4OpenerFields("me-id", "wrem/1:{\"t\":\"x\"}")).substr(7));
  EXPECT_TRUE(noFace.contains("as"));
  EXPECT_FALSE(noFace.contains("fs"));
  theirNeeds->opens["me-id"].slot = 2;  // another identity shows no face
  EXPECT_FALSE(nlohmann::json::parse(run(theirs->v4OpenerFields("me-id", env)).substr(7)).contains("fs"));
  theirNeeds->opens["me-id"].slot = 0;
  theirCore->faceSignOverride = "error: no key";
  EXPECT_EQ(errorOf(theirs->v4OpenerFields("me-id", env)), "OtherIdentity: no face signature");
  theirNeeds->openFails = true;
  EXPECT_EQ(run(theirs->v4OpenerFields("me-id", env)), env);
  EXPECT_TRUE(noted("v4 opener: rows not read (runtime_error)"));
  theirNeeds->openFails = false;
  EXPECT_TRUE(run(theirs->v4OpenerWaits("me-id")));
  EXPECT_FALSE(run(theirs->v4OpenerWaits("other")));
}

TEST_F(FirstThroughInvite, TheSeedOfAnOpenerIsCheckedAgainstItsFace) {
  // What the inviter reads out of the opener's first envelope.
  const std::string inviteId = std::string(30, '1') + "cd";
  const Bytes ik = them->s->identity().publicKey;
  const Bytes seed(32, 0x33);
  const Bytes sig = theirFace.sign(faceText(ik, *rt::fromHex(inviteId)));
  messaging::UnwrappedMessage m;
  m.protoGen = 4;
  m.addrSeed = rt::toHex(seed);
  EXPECT_EQ(inviteOpenerSeed(m, ik, inviteId), std::optional<Bytes>(seed));  // no Ed25519 key: the seed
  m.senderEdPub = rt::toHex(theirFace.pub());
  EXPECT_EQ(inviteOpenerSeed(m, ik, inviteId), std::nullopt);  // a key but no signature
  m.faceSig = rt::toHex(sig);
  EXPECT_EQ(inviteOpenerSeed(m, ik, inviteId), std::optional<Bytes>(seed));
  EXPECT_EQ(inviteOpenerSeed(m, ik, std::string(32, '2')), std::nullopt);  // signed for another invite
  messaging::UnwrappedMessage bad = m;
  bad.protoGen = 3;
  EXPECT_EQ(inviteOpenerSeed(bad, ik, inviteId), std::nullopt);
  bad = m;
  bad.addrSeed = std::string(64, 'z');
  EXPECT_EQ(inviteOpenerSeed(bad, ik, inviteId), std::nullopt);
  bad = m;
  bad.senderEdPub = rt::toHex(faceKeys.pub());
  EXPECT_EQ(inviteOpenerSeed(bad, ik, inviteId), std::nullopt);
}

TEST_F(FirstThroughInvite, AOneTimeOpenerGoesOnceIn15Days) {
  const std::string keyHex = rt::toHex(me->s->identity().publicKey);
  const std::string xpub = keyHex.substr(2);
  auto openRow = [&](bool once, std::optional<std::int64_t> went) {
    run(db::replaceOpenRow(*them->db, db::OpenRow{keyHex, std::string(32, 'a'), "fc", 1, once, went}));
  };
  EXPECT_FALSE(run(theirs->onceOpenerWent("me-id")));  // no contact
  theirNeeds->peers["me-id"] = InviteNeeds::PeerRow{xpub, true, 0};
  openRow(true, clock_->nowMs());
  EXPECT_FALSE(run(theirs->onceOpenerWent("me-id")));  // back-paired
  theirNeeds->peers["me-id"].backPaired = false;
  theirNeeds->peers["me-id"].xpub = "zz";
  EXPECT_FALSE(run(theirs->onceOpenerWent("me-id")));  // no usable key
  theirNeeds->peers["me-id"].xpub = xpub;
  openRow(false, clock_->nowMs());
  EXPECT_FALSE(run(theirs->onceOpenerWent("me-id")));  // not once
  openRow(true, std::nullopt);
  EXPECT_FALSE(run(theirs->onceOpenerWent("me-id")));  // not gone yet
  const std::int64_t went = clock_->nowMs();
  openRow(true, went);
  EXPECT_TRUE(run(theirs->onceOpenerWent("me-id")));
  clock_->advance(kOnceOpenerWaitMs - 1);
  EXPECT_TRUE(run(theirs->onceOpenerWent("me-id")));
  clock_->advance(1);
  EXPECT_FALSE(run(theirs->onceOpenerWent("me-id")));  // one more goes, and went_at moves
  EXPECT_EQ(run(db::openRowOf(*them->db, 0, keyHex))->wentAt, std::optional<std::int64_t>(clock_->nowMs()));
  EXPECT_TRUE(run(theirs->onceOpenerWent("me-id")));
  // A went_at in the future (a clock set back) lets one more go.
  openRow(true, clock_->nowMs() + 1000);
  EXPECT_FALSE(run(theirs->onceOpenerWent("me-id")));
}

// Receiving hellos: the 16-day seen list, filing a waiting hello as a request,
// the refusals and their notes, crossed hellos, the choice of an id, and
// answering the waiting hello.
#include "tests/contacts/hellos/hellos_kit.h"

#include "signal/identity_rows.h"

namespace velmo::contacts::test {
namespace {

constexpr std::int64_t kDay = 86'400'000;

class HelloSeenTest : public HelloTest {};

TEST_F(HelloSeenTest, AHashIsSeenForSixteenDaysInItsOwnSlot) {
  const std::string h(64, 'a');
  EXPECT_FALSE(run(db::helloSeen(*conn, 0, h, clock_->nowMs())));
  run(db::noteHelloSeen(*conn, 0, h, clock_->nowMs()));
  const std::int64_t noted = clock_->nowMs();
  EXPECT_TRUE(run(db::helloSeen(*conn, 0, h, clock_->nowMs())));
  EXPECT_FALSE(run(db::helloSeen(*conn, 1, h, clock_->nowMs())));
  // Noting again keeps the first time.
  clock_->advance(10 * kDay);
  run(db::noteHelloSeen(*conn, 0, h, clock_->nowMs()));
  EXPECT_EQ(num("SELECT at FROM hello_seen WHERE hash = ?", {h}), noted);
  struct Edge {
    std::int64_t after;
    bool seen;
  };
  for (const Edge& e : {Edge{db::kHelloSeenKeepMs - 1, true}, Edge{db::kHelloSeenKeepMs, true},
                        Edge{db::kHelloSeenKeepMs + 1, false}}) {
    SCOPED_TRACE(e.after);
    EXPECT_EQ(run(db::helloSeen(*conn, 0, h, noted + e.after)), e.seen);
  }
  // The look that found it gone also deleted it.
  EXPECT_EQ(num("SELECT COUNT(*) FROM hello_seen"), 0);
}

class HelloReceiveTest : public HelloTest {
 protected:
  void SetUp() override {
    HelloTest::SetUp();
    a = &booted("a");
    b = &booted("b");
    in = receiverFor(*b);
    receiver = std::make_unique<HelloReceiver>(in);
  }
  // A hello of a to b with its proof of work; the frame and nonce.
  std::pair<Bytes, std::int64_t> powHello(Party& from) {
    Bytes frame = helloFrame(from, *b);
    return {frame, helloGrind(helloPowSeed(frame))};
  }
  std::int64_t waiting(const std::string& ikey) {
    return num("SELECT COUNT(*) FROM hellos WHERE way = 'in' AND peer = ?", {ikey});
  }
  std::string idOf(const Party& p) { return "id" + xpubOf(p).substr(0, 14); }
  Party* a = nullptr;
  Party* b = nullptr;
  std::shared_ptr<HelloInFake> in;
  std::unique_ptr<HelloReceiver> receiver;
};

TEST_F(HelloReceiveTest, AHelloIsFiledAsARequestOnceAndThenSeen) {
  // Its invite lives a month, so that it still reads once the seen list lets it go.
  const Bytes frame = helloFrame(*a, *b, Bytes(16, 0), inviteFrame(*a, std::nullopt, 720));
  const std::int64_t nonce = helloGrind(helloPowSeed(frame));
  EXPECT_TRUE(receive(*receiver, frame, sealKeyOf(*a), nonce, "content-1"));
  EXPECT_EQ(waiting(ikeyOf(*a)), 1);
  EXPECT_EQ(num("SELECT COUNT(*) FROM hellos WHERE way = 'in' AND invite_id = ? AND hello = ?",
                {std::string(db::kNoInviteId), frame}),
            1);
  EXPECT_EQ(num("SELECT accepted FROM contacts WHERE wrem_id = ?", {idOf(*a)}), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM contacts WHERE wrem_id = ? AND xpub = ?", {idOf(*a), xpubOf(*a)}), 1);
  EXPECT_TRUE(seenShort("content-1"));
  EXPECT_TRUE(run(db::helloSeen(*conn, 0, helloHash(frame), clock_->nowMs())));
  EXPECT_TRUE(in->accepted.empty());
  EXPECT_EQ(in->refreshes, 1);
  EXPECT_EQ(in->notified, 1);
  EXPECT_TRUE(run(receiver->helloWaitsFrom(a->s->identity().publicKey)));
  EXPECT_FALSE(run(receiver->helloWaitsFrom(b->s->identity().publicKey)));

  // The same hello in another relay message: refused as seen, with no note.
  EXPECT_TRUE(receive(*receiver, frame, sealKeyOf(*a), nonce, "content-2"));
  EXPECT_TRUE(seenLong("content-2"));
  EXPECT_EQ(fails(), "");
  EXPECT_EQ(in->refreshes, 1);

  // Sixteen days on it is taken again.
  clock_->advance(db::kHelloSeenKeepMs + 1);
  EXPECT_TRUE(receive(*receiver, frame, sealKeyOf(*a), nonce, "content-3"));
  EXPECT_EQ(in->refreshes, 2);
}

TEST_F(HelloReceiveTest, RefusalsAreMarkedSeenLongWithTheirNote) {
  Party& c = booted("c");
  auto [frame, nonce] = powHello(*a);
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string seal;
    std::int64_t nonce;
    std::string note;  // the reason noted, "" for none
  };
  const std::vector<Case> cases = {
      {"no proof of work", [] {}, sealKeyOf(*a), nonce + 1, "pow"},
      {"a forged seal", [] {}, sealKeyOf(c), nonce, "hello"},
      {"no card", [&] { in->noCard = true; }, sealKeyOf(*a), nonce, "hello"},
      {"a developers' claim", [&] { in->devIds.insert(idOf(*a)); }, sealKeyOf(*a), nonce, "claim"},
      {"a blocked key", [&] { in->blockedKeys.insert(xpubOf(*a)); }, sealKeyOf(*a), nonce, "hello"},
      {"a blocked id", [&] { in->blockedIds.insert(idOf(*a)); }, sealKeyOf(*a), nonce, "hello"},
      {"an id hidden in the vault", [&] { in->hidden.insert(idOf(*a)); }, sealKeyOf(*a), nonce, "hello"},
      {"an id being removed", [&] { in->removing.insert(idOf(*a)); }, sealKeyOf(*a), nonce, "hello"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    in = receiverFor(*b);
    receiver = std::make_unique<HelloReceiver>(in);
    messaging::firstFails().clear();
    run(conn->execute("DELETE FROM hello_seen"));
    k.arrange();
    const std::string content = "refused-" + std::to_string(n++);
    EXPECT_TRUE(receive(*receiver, frame, k.seal, k.nonce, content));
    EXPECT_TRUE(seenLong(content));
    EXPECT_EQ(waiting(ikeyOf(*a)), 0);
    EXPECT_EQ(fails().substr(0, fails().find(' ')), k.note);
  }
}

TEST_F(HelloReceiveTest, AHelloRefusedBeforeItPassedEveryCheckCanComeAgain) {
  auto [frame, nonce] = powHello(*a);
  in->noCard = true;
  receive(*receiver, frame, sealKeyOf(*a), nonce, "m1");
  EXPECT_FALSE(run(db::helloSeen(*conn, 0, helloHash(frame), clock_->nowMs())));
  in->noCard = false;
  receive(*receiver, frame, sealKeyOf(*a), nonce, "m2");
  EXPECT_EQ(waiting(ikeyOf(*a)), 1);
}

TEST_F(HelloReceiveTest, RosterInvitesNeedNoProofButAMemberOncePerDay) {
  const Bytes inviteId = randomBytes(16);
  const Bytes frame = helloFrame(*a, *b, inviteId);
  HelloInviteRow row{rt::toHex(inviteId), "roster", unixHours() + 100, false, std::nullopt};
  // Not a member: "roster".
  receive(*receiver, frame, sealKeyOf(*a), 0, "r1", row);
  EXPECT_EQ(fails().substr(0, 6), "roster");
  EXPECT_EQ(waiting(ikeyOf(*a)), 0);
  // A member: filed without a proof of work and answered through the roster.
  in->members[ikeyOf(*a)] = "g1";
  receive(*receiver, frame, sealKeyOf(*a), 0, "r2", row);
  EXPECT_EQ(waiting(ikeyOf(*a)), 1);
  EXPECT_EQ(num("SELECT COUNT(*) FROM hellos WHERE way = 'in' AND invite_id = ?", {rt::toHex(inviteId)}), 1);
  EXPECT_EQ(in->rosterAnswers, std::vector<std::string>{idOf(*a) + "@g1"});
  // Again within the day: "again".
  messaging::firstFails().clear();
  receive(*receiver, helloFrame(*a, *b, inviteId), sealKeyOf(*a), 0, "r3", row);
  EXPECT_EQ(fails().substr(0, 5), "again");
  // The same frame at a main invite lacks its proof of work.
  messaging::firstFails().clear();
  row.kind = "main";
  receive(*receiver, helloFrame(*a, *b, inviteId), sealKeyOf(*a), 0, "r4", row);
  EXPECT_EQ(fails().substr(0, 3), "pow");
}

TEST_F(HelloReceiveTest, CrossedHellosOnlyTheGreaterKeyFilesTheOther) {
  // a and b add each other at once: each owes and has sent a hello to the other.
  Party& small = answerTheirs(a->s->identity().publicKey, b->s->identity().publicKey) ? *b : *a;
  Party& great = &small == a ? *b : *a;
  struct Side {
    Party* me;
    Party* them;
    std::shared_ptr<db::WremDb> db;
  };
  auto otherDay = freshDb(db::WremContainer::vault(), 'b');
  Side sides[] = {{&small, &great, day}, {&great, &small, otherDay}};
  std::vector<std::int64_t> filed;
  for (Side& s : sides) {
    db::Db c = run(s.db->open());
    run(db::putSentHello(*c, 0, ikeyOf(*s.them), rt::toHex(randomBytes(16)), "", clock_->nowMs()));
    auto fake = std::make_shared<HelloInFake>();
    fake->session = s.me->s.get();
    fake->day = s.db;
    HelloReceiver r(fake);
    MadeInvite made{"", inviteFrame(*s.them)};
    const Bytes frame = makeHelloFrame(*s.them->s, Bytes(16, 0), s.me->s->identity().publicKey, made);
    messaging::firstFails().clear();
    receive(r, frame, sealKeyOf(*s.them), helloGrind(helloPowSeed(frame)), "crossed");
    auto rows = run(c->query("SELECT COUNT(*) AS n FROM hellos WHERE way = 'in'"));
    filed.push_back(rows[0]["n"].intOr(-1));
    if (filed.back() == 0) {
      EXPECT_EQ(fails().substr(0, 5), "hello");
    }
  }
  // The smaller key drops the incoming hello and waits for its own; the greater files it.
  EXPECT_EQ(filed, (std::vector<std::int64_t>{0, 1}));
}

TEST_F(HelloReceiveTest, AnOwedHelloAlsoCountsAsCrossed) {
  const bool bSmaller = !answerTheirs(b->s->identity().publicKey, a->s->identity().publicKey);
  run(conn->execute("INSERT INTO hellos (ident, way, peer, invite_id, fc, at) VALUES (0, 'want', ?, ?, '', 1)",
                    {ikeyOf(*a), std::string(db::kNoInviteId)}));
  auto [frame, nonce] = powHello(*a);
  receive(*receiver, frame, sealKeyOf(*a), nonce, "w1");
  EXPECT_EQ(waiting(ikeyOf(*a)), bSmaller ? 0 : 1);
}

TEST_F(HelloReceiveTest, TheIdFollowsTheKeyItIsBoundTo) {
  const std::string unbound = unboundIdOf(a->s->identity().publicKey);
  EXPECT_EQ(unbound.size(), 16u);
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::optional<std::string> id;  // none: refused as "bound"
  };
  const std::vector<Case> cases = {
      {"unbound", [] {}, idOf(*a)},
      {"bound to the same key", [&] { in->bound[idOf(*a)] = xpubOf(*a); }, idOf(*a)},
      {"bound to another key", [&] { in->bound[idOf(*a)] = std::string(64, 'f'); }, unbound},
      {"tombed", [&] { in->tombs.insert(idOf(*a)); }, unbound},
      {"the key's own id bound elsewhere too",
       [&] {
         in->bound[idOf(*a)] = std::string(64, 'f');
         in->bound[unbound] = std::string(64, 'e');
       },
       std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    in->bound.clear();
    in->tombs.clear();
    messaging::firstFails().clear();
    k.arrange();
    auto got = run(receiver->helloIdOf(a->s->identity().publicKey, *in->cardOf(signal::LsInvite{
                                                                         .identityKey = a->s->identity().publicKey,
                                                                     },
                                                                     {})));
    EXPECT_EQ(got, k.id);
    if (!k.id) {
      EXPECT_EQ(fails().substr(0, 5), "bound");
    }
  }
}

TEST_F(HelloReceiveTest, AnAcceptedContactWithTheSameKeyIsAnsweredAtOnce) {
  run(day->upsertContact(idOf(*a), "", xpubOf(*a), 1));
  run(conn->execute("UPDATE contacts SET ikey = ? WHERE wrem_id = ?", {ikeyOf(*a), idOf(*a)}));
  auto [frame, nonce] = powHello(*a);
  EXPECT_TRUE(receive(*receiver, frame, sealKeyOf(*a), nonce, "acc"));
  EXPECT_EQ(in->accepted, std::vector<std::string>{idOf(*a)});
  EXPECT_EQ(num("SELECT accepted FROM contacts WHERE wrem_id = ?", {idOf(*a)}), 1);
  EXPECT_TRUE(seenShort("acc"));
}

TEST_F(HelloReceiveTest, AHelloOlderThanTheRestoreChangesNothingForTheSameContact) {
  const std::uint32_t now = unixHours();
  in->restored = std::int64_t(now) * 3'600'000;
  const Bytes older = helloFrame(*a, *b, Bytes(16, 0), inviteFrame(*a, now - 2));
  // Without a contact it is filed.
  receive(*receiver, older, sealKeyOf(*a), helloGrind(helloPowSeed(older)), "o1");
  EXPECT_EQ(waiting(ikeyOf(*a)), 1);
  run(conn->execute("DELETE FROM hellos"));
  run(conn->execute("UPDATE contacts SET accepted = 1, ikey = ? WHERE wrem_id = ?", {ikeyOf(*a), idOf(*a)}));
  const Bytes again = helloFrame(*a, *b, Bytes(16, 0), inviteFrame(*a, now - 2));
  messaging::firstFails().clear();
  EXPECT_TRUE(receive(*receiver, again, sealKeyOf(*a), helloGrind(helloPowSeed(again)), "o2"));
  EXPECT_EQ(waiting(ikeyOf(*a)), 0);
  EXPECT_TRUE(seenLong("o2"));
  EXPECT_EQ(fails(), "");
  EXPECT_TRUE(in->accepted.empty());
}

TEST_F(HelloReceiveTest, ReceivingWaitsWhileTheSignalStoreIsShut) {
  auto [frame, nonce] = powHello(*a);
  in->session = nullptr;
  bool done = false;
  auto t = receiver->receiveHello(0, std::nullopt, sealKeyOf(*a), messaging::HelloWire{frame, nonce}, "shut",
                                  [&] { done = true; });
  EXPECT_NE(signal::test::errorOf(t), "");
  EXPECT_FALSE(done);
  EXPECT_FALSE(seenLong("shut"));
}

TEST_F(HelloReceiveTest, AnsweringOpensFromTheInviteInsideAndLetsTheRowsGo) {
  const Bytes invite = inviteFrame(*a);
  const Bytes frame = helloFrame(*a, *b, Bytes(16, 0), invite);
  receive(*receiver, frame, sealKeyOf(*a), helloGrind(helloPowSeed(frame)), "ans");
  run(conn->execute("UPDATE contacts SET ikey = ? WHERE wrem_id = ?", {ikeyOf(*a), idOf(*a)}));
  run(day->oweHello(ikeyOf(*a), db::kNoInviteId, ""));
  run(receiver->answerHello(idOf(*a)));
  EXPECT_EQ(in->started, std::vector<std::string>{idOf(*a)});
  ASSERT_EQ(in->startedFrames.size(), 1u);
  EXPECT_EQ(in->startedFrames[0], invite);
  const signal::LsInvite read = b->s->lib().parseInvite(invite);
  EXPECT_EQ(in->rememberedFc[idOf(*a)], rt::toHex(read.firstContactKey));
  EXPECT_EQ(num("SELECT COUNT(*) FROM hellos WHERE peer = ?", {ikeyOf(*a)}), 0);
  // Nothing waits any more: a second answer does nothing.
  run(receiver->answerHello(idOf(*a)));
  EXPECT_EQ(in->started.size(), 1u);
}

TEST_F(HelloReceiveTest, TheOpenersDataStandsUntilTheContactPairsBack) {
  const std::string x = xpubOf(*a);
  const std::string key = "05" + x;
  const std::string invite(32, '7');
  run(day->upsertContact("peer", "", x, 1));
  // No "open" row: none.
  EXPECT_FALSE(run(receiver->openHello("peer")));
  run(conn->execute("INSERT INTO hellos (ident, way, peer, invite_id, at) VALUES (0, 'open', ?, ?, 1)", {key, invite}));
  // No seeded pair yet: none, and the row stays.
  EXPECT_FALSE(run(receiver->openHello("peer")));
  const Bytes seed = randomBytes(32);
  run(conn->execute("DELETE FROM pairs WHERE peer = ?", {key}));
  run(signal::putSeededPair(*conn, 0, key, seed));
  auto opened = run(receiver->openHello("peer"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->ident, 0);
  EXPECT_EQ(opened->invite, invite);
  EXPECT_EQ(opened->key, key);
  EXPECT_EQ(opened->seed, seed);
  // Paired back: the row goes and the answer is none.
  run(conn->execute("UPDATE contacts SET back_paired = 1 WHERE wrem_id = 'peer'"));
  EXPECT_FALSE(run(receiver->openHello("peer")));
  EXPECT_EQ(num("SELECT COUNT(*) FROM hellos WHERE way = 'open'"), 0);
  // A contact without a usable key: none.
  run(day->upsertContact("bare", "", "", 0));
  EXPECT_FALSE(run(receiver->openHello("bare")));
}

}  // namespace
}  // namespace velmo::contacts::test

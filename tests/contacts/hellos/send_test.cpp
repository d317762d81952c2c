// The sending pass: owed hellos leave as 3,760-character wires around a new
// one-time invite, one pass at a time, with the failures that end a pass or
// only the one hello.
#include "tests/contacts/hellos/hellos_kit.h"

namespace velmo::contacts::test {
namespace {

class HelloSendTest : public HelloTest {
 protected:
  void SetUp() override {
    HelloTest::SetUp();
    me = &booted("me");
    out = std::make_shared<HelloOutFake>();
    out->session = me->s.get();
    out->day = day;
    sender = std::make_unique<HelloSender>(out);
  }
  // A peer that is a contact, owed a hello noted `ago` ms before now.
  Party& owed(const std::string& name, std::int64_t ago = 0, std::string fc = "fc-addr") {
    Party& p = booted(name);
    out->contacts[ikeyOf(p)] = HelloPeer{"id-" + name, false};
    run(conn->execute("INSERT INTO hellos (ident, way, peer, invite_id, fc, at) VALUES (0, 'want', ?, ?, ?, ?)",
                      {ikeyOf(p), std::string(db::kNoInviteId), fc, clock_->nowMs() - ago}));
    return p;
  }
  std::int64_t rows(const std::string& way, const Party& p) {
    return num("SELECT COUNT(*) FROM hellos WHERE way = ? AND peer = ?", {way, ikeyOf(p)});
  }
  void pass(bool due = false) { run(sender->sendHellosOwed(due)); }

  Party* me = nullptr;
  std::shared_ptr<HelloOutFake> out;
  std::unique_ptr<HelloSender> sender;
};

TEST_F(HelloSendTest, AnOwedHelloLeavesAsAFullWireWithItsProof) {
  Party& peer = owed("peer");
  out->noPow = false;
  pass();
  ASSERT_EQ(out->sent.size(), 1u);
  const auto& s = out->sent[0];
  EXPECT_EQ(s.key, xpubOf(peer));
  EXPECT_EQ(s.fc, "fc-addr");
  EXPECT_EQ(s.wire.size(), kHelloWireLength);
  auto wire = helloOfWire(s.wire);
  ASSERT_TRUE(wire);
  EXPECT_TRUE(helloPowHolds(wire->bytes, wire->pow));
  // The peer reads it: addressed to its key, carrying the new invite, sealed by me.
  HelloChecked got = checkHello(peer.s->lib(), wire->bytes, std::nullopt, peer.s->identity().publicKey, sealOf,
                                sealKeyOf(*me), false);
  ASSERT_TRUE(got.hello);
  ASSERT_EQ(out->made_.size(), 1u);
  EXPECT_EQ(rt::toHex(got.hello->invite.inviteId), out->made_[0]);
  EXPECT_EQ(got.hello->invite.flags & 1u, 1u);
  EXPECT_EQ(rows("want", peer), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM hellos WHERE way = 'out' AND peer = ? AND invite_id = ? AND fc = 'fc-addr'",
                {ikeyOf(peer), out->made_[0]}),
            1);
  EXPECT_EQ(out->subscribed, std::vector<std::string>{"0:" + out->made_[0]});
  EXPECT_TRUE(out->spent.empty());
}

TEST_F(HelloSendTest, OwedHellosThatAreNoLongerOwedGoUnsent) {
  Party& gone = owed("gone");
  out->contacts.erase(ikeyOf(gone));
  Party& blocked = owed("blocked");
  out->contacts[ikeyOf(blocked)].blocked = true;
  Party& keyBlocked = owed("keyblocked");
  out->blockedKeys.insert(xpubOf(keyBlocked));
  Party& paired = owed("paired");
  out->sessions.insert("id-paired");
  Party& stale = owed("stale", db::kHelloOwedKeepMs + 1);
  Party& week = owed("week", db::kHelloOwedKeepMs);
  pass();
  for (Party* p : {&gone, &blocked, &keyBlocked, &paired, &stale}) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(rows("want", *p), 0);
    EXPECT_EQ(rows("out", *p), 0);
  }
  // Only the hello owed exactly a week went.
  ASSERT_EQ(out->sent.size(), 1u);
  EXPECT_EQ(out->sent[0].key, xpubOf(week));
  EXPECT_EQ(out->made_.size(), 1u);
  EXPECT_EQ(out->oldPeerPasses, 1);
}

TEST_F(HelloSendTest, ARelayTimeoutEndsThePassAndSpendsItsInvite) {
  Party& first = owed("first", 2000);
  Party& second = owed("second", 1000);
  out->answers = {"error: relay timeout"};
  pass();
  ASSERT_EQ(out->sent.size(), 1u);
  EXPECT_EQ(out->sent[0].key, xpubOf(first));
  EXPECT_EQ(rows("want", first), 1);
  EXPECT_EQ(rows("out", first), 0);
  EXPECT_EQ(rows("want", second), 1);
  ASSERT_EQ(out->made_.size(), 1u);
  EXPECT_EQ(out->spent, out->made_);
  EXPECT_EQ(out->unsubscribed, std::vector<std::string>{"0:" + out->made_[0]});
  EXPECT_TRUE(std::any_of(notes_.begin(), notes_.end(),
                          [](const std::string& l) { return l == "hello: not sent (error: relay timeout)"; }));
  // The next pass tries again with another new invite.
  pass();
  EXPECT_EQ(out->sent.size(), 3u);
  EXPECT_EQ(out->made_.size(), 3u);
  EXPECT_NE(out->made_[0], out->made_[1]);
  EXPECT_EQ(rows("want", first), 0);
  EXPECT_EQ(rows("want", second), 0);
}

TEST_F(HelloSendTest, AFailureOfOneHelloOnlyGoesOnToTheNext) {
  for (const std::string answer : {"error: bad key", "error: wrap: too long"}) {
    SCOPED_TRACE(answer);
    run(conn->execute("DELETE FROM hellos"));
    out->sent.clear();
    Party& first = owed("first-" + answer.substr(7, 3), 2000);
    Party& second = owed("second-" + answer.substr(7, 3), 1000);
    out->answers = {answer};
    pass();
    EXPECT_EQ(out->sent.size(), 2u);
    EXPECT_EQ(rows("want", first), 1);
    EXPECT_EQ(rows("want", second), 0);
  }
  EXPECT_TRUE(helloFailsAlone("error: bad x"));
  EXPECT_FALSE(helloFailsAlone("error: badly"));
  EXPECT_FALSE(helloFailsAlone("error: no link"));
}

TEST_F(HelloSendTest, AMissingFaceStopsThePassAndKeepsTheRow) {
  Party& peer = owed("peer");
  owed("other");
  out->noFace = true;
  pass();
  EXPECT_TRUE(out->sent.empty());
  EXPECT_EQ(rows("want", peer), 1);
  out->noFace = false;
  pass();
  EXPECT_EQ(out->sent.size(), 2u);
}

TEST_F(HelloSendTest, NothingGoesFromTheDecoyWhileHeldOrBeforeTheStoreOpens) {
  Party& peer = owed("peer");
  for (int k = 0; k < 3; ++k) {
    out->inDecoy = k == 0;
    out->held = k == 1;
    out->session = k == 2 ? nullptr : me->s.get();
    pass();
  }
  EXPECT_TRUE(out->sent.empty());
  EXPECT_EQ(rows("want", peer), 1);
  EXPECT_EQ(out->oldPeerPasses, 0);
}

TEST_F(HelloSendTest, OnePassAtATimeAndDueCallsAtMostEveryFiveMinutes) {
  owed("first", 2000);
  owed("second", 1000);
  out->gate.emplace();
  auto one = sender->sendHellosOwed(false);
  rt::pumpUntil([&] { return !out->sent.empty(); }, std::chrono::seconds(30));
  ASSERT_EQ(out->sent.size(), 1u);
  EXPECT_TRUE(sender->passRunning());
  // Calls while the pass runs join it.
  auto two = sender->sendHellosOwed(false);
  auto three = sender->sendHellosOwed(true);
  auto gate = *out->gate;
  out->gate.reset();
  gate.complete(std::string("ok"));
  run(one);
  run(two);
  run(three);
  EXPECT_FALSE(sender->passRunning());
  EXPECT_EQ(out->sent.size(), 2u);
  EXPECT_EQ(out->oldPeerPasses, 1);

  // A due call 4 minutes after the last call that went through does nothing;
  // after 5 minutes it passes.
  owed("third");
  clock_->advance(240'000);
  pass(true);
  EXPECT_EQ(out->oldPeerPasses, 1);
  clock_->advance(60'000);
  pass(true);
  EXPECT_EQ(out->oldPeerPasses, 2);
  EXPECT_EQ(out->sent.size(), 3u);
  // A call without due always starts a pass.
  pass(false);
  EXPECT_EQ(out->oldPeerPasses, 3);
}

TEST_F(HelloSendTest, AWrongLengthInTheRowEndsThePassBeforeAnyInvite) {
  Party& peer = booted("peer");
  out->contacts[ikeyOf(peer)] = HelloPeer{"id-peer", false};
  run(conn->execute("INSERT INTO hellos (ident, way, peer, invite_id, fc, at) VALUES (0, 'want', ?, 'abcd', '', ?)",
                    {ikeyOf(peer), clock_->nowMs()}));
  pass();
  EXPECT_TRUE(out->made_.empty());
  EXPECT_TRUE(out->sent.empty());
  EXPECT_TRUE(std::any_of(notes_.begin(), notes_.end(),
                          [](const std::string& l) { return l.starts_with("hello: not sent ("); }));
}

TEST_F(HelloSendTest, AHelloThatCannotBeMadeEndsThePassAndSpendsItsInvite) {
  Party& first = owed("first", 2000);
  Party& second = owed("second", 1000);
  out->brokenInvite = true;
  pass();
  EXPECT_TRUE(out->sent.empty());
  ASSERT_EQ(out->made_.size(), 1u);
  EXPECT_EQ(out->spent, out->made_);
  EXPECT_EQ(rows("want", first), 1);
  EXPECT_EQ(rows("want", second), 1);
  EXPECT_EQ(rows("out", first), 0);
}

TEST_F(HelloSendTest, WantingAHelloOwesItAndSendsIt) {
  Party& peer = booted("peer");
  out->contacts[ikeyOf(peer)] = HelloPeer{"id-peer", false};
  const Bytes answers = randomBytes(16);
  run(sender->wantHello(answers, "fc-1", peer.s->identity().publicKey));
  run(sender->sendHellosOwed(false));
  ASSERT_EQ(out->sent.size(), 1u);
  EXPECT_EQ(out->sent[0].fc, "fc-1");
  auto wire = helloOfWire(out->sent[0].wire);
  ASSERT_TRUE(wire);
  EXPECT_EQ(peer.s->lib().parseHello(wire->bytes).answers, answers);
  EXPECT_EQ(rows("want", peer), 0);
  EXPECT_THROW(run(sender->wantHello(randomBytes(15), "", peer.s->identity().publicKey)), std::invalid_argument);
}

TEST_F(HelloSendTest, TheKeysOfAContactInHelloRows) {
  const std::string x(64, 'a');
  run(day->upsertContact("id-k", "", x, 1));
  out->storeKeys["id-k"] = " " + std::string(64, 'B') + "\n";
  const std::set<std::string> given = {"  " + std::string(64, 'C') + " ", std::string(63, 'd'), std::string(66, 'e'),
                                       std::string(63, 'f') + "g", ""};
  EXPECT_EQ(run(sender->hellosKeysOf("id-k", given)),
            (std::set<std::string>{"05" + x, "05" + std::string(64, 'b'), "05" + std::string(64, 'c')}));
  // The Signal store is not asked before it opens, nor in the decoy.
  out->session = nullptr;
  EXPECT_EQ(run(sender->hellosKeysOf("id-k")), (std::set<std::string>{"05" + x}));
  out->session = me->s.get();
  out->inDecoy = true;
  EXPECT_EQ(run(sender->hellosKeysOf("id-k")), (std::set<std::string>{"05" + x}));
  EXPECT_TRUE(run(sender->hellosKeysOf("id-none")).empty());
}

TEST_F(HelloSendTest, DroppingHellosLetsEveryRowOfTheKeysGoAndSpendsTheirInvites) {
  Party& kept = owed("kept");
  Party& dropped = owed("dropped");
  const std::vector<std::pair<std::string, char>> ways = {{"out", '1'}, {"in", '2'}, {"open", '3'}};
  for (const auto& [way, digit] : ways)
    run(conn->execute("INSERT INTO hellos (ident, way, peer, invite_id, at) VALUES (0, ?, ?, ?, 1)",
                      {way, ikeyOf(dropped), std::string(32, digit)}));
  run(sender->dropHellos({ikeyOf(dropped)}));
  EXPECT_EQ(num("SELECT COUNT(*) FROM hellos WHERE peer = ?", {ikeyOf(dropped)}), 0);
  EXPECT_EQ(rows("want", kept), 1);
  EXPECT_EQ(out->spentOpened, std::vector<std::string>{"0:" + std::string(32, '1')});
  // Nothing in the decoy.
  out->inDecoy = true;
  run(sender->dropHellos({ikeyOf(kept)}));
  EXPECT_EQ(rows("want", kept), 1);
}

}  // namespace
}  // namespace velmo::contacts::test

namespace velmo::contacts::test {
namespace {

class HelloStandInTest : public HelloTest {};

// Until the neighbours are wired, nothing is sent and no hello is filed or acknowledged.
TEST_F(HelloStandInTest, TheStandInsSendNothingAndFileNothing) {
  HelloSender sender(nullptr);
  run(sender.sendHellosOwed(false));
  EXPECT_FALSE(sender.passRunning());
  HelloReceiver receiver(nullptr);
  bool done = false;
  Party& a = booted("a");
  Party& b = booted("b");
  const Bytes frame = helloFrame(a, b);
  auto t = receiver.receiveHello(0, std::nullopt, sealKeyOf(a), messaging::HelloWire{frame, 0}, "x",
                                 [&] { done = true; });
  EXPECT_NE(signal::test::errorOf(t), "");
  EXPECT_FALSE(done);
  NotYetHelloReceiveNeeds gates;
  EXPECT_TRUE(run(gates.blockedAnywhere("id")));
  EXPECT_TRUE(run(gates.keyBlockedHere(std::string(64, 'a'))));
  EXPECT_TRUE(gates.removalUnderWay("id"));
  EXPECT_FALSE(run(gates.routesToEveryday("id")));
  EXPECT_TRUE(gates.helloSealPk(0, std::string(64, 'a')).starts_with("error"));
}

}  // namespace
}  // namespace velmo::contacts::test

// Sessions that came back with a restore: the marks, the asks with their
// growing waits, the rebuild from a fresh card before anything is sealed, the
// forgetting of the restore; and the renewal of classic sessions as
// post-quantum ones on top of the old record, with the post-quantum state kept
// current and the classic states dropped later.
#include "tests/signal/signal_fixture.h"

#include "native/testkit/native_kit.h"
#include "signal/padding.h"

using namespace velmo;
using namespace velmo::signal;
using namespace velmo::signal::test;

namespace {

struct Restored : SignalTest {
  Party* a = nullptr;
  Party* b = nullptr;
  void SetUp() override {
    SignalTest::SetUp();
    a = &party("alice");
    b = &party("bob");
    boot(*a);
    boot(*b);
    LsBundle card = bundleOf(*b);
    run(a->s->processBundle("bob", card));
    opened(*b, "alice", sealed(*a, "bob", envelope(1)));
    opened(*a, "bob", sealed(*b, "alice", envelope(1)));
  }
};

// Classic (version 3) records for two parties, made by the test-only export.
std::pair<Secret, Secret> classicPair(Party& a, Party& b) {
  testkit::NativeLibrary lib(testkit::libDir() + "/libvelmo_signal.so");
  auto le32 = [](std::uint32_t v) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  };
  auto kp = [](const SignalSession& s) {
    return std::vector<std::uint8_t>(s.identity().keyPair.data(), s.identity().keyPair.data() + s.identity().keyPair.size());
  };
  int status = -1;
  auto out = testkit::vsCall(lib, "vs_test_classic_session",
                             {kp(*a.s), le32(a.s->registrationId()), kp(*b.s), le32(b.s->registrationId()), le32(1)},
                             &status);
  EXPECT_EQ(status, 0);
  return {Secret(out.at(0).data(), out.at(0).size()), Secret(out.at(1).data(), out.at(1).size())};
}

}  // namespace

TEST_F(Restored, MarkedSessionsAreRebuiltFromAFreshCardBeforeAnythingIsSealed) {
  run(a->s->markRestored(std::int64_t(777)));
  EXPECT_TRUE(a->s->hasRestored());
  EXPECT_EQ(a->s->restoredFrom(), std::optional<std::int64_t>(777));
  EXPECT_TRUE(run(a->s->sealsOnRestored("bob")));
  EXPECT_EQ(run(a->s->askDueAt("bob")), std::optional<std::int64_t>(0));
  EXPECT_EQ(run(a->s->askDueAt("nobody")), std::nullopt);
  EXPECT_EQ(run(a->s->sealSize("bob", envelope(10))), std::optional<std::size_t>(2767));
  EXPECT_EQ(run(a->s->sealSize("bob", envelope(2000))), std::nullopt);

  // Asks wait 10 minutes, then 30, then longer.
  const std::int64_t t = clock_->nowMs();
  run(a->s->noteAsked("bob", t));
  EXPECT_EQ(run(a->s->askDueAt("bob")), std::optional<std::int64_t>(t + 600'000));
  EXPECT_FALSE(run(a->s->askDue("bob", t + 599'999)));
  EXPECT_TRUE(run(a->s->askDue("bob", t + 600'000)));
  run(a->s->noteAsked("bob", t + 5));
  EXPECT_EQ(run(a->s->askDueAt("bob")), std::optional<std::int64_t>(t + 5 + 1'800'000));
  // The marks come back with a new object on the same store.
  SignalSession again(0);
  run(again.bootstrap(a->db, a->xPriv, a->xPub));
  EXPECT_TRUE(again.hasRestored());
  EXPECT_EQ(run(again.askDueAt("bob")), std::optional<std::int64_t>(t + 5 + 1'800'000));

  // Sealing refuses until a fresh card is at hand, then rebuilds.
  EXPECT_EQ(errorOf(a->s->encryptTo("bob", envelope(1))), "StartingAfresh: waiting for their card");
  EncryptOptions settled;
  settled.onlySettled = true;
  EXPECT_EQ(errorOf(a->s->encryptTo("bob", envelope(1), settled)), "NotSettled: no answered session");
  EXPECT_FALSE(run(a->s->dropRestoredWhenDone()));
  bool moved = false;
  EncryptOptions fresh;
  LsBundle card = bundleOf(*b);
  fresh.afresh = [card]() -> rt::Task<std::optional<LsBundle>> { return rt::ready(std::optional<LsBundle>(card)); };
  fresh.keyMoved = [&] { moved = true; };
  const std::string opener = run(a->s->encryptTo("bob", envelope(1), fresh));
  EXPECT_EQ(kindOf(opener), 3);
  EXPECT_FALSE(moved);
  EXPECT_FALSE(run(a->s->sealsOnRestored("bob")));
  EXPECT_EQ(run(a->s->askDueAt("bob")), std::nullopt);
  EXPECT_EQ(unpad(opened(*b, "alice", opener)), envelope(1));
  // Nothing stands on a marked state now: the restore is forgotten, rows included.
  EXPECT_TRUE(run(a->s->dropRestoredWhenDone()));
  EXPECT_FALSE(a->s->hasRestored());
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM signal_meta WHERE k LIKE 'restored_%'"), 0);
  EXPECT_TRUE(run(a->s->dropRestoredWhenDone()));
}

TEST_F(Restored, AsksAndTheirWaits) {
  EXPECT_EQ(SignalSession::askWait(0), 600'000);
  EXPECT_EQ(SignalSession::askWait(1), 600'000);
  EXPECT_EQ(SignalSession::askWait(2), 1'800'000);
  const std::int64_t hour = 3'600'000;
  const std::vector<std::int64_t> hours{1, 2, 4, 8, 16, 32, 64, 128};
  for (std::size_t i = 0; i < hours.size(); ++i) EXPECT_EQ(SignalSession::askWait(3 + std::int64_t(i)), hours[i] * hour);
  EXPECT_EQ(SignalSession::askWait(11), 604'800'000);
  EXPECT_EQ(SignalSession::askWait(40), 604'800'000);
  // Skipped peers do not hold the restore.
  run(a->s->markRestored());
  EXPECT_TRUE(run(a->s->dropRestoredWhenDone([](const std::string& p) { return p == "bob"; })));
  // Entries of another shape are left out when the marks are read.
  run(a->s->markRestored());
  db::Args asks{std::string("restored_asks"), std::string(R"({"x":[5],"y":["a",1],"z":[1,2]})")};
  run(a->db->execute("INSERT OR REPLACE INTO signal_meta (k, v) VALUES (?, ?)", asks));
  db::Args bad{std::string("restored_from"), std::string("12x")};
  run(a->db->execute("INSERT OR REPLACE INTO signal_meta (k, v) VALUES (?, ?)", bad));
  SignalSession again(0);
  run(again.bootstrap(a->db, a->xPriv, a->xPub));
  EXPECT_TRUE(again.hasRestored());
  EXPECT_EQ(again.restoredFrom(), std::nullopt);
}

TEST_F(Restored, ASetUpToldOfARestoreMarksEverySession) {
  SignalSession again(0);
  run(again.bootstrap(a->db, a->xPriv, a->xPub, true, std::int64_t(42)));
  EXPECT_TRUE(run(again.sealsOnRestored("bob")));
  EXPECT_EQ(again.restoredFrom(), std::optional<std::int64_t>(42));
  db::Rows rows = run(a->db->query("SELECT v FROM signal_meta WHERE k = 'restored_from'"));
  EXPECT_EQ(rows[0]["v"].text(), "42");
  // A rebuild renews the peer's session in place.
  LsBundle card = bundleOf(*b);
  run(again.rebuild("bob", card));
  EXPECT_FALSE(run(again.sealsOnRestored("bob")));
  EXPECT_EQ(run(again.sessionInfo("bob"))->previous.size(), 0u);
}

TEST_F(SignalTest, AClassicSessionRestartsAsPostQuantumAndDropsItsClassicStateLater) {
  Party& a = party("alice");
  Party& b = party("bob");
  boot(a);
  boot(b);
  auto [ra, rb] = classicPair(a, b);
  run(a.s->sessionStore().store("bob", ra));
  run(b.s->sessionStore().store("alice", rb));
  EXPECT_EQ(run(a.s->sessionInfo("bob"))->current->version, 3u);
  // Classic messages go both ways.
  EXPECT_EQ(kindOf(sealed(a, "bob", envelope(1))), 2);
  const std::string late = sealed(a, "bob", envelope(2));  // opens after the restart

  std::vector<std::string> pqOver;
  b.s->onPqOver = [&](const std::string& p) { pqOver.push_back(p); };
  a.s->onPqOver = [&](const std::string& p) { pqOver.push_back("a:" + p); };
  // Refusals of restartFrom: classic only on a post-quantum session, another identity.
  LsBundle card = bundleOf(b);
  Party& c = party("carol");
  boot(c);
  LsBundle other = bundleOf(c);
  EXPECT_FALSE(run(a.s->restartFrom("bob", other)));
  EXPECT_FALSE(run(a.s->restartFrom("nobody", card)));
  EXPECT_TRUE(run(a.s->restartFrom("bob", card, true)));
  EXPECT_FALSE(run(a.s->restartFrom("bob", card, true)));  // now post-quantum
  std::optional<LsSessionInfo> ia = run(a.s->sessionInfo("bob"));
  EXPECT_EQ(ia->current->version, 4u);
  ASSERT_EQ(ia->previous.size(), 1u);
  EXPECT_EQ(ia->previous[0].version, 3u);

  // Bob reads the restart opener: his session turns post-quantum with the classic state kept.
  const std::string opener = sealed(a, "bob", envelope(3));
  EXPECT_EQ(kindOf(opener), 3);
  EXPECT_EQ(unpad(opened(b, "alice", opener)), envelope(3));
  EXPECT_EQ(pqOver, std::vector<std::string>{"alice"});
  // A classic message arriving late opens on the classic state, which stays an earlier one.
  EXPECT_EQ(unpad(opened(b, "alice", late)), envelope(2));
  std::optional<LsSessionInfo> ib = run(b.s->sessionInfo("alice"));
  EXPECT_EQ(ib->current->version, 4u);
  EXPECT_EQ(ib->previous.size(), 1u);
  // Bob's answer turns Alice's side over too.
  opened(a, "bob", sealed(b, "alice", envelope(4)));
  EXPECT_EQ(pqOver.back(), "a:bob");
  // The classic states go; a second drop finds none.
  EXPECT_EQ(run(b.s->dropClassic("alice")), std::optional<std::uint32_t>(1));
  EXPECT_EQ(run(b.s->dropClassic("alice")), std::optional<std::uint32_t>(0));
  EXPECT_EQ(run(b.s->dropClassic("nobody")), std::nullopt);
  EXPECT_TRUE(run(b.s->sessionInfo("alice"))->previous.empty());
  EXPECT_EQ(unpad(opened(a, "bob", sealed(b, "alice", envelope(5)))), envelope(5));
}

TEST_F(SignalTest, ANewSessionMustBePostQuantum) {
  Party& a = party("alice");
  Party& b = party("bob");
  boot(a);
  boot(b);
  auto [ra, rb] = classicPair(a, b);
  EXPECT_THROW(a.s->requirePq(ra), ClassicRefused);
  run(b.s->sessionStore().store("carol", rb));
  // Keeping an opened session that another peer's session holds is refused.
  EXPECT_EQ(errorOf(b.s->keepOpenedSession("dave", rb)), "signal: that session is held under another name");
  // Filing a session read under the placeholder, then the same state again: kept once.
  run(b.s->keepOpenedSession("carol", rb));
  EXPECT_EQ(run(b.s->sessionInfo("carol"))->previous.size(), 0u);
}

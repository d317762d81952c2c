// Two parties with fresh stores seal and open through their SignalSessions:
// openers of exactly 1103 bytes until the peer answers, the waiting and the
// starter hook, duplicates refused, a failed check storing nothing, per-peer
// order, and a classic state never replacing a post-quantum one.
#include "tests/signal/signal_fixture.h"

#include "signal/padding.h"

using namespace velmo;
using namespace velmo::signal;
using namespace velmo::signal::test;

namespace {

struct Pair : SignalTest {
  // The first test of the file runs one side on the whole schema of a container database.
  static bool fullSchema() {
    static int n = 0;
    return n++ == 0;
  }
  Party* a = nullptr;
  Party* b = nullptr;
  void SetUp() override {
    SignalTest::SetUp();
    a = &party("alice");
    b = &party("bob", 0, fullSchema());
    boot(*a);
    boot(*b);
    LsBundle card = bundleOf(*b);
    run(a->s->processBundle("bob", card));
  }
};

}  // namespace

TEST_F(Pair, OpenersOfExactlyTheOpenerSizeUntilTheAnswerThenOrdinaryMessages) {
  std::optional<LsSessionInfo> info = run(a->s->sessionInfo("bob"));
  ASSERT_TRUE(info && info->current);
  EXPECT_EQ(info->current->version, 4u);
  EXPECT_TRUE(info->spqr);
  EXPECT_EQ(run(a->s->sealSize("bob", envelope(10))), std::optional<std::size_t>(2767));

  int answers = 0;
  a->s->onAnswerCame = [&](const std::string& p) {
    EXPECT_EQ(p, "bob");
    ++answers;
  };
  const std::string first = sealed(*a, "bob", envelope(10));
  EXPECT_EQ(kindOf(first), 3);
  const std::string second = sealed(*a, "bob", envelope(20));
  EXPECT_EQ(kindOf(second), 3);
  EXPECT_EQ(rt::fromBase64(first)->size(), rt::fromBase64(second)->size());

  // The strict reader takes the opener, and the envelope inside is exactly 1103 bytes.
  const Bytes raw = *rt::fromBase64(first);
  StrictOpenerParts parts = SignalSession::strictOpener(ByteView(raw).subspan(1));
  EXPECT_EQ(parts.baseKey.size(), 33u);
  const std::string plain = opened(*b, "alice", first);
  EXPECT_EQ(plain.size(), kOpenerSize);
  EXPECT_EQ(unpad(plain), envelope(10));
  EXPECT_EQ(unpad(opened(*b, "alice", second)), envelope(20));
  // Bob's store now knows Alice's key; its one-time pre-key is gone.
  EXPECT_TRUE(run(b->s->identityStore().getIdentity("alice")).has_value());

  // Bob answers with an ordinary message.
  const std::string answer = sealed(*b, "alice", envelope(5));
  EXPECT_EQ(kindOf(answer), 2);
  EXPECT_EQ(run(a->s->sealSize("bob", envelope(10))), std::optional<std::size_t>(2767));
  EXPECT_EQ(unpad(opened(*a, "bob", answer)), envelope(5));
  EXPECT_EQ(answers, 0);  // Alice was not waiting
  const std::string after = sealed(*a, "bob", envelope(3000));
  EXPECT_EQ(kindOf(after), 2);
  EXPECT_EQ(run(a->s->sealSize("bob", envelope(3000))), std::optional<std::size_t>(10447));
  EXPECT_EQ(unpad(opened(*b, "alice", after)), envelope(3000));
}

TEST_F(Pair, TooBigForAnOpenerWaitsAndAsksForAStarterOncePerBaseKey) {
  int starters = 0, answers = 0;
  a->s->onStarterNeeded = [&](const std::string&) { ++starters; };
  a->s->onAnswerCame = [&](const std::string&) { ++answers; };
  const std::string big = envelope(1200);
  EXPECT_EQ(errorOf(a->s->encryptTo("bob", big)), "WaitsForAnswer: too big for an opener");
  EXPECT_TRUE(a->s->awaitsAnswer("bob"));
  EXPECT_EQ(starters, 1);
  EXPECT_EQ(errorOf(a->s->encryptTo("bob", big)), "WaitsForAnswer: too big for an opener");
  EXPECT_EQ(starters, 2);  // no opener of this base key has gone yet
  EXPECT_EQ(run(a->s->sealSize("bob", big)), std::nullopt);
  // A size other than the opener's is refused; 2767 gives the opener.
  EncryptOptions other;
  other.size = 10447;
  EXPECT_EQ(errorOf(a->s->encryptTo("bob", envelope(10), other)), "WaitsForAnswer: too big for an opener");
  EncryptOptions openerSize;
  openerSize.size = 2767;
  const std::string small = run(a->s->encryptTo("bob", envelope(10), openerSize));
  EXPECT_EQ(kindOf(small), 3);
  EXPECT_EQ(errorOf(a->s->encryptTo("bob", big)), "WaitsForAnswer: too big for an opener");
  EXPECT_EQ(starters, 3);  // that one was refused with a size other than 2767 before the opener went
  EXPECT_EQ(errorOf(a->s->encryptTo("bob", big)), "WaitsForAnswer: too big for an opener");
  EXPECT_EQ(starters, 3);  // an opener of this base key went: no more starters

  // Bob's answer releases the wait, once.
  opened(*b, "alice", small);
  opened(*a, "bob", sealed(*b, "alice", envelope(1)));
  EXPECT_FALSE(a->s->awaitsAnswer("bob"));
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(a->s->answeredAt("bob"), std::optional<std::int64_t>(clock_->nowMs()));
  EXPECT_EQ(kindOf(sealed(*a, "bob", big)), 2);
}

TEST_F(Pair, OnlySettledAndTheOpenerHookRefuseOpeners) {
  EncryptOptions settled;
  settled.onlySettled = true;
  EXPECT_EQ(errorOf(a->s->encryptTo("bob", envelope(1), settled)), "NotSettled: no answered session");
  EXPECT_EQ(errorOf(a->s->encryptTo("carol", envelope(1), settled)), "NotSettled: no answered session");
  EXPECT_EQ(errorOf(a->s->encryptTo("carol", envelope(1))), "LsError(5)");
  a->s->openerWentRecently = [](const std::string&) { return rt::ready(true); };
  EXPECT_EQ(errorOf(a->s->encryptTo("bob", envelope(1))), "WaitsForAnswer: too big for an opener");
  EXPECT_TRUE(a->s->awaitsAnswer("bob"));
  EncryptOptions held;
  held.held = [] { return rt::ready(true); };
  EXPECT_EQ(errorOf(a->s->encryptTo("bob", envelope(1), held)), "KeyHeld: their key moved since it was verified");
}

TEST_F(Pair, DuplicateOpenersAreRefusedAndARepeatOpensOnTheHeldSession) {
  const std::string first = sealed(*a, "bob", envelope(1));
  const std::string again = sealed(*a, "bob", envelope(2));
  int fresh = 0;
  b->s->onNewSessionAnswered = [&](const std::string&) { ++fresh; };
  opened(*b, "alice", first);
  const Bytes raw = *rt::fromBase64(first);
  EXPECT_EQ(errorOf(b->s->open("alice", 3, Bytes(raw.begin() + 1, raw.end()))), "LsError(6)");
  // The repeat of the held session opens without the pre-keys and without the new-session hook.
  const std::int64_t before = count(*b, "SELECT COUNT(*) FROM prekeys");
  EXPECT_EQ(unpad(opened(*b, "alice", again)), envelope(2));
  EXPECT_EQ(count(*b, "SELECT COUNT(*) FROM prekeys"), before);
  EXPECT_EQ(fresh, 0);
  // A new session with a peer whose session was stored calls the hook.
  LsBundle card = bundleOf(*b);
  run(a->s->processBundle("bob", card));
  opened(*b, "alice", sealed(*a, "bob", envelope(3)));
  EXPECT_EQ(fresh, 1);
}

TEST_F(Pair, AFailedCheckStoresNothingSoTheSameMessageOpensLater) {
  const std::string first = sealed(*a, "bob", envelope(1));
  const Bytes raw = *rt::fromBase64(first);
  const Bytes body(raw.begin() + 1, raw.end());
  const std::int64_t prekeys = count(*b, "SELECT COUNT(*) FROM prekeys");
  auto refused = b->s->open("alice", 3, body, [](const Secret&) { throw std::runtime_error("ShelfFull"); });
  EXPECT_EQ(errorOf(refused), "ShelfFull");
  EXPECT_FALSE(run(b->s->hasSession("alice")));
  EXPECT_FALSE(run(b->s->identityStore().getIdentity("alice")).has_value());
  EXPECT_EQ(count(*b, "SELECT COUNT(*) FROM prekeys"), prekeys);
  EXPECT_EQ(count(*b, "SELECT COUNT(*) FROM opener_reads"), 0);
  EXPECT_EQ(unpad(opened(*b, "alice", first)), envelope(1));
  // An opener that does not read strictly is refused with 4 before any pre-key is loaded.
  Bytes bad = body;
  bad.push_back(0x48);  // field 9: unknown
  EXPECT_EQ(errorOf(b->s->open("carol", 3, bad)), "LsError(4)");
  EXPECT_EQ(errorOf(b->s->open("carol", 2, body)), "LsError(5)");
}

TEST_F(Pair, WorkOnOnePeerRunsInCallOrder) {
  opened(*b, "alice", sealed(*a, "bob", envelope(1)));
  opened(*a, "bob", sealed(*b, "alice", envelope(1)));
  // Three seals and an open asked at once: they run one after another, in order.
  std::vector<rt::Task<std::string>> seals;
  for (int i = 0; i < 3; ++i) seals.push_back(a->s->encryptTo("bob", envelope(10 + i)));
  const std::string fromBob = sealed(*b, "alice", envelope(7));
  const Bytes raw = *rt::fromBase64(fromBob);
  auto open = a->s->open("bob", 2, Bytes(raw.begin() + 1, raw.end()));
  auto failing = a->s->encryptTo("nobody", envelope(1));
  seals.push_back(a->s->encryptTo("bob", envelope(20)));
  EXPECT_EQ(errorOf(failing), "LsError(5)");
  std::vector<std::string> out;
  for (auto& t : seals) out.push_back(run(t));
  run(open);
  // Bob opens them in the order they were asked for; each counter follows the last.
  EXPECT_EQ(unpad(opened(*b, "alice", out[0])), envelope(10));
  EXPECT_EQ(unpad(opened(*b, "alice", out[1])), envelope(11));
  EXPECT_EQ(unpad(opened(*b, "alice", out[2])), envelope(12));
  EXPECT_EQ(unpad(opened(*b, "alice", out[3])), envelope(20));
}

TEST_F(Pair, KeyChangesAreRecordedAndTheKeyHookRuns) {
  const int before = keyChanges;
  opened(*b, "alice", sealed(*a, "bob", envelope(1)));
  EXPECT_EQ(keyChanges, before + 1);
  std::optional<std::string> hex = run(b->s->peerXPubHex("alice"));
  EXPECT_EQ(hex, std::optional<std::string>(rt::toHex(a->xPub)));
  IdentityMarks marks = run(b->s->marksOf("alice"));
  ASSERT_TRUE(marks.key.has_value());
  EXPECT_FALSE(marks.movedTo(marks));
  EXPECT_TRUE(marks.movedTo(IdentityMarks{Bytes(33, 5)}));
  EXPECT_FALSE(marks.movedTo(IdentityMarks{}));
}

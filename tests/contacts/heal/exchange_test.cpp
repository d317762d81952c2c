// The heal exchange between two parties: a heal asked, taken, answered and
// recorded; replays, crossings, throttles and the drops that still mark the
// arrival seen; holds for verified contacts; older peers; the stored card.
#include "app/db/contact_rows.h"
#include "signal/pq_restart.h"
#include "tests/contacts/heal/heal_kit.h"

namespace velmo::contacts::test {
namespace {

class HealExchangeTest : public HealTest {
 protected:
  void SetUp() override {
    HealTest::SetUp();
    a = &side("alice", db::WremContainer::vault(), 'a');
    b = &side("bob", db::WremContainer::decoyVault(), 'b');
    know(*a, *b);
    know(*b, *a);
    // Alice holds a session with bob (the one that broke); bob holds none.
    pairWith(*a, *b);
  }
  void pairWith(HealSide& at, HealSide& peer) { run(at.party->s->processBundle(peer.id, bundleOf(*peer.party))); }
  bool sessionAt(HealSide& at, const std::string& peer) { return run(at.party->s->hasSession(peer)); }
  // Opens the last relay message `from` sent at `at` under `peer`.
  // The envelope as sealed (padding removed): the empty answer.
  std::string openLast(HealSide& at, HealSide& from, const std::string& peer) {
    std::string text = opened(*at.party, peer, from.needs->sent.back().text);
    const auto pad = text.find("{\"pz\":\"");
    if (pad != std::string::npos) {
      const auto end = text.find("\",", pad);
      if (end != std::string::npos) text.erase(pad + 1, end + 2 - (pad + 1));
    }
    return text;
  }
  HealSide* a = nullptr;
  HealSide* b = nullptr;
};

TEST_F(HealExchangeTest, HealIsTakenAnsweredAndRecorded) {
  ASSERT_TRUE(run(a->heal->askToStartAfresh("bob")));
  ASSERT_EQ(a->needs->sent.size(), 1u);
  EXPECT_EQ(a->needs->sent[0].key, b->xpubHex());
  EXPECT_EQ(a->needs->calls, (std::vector<std::string>{"waits bob"}));
  EXPECT_EQ(a->heal->healAskedAt().count("bob"), 1u);

  run(b->heal->takeHeal(a->xpubHex(), lastHeal(*a), "seen-1"));
  EXPECT_TRUE(sessionAt(*b, "alice"));
  EXPECT_EQ(b->needs->seen, (std::vector<std::string>{"seen-1"}));
  EXPECT_TRUE(b->traced("heal: session rebuilt for alice (restored=false)"));
  const auto lines = run(db::healLinesOf(*b->party->db, "alice"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].kind, db::kHealLineRenewed);
  EXPECT_EQ(run(db::healHoldOf(*b->party->db, "alice")), std::nullopt);
  EXPECT_EQ(run(db::lastHealOf(*b->party->db, "alice")), clock().nowMs() / 3'600'000);
  EXPECT_EQ(rows(*b, "SELECT COUNT(*) FROM heal_nonces WHERE peer = 'alice' AND ident = 0"), 1);
  EXPECT_EQ(b->needs->calls, (std::vector<std::string>{"changed alice", "card alice", "resend alice"}));

  // The answer is the first message on the new session and opens at alice.
  ASSERT_EQ(b->needs->sent.size(), 1u);
  EXPECT_EQ(b->needs->sent[0].key, a->xpubHex());
  EXPECT_EQ(openLast(*a, *b, "bob"), "wrem/1:{\"t\":\"\"}");
  EXPECT_TRUE(sessionAt(*a, "bob"));
}

TEST_F(HealExchangeTest, ReplayIsDroppedAlsoAfterARestart) {
  ASSERT_TRUE(run(a->heal->askToStartAfresh("bob")));
  const Bytes frame = lastHeal(*a);
  run(b->heal->takeHeal(a->xpubHex(), frame, "s1"));
  ASSERT_EQ(run(db::healLinesOf(*b->party->db, "alice")).size(), 1u);

  clock().advance(kHealTakeGapMs);
  run(b->heal->takeHeal(a->xpubHex(), frame, "s2"));
  // A restart: the in-memory maps are new, the nonces are in the database.
  HealExchange restarted(b->needs);
  run(restarted.takeHeal(a->xpubHex(), frame, "s3"));
  EXPECT_EQ(run(db::healLinesOf(*b->party->db, "alice")).size(), 1u);
  EXPECT_EQ(b->needs->sent.size(), 1u);
  EXPECT_EQ(b->needs->seen, (std::vector<std::string>{"s1", "s2", "s3"}));
}

TEST_F(HealExchangeTest, HealsGoOutOnceAMinuteAndAreTakenOnceInTenMinutes) {
  ASSERT_TRUE(run(a->heal->askToStartAfresh("bob")));
  clock().advance(30'000);
  EXPECT_FALSE(run(a->heal->askToStartAfresh("bob")));
  EXPECT_EQ(a->needs->sent.size(), 1u);
  clock().advance(30'000);
  ASSERT_TRUE(run(a->heal->askToStartAfresh("bob")));
  ASSERT_EQ(a->needs->sent.size(), 2u);

  // Two different heals from alice: the first is taken, the second within ten minutes is not.
  const Bytes first = *healOfWire(a->needs->sent[0].text);
  const Bytes second = *healOfWire(a->needs->sent[1].text);
  run(b->heal->takeHeal(a->xpubHex(), first, "s1"));
  clock().advance(kHealTakeGapMs - 1);
  run(b->heal->takeHeal(a->xpubHex(), second, "s2"));
  EXPECT_EQ(run(db::healLinesOf(*b->party->db, "alice")).size(), 1u);
  clock().advance(1);
  // Made a minute before the first was taken, the second is no older than heal_last.
  run(b->heal->takeHeal(a->xpubHex(), second, "s3"));
  EXPECT_EQ(run(db::healLinesOf(*b->party->db, "alice")).size(), 2u);
}

TEST_F(HealExchangeTest, FailedSendStillWaitsItsMinute) {
  a->needs->sendAnswer = "error: relay down";
  EXPECT_FALSE(run(a->heal->askToStartAfresh("bob")));
  EXPECT_TRUE(a->traced("heal to bob (restored=false): error: relay down"));
  a->needs->sendAnswer = "ok";
  clock().advance(59'999);
  EXPECT_FALSE(run(a->heal->askToStartAfresh("bob")));
  clock().advance(1);
  EXPECT_TRUE(run(a->heal->askToStartAfresh("bob")));
  EXPECT_EQ(a->needs->sent.size(), 2u);
}

TEST_F(HealExchangeTest, CrossingHealsAreSettledByTheKeys) {
  pairWith(*b, *a);
  ASSERT_TRUE(run(a->heal->askToStartAfresh("bob")));
  ASSERT_TRUE(run(b->heal->askToStartAfresh("alice")));
  const Bytes fromA = lastHeal(*a), fromB = lastHeal(*b);
  const bool aFirst = signal::keyBefore(a->party->s->identity().publicKey, b->party->s->identity().publicKey);
  HealSide& keeper = aFirst ? *a : *b;  // keeps its own heal
  HealSide& taker = aFirst ? *b : *a;
  const Bytes keepersHeal = aFirst ? fromA : fromB;
  const Bytes takersHeal = aFirst ? fromB : fromA;

  run(keeper.heal->takeHeal(taker.xpubHex(), takersHeal, "k1"));
  EXPECT_EQ(rows(keeper, "SELECT COUNT(*) FROM heal_lines"), 0);
  EXPECT_EQ(rows(keeper, "SELECT COUNT(*) FROM heal_nonces"), 0);
  EXPECT_EQ(keeper.needs->sent.size(), 1u);  // only its own heal
  run(taker.heal->takeHeal(keeper.xpubHex(), keepersHeal, "t1"));
  EXPECT_TRUE(sessionAt(taker, keeper.id));
  EXPECT_EQ(rows(taker, "SELECT COUNT(*) FROM heal_lines"), 1);
  ASSERT_EQ(taker.needs->sent.size(), 2u);  // its heal and the answer
  EXPECT_EQ(openLast(keeper, taker, taker.id), "wrem/1:{\"t\":\"\"}");
  EXPECT_EQ(keeper.needs->seen, (std::vector<std::string>{"k1"}));
}

TEST_F(HealExchangeTest, DroppedHealsTouchNothingAndAreMarkedSeen) {
  ASSERT_TRUE(run(a->heal->askToStartAfresh("bob")));
  const Bytes frame = lastHeal(*a);
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string relayKey;
    Bytes frame;
  };
  Bytes bent = frame;
  bent[20] ^= 1;
  const std::vector<Case> cases = {
      {"unknown relay key", [] {}, std::string(64, 'e'), frame},
      {"relay key is not the contact's xpub",
       [&] { b->needs->relayKeys[std::string(64, 'f')] = "alice"; }, std::string(64, 'f'), frame},
      {"a contact without an xpub, on an empty key",
       [&] {
         b->needs->reaches["alice"].xpub.clear();
         b->needs->relayKeys[""] = "alice";
       },
       "", frame},
      {"blocked", [&] { b->needs->blocked.insert("alice"); }, a->xpubHex(), frame},
      {"claims a developers id", [&] { b->needs->claims.insert("alice"); }, a->xpubHex(), frame},
      {"not accepted",
       [&] { run(b->party->db->execute("UPDATE contacts SET accepted = 0 WHERE wrem_id = 'alice'")); },
       a->xpubHex(), frame},
      {"no held key", [&] { b->needs->held.erase("alice"); }, a->xpubHex(), frame},
      {"another key held", [&] { b->needs->held["alice"] = Bytes(33, 5); }, a->xpubHex(), frame},
      {"bad signature", [] {}, a->xpubHex(), bent},
      {"not a frame", [] {}, a->xpubHex(), Bytes(40, 1)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from bob's state as set up.
    know(*b, *a);
    b->needs->blocked.clear();
    b->needs->claims.clear();
    run(b->party->db->execute("UPDATE contacts SET accepted = 1"));
    c.arrange();
    const std::string seen = "s" + std::to_string(n++);
    run(b->heal->takeHeal(c.relayKey, c.frame, seen));
    EXPECT_FALSE(sessionAt(*b, "alice"));
    EXPECT_TRUE(b->needs->sent.empty());
    EXPECT_EQ(b->needs->seen.back(), seen);
    EXPECT_EQ(rows(*b, "SELECT COUNT(*) FROM heal_nonces"), 0);
    EXPECT_EQ(rows(*b, "SELECT COUNT(*) FROM heal_lines"), 0);
  }
}

TEST_F(HealExchangeTest, VerifiedContactIsHeldUntilReleased) {
  const db::Args v{rt::toHex(a->party->xPub)};
  run(b->party->db->execute("UPDATE contacts SET verified = 1, verified_key = ? WHERE wrem_id = 'alice'", v));
  ASSERT_TRUE(run(a->heal->askToStartAfresh("bob")));
  run(b->heal->takeHeal(a->xpubHex(), lastHeal(*a), "s1"));
  EXPECT_EQ(run(db::healHoldOf(*b->party->db, "alice")), db::kHealLineRenewed);
  b->needs->calls.clear();
  run(b->heal->releaseHealHold("alice"));
  EXPECT_EQ(run(db::healHoldOf(*b->party->db, "alice")), std::nullopt);
  EXPECT_EQ(run(db::healLinesOf(*b->party->db, "alice")).size(), 1u);
  EXPECT_EQ(b->needs->calls, (std::vector<std::string>{"recard alice", "changed alice", "drain"}));
}

TEST_F(HealExchangeTest, NoAskWhereNoneIsDue) {
  struct Case {
    std::string what;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"an older app (no caps)",
       [&] { run(a->party->db->execute("UPDATE contacts SET caps = '  ' WHERE wrem_id = 'bob'")); }},
      {"blocked", [&] { a->needs->blocked.insert("bob"); }},
      {"no reach", [&] { a->needs->reaches.erase("bob"); }},
      {"no xpub", [&] { a->needs->reaches["bob"].xpub.clear(); }},
      {"no store", [&] { a->needs->sessions.erase("bob"); }},
      {"no key held", [&] { a->needs->held.erase("bob"); }},
      {"everyday sends held", [&] { a->needs->holdEveryday = true; }},
      {"another identity's door", [&] { a->needs->doorIdent = 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    know(*a, *b);
    a->needs->blocked.clear();
    a->needs->holdEveryday = false;
    a->needs->doorIdent.reset();
    c.arrange();
    clock().advance(kHealSendGapMs);
    EXPECT_FALSE(run(a->heal->askToStartAfresh("bob")));
    EXPECT_TRUE(a->needs->sent.empty());
    EXPECT_EQ(a->heal->healAskedAt().count("bob"), 0u);
  }
  EXPECT_FALSE(run(a->heal->askToStartAfresh("dev:one")));
  EXPECT_FALSE(run(a->heal->pausedForUpdate("bob")));  // not a restored session
}

TEST_F(HealExchangeTest, WithoutASessionNoHealIsAskedAndHealSoonAsks) {
  EXPECT_FALSE(run(b->heal->askToStartAfresh("alice")));  // bob holds no session with alice
  EXPECT_TRUE(b->needs->sent.empty());
  run(a->heal->healSoon("bob"));
  ASSERT_EQ(a->needs->sent.size(), 1u);
  EXPECT_TRUE(a->heal->afreshFirst().empty());
}

TEST_F(HealExchangeTest, RestoredSessionSendsItsResendStartAndThePeerResends) {
  constexpr std::int64_t kDay = 86'400'000;
  const std::int64_t newestIn = (clock().nowMs() / kDay - 3) * kDay + 5'000;
  const db::Args m{newestIn};
  run(a->party->db->execute("INSERT INTO messages (msg_uid, peer_id, direction, plaintext, sent_at) "
                            "VALUES ('u1', 'bob', 'in', '', ?)",
                            m));
  run(a->party->s->markRestored(clock().nowMs() - 10 * kDay));
  ASSERT_TRUE(run(a->party->s->sealsOnRestored("bob")));

  // A frame that does not open: the next pass asks bob first, nothing goes now.
  run(a->heal->healSoon("bob"));
  EXPECT_EQ(a->heal->afreshFirst(), (std::set<std::string>{"bob"}));
  EXPECT_TRUE(a->needs->sent.empty());

  // Paused for an update only while bob's app is an older one.
  EXPECT_FALSE(run(a->heal->pausedForUpdate("bob")));
  run(a->party->db->execute("UPDATE contacts SET caps = '' WHERE wrem_id = 'bob'"));
  EXPECT_TRUE(run(a->heal->pausedForUpdate("bob")));

  // The restored heal still goes to an older app, and carries the day of the newest arrival.
  ASSERT_TRUE(run(a->heal->askToStartAfresh("bob")));
  EXPECT_TRUE(a->needs->calls.empty());  // no wait for a card
  const std::int64_t sinceHours = (newestIn / kDay) * 24;
  const signal::LsHeal parsed = b->party->s->lib().parseHeal(lastHeal(*a));
  EXPECT_TRUE(parsed.restored);
  EXPECT_EQ(parsed.since, static_cast<std::uint32_t>(sinceHours));

  run(b->heal->takeHeal(a->xpubHex(), lastHeal(*a), "s1"));
  const auto lines = run(db::healLinesOf(*b->party->db, "alice"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].kind, db::kHealLineRestored);
  const std::string sinceMs = std::to_string(sinceHours * 3'600'000);
  EXPECT_EQ(b->needs->calls, (std::vector<std::string>{"changed alice", "card alice", "resend alice " + sinceMs,
                                                       "groups alice " + sinceMs}));
  EXPECT_TRUE(b->traced("(restored=true)"));
}

TEST_F(HealExchangeTest, RestoredSessionOfARequestIsNotAsked) {
  run(a->party->s->markRestored(clock().nowMs()));
  run(a->party->db->execute("UPDATE contacts SET accepted = 0 WHERE wrem_id = 'bob'"));
  EXPECT_FALSE(run(a->heal->askToStartAfresh("bob")));
  a->needs->reaches["bob"].on = nullptr;
  EXPECT_FALSE(run(a->heal->askToStartAfresh("bob")));
  EXPECT_TRUE(a->needs->sent.empty());
}

TEST_F(HealExchangeTest, StoredCardRebuildsTheSession) {
  EXPECT_FALSE(run(b->heal->healSession("alice")));  // no card
  EXPECT_FALSE(sessionAt(*b, "alice"));
  b->needs->reaches["alice"].bundle = run(a->party->s->makeBundleB64());
  EXPECT_TRUE(run(b->heal->healSession("alice")));
  EXPECT_TRUE(sessionAt(*b, "alice"));
  EXPECT_TRUE(b->traced("healed session for alice"));
  a->needs->reaches["bob"].bundle = "not a card";
  EXPECT_FALSE(run(a->heal->healSession("bob")));
  EXPECT_TRUE(a->traced("heal session failed for bob"));
}

TEST_F(HealExchangeTest, AsksArePrunedAfterAnHour) {
  a->heal->wantHeal("carol");
  a->heal->healSentAt()["carol:true"] = clock().nowMs();
  clock().advance(kHealPruneMs);
  a->heal->pruneHeal();
  EXPECT_EQ(a->heal->healAskedAt().count("carol"), 1u);  // exactly an hour: kept
  clock().advance(1);
  a->heal->pruneHeal();
  EXPECT_EQ(a->heal->healAskedAt().count("carol"), 0u);
  EXPECT_EQ(a->heal->healSentAt().count("carol:true"), 0u);
}

}  // namespace
}  // namespace velmo::contacts::test

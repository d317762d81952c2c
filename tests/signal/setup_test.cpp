// Setting a SignalSession up on a database: the pre-keys of a fresh store,
// registration ids, the version-3 invite keys, the session pre-key pair's
// renewal and ageing, rekeying, bundles and invite keys.
#include "tests/signal/signal_fixture.h"

#include <nlohmann/json.hpp>

using namespace velmo;
using namespace velmo::signal;
using namespace velmo::signal::test;

namespace {
constexpr std::int64_t kDayMs = 86'400'000;

std::vector<std::int64_t> ids(SignalTest& t, Party& p, const std::string& sql) {
  db::Rows rows = run(p.db->query(sql));
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.columns()[0].second.intOr(-1));
  std::sort(out.begin(), out.end());
  (void)t;
  return out;
}
}  // namespace

TEST_F(SignalTest, AFreshStoreGetsItsPreKeysAndARegistrationId) {
  Party& p = party("p");
  boot(p);
  EXPECT_TRUE(p.s->ready());
  EXPECT_GE(p.s->registrationId(), 1u);
  EXPECT_LE(p.s->registrationId(), 16380u);
  EXPECT_EQ(ids(*this, p, "SELECT id FROM prekeys"),
            (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 999999}));
  auto signedIds = ids(*this, p, "SELECT id FROM signed_prekeys");
  ASSERT_EQ(signedIds.size(), 2u);
  EXPECT_EQ(signedIds[0], 1);
  EXPECT_EQ(count(p, "SELECT last_resort FROM kyber_prekeys WHERE id = 1 AND use = 'invite'"), 1);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM signed_prekeys WHERE use = 'session' AND retired_at IS NULL"), 1);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM kyber_prekeys WHERE use = 'session' AND retired_at IS NULL "
                     "AND last_resort = 1"), 1);
  // Identity 0 keeps its registration id in its identity row and mirrors it.
  EXPECT_EQ(count(p, "SELECT reg_id FROM identities WHERE id = 0"), p.s->registrationId());
  // A second set-up on a ready object changes nothing.
  const auto before = count(p, "SELECT COUNT(*) FROM kyber_prekeys");
  boot(p);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM kyber_prekeys"), before);
  // The own bundle's fields come in their order.
  const std::string text = run(p.s->makeBundleB64());
  auto raw = rt::fromBase64(text);
  ASSERT_TRUE(raw.has_value());
  auto j = nlohmann::ordered_json::parse(std::string(raw->begin(), raw->end()));
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"registrationId", "deviceId", "preKeyId", "preKeyPublic", "signedPreKeyId",
                                            "signedPreKeyPublic", "signedPreKeySignature", "kyberPreKeyId",
                                            "kyberPreKeyPublic", "kyberPreKeySignature", "identityKey"}));
  EXPECT_EQ(j["deviceId"], 1);
  EXPECT_EQ(j["preKeyId"], 999999);
  EXPECT_EQ(j["signedPreKeyId"], 1);
  EXPECT_EQ(j["kyberPreKeyId"], 1);
  auto ik = rt::fromBase64(j["identityKey"].get<std::string>());
  ASSERT_EQ(ik->size(), 33u);
  EXPECT_EQ((*ik)[0], 5);
}

TEST_F(SignalTest, SetUpRefusesAKeyPairThatDoesNotMatchAndIdentitiesWithoutTheirRow) {
  Party& p = party("p");
  Bytes wrong = p.xPub;
  wrong[0] ^= 1;
  EXPECT_EQ(errorOf(p.s->bootstrap(p.db, p.xPriv, wrong)), "signal: the x25519 pair does not match");
  EXPECT_FALSE(p.s->ready());
  SignalSession other(3);
  EXPECT_EQ(errorOf(other.bootstrapIdentity(p.db)), "signal: no row for identity 3");
  db::Args row{db::Blob(32, 9), 77, std::int64_t(1)};
  run(p.db->execute("INSERT INTO identities (id, kind, x_priv, reg_id, created_at) VALUES (3, 'door', ?, ?, ?)", row));
  EXPECT_EQ(errorOf(other.bootstrap(p.db, p.xPriv, p.xPub)), "signal: no row for identity 3");
  run(other.bootstrapIdentity(p.db));
  EXPECT_EQ(other.registrationId(), 77u);
  EXPECT_TRUE(other.ready());
}

TEST_F(SignalTest, ASessionNotYetOpenRefusesItsQuestionsAndSealsRatherThanReadingUnmadeStores) {
  Party& p = party("p");
  EXPECT_EQ(errorOf(p.s->hasSession("peer")), "signal: not open");
  EXPECT_EQ(errorOf(p.s->sessionInfo("peer")), "signal: not open");
  EXPECT_EQ(errorOf(p.s->sessionIdentity("peer")), "signal: not open");
  EXPECT_EQ(errorOf(p.s->encryptTo("peer", "hello")), "signal: not open");
  // A failed set-up leaves it unopened too.
  Bytes wrong = p.xPub;
  wrong[0] ^= 1;
  EXPECT_EQ(errorOf(p.s->bootstrap(p.db, p.xPriv, wrong)), "signal: the x25519 pair does not match");
  EXPECT_EQ(errorOf(p.s->hasSession("peer")), "signal: not open");
  boot(p);
  EXPECT_FALSE(run(p.s->hasSession("peer")));
}

TEST_F(SignalTest, TheMainIdentitysRegistrationIdIsMirroredAndTheInviteKeysCanGo) {
  Party& p = party("p");
  run(putMainIdentity(*p.db, p.xPriv, std::int64_t(1234)));
  db::Args stale{std::string("regId"), std::string("99")};
  run(p.db->execute("INSERT INTO signal_meta (k, v) VALUES (?, ?)", stale));
  boot(p);
  EXPECT_EQ(p.s->registrationId(), 1234u);
  db::Rows meta = run(p.db->query("SELECT v FROM signal_meta WHERE k = 'regId'"));
  EXPECT_EQ(meta[0]["v"].text(), "1234");

  EXPECT_TRUE(run(p.s->dropLegacyInviteKeys()));
  EXPECT_FALSE(run(p.s->dropLegacyInviteKeys()));
  EXPECT_FALSE(run(p.s->rotateInvitePreKey()));
  EXPECT_FALSE(run(p.s->preKeyStore().contains(999999)));
  EXPECT_FALSE(run(p.s->signedPreKeyStore().contains(1)));
  EXPECT_NE(errorOf(p.s->makeBundleB64()), "");
  // A new object on the same store makes only what is missing: one-time 0 to 9.
  run(p.s->preKeyStore().remove(4));
  SignalSession again(0);
  run(again.bootstrap(p.db, p.xPriv, p.xPub));
  EXPECT_EQ(ids(*this, p, "SELECT id FROM prekeys"), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(run(again.signedPreKeyStore().contains(1)));
  EXPECT_FALSE(run(again.kyberPreKeyStore().contains(1)));
}

TEST_F(SignalTest, ASignedPreKeyOfAnEarlierIdentityIsRemade) {
  Party& p = party("p");
  boot(p);
  auto& lib = VelmoSignal::shared();
  LsIdentity stranger = lib.identityFromPrivate(rt::randomSecret(32).span());
  LsPreKey foreign = lib.signedPreKey(stranger, 1, 5);
  run(p.s->signedPreKeyStore().store(1, foreign.record));
  SignalSession again(0);
  run(again.bootstrap(p.db, p.xPriv, p.xPub));
  auto rec = run(again.signedPreKeyStore().load(1));
  LsPreKey pub = lib.preKeyPublic(1, rec->span());
  EXPECT_TRUE(lib.verify(again.identity().publicKey, pub.publicKey, pub.signature));
}

TEST_F(SignalTest, SessionPreKeysRenewAtThirtyDaysAndAgeOut) {
  Party& p = party("p");
  boot(p);
  const std::int64_t t0 = clock_->nowMs();
  const SessionKeyIds first = run(p.s->sessionPreKeysForUse(t0 + 29 * kDayMs));
  const SessionKeyIds same = run(p.s->sessionPreKeysForUse(t0 + 30 * kDayMs - 1));
  EXPECT_EQ(same.kyberId, first.kyberId);
  EXPECT_EQ(same.signedId, first.signedId);
  const std::int64_t renewAt = t0 + 30 * kDayMs;
  const SessionKeyIds renewed = run(p.s->sessionPreKeysForUse(renewAt));
  EXPECT_NE(renewed.signedId, first.signedId);
  EXPECT_NE(renewed.kyberId, first.kyberId);
  db::Args old{std::int64_t(first.signedId)};
  db::Rows rows = run(p.db->query("SELECT retired_at FROM signed_prekeys WHERE id = ?", old));
  EXPECT_EQ(rows[0]["retired_at"].intOr(0), renewAt);
  // The retired pair stays for openers 16 days, to the millisecond.
  run(p.s->keepSessionPreKeys(renewAt + 16 * kDayMs - 1));
  EXPECT_TRUE(run(p.s->signedPreKeyStore().contains(first.signedId)));
  EXPECT_TRUE(run(p.s->kyberPreKeyStore().contains(first.kyberId)));
  run(p.s->keepSessionPreKeys(renewAt + 16 * kDayMs));
  EXPECT_FALSE(run(p.s->signedPreKeyStore().contains(first.signedId)));
  EXPECT_FALSE(run(p.s->kyberPreKeyStore().contains(first.kyberId)));
  // Heal keys live 16 days and pool keys 23, used or not.
  const std::uint32_t heal = run(p.s->makeHealKyber(t0));
  const std::uint32_t pool = run(p.s->makePoolKyber(t0));
  EXPECT_EQ(run(p.s->kyberPreKeyStore().useOf(heal)), std::optional<std::string>("heal"));
  EXPECT_FALSE(run(p.s->kyberPreKeyStore().isLastResort(pool)));
  run(p.s->keepSessionPreKeys(t0 + 16 * kDayMs - 1));
  EXPECT_TRUE(run(p.s->kyberPreKeyStore().contains(heal)));
  run(p.s->keepSessionPreKeys(t0 + 16 * kDayMs));
  EXPECT_FALSE(run(p.s->kyberPreKeyStore().contains(heal)));
  EXPECT_TRUE(run(p.s->kyberPreKeyStore().contains(pool)));
  run(p.s->keepSessionPreKeys(t0 + 23 * kDayMs));
  EXPECT_FALSE(run(p.s->kyberPreKeyStore().contains(pool)));
}

TEST_F(SignalTest, RekeyKeepsSessionsAndBootKeysButReplacesSignedAndPostQuantumKeys) {
  Party& p = party("p");
  Party& q = party("q");
  boot(p);
  boot(q);
  LsBundle card = bundleOf(q);
  run(p.s->processBundle("q", card));
  const auto kyberBefore = ids(*this, p, "SELECT id FROM kyber_prekeys");
  const auto signedBefore = ids(*this, p, "SELECT id FROM signed_prekeys");
  rt::SecureBytes newPriv = rt::randomSecret(32);
  Bytes newPub(32);
  crypto_scalarmult_base(newPub.data(), newPriv.data());
  run(p.s->rekey(p.db, newPriv, newPub));
  EXPECT_TRUE(p.s->ready());
  EXPECT_EQ(Bytes(p.s->identity().publicKey.begin() + 1, p.s->identity().publicKey.end()), newPub);
  EXPECT_TRUE(run(p.s->hasSession("q")));
  EXPECT_EQ(ids(*this, p, "SELECT id FROM prekeys WHERE id < 10").size(), 10u);
  const auto kyberAfter = ids(*this, p, "SELECT id FROM kyber_prekeys");
  const auto signedAfter = ids(*this, p, "SELECT id FROM signed_prekeys");
  EXPECT_EQ(kyberAfter.size(), kyberBefore.size());
  EXPECT_NE(signedAfter, signedBefore);  // the session pair has new ids
  auto rec = run(p.s->signedPreKeyStore().load(1));
  LsPreKey pub = VelmoSignal::shared().preKeyPublic(1, rec->span());
  EXPECT_TRUE(VelmoSignal::shared().verify(p.s->identity().publicKey, pub.publicKey, pub.signature));
}

TEST_F(SignalTest, CardsReadIntoBundlesOnlyWithTheirPostQuantumPreKey) {
  Party& p = party("p");
  boot(p);
  const std::string text = run(p.s->makeBundleB64());
  LsBundle b = SignalSession::cardBundle(text);
  EXPECT_EQ(b.identityKey, p.s->identity().publicKey);
  EXPECT_FALSE(VelmoSignal::shared().bundleParse(b.bytes).bytes.empty());
  auto edit = [&](const std::function<void(nlohmann::ordered_json&)>& fn) {
    auto raw = rt::fromBase64(text);
    auto j = nlohmann::ordered_json::parse(std::string(raw->begin(), raw->end()));
    fn(j);
    return rt::toBase64(rt::bytesOf(j.dump()));
  };
  // Without the one-time pre-key: a bundle without one.
  LsBundle noOt = SignalSession::cardBundle(edit([](auto& j) {
    j.erase("preKeyId");
    j.erase("preKeyPublic");
  }));
  EXPECT_NE(noOt.bytes, b.bytes);
  auto refused = [&](const std::string& card) {
    try {
      SignalSession::cardBundle(card);
    } catch (const ClassicRefused& e) {
      return std::string(e.what());
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
    return std::string("accepted");
  };
  EXPECT_EQ(refused(edit([](auto& j) { j.erase("kyberPreKeyPublic"); })), "ClassicRefused: a card without a kyber prekey");
  EXPECT_EQ(refused(edit([](auto& j) { j["kyberPreKeyId"] = "1"; })), "ClassicRefused: a card without a kyber prekey");
  EXPECT_EQ(refused(edit([](auto& j) { j.erase("kyberPreKeySignature"); })),
            "ClassicRefused: a card without a kyber prekey");
  EXPECT_NE(refused(edit([](auto& j) { j["registrationId"] = "x"; })).find("other:"), std::string::npos);
  EXPECT_NE(refused("not base64!").find("other:"), std::string::npos);
  EXPECT_NE(refused(rt::toBase64(rt::bytesOf("[1,2]"))).find("other:"), std::string::npos);
  // Signed pre-keys check through the binding.
  auto raw = rt::fromBase64(text);
  auto j = nlohmann::json::parse(std::string(raw->begin(), raw->end()));
  EXPECT_TRUE(SignalSession::preKeySigned(*rt::fromBase64(j["identityKey"].get<std::string>()),
                                          *rt::fromBase64(j["signedPreKeyPublic"].get<std::string>()),
                                          *rt::fromBase64(j["signedPreKeySignature"].get<std::string>())));
  EXPECT_EQ(SignalSession::xPublicOf(p.xPriv), p.xPub);
}

TEST_F(SignalTest, InviteKeysAreMadeStoredAndDroppedTogether) {
  Party& p = party("p");
  boot(p);
  InviteKeys k = run(p.s->makeInviteKeys("inv1", true, 5000));
  ASSERT_TRUE(k.ec.has_value());
  EXPECT_GE(k.ec->id, 10u);
  EXPECT_NE(k.ec->id, 999999u);
  EXPECT_GE(k.kyber.id, 2u);
  EXPECT_GE(k.spk.id, 2u);
  db::Args a{std::int64_t(k.kyber.id)};
  db::Rows r = run(p.db->query("SELECT use, invite_id, last_resort, created_at FROM kyber_prekeys WHERE id = ?", a));
  EXPECT_EQ(r[0]["invite_id"].text(), "inv1");
  EXPECT_EQ(r[0]["last_resort"].intOr(0), 1);
  EXPECT_EQ(r[0]["created_at"].intOr(0), 5000);
  InviteKeys noOt = run(p.s->makeInviteKeys("inv2", false, 5000));
  EXPECT_FALSE(noOt.ec.has_value());
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM prekeys"), 12);
  run(p.s->dropInviteKeys(k.ec->id, k.kyber.id, k.spk.id));
  EXPECT_FALSE(run(p.s->preKeyStore().contains(k.ec->id)));
  EXPECT_FALSE(run(p.s->kyberPreKeyStore().contains(k.kyber.id)));
  EXPECT_FALSE(run(p.s->signedPreKeyStore().contains(k.spk.id)));
  EXPECT_TRUE(run(p.s->kyberPreKeyStore().contains(noOt.kyber.id)));
}

TEST_F(SignalTest, ProcessBundleWithAFailingStepStoresNothing) {
  Party& p = party("p");
  Party& q = party("q");
  boot(p);
  boot(q);
  LsBundle card = bundleOf(q);
  Also failing = [](db::Executor& ex) -> rt::Task<void> {
    co_await ex.execute("INSERT INTO signal_meta (k, v) VALUES ('also', '1')");
    throw std::runtime_error("also failed");
  };
  EXPECT_EQ(errorOf(p.s->processBundle("q", card, failing)), "also failed");
  EXPECT_FALSE(run(p.s->hasSession("q")));
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM signal_meta WHERE k = 'also'"), 0);
  Also fine = [](db::Executor& ex) -> rt::Task<void> {
    co_await ex.execute("INSERT INTO signal_meta (k, v) VALUES ('also', '1')");
  };
  run(p.s->processBundle("q", card, fine));
  EXPECT_TRUE(run(p.s->hasSession("q")));
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM signal_meta WHERE k = 'also'"), 1);
}

// The Signal library through its exports: identities, signatures with
// contexts, pre-keys, bundles, post-quantum sessions with openers until the
// peer answers, out-of-order and replayed messages, records with earlier
// states, and the classic sessions of test builds.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <random>

#include "tests/native/signal/vs_client.h"

using namespace velmo::testing;

namespace {

Vs& vs() {
  static Vs v;
  return v;
}

Buf sized(std::size_t n, std::uint8_t fill = 'x') { return Buf(n, fill); }

struct Info {
  bool current = false;
  std::uint32_t version = 0;
  bool spqr = false;
  Buf baseKey, remote;
  std::vector<std::pair<std::uint32_t, Buf>> previous;
};
Info info(const Buf& record) {
  auto f = vs().call("session_info", {record});
  Info i;
  i.current = rd32(f[0]) == 1;
  i.version = rd32(f[1]);
  i.spqr = rd32(f[2]) == 1;
  i.baseKey = f[3];
  i.remote = f[4];
  const std::uint32_t n = rd32(f[7]);
  EXPECT_EQ(f.size(), 8 + 2 * n);
  for (std::uint32_t k = 0; k < n; ++k) i.previous.emplace_back(rd32(f[8 + 2 * k]), f[9 + 2 * k]);
  return i;
}

}  // namespace

TEST(SignalLibrary, IdentityFromPrivateIsTheX25519PairWithItsTypeByte) {
  Buf priv(32);
  randombytes_buf(priv.data(), priv.size());
  Buf x(32);
  crypto_scalarmult_base(x.data(), priv.data());
  auto id = vs().call("identity_from_private", {priv});
  ASSERT_EQ(id[1].size(), 33u);
  EXPECT_EQ(id[1][0], 5);
  EXPECT_EQ(Buf(id[1].begin() + 1, id[1].end()), x);
  EXPECT_EQ(vs().call("identity_from_private", {priv})[1], id[1]);
  EXPECT_NE(vs().status("identity_from_private", {Buf(31, 1)}), 0);
  EXPECT_NE(vs().status("sign", {Buf(66, 1), text("hello"), text("m")}), 0);  // not a key pair
}

TEST(SignalLibrary, SignaturesAreBoundToTheirContext) {
  Party p(vs(), 1);
  const Buf msg = text("the body");
  for (const char* ctx : {"hello", "invite", "heal", "device-list"}) {
    auto sig = vs().call("sign", {p.keyPair, text(ctx), msg})[0];
    ASSERT_EQ(sig.size(), 64u);
    EXPECT_EQ(vs().status("verify_ctx", {p.pub, text(ctx), msg, sig}), 0) << ctx;
    for (const char* other : {"hello", "invite", "heal", "device-list"}) {
      if (std::string(other) != ctx) {
        EXPECT_EQ(vs().status("verify_ctx", {p.pub, text(other), msg, sig}), 2);
      }
    }
    // A context signature never passes as a plain one.
    EXPECT_EQ(vs().status("verify", {p.pub, msg, sig}), 2);
  }
  EXPECT_NE(vs().status("sign", {p.keyPair, text("other"), msg}), 0);
  // Plain signatures are the pre-keys' own.
  auto spk = vs().call("signed_prekey_generate", {p.keyPair, le32(3), le64(5)});
  EXPECT_EQ(vs().status("verify", {p.pub, spk[1], spk[2]}), 0);
  Buf bad = spk[2];
  bad[0] ^= 1;
  EXPECT_EQ(vs().status("verify", {p.pub, spk[1], bad}), 2);
  Party q(vs(), 2);
  EXPECT_EQ(vs().status("verify", {q.pub, spk[1], spk[2]}), 2);
  EXPECT_EQ(vs().status("verify", {Buf(32, 9), spk[1], spk[2]}), 3);
  EXPECT_EQ(vs().status("verify", {p.pub, spk[1], Buf(63, 0)}), 3);
}

TEST(SignalLibrary, PreKeysReportTheirStoredIdsAndKeys) {
  Party p(vs(), 1);
  auto ot = vs().call("prekey_generate", {le32(42)});
  auto pub0 = vs().call("prekey_public", {le32(0), ot[0]});
  EXPECT_EQ(rd32(pub0[0]), 42u);
  EXPECT_EQ(pub0[1], ot[1]);
  EXPECT_TRUE(pub0[2].empty());
  auto spk = vs().call("signed_prekey_generate", {p.keyPair, le32(77), le64(123)});
  auto pub1 = vs().call("prekey_public", {le32(1), spk[0]});
  EXPECT_EQ(rd32(pub1[0]), 77u);
  EXPECT_EQ(pub1[1], spk[1]);
  EXPECT_EQ(pub1[2], spk[2]);
  auto kyb = vs().call("kyber_prekey_generate", {p.keyPair, le32(88), le64(123)});
  ASSERT_EQ(kyb[1].size(), 1569u);
  EXPECT_EQ(kyb[1][0], 8);
  EXPECT_EQ(vs().status("verify", {p.pub, kyb[1], kyb[2]}), 0);
  auto pub2 = vs().call("prekey_public", {le32(2), kyb[0]});
  EXPECT_EQ(rd32(pub2[0]), 88u);
  EXPECT_EQ(pub2[1], kyb[1]);
  // A record read as another kind, or damaged, does not read.
  EXPECT_NE(vs().status("prekey_public", {le32(2), spk[0]}), 0);
  EXPECT_NE(vs().status("prekey_public", {le32(1), Buf(spk[0].begin(), spk[0].end() - 1)}), 0);
  EXPECT_NE(vs().status("prekey_public", {le32(3), spk[0]}), 0);
}

TEST(SignalLibrary, BundlesNeedASignedPostQuantumPreKey) {
  Party b(vs(), 4242);
  auto built = vs().call("bundle_build", b.bundle)[0];
  auto parsed = vs().call("bundle_parse", {built});
  ASSERT_EQ(parsed.size(), 11u);
  EXPECT_EQ(parsed, b.bundle);
  // Without the one-time pre-key.
  Bufs noOt = b.bundle;
  noOt[2].clear();
  noOt[3].clear();
  EXPECT_TRUE(vs().call("bundle_parse", {vs().call("bundle_build", noOt)[0]})[2].empty());
  // Classic cards, unsigned and wrongly signed post-quantum keys: 9.
  Bufs noKyber = b.bundle;
  noKyber[7].clear();
  noKyber[8].clear();
  noKyber[9].clear();
  EXPECT_EQ(vs().status("bundle_build", noKyber), 9);
  Bufs unsignedKyber = b.bundle;
  unsignedKyber[9].clear();
  EXPECT_EQ(vs().status("bundle_build", unsignedKyber), 9);
  Bufs badKyber = b.bundle;
  badKyber[9][3] ^= 1;
  EXPECT_EQ(vs().status("bundle_build", badKyber), 9);
  Bufs badSigned = b.bundle;
  badSigned[6][3] ^= 1;
  EXPECT_EQ(vs().status("bundle_build", badSigned), 2);
  // A damaged bundle does not read.
  EXPECT_NE(vs().status("bundle_parse", {Buf(built.begin(), built.end() - 1)}), 0);
  // And a session from a classic bundle is refused too.
  Party a(vs(), 1);
  built[300] ^= 1;  // inside the post-quantum key: its signature no longer holds
  EXPECT_EQ(vs().status("session_from_bundle", {a.keyPair, le32(1), {}, built, le64(1), {}}), 9);
}

TEST(SignalLibrary, OpenersGoUntilTheAnswerThenOrdinaryMessages) {
  Party alice(vs(), 11), bob(vs(), 22);
  Pair s(vs(), alice, bob);
  Info ia = info(s.recA);
  EXPECT_TRUE(ia.current);
  EXPECT_EQ(ia.version, 4u);
  EXPECT_TRUE(ia.spqr);
  EXPECT_EQ(ia.remote, bob.pub);
  ASSERT_EQ(ia.baseKey.size(), 33u);

  // A trial seal leaves the record as it was: the real one still opens first.
  const Buf before = s.recA;
  auto trial = vs().call("encrypt", {alice.keyPair, le32(11), s.recA, Buf{0}, le64(2000), {}});
  EXPECT_EQ(rd32(trial[0]), 3u);
  EXPECT_EQ(s.recA, before);

  std::vector<std::pair<std::uint32_t, Buf>> openers;
  for (int i = 0; i < 3; ++i) openers.push_back(s.seal(true, sized(1103, static_cast<std::uint8_t>('a' + i))));
  for (auto& [kind, ct] : openers) EXPECT_EQ(kind, 3u);
  // Openers of one size are all the same length.
  EXPECT_EQ(openers[0].second.size(), openers[1].second.size());

  auto pmi = vs().call("prekey_message_info", {openers[0].second});
  EXPECT_EQ(rd32(pmi[0]), 4u);
  EXPECT_EQ(rd32(pmi[1]), 11u);
  EXPECT_EQ(rd32(pmi[2]), 5u);
  EXPECT_EQ(rd32(pmi[3]), 7u);
  EXPECT_EQ(rd32(pmi[4]), 9u);
  EXPECT_EQ(pmi[5], ia.baseKey);
  EXPECT_EQ(pmi[6], alice.pub);

  // Bob opens the first with the pre-keys it names, and learns which were used.
  auto first = vs().call("decrypt_prekey", {bob.keyPair, le32(22), {}, openers[0].second, bob.oneTime[5],
                                            bob.signedKeys[7], bob.kyber[9], {}});
  EXPECT_EQ(first[0], sized(1103, 'a'));
  EXPECT_EQ(rd32(first[2]), 5u);
  EXPECT_EQ(rd32(first[3]), 9u);
  EXPECT_EQ(first[4], alice.pub);
  s.recB = first[1];
  Info ib = info(s.recB);
  EXPECT_EQ(ib.version, 4u);
  EXPECT_TRUE(ib.spqr);
  EXPECT_EQ(ib.baseKey, ia.baseKey);

  // A repeated opener of the held session opens without any pre-key.
  auto again = vs().call("decrypt_prekey", {bob.keyPair, le32(22), s.recB, openers[2].second, {}, {}, {}, {}});
  EXPECT_EQ(again[0], sized(1103, 'c'));
  EXPECT_TRUE(again[2].empty());
  EXPECT_TRUE(again[3].empty());
  s.recB = again[1];
  // The same opener twice is a replay.
  EXPECT_EQ(vs().status("decrypt_prekey", {bob.keyPair, le32(22), s.recB, openers[2].second, {}, {}, {}, {}}), 4);
  // The skipped one still opens.
  EXPECT_EQ(s.open(true, 3, openers[1].second), sized(1103, 'b'));

  // Alice still sends openers until she has opened Bob's answer.
  EXPECT_EQ(s.seal(true, text("still")).first, 3u);
  auto answer = s.seal(false, text("answer"));
  EXPECT_EQ(answer.first, 2u);
  EXPECT_EQ(s.open(false, 2, answer.second), text("answer"));
  auto after = s.seal(true, text("now ordinary"));
  EXPECT_EQ(after.first, 2u);
  EXPECT_EQ(s.open(true, 2, after.second), text("now ordinary"));
}

TEST(SignalLibrary, OpenersNeedTheirPreKeysAndTheExpectedIdentity) {
  Party alice(vs(), 1), bob(vs(), 2), mallory(vs(), 3);
  Pair s(vs(), alice, bob);
  auto op = s.seal(true, text("hi"));
  const Bufs base = {bob.keyPair, le32(2), {}, op.second, bob.oneTime[5], bob.signedKeys[7], bob.kyber[9], {}};
  auto with = [&](std::size_t i, Buf v) {
    Bufs f = base;
    f[i] = std::move(v);
    return vs().status("decrypt_prekey", f);
  };
  EXPECT_EQ(with(4, {}), 8);                 // the one-time pre-key is gone
  EXPECT_EQ(with(5, {}), 8);                 // the signed pre-key is gone
  EXPECT_EQ(with(6, {}), 8);                 // the post-quantum pre-key is gone
  EXPECT_EQ(with(5, mallory.signedKeys[7]), 4);  // the right id, another key: does not open
  EXPECT_EQ(with(7, mallory.pub), 7);        // not the expected sender
  EXPECT_EQ(with(7, alice.pub), 0);
  // A tampered opener does not open; one cut short does not read.
  Buf bad = op.second;
  bad[bad.size() - 3] ^= 1;
  EXPECT_EQ(with(3, bad), 4);
  EXPECT_EQ(with(3, Buf(op.second.begin(), op.second.begin() + 40)), 4);
  // The expected identity on the sending side.
  EXPECT_EQ(vs().status("encrypt", {alice.keyPair, le32(1), s.recA, text("x"), le64(1), mallory.pub}), 7);
  EXPECT_EQ(vs().status("session_from_bundle",
                        {alice.keyPair, le32(1), {}, bob.builtBundle(vs()), le64(1), mallory.pub}),
            7);
}

TEST(SignalLibrary, OutOfOrderMessagesOpenAndReplaysFail) {
  Party alice(vs(), 1), bob(vs(), 2);
  Pair s(vs(), alice, bob);
  auto op = s.seal(true, text("open"));
  s.open(true, op.first, op.second);
  auto ans = s.seal(false, text("ans"));
  s.open(false, ans.first, ans.second);
  // A long conversation in random order, with some messages held back across
  // ratchet steps; enough messages that the post-quantum epochs turn over.
  std::mt19937 rng(7);
  std::vector<std::tuple<bool, std::uint32_t, Buf, Buf>> late;
  for (int round = 0; round < 60; ++round) {
    const bool fromA = round % 2 == 0;
    std::vector<std::tuple<std::uint32_t, Buf, Buf>> batch;
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < n; ++k) {
      Buf plain = text("r" + std::to_string(round) + "m" + std::to_string(k));
      auto [kind, ct] = s.seal(fromA, plain);
      ASSERT_EQ(kind, 2u);
      batch.emplace_back(kind, ct, plain);
    }
    std::shuffle(batch.begin(), batch.end(), rng);
    if (rng() % 5 == 0 && batch.size() > 1) {
      auto [kind, ct, plain] = batch.back();
      late.emplace_back(fromA, kind, ct, plain);
      batch.pop_back();
    }
    for (auto& [kind, ct, plain] : batch) {
      ASSERT_EQ(s.open(fromA, kind, ct), plain) << round;
    }
    // A replay of what just opened fails with 4.
    auto& [kind, ct, plain] = batch.front();
    Party& to = fromA ? bob : alice;
    const Buf& rec = fromA ? s.recB : s.recA;
    EXPECT_EQ(vs().status("decrypt_signal", {to.keyPair, le32(to.reg), rec, ct, {}}), 4);
  }
  for (auto& [toB, kind, ct, plain] : late) EXPECT_EQ(s.open(toB, kind, ct), plain);
  // A message that never was does not open.
  EXPECT_EQ(vs().status("decrypt_signal", {bob.keyPair, le32(2), s.recB, Buf(120, 1), {}}), 4);
  // Far beyond the skip bound.
  auto far = s.seal(true, text("x"));
  Buf forged = far.second;
  forged[33] = 0x7f;  // the counter's high byte
  EXPECT_EQ(vs().status("decrypt_signal", {bob.keyPair, le32(2), s.recB, forged, {}}), 4);
}

TEST(SignalLibrary, ClassicSessionsStayEarlierStatesUnderARestart) {
  Party alice(vs(), 1), bob(vs(), 2);
  auto pair = vs().call("test_classic_session", {alice.keyPair, le32(1), bob.keyPair, le32(2), le32(1)});
  Buf recA = pair[0], recB = pair[1];
  Info ia = info(recA);
  EXPECT_EQ(ia.version, 3u);
  EXPECT_FALSE(ia.spqr);
  // Classic messages go as ordinary messages both ways.
  auto m = vs().call("encrypt", {alice.keyPair, le32(1), recA, text("classic"), le64(1), {}});
  EXPECT_EQ(rd32(m[0]), 2u);
  recA = m[2];
  auto o = vs().call("decrypt_signal", {bob.keyPair, le32(2), recB, m[1], {}});
  EXPECT_EQ(o[0], text("classic"));
  recB = o[1];
  // One more classic message that arrives late, after the restart.
  auto lateClassic = vs().call("encrypt", {alice.keyPair, le32(1), recA, text("late"), le64(1), {}});
  recA = lateClassic[2];

  // Alice restarts on top of the classic record: PQ current, classic earlier.
  recA = vs().call("session_from_bundle", {alice.keyPair, le32(1), recA, bob.builtBundle(vs()), le64(5), bob.pub})[0];
  ia = info(recA);
  EXPECT_EQ(ia.version, 4u);
  ASSERT_EQ(ia.previous.size(), 1u);
  EXPECT_EQ(ia.previous[0].first, 3u);
  auto op = vs().call("encrypt", {alice.keyPair, le32(1), recA, text("pq"), le64(6), {}});
  EXPECT_EQ(rd32(op[0]), 3u);
  recA = op[2];
  auto got = vs().call("decrypt_prekey",
                       {bob.keyPair, le32(2), recB, op[1], bob.oneTime[5], bob.signedKeys[7], bob.kyber[9], {}});
  EXPECT_EQ(got[0], text("pq"));
  const Buf bobPq = got[1];
  Info ib = info(bobPq);
  EXPECT_EQ(ib.version, 4u);
  ASSERT_EQ(ib.previous.size(), 1u);
  EXPECT_EQ(ib.previous[0].first, 3u);

  // The late classic message opens on the earlier state, which the library makes current.
  auto lateOpen = vs().call("decrypt_signal", {bob.keyPair, le32(2), bobPq, lateClassic[1], {}});
  EXPECT_EQ(lateOpen[0], text("late"));
  EXPECT_EQ(info(lateOpen[1]).version, 3u);
  // Promoting the stored record's current state puts the PQ state back on top.
  auto floor = vs().call("session_promote", {lateOpen[1], bobPq})[0];
  Info fi = info(floor);
  EXPECT_EQ(fi.version, 4u);
  EXPECT_EQ(fi.baseKey, ib.baseKey);
  ASSERT_EQ(fi.previous.size(), 1u);
  EXPECT_EQ(fi.previous[0].first, 3u);

  // Dropping the classic states: one went, then none.
  auto dropped = vs().call("session_drop_below", {floor, le32(4)});
  EXPECT_EQ(rd32(dropped[1]), 1u);
  EXPECT_TRUE(info(dropped[0]).previous.empty());
  EXPECT_EQ(info(dropped[0]).version, 4u);
  EXPECT_EQ(rd32(vs().call("session_drop_below", {dropped[0], le32(4)})[1]), 0u);

  // An unanswered classic session seals classic openers, which are refused.
  auto pending = vs().call("test_classic_session", {alice.keyPair, le32(1), bob.keyPair, le32(2), le32(0)});
  EXPECT_TRUE(pending[1].empty());
  auto classicOpener = vs().call("encrypt", {alice.keyPair, le32(1), pending[0], text("old"), le64(1), {}});
  EXPECT_EQ(rd32(classicOpener[0]), 3u);
  EXPECT_EQ(rd32(vs().call("prekey_message_info", {classicOpener[1]})[0]), 3u);
  EXPECT_EQ(vs().status("decrypt_prekey", {bob.keyPair, le32(2), {}, classicOpener[1], {}, bob.signedKeys[7], {}, {}}),
            9);
}

TEST(SignalLibrary, SessionInfoReadsEarlierStatesWithoutACurrentOne) {
  Party alice(vs(), 1), bob(vs(), 2);
  auto classic = vs().call("test_classic_session", {alice.keyPair, le32(1), bob.keyPair, le32(2), le32(1)})[0];
  auto rec = vs().call("session_from_bundle", {alice.keyPair, le32(1), classic, bob.builtBundle(vs()), le64(1), {}})[0];
  auto dropped = vs().call("session_drop_below", {rec, le32(5)});  // drops both states
  EXPECT_EQ(rd32(dropped[1]), 2u);
  Info none = info(dropped[0]);
  EXPECT_FALSE(none.current);
  EXPECT_TRUE(none.remote.empty());
  // Only the classic state dropped from a record whose current state is classic.
  auto classicTop = vs().call("session_promote", {rec, classic})[0];
  Info ct = info(classicTop);
  EXPECT_EQ(ct.version, 3u);
  ASSERT_EQ(ct.previous.size(), 1u);
  auto only = vs().call("session_drop_below", {classicTop, le32(4)});
  Info oi = info(only[0]);
  EXPECT_FALSE(oi.current);
  ASSERT_EQ(oi.previous.size(), 1u);
  EXPECT_EQ(oi.previous[0].first, 4u);
  // Damaged records do not read.
  EXPECT_NE(vs().status("session_info", {Buf(rec.begin(), rec.end() - 1)}), 0);
  EXPECT_NE(vs().status("encrypt", {alice.keyPair, le32(1), Buf{1, 0, 0}, text("x"), le64(1), {}}), 0);
  EXPECT_EQ(vs().status("encrypt", {alice.keyPair, le32(1), dropped[0], text("x"), le64(1), {}}), 5);
}

TEST(SignalLibrary, FramesTheCallerCannotReadAreRefused) {
  // No fields at all, a frame that ends inside a length, a field past the end.
  EXPECT_NE(vs().status("encrypt", {}), 0);
  std::uint8_t* out = nullptr;
  std::size_t len = 0;
  using Op = std::int32_t(const std::uint8_t*, std::size_t, std::uint8_t**, std::size_t*);
  auto* enc = vs().lib().fn<Op>("vs_encrypt");
  const std::uint8_t cut[] = {9, 0, 0};
  EXPECT_EQ(enc(cut, sizeof cut, &out, &len), 99);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(enc(nullptr, 5, &out, &len), 99);
  // The test-only export is there in test builds.
  EXPECT_TRUE(vs().lib().has("vs_test_classic_session"));
}

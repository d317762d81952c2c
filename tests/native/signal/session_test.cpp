// The session layer from inside: the sparse post-quantum ratchet turns its
// epochs over and its secrets are really mixed in, every message has the same
// overhead, the strict opener reader, and damaged records never crash a read.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "native/signal/vs_session.h"

using namespace velmo::vs;

namespace {

struct Two {
  Identity a = identityGenerate(), b = identityGenerate();
  SignedPreKey spk = makeSigned(b, 7, 0);
  KyberPreKey kyber = makeKyber(b, 9, 0);
  State sa, sb;
  Bytes opener;

  Two() {
    Bundle bu;
    bu.registrationId = 2;
    bu.signedId = 7;
    bu.signedKey = public33(spk.pub);
    bu.signedSig = toBytes(spk.sig.view());
    bu.kyberId = 9;
    bu.kyberKey = kyber.public1569();
    bu.kyberSig = toBytes(kyber.sig.view());
    bu.identity = b.public33();
    checkBundle(bu);
    sa = initiate(a, 1, bu, 0, 4);
    const Sealed op = encryptOn(sa, toBytes("open"));
    EXPECT_EQ(op.kind, 3u);
    opener = op.ciphertext;
    const PreKeyMessage m = parsePreKeyMessage(viewOf(op.ciphertext));
    sb = respond(b, 2, m, spk, &kyber, nullptr);
    EXPECT_TRUE(decryptOn(sb, viewOf(m.message)).has_value());
    const Sealed answer = encryptOn(sb, toBytes("answer"));
    EXPECT_EQ(answer.kind, 2u);
    EXPECT_TRUE(decryptOn(sa, viewOf(answer.ciphertext)).has_value());
    EXPECT_FALSE(sa.pending.has_value());
  }
  // A message from one side to the other, opened at once; answers its size.
  std::size_t send(bool fromA, std::size_t len = 10) {
    State& from = fromA ? sa : sb;
    State& to = fromA ? sb : sa;
    const Bytes plain(len, 'p');
    const Sealed s = encryptOn(from, viewOf(plain));
    auto got = decryptOn(to, viewOf(s.ciphertext));
    EXPECT_TRUE(got.has_value());
    if (got) {
      EXPECT_EQ(*got, plain);
    }
    return s.ciphertext.size();
  }
};

}  // namespace

TEST(SparsePqRatchet, EpochsTurnOverWithAlternatingRolesAndTheirSecretsAreMixedIn) {
  Two t;
  EXPECT_EQ(t.sa.pq.phase, PqRatchet::kSendKey);
  EXPECT_EQ(t.sb.pq.phase, PqRatchet::kCollectKey);
  std::uint32_t seenA = 0;
  for (int round = 0; round < 120; ++round) {
    t.send(round % 2 == 0);
    if (t.sa.pq.usable != seenA) {
      seenA = t.sa.pq.usable;
      // The side whose ML-KEM key made an epoch's secret leads into the next epoch as the collector.
      EXPECT_EQ(t.sa.pq.phase == PqRatchet::kCollectKey, seenA % 2 == 1) << seenA;
    }
  }
  EXPECT_GE(t.sa.pq.usable, 2u);
  EXPECT_GE(t.sb.pq.usable, 2u);
  EXPECT_LE(t.sa.pq.usable > t.sb.pq.usable ? t.sa.pq.usable - t.sb.pq.usable : t.sb.pq.usable - t.sa.pq.usable, 1u);

  // Run until the sending side starts a chain on an epoch secret; a receiver
  // without that secret (only the classical keys) cannot follow the chain.
  for (int round = 0; round < 60; ++round) {
    const bool fromA = round % 2 == 0;
    State& from = fromA ? t.sa : t.sb;
    const Sealed s = encryptOn(from, toBytes("m"));
    State& to = fromA ? t.sb : t.sa;
    const bool newChain = from.sendCounter == 1;  // the first message of a chain
    const std::uint32_t epoch = from.sendEpoch;
    if (fromA && newChain && epoch > 0) {
      State blind = to;
      blind.pq.secrets.clear();
      EXPECT_FALSE(decryptOn(blind, viewOf(s.ciphertext)).has_value());
      ASSERT_TRUE(decryptOn(to, viewOf(s.ciphertext)).has_value());
      return;
    }
    ASSERT_TRUE(decryptOn(to, viewOf(s.ciphertext)).has_value());
  }
  FAIL() << "no chain started on an epoch secret";
}

TEST(SparsePqRatchet, EveryMessageHasTheSameOverheadWhateverItCarries) {
  Two t;
  std::set<std::size_t> sizes;
  for (int round = 0; round < 80; ++round) sizes.insert(t.send(round % 3 != 0, 100));
  EXPECT_EQ(sizes.size(), 1u);
  EXPECT_EQ(*sizes.begin(), 100u + 45u + 118u + 16u);
}

TEST(StrictOpener, RefusesEverythingButOneCanonicalMessage) {
  Two t;
  const Bytes good = t.opener;
  const PreKeyMessage m = parsePreKeyMessage(viewOf(good));
  EXPECT_EQ(encodePreKeyMessage(m), good);
  EXPECT_EQ(m.kyberCt.size(), 1568u);
  auto fails = [](Bytes b) {
    try {
      parsePreKeyMessage(viewOf(b));
    } catch (const Failure& f) {
      return f.status == kBadMessage;
    }
    return false;
  };
  auto withTail = [&](std::initializer_list<std::uint8_t> tail) {
    Bytes b = good;
    b.insert(b.end(), tail);
    return b;
  };
  ASSERT_FALSE(m.preKeyId.has_value());  // so field 1 may still come once
  EXPECT_FALSE(fails(withTail({1 << 3, 0x81, 0x01})));
  EXPECT_TRUE(fails(withTail({5 << 3, 1})));                            // field 5 again
  EXPECT_TRUE(fails(withTail({9 << 3, 1})));                            // an unknown field
  EXPECT_TRUE(fails(withTail({0 << 3, 1})));                            // field 0
  EXPECT_TRUE(fails(withTail({1 << 3, 0x81, 0x00})));                  // a trailing zero group
  EXPECT_TRUE(fails(withTail({1 << 3, 0x80, 0x80, 0x80, 0x80, 0x10}))); // above 2^32 − 1
  EXPECT_TRUE(fails(withTail({1 << 3, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})));
  EXPECT_TRUE(fails(withTail({(1 << 3) | 2, 0})));                     // the wrong wire type
  EXPECT_TRUE(fails(withTail({1 << 3})));                               // a value cut off
  EXPECT_TRUE(fails(Bytes(good.begin(), good.end() - 1)));              // a length beyond the body
  EXPECT_TRUE(fails(Bytes{0x44}));                                      // too short
  Bytes otherVersion = good;
  otherVersion[0] = 0x55;
  EXPECT_TRUE(fails(otherVersion));
  // Fields 2, 3 and 4 are required.
  Writer w;
  w.u8(0x44).varint(2 << 3 | 2).varint(33).raw(viewOf(m.baseKey)).varint(3 << 3 | 2).varint(33).raw(viewOf(m.identity));
  EXPECT_TRUE(fails(w.take()));
}

TEST(Records, DamagedRecordsFailCleanly) {
  Two t;
  for (int i = 0; i < 20; ++i) t.send(i % 2 == 0);
  Record rec;
  rec.install(t.sa);
  rec.install(t.sa);
  const Bytes good = encodeRecord(rec);
  EXPECT_EQ(encodeRecord(decodeRecord(viewOf(good))), good);
  for (std::size_t n = 0; n < good.size(); n += 13) {
    EXPECT_THROW(decodeRecord(View(good.data(), n)), Failure) << n;
  }
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    Bytes bad = good;
    bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    try {
      Record r = decodeRecord(viewOf(bad));
      if (r.current) {
        State s = *r.current;
        (void)encryptOn(s, toBytes("still works or fails cleanly"));
      }
    } catch (const Failure&) {
    }
  }
}

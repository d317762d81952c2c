#include "native/signal/vs_session.h"

#include <algorithm>
#include <cstring>

#include "native/signal/vs_mlkem.h"

namespace velmo::vs {

namespace {

constexpr std::uint8_t kRecordForm = 0x01;
constexpr std::size_t kHeaderBytes = 1 + 32 + 4 + 4 + 4;
constexpr std::size_t kChunkBytes = 1 + 4 + 1 + kPqChunkData;
constexpr std::uint32_t kAllChunks = (1u << kPqChunks) - 1;
constexpr std::size_t kMaxSecrets = 4;
constexpr std::string_view kHandshakeV4 = "VelmoPQXDH_25519_SHA256_MLKEM1024";
constexpr std::string_view kHandshakeV3 = "VelmoX3DH_25519_SHA256";
constexpr std::string_view kRatchetInfo = "VelmoRatchet";
constexpr std::string_view kMessageInfo = "VelmoMessageKeys";

std::uint8_t versionByte(std::uint8_t v) { return static_cast<std::uint8_t>(v << 4 | v); }

Key32 dh(const Key32& priv, const Key32& pub) {
  auto out = x25519(priv, pub.view());
  if (!out) throw Failure(kBadMessage, "a low-order key");
  return *out;
}

Key32 handshakeKey(View ikm, std::uint8_t version) {
  const std::string_view info = version >= 4 ? kHandshakeV4 : kHandshakeV3;
  auto out = hkdfSha256({}, ikm, toBytes(info), 32);
  Key32 k;
  std::memcpy(k.data(), out->data(), 32);
  return k;
}

// RK, CK = KDF_RK(RK, DH ‖ S_epoch).
Key32 rootStep(Key32& root, const Key32& dhOut, const Key32* pq, std::uint32_t epoch) {
  Writer ikm(64);
  ikm.raw(dhOut.view());
  if (pq) ikm.raw(pq->view());
  Writer info(16);
  info.raw(kRatchetInfo).be32(epoch);
  auto out = hkdfSha256(root.view(), viewOf(ikm.bytes()), viewOf(info.bytes()), 64);
  Key32 chain;
  std::memcpy(root.data(), out->data(), 32);
  std::memcpy(chain.data(), out->data() + 32, 32);
  return chain;
}

Key32 chainStep(Key32& chain) {
  const std::uint8_t one = 1, two = 2;
  Key32 mk = hmacSha256(chain.view(), View(&one, 1));
  chain = hmacSha256(chain.view(), View(&two, 1));
  return mk;
}

struct MessageKeys {
  Key32 key;
  Key<12> nonce;
};
MessageKeys expand(const Key32& mk) {
  auto out = hkdfSha256({}, mk.view(), toBytes(kMessageInfo), 44);
  MessageKeys k;
  std::memcpy(k.key.data(), out->data(), 32);
  std::memcpy(k.nonce.data(), out->data() + 32, 12);
  return k;
}

Bytes associated(const Bytes& sender, const Bytes& receiver, View header) {
  Writer w(66 + header.size());
  w.raw(viewOf(sender)).raw(viewOf(receiver)).raw(header);
  return w.take();
}

// --- The sparse post-quantum ratchet ---

Bytes nextChunk(State& s) {
  Bytes c(kChunkBytes, 0);
  PqRatchet& pq = s.pq;
  View src;
  std::uint8_t type = 0;
  if (s.spqr && pq.phase == PqRatchet::kSendKey) {
    src = mlkem::encapsKeyOf(viewOf(pq.dk));
    type = 1;
  } else if (s.spqr && pq.phase == PqRatchet::kSendCt) {
    src = viewOf(pq.ct);
    type = 2;
  }
  if (type) {
    const std::uint32_t index = pq.cursor % kPqChunks;
    c[0] = type;
    for (int i = 0; i < 4; ++i) c[1 + i] = static_cast<std::uint8_t>(pq.epoch >> (24 - 8 * i));
    c[5] = static_cast<std::uint8_t>(index);
    std::memcpy(c.data() + 6, src.data() + index * kPqChunkData, kPqChunkData);
    pq.cursor++;
  }
  return c;
}

void keepSecret(PqRatchet& pq, std::uint32_t epoch, const Key32& secret) {
  pq.secrets.emplace_back(epoch, secret);
  while (pq.secrets.size() > kMaxSecrets) pq.secrets.erase(pq.secrets.begin());
}

void startKeyEpoch(PqRatchet& pq) {
  pq.phase = PqRatchet::kSendKey;
  pq.dk = mlkem::keyGen().dk;
  pq.ct.clear();
  pq.gather.assign(mlkem::kCiphertextBytes, 0);
  pq.have = 0;
}

void startCollectEpoch(PqRatchet& pq) {
  pq.phase = PqRatchet::kCollectKey;
  pq.dk.clear();
  pq.ct.clear();
  pq.gather.assign(mlkem::kEncapsKeyBytes, 0);
  pq.have = 0;
}

// After a message opened: the header's epoch may acknowledge our ciphertext,
// and the chunk it carried may complete what we collect.
void takeChunk(State& s, View chunk) {
  if (!s.spqr) return;
  PqRatchet& pq = s.pq;
  if (pq.phase == PqRatchet::kSendCt && pq.usable >= pq.epoch) {
    pq.epoch++;
    startKeyEpoch(pq);
  }
  const std::uint8_t type = chunk[0];
  const std::uint32_t epoch = static_cast<std::uint32_t>(chunk[1]) << 24 | static_cast<std::uint32_t>(chunk[2]) << 16 |
                              static_cast<std::uint32_t>(chunk[3]) << 8 | chunk[4];
  const std::uint32_t index = chunk[5];
  if (type == 0 || epoch != pq.epoch || index >= kPqChunks) return;
  const bool wantKey = pq.phase == PqRatchet::kCollectKey && type == 1;
  const bool wantCt = pq.phase == PqRatchet::kSendKey && type == 2;
  if (!wantKey && !wantCt) return;
  std::memcpy(pq.gather.data() + index * kPqChunkData, chunk.data() + 6, kPqChunkData);
  pq.have |= 1u << index;
  if (pq.have != kAllChunks) return;
  if (wantKey) {
    auto enc = mlkem::encapsulate(viewOf(pq.gather));
    if (!enc) {  // a key that fails the modulus check: collect it again
      pq.have = 0;
      return;
    }
    keepSecret(pq, pq.epoch, enc->shared);
    pq.ct = std::move(enc->ciphertext);
    pq.gather.clear();
    pq.have = 0;
    pq.phase = PqRatchet::kSendCt;
  } else {
    auto shared = mlkem::decapsulate(viewOf(pq.dk), viewOf(pq.gather));
    if (!shared) return;
    keepSecret(pq, pq.epoch, *shared);
    pq.usable = pq.epoch;
    pq.epoch++;
    startCollectEpoch(pq);
  }
}

// --- Record form ---

void putOpt(Writer& w, const std::optional<std::uint32_t>& v) {
  w.u8(v ? 1 : 0);
  if (v) w.be32(*v);
}
std::optional<std::uint32_t> getOpt(Reader& r) {
  const std::uint8_t has = r.u8();
  if (has > 1) r.fail();
  if (!has) return std::nullopt;
  return r.be32();
}

void putState(Writer& w, const State& s) {
  w.u8(s.version).u8((s.spqr ? 1 : 0) | (s.initiator ? 2 : 0) | (s.hasSendChain ? 4 : 0) | (s.pending ? 8 : 0));
  w.raw(viewOf(s.localIdentity)).raw(viewOf(s.remoteIdentity)).be32(s.localRegId).be32(s.remoteRegId);
  w.raw(viewOf(s.baseKey)).raw(s.rootKey.view()).raw(s.sendPriv.view()).raw(s.sendPub.view());
  w.raw(s.sendChain.view()).be32(s.sendCounter).be32(s.sendEpoch).be32(s.previousCounter);
  w.u8(static_cast<std::uint32_t>(s.receiving.size()));
  for (const auto& c : s.receiving) w.raw(c.ratchet.view()).raw(c.key.view()).be32(c.counter);
  w.be32(static_cast<std::uint32_t>(s.skipped.size()));
  for (const auto& k : s.skipped) w.raw(k.ratchet.view()).be32(k.counter).raw(k.key.view());
  if (s.pending) {
    putOpt(w, s.pending->preKeyId);
    w.be32(s.pending->signedId);
    putOpt(w, s.pending->kyberId);
    w.blob(viewOf(s.pending->kyberCt)).be64(s.pending->time);
  }
  const PqRatchet& pq = s.pq;
  w.be32(pq.epoch).be32(pq.usable).u8(pq.phase).blob(viewOf(pq.dk)).blob(viewOf(pq.ct)).blob(viewOf(pq.gather));
  w.be32(pq.have).be32(pq.cursor).u8(static_cast<std::uint32_t>(pq.secrets.size()));
  for (const auto& [epoch, secret] : pq.secrets) w.be32(epoch).raw(secret.view());
}

State getState(Reader& r) {
  State s;
  s.version = r.u8();
  if (s.version != 3 && s.version != 4) r.fail();
  const std::uint8_t flags = r.u8();
  if (flags & ~0x0fu) r.fail();
  s.spqr = flags & 1;
  s.initiator = flags & 2;
  s.hasSendChain = flags & 4;
  s.localIdentity = toBytes(r.take(kPublicBytes));
  s.remoteIdentity = toBytes(r.take(kPublicBytes));
  s.localRegId = r.be32();
  s.remoteRegId = r.be32();
  s.baseKey = toBytes(r.take(kPublicBytes));
  r.into(s.rootKey);
  r.into(s.sendPriv);
  r.into(s.sendPub);
  r.into(s.sendChain);
  s.sendCounter = r.be32();
  s.sendEpoch = r.be32();
  s.previousCounter = r.be32();
  const std::uint32_t chains = r.u8();
  if (chains > kMaxReceivingChains) r.fail();
  for (std::uint32_t i = 0; i < chains; ++i) {
    Chain c;
    r.into(c.ratchet);
    r.into(c.key);
    c.counter = r.be32();
    s.receiving.push_back(c);
  }
  const std::uint32_t skipped = r.be32();
  if (skipped > kMaxSkippedKeys) r.fail();
  s.skipped.reserve(skipped);
  for (std::uint32_t i = 0; i < skipped; ++i) {
    SkippedKey k;
    r.into(k.ratchet);
    k.counter = r.be32();
    r.into(k.key);
    s.skipped.push_back(k);
  }
  if (flags & 8) {
    Pending p;
    p.preKeyId = getOpt(r);
    p.signedId = r.be32();
    p.kyberId = getOpt(r);
    p.kyberCt = toBytes(r.blob(mlkem::kCiphertextBytes));
    p.time = r.be64();
    s.pending = std::move(p);
  }
  PqRatchet& pq = s.pq;
  pq.epoch = r.be32();
  pq.usable = r.be32();
  const std::uint8_t phase = r.u8();
  if (phase > PqRatchet::kSendCt) r.fail();
  pq.phase = static_cast<PqRatchet::Phase>(phase);
  pq.dk = toBytes(r.blob(mlkem::kDecapsKeyBytes));
  pq.ct = toBytes(r.blob(mlkem::kCiphertextBytes));
  pq.gather = toBytes(r.blob(mlkem::kEncapsKeyBytes));
  pq.have = r.be32();
  pq.cursor = r.be32();
  const std::uint32_t secrets = r.u8();
  if (secrets > kMaxSecrets) r.fail();
  for (std::uint32_t i = 0; i < secrets; ++i) {
    const std::uint32_t epoch = r.be32();
    Key32 k;
    r.into(k);
    pq.secrets.emplace_back(epoch, k);
  }
  // The buffers each phase works on must be there.
  const bool shaped = (pq.phase != PqRatchet::kSendKey || (pq.dk.size() == mlkem::kDecapsKeyBytes &&
                                                          pq.gather.size() == mlkem::kCiphertextBytes)) &&
                      (pq.phase != PqRatchet::kCollectKey || pq.gather.size() == mlkem::kEncapsKeyBytes) &&
                      (pq.phase != PqRatchet::kSendCt || pq.ct.size() == mlkem::kCiphertextBytes);
  if (!shaped || !x25519Of(viewOf(s.localIdentity)) || !x25519Of(viewOf(s.remoteIdentity)) ||
      !x25519Of(viewOf(s.baseKey)))
    r.fail();
  return s;
}

// --- Protobuf of the pre-key message ---

std::uint64_t readVarint(Reader& r) {
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    const std::uint8_t b = r.u8();
    if (b == 0 && i > 0) r.fail();  // no trailing zero groups
    v |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    if (b < 0x80) return v;
  }
  r.fail();
}

}  // namespace

const Key32* PqRatchet::secret(std::uint32_t e) const {
  for (const auto& [epoch, k] : secrets) {
    if (epoch == e) return &k;
  }
  return nullptr;
}

void Record::install(State s) {
  if (current) {
    previous.insert(previous.begin(), std::move(*current));
    if (previous.size() > kMaxPrevious) previous.resize(kMaxPrevious);
  }
  current = std::move(s);
}

Bytes encodeRecord(const Record& rec) {
  Writer w(8192);
  w.u8(kRecordForm).u8(rec.current ? 1 : 0);
  if (rec.current) putState(w, *rec.current);
  w.u8(static_cast<std::uint32_t>(rec.previous.size()));
  for (const auto& s : rec.previous) putState(w, s);
  return w.take();
}

Record decodeRecord(View bytes) {
  Reader r(bytes, kBadRecord);
  if (r.u8() != kRecordForm) r.fail();
  Record rec;
  const std::uint8_t has = r.u8();
  if (has > 1) r.fail();
  if (has) rec.current = getState(r);
  const std::uint32_t n = r.u8();
  if (n > kMaxPrevious) r.fail();
  for (std::uint32_t i = 0; i < n; ++i) rec.previous.push_back(getState(r));
  r.end();
  return rec;
}

State initiate(const Identity& me, std::uint32_t myRegId, const Bundle& b, std::uint64_t time, std::uint8_t version) {
  const Key32 theirIdentity = *x25519Of(viewOf(b.identity));
  const Key32 theirSigned = *x25519Of(viewOf(b.signedKey));
  const Key32 base = randomKey<32>();
  Writer ikm(32 * 6);
  ikm.raw(Bytes(32, 0xff));
  ikm.raw(dh(me.priv, theirSigned).view()).raw(dh(base, theirIdentity).view()).raw(dh(base, theirSigned).view());
  if (b.preKeyId) ikm.raw(dh(base, *x25519Of(viewOf(b.preKey))).view());
  State s;
  s.version = version;
  s.spqr = version >= 4;
  s.initiator = true;
  Pending p;
  p.preKeyId = b.preKeyId;
  p.signedId = b.signedId;
  p.time = time;
  if (version >= 4) {
    const View ek = viewOf(b.kyberKey).subspan(1);
    auto enc = mlkem::encapsulate(ek);
    if (!enc) throw Failure(kClassicRefused, "a post-quantum pre-key that does not encapsulate");
    ikm.raw(enc->shared.view());
    p.kyberId = b.kyberId;
    p.kyberCt = std::move(enc->ciphertext);
  }
  s.rootKey = handshakeKey(viewOf(ikm.bytes()), version);
  s.localIdentity = me.public33();
  s.remoteIdentity = b.identity;
  s.localRegId = myRegId;
  s.remoteRegId = b.registrationId;
  s.baseKey = public33(x25519Public(base));
  s.sendPriv = randomKey<32>();
  s.sendPub = x25519Public(s.sendPriv);
  s.sendChain = rootStep(s.rootKey, dh(s.sendPriv, theirSigned), nullptr, 0);
  s.hasSendChain = true;
  s.pending = std::move(p);
  if (s.spqr) startKeyEpoch(s.pq);
  return s;
}

PreKeyMessage parsePreKeyMessage(View body) {
  Reader r(body, kBadMessage);
  if (body.size() < 2) r.fail();
  PreKeyMessage m;
  const std::uint8_t vb = r.u8();
  if (vb != versionByte(3) && vb != versionByte(4)) r.fail();
  m.version = vb >> 4;
  std::uint32_t seen = 0;
  while (!r.done()) {
    const std::uint64_t key = readVarint(r);
    const std::uint64_t field = key >> 3, wire = key & 7;
    if (field < 1 || field > 8 || (seen >> field & 1)) r.fail();
    seen |= 1u << field;
    const bool number = field == 1 || field == 5 || field == 6 || field == 7;
    if (number) {
      if (wire != 0) r.fail();
      const std::uint64_t v = readVarint(r);
      if (v > 0xffffffffu) r.fail();
      const auto v32 = static_cast<std::uint32_t>(v);
      if (field == 1) m.preKeyId = v32;
      if (field == 5) m.registrationId = v32;
      if (field == 6) m.signedId = v32;
      if (field == 7) m.kyberId = v32;
    } else {
      if (wire != 2) r.fail();
      const std::uint64_t len = readVarint(r);
      if (len > r.left()) r.fail();
      Bytes b = toBytes(r.take(static_cast<std::size_t>(len)));
      if (field == 2) m.baseKey = std::move(b);
      if (field == 3) m.identity = std::move(b);
      if (field == 4) m.message = std::move(b);
      if (field == 8) m.kyberCt = std::move(b);
    }
  }
  if (!(seen >> 2 & 1) || !(seen >> 3 & 1) || !(seen >> 4 & 1)) r.fail();
  if (!x25519Of(viewOf(m.baseKey)) || !x25519Of(viewOf(m.identity))) r.fail();
  return m;
}

Bytes encodePreKeyMessage(const PreKeyMessage& m) {
  Writer w(m.message.size() + m.kyberCt.size() + 128);
  w.u8(versionByte(m.version));
  if (m.preKeyId) w.varint(1 << 3).varint(*m.preKeyId);
  w.varint(2 << 3 | 2).varint(m.baseKey.size()).raw(viewOf(m.baseKey));
  w.varint(3 << 3 | 2).varint(m.identity.size()).raw(viewOf(m.identity));
  w.varint(4 << 3 | 2).varint(m.message.size()).raw(viewOf(m.message));
  w.varint(5 << 3).varint(m.registrationId);
  w.varint(6 << 3).varint(m.signedId);
  if (m.kyberId) w.varint(7 << 3).varint(*m.kyberId);
  if (!m.kyberCt.empty()) w.varint(8 << 3 | 2).varint(m.kyberCt.size()).raw(viewOf(m.kyberCt));
  return w.take();
}

State respond(const Identity& me, std::uint32_t myRegId, const PreKeyMessage& m, const SignedPreKey& spk,
              const KyberPreKey* kyber, const OneTimePreKey* oneTime) {
  const Key32 theirIdentity = *x25519Of(viewOf(m.identity));
  const Key32 theirBase = *x25519Of(viewOf(m.baseKey));
  Writer ikm(32 * 6);
  ikm.raw(Bytes(32, 0xff));
  ikm.raw(dh(spk.priv, theirIdentity).view()).raw(dh(me.priv, theirBase).view()).raw(dh(spk.priv, theirBase).view());
  if (oneTime) ikm.raw(dh(oneTime->priv, theirBase).view());
  if (m.version >= 4) {
    if (!kyber) throw Failure(kClassicRefused, "an opener without its post-quantum part");
    auto shared = mlkem::decapsulate(viewOf(kyber->dk), viewOf(m.kyberCt));
    if (!shared) throw Failure(kBadMessage, "a post-quantum ciphertext of another size");
    ikm.raw(shared->view());
  }
  State s;
  s.version = m.version;
  s.spqr = m.version >= 4;
  s.initiator = false;
  s.rootKey = handshakeKey(viewOf(ikm.bytes()), m.version);
  s.localIdentity = me.public33();
  s.remoteIdentity = m.identity;
  s.localRegId = myRegId;
  s.remoteRegId = m.registrationId;
  s.baseKey = m.baseKey;
  s.sendPriv = spk.priv;
  s.sendPub = spk.pub;
  s.hasSendChain = false;
  if (s.spqr) startCollectEpoch(s.pq);
  return s;
}

Sealed encryptOn(State& s, View plain) {
  if (!s.hasSendChain) throw Failure(kNoSession, "this side cannot send on the state yet");
  const Key32 mk = chainStep(s.sendChain);
  const std::uint32_t n = s.sendCounter++;
  Writer header(kHeaderBytes);
  header.u8(versionByte(s.version)).raw(s.sendPub.view()).be32(n).be32(s.previousCounter).be32(s.sendEpoch);
  Bytes inner = nextChunk(s);
  inner.insert(inner.end(), plain.begin(), plain.end());
  const MessageKeys keys = expand(mk);
  const Bytes ad = associated(s.localIdentity, s.remoteIdentity, viewOf(header.bytes()));
  const Bytes sealed = aeadSeal(keys.key, keys.nonce.view(), viewOf(inner), viewOf(ad));
  Bytes message = header.take();
  message.insert(message.end(), sealed.begin(), sealed.end());
  if (!s.pending) return Sealed{2, std::move(message)};
  PreKeyMessage pm;
  pm.version = s.version;
  pm.preKeyId = s.pending->preKeyId;
  pm.baseKey = s.baseKey;
  pm.identity = s.localIdentity;
  pm.message = std::move(message);
  pm.registrationId = s.localRegId;
  pm.signedId = s.pending->signedId;
  pm.kyberId = s.pending->kyberId;
  pm.kyberCt = s.pending->kyberCt;
  return Sealed{3, encodePreKeyMessage(pm)};
}

std::optional<Bytes> decryptOn(State& s, View message) {
  if (message.size() < kHeaderBytes + 16 + kChunkBytes) return std::nullopt;
  Reader r(message, kBadMessage);
  if (r.u8() != versionByte(s.version)) return std::nullopt;
  Key32 ratchet;
  r.into(ratchet);
  const std::uint32_t n = r.be32();
  const std::uint32_t pn = r.be32();
  const std::uint32_t epoch = r.be32();
  const View header = message.subspan(0, kHeaderBytes);
  const View sealed = message.subspan(kHeaderBytes);
  const Bytes ad = associated(s.remoteIdentity, s.localIdentity, header);

  auto open = [&](const Key32& mk) -> std::optional<Bytes> {
    const MessageKeys keys = expand(mk);
    auto inner = aeadOpen(keys.key, keys.nonce.view(), sealed, viewOf(ad));
    if (!inner || inner->size() < kChunkBytes) return std::nullopt;
    return inner;
  };
  auto finish = [&](Bytes inner) -> Bytes {
    s.pending.reset();  // the peer has answered on this state
    takeChunk(s, View(inner.data(), kChunkBytes));
    return Bytes(inner.begin() + kChunkBytes, inner.end());
  };
  auto skipTo = [&](Chain& c, std::uint32_t until) -> bool {
    if (until < c.counter) return true;
    if (until - c.counter > kMaxSkip) return false;
    while (c.counter < until) {
      s.skipped.push_back(SkippedKey{c.ratchet, c.counter, chainStep(c.key)});
      c.counter++;
    }
    if (s.skipped.size() > kMaxSkippedKeys) {
      s.skipped.erase(s.skipped.begin(), s.skipped.begin() + (s.skipped.size() - kMaxSkippedKeys));
    }
    return true;
  };

  for (auto it = s.skipped.begin(); it != s.skipped.end(); ++it) {
    if (it->counter == n && it->ratchet == ratchet) {
      auto inner = open(it->key);
      if (!inner) return std::nullopt;
      s.skipped.erase(it);
      return finish(std::move(*inner));
    }
  }
  auto chain = std::find_if(s.receiving.begin(), s.receiving.end(), [&](const Chain& c) { return c.ratchet == ratchet; });
  if (chain == s.receiving.end()) {
    // A new ratchet key: finish the current chain up to its length, then step.
    if (!s.receiving.empty() && !skipTo(s.receiving.front(), pn)) return std::nullopt;
    const Key32* pqIn = nullptr;
    if (s.spqr && epoch > 0) {
      pqIn = s.pq.secret(epoch);
      if (!pqIn) return std::nullopt;
    } else if (epoch != 0) {
      return std::nullopt;
    }
    auto dhIn = x25519(s.sendPriv, ratchet.view());
    if (!dhIn) return std::nullopt;
    Chain c;
    c.ratchet = ratchet;
    c.key = rootStep(s.rootKey, *dhIn, pqIn, epoch);
    s.receiving.insert(s.receiving.begin(), c);
    if (s.receiving.size() > kMaxReceivingChains) s.receiving.resize(kMaxReceivingChains);
    if (s.spqr && epoch > s.pq.usable) s.pq.usable = epoch;
    s.previousCounter = s.hasSendChain ? s.sendCounter : 0;
    s.sendPriv = randomKey<32>();
    s.sendPub = x25519Public(s.sendPriv);
    const std::uint32_t sendEpoch = s.spqr ? s.pq.usable : 0;
    auto dhOut = x25519(s.sendPriv, ratchet.view());
    if (!dhOut) return std::nullopt;
    s.sendChain = rootStep(s.rootKey, *dhOut, sendEpoch ? s.pq.secret(sendEpoch) : nullptr, sendEpoch);
    s.sendCounter = 0;
    s.sendEpoch = sendEpoch;
    s.hasSendChain = true;
    chain = s.receiving.begin();
  } else if (n < chain->counter) {
    return std::nullopt;  // already opened: its key is gone
  }
  if (!skipTo(*chain, n)) return std::nullopt;
  const Key32 mk = chainStep(chain->key);
  chain->counter++;
  auto inner = open(mk);
  if (!inner) return std::nullopt;
  return finish(std::move(*inner));
}

}  // namespace velmo::vs

#include "native/signal/vs_keys.h"

#include <cstring>

#include "native/signal/vs_mlkem.h"
#include "native/signal/vs_xeddsa.h"

namespace velmo::vs {

namespace {

constexpr std::uint8_t kKeyPairForm = 0x01;
constexpr std::uint8_t kOneTimeRecord = 0x10;
constexpr std::uint8_t kSignedRecord = 0x11;
constexpr std::uint8_t kKyberRecord = 0x12;
constexpr std::uint8_t kBundleForm = 0x01;
constexpr std::string_view kContextPrefix = "VSCTX1";

Key32 key32(View v) {
  Key32 k;
  std::memcpy(k.data(), v.data(), 32);
  return k;
}

Bytes contextMessage(std::string_view label, View msg) {
  Writer w(kContextPrefix.size() + 1 + label.size() + msg.size());
  w.raw(kContextPrefix).u8(static_cast<std::uint32_t>(label.size())).raw(label).raw(msg);
  return w.take();
}

}  // namespace

Bytes public33(const Key32& pub) {
  Bytes out;
  out.reserve(33);
  out.push_back(kDjbType);
  out.insert(out.end(), pub.v.begin(), pub.v.end());
  return out;
}

Bytes Identity::public33() const { return vs::public33(pub); }

std::optional<Key32> x25519Of(View pub33) {
  if (pub33.size() != kPublicBytes || pub33[0] != kDjbType) return std::nullopt;
  return key32(pub33.subspan(1));
}

Identity identityFromPrivate(View priv32) {
  if (priv32.size() != 32) throw Failure(kBadArgument, "a private key is 32 bytes");
  Identity id;
  id.priv = key32(priv32);
  id.pub = x25519Public(id.priv);
  return id;
}

Identity identityGenerate() {
  Key32 priv = randomKey<32>();
  return identityFromPrivate(priv.view());
}

Bytes keyPairBytes(const Identity& id) {
  Writer w(66);
  w.u8(kKeyPairForm).raw(id.priv.view()).raw(viewOf(id.public33()));
  return w.take();
}

Identity identityOf(View keyPair) {
  Reader r(keyPair, kBadRecord);
  if (r.u8() != kKeyPairForm) r.fail();
  Identity id;
  r.into(id.priv);
  auto pub = x25519Of(r.take(33));
  r.end();
  if (!pub) r.fail();
  id.pub = *pub;
  return id;
}

Key<64> signPlain(const Identity& id, View msg) { return xeddsaSign(id.priv, msg); }

bool verifyPlain(View pub33, View msg, View sig) {
  auto pub = x25519Of(pub33);
  if (!pub || sig.size() != kSignatureBytes) return false;
  return xeddsaVerify(pub->view(), msg, sig);
}

bool knownContext(std::string_view label) {
  return label == "hello" || label == "invite" || label == "heal" || label == "device-list";
}

Key<64> signContext(const Identity& id, std::string_view label, View msg) {
  const Bytes m = contextMessage(label, msg);
  return xeddsaSign(id.priv, viewOf(m));
}

bool verifyContext(View pub33, std::string_view label, View msg, View sig) {
  if (!knownContext(label)) return false;
  const Bytes m = contextMessage(label, msg);
  return verifyPlain(pub33, viewOf(m), sig);
}

Bytes KyberPreKey::public1569() const {
  Bytes out;
  out.reserve(kKyberPublicBytes);
  out.push_back(kKyberType);
  const View ek = mlkem::encapsKeyOf(viewOf(dk));
  out.insert(out.end(), ek.begin(), ek.end());
  return out;
}

OneTimePreKey makeOneTime(std::uint32_t id) {
  OneTimePreKey k;
  k.id = id;
  k.priv = randomKey<32>();
  k.pub = x25519Public(k.priv);
  return k;
}

SignedPreKey makeSigned(const Identity& id, std::uint32_t keyId, std::uint64_t time) {
  SignedPreKey k;
  k.id = keyId;
  k.time = time;
  k.priv = randomKey<32>();
  k.pub = x25519Public(k.priv);
  const Bytes pub = public33(k.pub);
  k.sig = signPlain(id, viewOf(pub));
  return k;
}

KyberPreKey makeKyber(const Identity& id, std::uint32_t keyId, std::uint64_t time) {
  KyberPreKey k;
  k.id = keyId;
  k.time = time;
  k.dk = mlkem::keyGen().dk;
  const Bytes pub = k.public1569();
  k.sig = signPlain(id, viewOf(pub));
  return k;
}

Bytes encode(const OneTimePreKey& k) {
  Writer w(5 + 32 + 32);
  w.u8(kOneTimeRecord).be32(k.id).raw(k.priv.view()).raw(k.pub.view());
  return w.take();
}

Bytes encode(const SignedPreKey& k) {
  Writer w(13 + 32 + 32 + 64);
  w.u8(kSignedRecord).be32(k.id).be64(k.time).raw(k.priv.view()).raw(k.pub.view()).raw(k.sig.view());
  return w.take();
}

Bytes encode(const KyberPreKey& k) {
  Writer w(13 + mlkem::kDecapsKeyBytes + 64);
  w.u8(kKyberRecord).be32(k.id).be64(k.time).raw(viewOf(k.dk)).raw(k.sig.view());
  return w.take();
}

OneTimePreKey decodeOneTime(View rec) {
  Reader r(rec, kBadRecord);
  if (r.u8() != kOneTimeRecord) r.fail();
  OneTimePreKey k;
  k.id = r.be32();
  r.into(k.priv);
  r.into(k.pub);
  r.end();
  return k;
}

SignedPreKey decodeSigned(View rec) {
  Reader r(rec, kBadRecord);
  if (r.u8() != kSignedRecord) r.fail();
  SignedPreKey k;
  k.id = r.be32();
  k.time = r.be64();
  r.into(k.priv);
  r.into(k.pub);
  r.into(k.sig);
  r.end();
  return k;
}

KyberPreKey decodeKyber(View rec) {
  Reader r(rec, kBadRecord);
  if (r.u8() != kKyberRecord) r.fail();
  KyberPreKey k;
  k.id = r.be32();
  k.time = r.be64();
  k.dk = toBytes(r.take(mlkem::kDecapsKeyBytes));
  r.into(k.sig);
  r.end();
  return k;
}

void checkBundle(const Bundle& b) {
  if (!x25519Of(viewOf(b.identity))) throw Failure(kBadArgument, "an identity key is 33 bytes of type 5");
  if (!x25519Of(viewOf(b.signedKey))) throw Failure(kBadArgument, "a signed pre-key is 33 bytes of type 5");
  if (b.preKeyId.has_value() != !b.preKey.empty()) throw Failure(kBadArgument, "a one-time pre-key needs its id");
  if (!b.preKey.empty() && !x25519Of(viewOf(b.preKey))) throw Failure(kBadArgument, "a one-time pre-key is 33 bytes");
  if (b.deviceId < 1 || b.deviceId > 127) throw Failure(kBadArgument, "a device is 1 to 127");
  if (!b.kyberId || b.kyberKey.empty()) throw Failure(kClassicRefused, "a bundle without a post-quantum pre-key");
  if (b.kyberKey.size() != kKyberPublicBytes || b.kyberKey[0] != kKyberType)
    throw Failure(kClassicRefused, "a post-quantum pre-key of another form");
  if (!verifyPlain(viewOf(b.identity), viewOf(b.kyberKey), viewOf(b.kyberSig)))
    throw Failure(kClassicRefused, "a post-quantum pre-key that its identity did not sign");
  if (!verifyPlain(viewOf(b.identity), viewOf(b.signedKey), viewOf(b.signedSig)))
    throw Failure(kBadSignature, "a signed pre-key that its identity did not sign");
}

Bytes encodeBundle(const Bundle& b) {
  Writer w(1800);
  w.u8(kBundleForm).be32(b.registrationId).be32(b.deviceId);
  w.u8(b.preKeyId ? 1 : 0);
  if (b.preKeyId) w.be32(*b.preKeyId).raw(viewOf(b.preKey));
  w.be32(b.signedId).raw(viewOf(b.signedKey)).raw(viewOf(b.signedSig));
  w.be32(b.kyberId.value_or(0)).raw(viewOf(b.kyberKey)).raw(viewOf(b.kyberSig));
  w.raw(viewOf(b.identity));
  return w.take();
}

Bundle decodeBundle(View bytes) {
  Reader r(bytes, kBadMessage);
  if (r.u8() != kBundleForm) r.fail();
  Bundle b;
  b.registrationId = r.be32();
  b.deviceId = r.be32();
  const std::uint8_t hasPreKey = r.u8();
  if (hasPreKey > 1) r.fail();
  if (hasPreKey) {
    b.preKeyId = r.be32();
    b.preKey = toBytes(r.take(kPublicBytes));
  }
  b.signedId = r.be32();
  b.signedKey = toBytes(r.take(kPublicBytes));
  b.signedSig = toBytes(r.take(kSignatureBytes));
  b.kyberId = r.be32();
  b.kyberKey = toBytes(r.take(kKyberPublicBytes));
  b.kyberSig = toBytes(r.take(kSignatureBytes));
  b.identity = toBytes(r.take(kPublicBytes));
  r.end();
  return b;
}

}  // namespace velmo::vs

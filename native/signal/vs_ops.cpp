// The operations of the library, one export each. Every export reads its
// request fields, works on copies (an input record is never changed in place)
// and answers new fields; the frame helpers wipe requests and results.
#include <algorithm>
#include <functional>

#include "native/signal/vs.h"
#include "native/signal/vs_frames.h"
#include "native/signal/vs_keys.h"
#include "native/signal/vs_mlkem.h"
#include "native/signal/vs_session.h"

namespace velmo::vs {
namespace {

const Field& at(const Fields& f, std::size_t i) {
  static const Field empty;
  return i < f.size() ? f[i] : empty;
}
std::optional<std::uint32_t> optU32(const Field& f) {
  if (f.empty()) return std::nullopt;
  return u32(f);
}
Field optField(const std::optional<std::uint32_t>& v) { return v ? fieldU32(*v) : Field{}; }
Field field(const Bytes& b) { return toField(viewOf(b)); }
Record recordOf(const Field& f) { return f.empty() ? Record{} : decodeRecord(viewOf(f)); }
std::string_view label(const Field& f) { return {reinterpret_cast<const char*>(f.data()), f.size()}; }

Fields keyPairFields(const Identity& id) { return {field(keyPairBytes(id)), field(id.public33())}; }

void checkExpected(const Field& expected, const Bytes& remote) {
  if (!expected.empty() && !same(viewOf(expected), viewOf(remote)))
    throw Failure(kIdentityMismatch, "the peer's identity key is not the expected one");
}

Fields identityGenerate(const Fields&) { return keyPairFields(vs::identityGenerate()); }
Fields identityFromPrivate(const Fields& in) { return keyPairFields(vs::identityFromPrivate(viewOf(at(in, 0)))); }

Fields prekeyGenerate(const Fields& in) {
  const OneTimePreKey k = makeOneTime(u32(at(in, 0)));
  return {field(encode(k)), field(public33(k.pub))};
}

Fields signedPrekeyGenerate(const Fields& in) {
  const Identity id = identityOf(viewOf(at(in, 0)));
  const SignedPreKey k = makeSigned(id, u32(at(in, 1)), u64(at(in, 2)));
  return {field(encode(k)), field(public33(k.pub)), toField(k.sig.view())};
}

Fields kyberPrekeyGenerate(const Fields& in) {
  const Identity id = identityOf(viewOf(at(in, 0)));
  const KyberPreKey k = makeKyber(id, u32(at(in, 1)), u64(at(in, 2)));
  return {field(encode(k)), field(k.public1569()), toField(k.sig.view())};
}

Fields prekeyPublic(const Fields& in) {
  const View rec = viewOf(at(in, 1));
  switch (u32(at(in, 0))) {
    case 0: {
      const OneTimePreKey k = decodeOneTime(rec);
      return {fieldU32(k.id), field(public33(k.pub)), Field{}};
    }
    case 1: {
      const SignedPreKey k = decodeSigned(rec);
      return {fieldU32(k.id), field(public33(k.pub)), toField(k.sig.view())};
    }
    case 2: {
      const KyberPreKey k = decodeKyber(rec);
      return {fieldU32(k.id), field(k.public1569()), toField(k.sig.view())};
    }
    default:
      throw Failure(kBadArgument, "no such pre-key kind");
  }
}

void verifyShaped(View pub, View sig) {
  if (!x25519Of(pub) || sig.size() != kSignatureBytes) throw Failure(kBadSignatureKey, "a key or signature of another form");
}

Fields verify(const Fields& in) {
  const View pub = viewOf(at(in, 0)), msg = viewOf(at(in, 1)), sig = viewOf(at(in, 2));
  verifyShaped(pub, sig);
  if (!verifyPlain(pub, msg, sig)) throw Failure(kBadSignature, "the signature does not hold");
  return {};
}

Fields verifyCtx(const Fields& in) {
  const View pub = viewOf(at(in, 0)), msg = viewOf(at(in, 2)), sig = viewOf(at(in, 3));
  verifyShaped(pub, sig);
  if (!knownContext(label(at(in, 1)))) throw Failure(kBadArgument, "no such signing context");
  if (!verifyContext(pub, label(at(in, 1)), msg, sig)) throw Failure(kBadSignature, "the signature does not hold");
  return {};
}

Fields sign(const Fields& in) {
  const Identity id = identityOf(viewOf(at(in, 0)));
  if (!knownContext(label(at(in, 1)))) throw Failure(kBadArgument, "no such signing context");
  return {toField(signContext(id, label(at(in, 1)), viewOf(at(in, 2))).view())};
}

Fields bundleFields(const Bundle& b) {
  return {fieldU32(b.registrationId), fieldU32(b.deviceId),      optField(b.preKeyId),    field(b.preKey),
          fieldU32(b.signedId),       field(b.signedKey),        field(b.signedSig),      optField(b.kyberId),
          field(b.kyberKey),          field(b.kyberSig),         field(b.identity)};
}

Fields bundleBuild(const Fields& in) {
  Bundle b;
  b.registrationId = u32(at(in, 0));
  b.deviceId = u32(at(in, 1));
  b.preKeyId = optU32(at(in, 2));
  b.preKey = toBytes(viewOf(at(in, 3)));
  b.signedId = u32(at(in, 4));
  b.signedKey = toBytes(viewOf(at(in, 5)));
  b.signedSig = toBytes(viewOf(at(in, 6)));
  b.kyberId = optU32(at(in, 7));
  b.kyberKey = toBytes(viewOf(at(in, 8)));
  b.kyberSig = toBytes(viewOf(at(in, 9)));
  b.identity = toBytes(viewOf(at(in, 10)));
  checkBundle(b);
  return {field(encodeBundle(b))};
}

Fields bundleParse(const Fields& in) {
  const Bundle b = decodeBundle(viewOf(at(in, 0)));
  checkBundle(b);
  return bundleFields(b);
}

Fields sessionFromBundle(const Fields& in) {
  const Identity id = identityOf(viewOf(at(in, 0)));
  const std::uint32_t reg = u32(at(in, 1));
  Record rec = recordOf(at(in, 2));
  const Bundle b = decodeBundle(viewOf(at(in, 3)));
  checkBundle(b);
  const std::uint64_t time = u64(at(in, 4));
  checkExpected(at(in, 5), b.identity);
  rec.install(initiate(id, reg, b, time, 4));
  return {field(encodeRecord(rec)), field(b.identity)};
}

Fields encrypt(const Fields& in) {
  (void)identityOf(viewOf(at(in, 0)));
  Record rec = decodeRecord(viewOf(at(in, 2)));
  if (!rec.current) throw Failure(kNoSession, "a record without a current state");
  checkExpected(at(in, 5), rec.current->remoteIdentity);
  Sealed sealed = encryptOn(*rec.current, viewOf(at(in, 3)));
  return {fieldU32(sealed.kind), field(sealed.ciphertext), field(encodeRecord(rec))};
}

Fields prekeyMessageInfo(const Fields& in) {
  const PreKeyMessage m = parsePreKeyMessage(viewOf(at(in, 0)));
  return {fieldU32(m.version),  fieldU32(m.registrationId), optField(m.preKeyId), fieldU32(m.signedId),
          optField(m.kyberId), field(m.baseKey),            field(m.identity)};
}

// Opens on the first state that holds the message and makes it current.
std::optional<Bytes> openOnRecord(Record& rec, View message, const std::function<bool(const State&)>& pick) {
  if (rec.current && pick(*rec.current)) {
    State copy = *rec.current;
    if (auto plain = decryptOn(copy, message)) {
      rec.current = std::move(copy);
      return plain;
    }
  }
  for (std::size_t i = 0; i < rec.previous.size(); ++i) {
    if (!pick(rec.previous[i])) continue;
    State copy = rec.previous[i];
    if (auto plain = decryptOn(copy, message)) {
      rec.previous.erase(rec.previous.begin() + static_cast<std::ptrdiff_t>(i));
      rec.install(std::move(copy));
      return plain;
    }
  }
  return std::nullopt;
}

Fields decryptPrekey(const Fields& in) {
  const Identity id = identityOf(viewOf(at(in, 0)));
  const std::uint32_t reg = u32(at(in, 1));
  Record rec = recordOf(at(in, 2));
  const PreKeyMessage m = parsePreKeyMessage(viewOf(at(in, 3)));
  if (m.version < 4 || !m.kyberId || m.kyberCt.empty()) throw Failure(kClassicRefused, "a classic opener");
  checkExpected(at(in, 7), m.identity);
  auto holds = [&](const State& s) { return s.version == m.version && same(viewOf(s.baseKey), viewOf(m.baseKey)); };
  const bool held = (rec.current && holds(*rec.current)) ||
                    std::any_of(rec.previous.begin(), rec.previous.end(), holds);
  if (held) {
    // A repeated opener of a session already kept: no pre-key is needed or used.
    auto plain = openOnRecord(rec, viewOf(m.message), holds);
    if (!plain) throw Failure(kBadMessage, "the opener does not open");
    return {field(*plain), field(encodeRecord(rec)), Field{}, Field{}, field(m.identity)};
  }
  if (at(in, 5).empty()) throw Failure(kPreKeyMissing, "the signed pre-key is gone");
  const SignedPreKey spk = decodeSigned(viewOf(at(in, 5)));
  if (spk.id != m.signedId) throw Failure(kPreKeyMissing, "another signed pre-key");
  if (at(in, 6).empty()) throw Failure(kPreKeyMissing, "the post-quantum pre-key is gone");
  const KyberPreKey kyber = decodeKyber(viewOf(at(in, 6)));
  if (kyber.id != *m.kyberId) throw Failure(kPreKeyMissing, "another post-quantum pre-key");
  std::optional<OneTimePreKey> oneTime;
  if (m.preKeyId) {
    if (at(in, 4).empty()) throw Failure(kPreKeyMissing, "the one-time pre-key is gone");
    oneTime = decodeOneTime(viewOf(at(in, 4)));
    if (oneTime->id != *m.preKeyId) throw Failure(kPreKeyMissing, "another one-time pre-key");
  }
  State s = respond(id, reg, m, spk, &kyber, oneTime ? &*oneTime : nullptr);
  auto plain = decryptOn(s, viewOf(m.message));
  if (!plain) throw Failure(kBadMessage, "the opener does not open");
  rec.install(std::move(s));
  return {field(*plain), field(encodeRecord(rec)), optField(m.preKeyId), optField(m.kyberId), field(m.identity)};
}

Fields decryptSignal(const Fields& in) {
  (void)identityOf(viewOf(at(in, 0)));
  Record rec = decodeRecord(viewOf(at(in, 2)));
  const Field& expected = at(in, 4);
  const View message = viewOf(at(in, 3));
  if (message.empty()) throw Failure(kBadMessage, "an empty message");
  auto any = [&](const State& s) { return expected.empty() || same(viewOf(expected), viewOf(s.remoteIdentity)); };
  if (rec.current && !any(*rec.current) && std::none_of(rec.previous.begin(), rec.previous.end(), any))
    throw Failure(kIdentityMismatch, "the peer's identity key is not the expected one");
  auto plain = openOnRecord(rec, message, any);
  if (!plain) throw Failure(kBadMessage, "the message does not open");
  return {field(*plain), field(encodeRecord(rec)), field(rec.current->remoteIdentity)};
}

Fields sessionInfo(const Fields& in) {
  const Record rec = decodeRecord(viewOf(at(in, 0)));
  Fields out;
  const State* c = rec.current ? &*rec.current : nullptr;
  out.push_back(fieldU32(c ? 1 : 0));
  out.push_back(fieldU32(c ? c->version : 0));
  out.push_back(fieldU32(c && c->spqr ? 1 : 0));
  out.push_back(c ? field(c->baseKey) : Field{});
  out.push_back(c ? field(c->remoteIdentity) : Field{});
  out.push_back(fieldU32(c ? c->localRegId : 0));
  out.push_back(fieldU32(c ? c->remoteRegId : 0));
  out.push_back(fieldU32(static_cast<std::uint32_t>(rec.previous.size())));
  for (const auto& s : rec.previous) {
    out.push_back(fieldU32(s.version));
    out.push_back(field(s.baseKey));
  }
  return out;
}

Fields sessionPromote(const Fields& in) {
  const Record rec = decodeRecord(viewOf(at(in, 0)));
  const Record earlier = decodeRecord(viewOf(at(in, 1)));
  if (!earlier.current) throw Failure(kBadRecord, "nothing to promote");
  const State& top = *earlier.current;
  Record out;
  out.current = top;
  auto differs = [&](const State& s) { return !(s.version == top.version && same(viewOf(s.baseKey), viewOf(top.baseKey))); };
  if (rec.current && differs(*rec.current)) out.previous.push_back(*rec.current);
  for (const auto& s : rec.previous) {
    if (out.previous.size() >= kMaxPrevious) break;
    if (differs(s)) out.previous.push_back(s);
  }
  return {field(encodeRecord(out))};
}

Fields sessionDropBelow(const Fields& in) {
  Record rec = decodeRecord(viewOf(at(in, 0)));
  const std::uint32_t floor = u32(at(in, 1));
  std::uint32_t dropped = 0;
  if (rec.current && rec.current->version < floor) {
    rec.current.reset();
    ++dropped;
  }
  const auto before = rec.previous.size();
  std::erase_if(rec.previous, [&](const State& s) { return s.version < floor; });
  dropped += static_cast<std::uint32_t>(before - rec.previous.size());
  return {field(encodeRecord(rec)), fieldU32(dropped)};
}

Fields parse(const Fields& in) { return parseFrame(label(at(in, 0)), viewOf(at(in, 1)), viewOf(at(in, 2))); }

template <Fields (*Op)(const Fields&)>
std::int32_t run(const std::uint8_t* req, std::size_t reqLen, std::uint8_t** out, std::size_t* outLen) {
  try {
    cryptoReady();
  } catch (...) {
    return kBadFrame;
  }
  return serve(req, reqLen, out, outLen, [](const Fields& in) { return Op(in); });
}

}  // namespace
}  // namespace velmo::vs

using namespace velmo::vs;

#define VS_OPERATION(name, fn) \
  int32_t vs_##name(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len) { \
    return run<fn>(req, req_len, out, out_len);                                          \
  }

extern "C" {
VS_OPERATION(identity_generate, identityGenerate)
VS_OPERATION(identity_from_private, identityFromPrivate)
VS_OPERATION(prekey_generate, prekeyGenerate)
VS_OPERATION(signed_prekey_generate, signedPrekeyGenerate)
VS_OPERATION(kyber_prekey_generate, kyberPrekeyGenerate)
VS_OPERATION(prekey_public, prekeyPublic)
VS_OPERATION(verify, verify)
VS_OPERATION(verify_ctx, verifyCtx)
VS_OPERATION(sign, sign)
VS_OPERATION(bundle_build, bundleBuild)
VS_OPERATION(bundle_parse, bundleParse)
VS_OPERATION(session_from_bundle, sessionFromBundle)
VS_OPERATION(encrypt, encrypt)
VS_OPERATION(prekey_message_info, prekeyMessageInfo)
VS_OPERATION(decrypt_prekey, decryptPrekey)
VS_OPERATION(decrypt_signal, decryptSignal)
VS_OPERATION(session_info, sessionInfo)
VS_OPERATION(session_promote, sessionPromote)
VS_OPERATION(session_drop_below, sessionDropBelow)
VS_OPERATION(parse, parse)
}

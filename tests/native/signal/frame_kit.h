#pragma once
// Writes the signed frames of first contact as the application writes them
// (invites, hellos, heals, device lists, device bundles and their bundle
// blocks), for the tests of the library's parse operation.
#include <sodium.h>

#include <string>

#include "tests/native/signal/vs_client.h"

namespace velmo::testing {

inline Vs& frameVs() {
  static Vs v;
  return v;
}

// Big-endian writer of the frames' integers.
struct Out {
  Buf b;
  Out& u8(std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Out& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  Out& u32(std::uint32_t v) { return u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v); }
  Out& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v >> 32)).u32(static_cast<std::uint32_t>(v)); }
  Out& raw(const Buf& x) {
    b.insert(b.end(), x.begin(), x.end());
    return *this;
  }
  Out& raw(const std::string& s) { return raw(text(s)); }
};

inline Buf fill(std::size_t n, std::uint8_t v) { return Buf(n, v); }

// A bundle block of the party's card.
inline Buf block(const Party& p, std::uint32_t device = 1, const Buf& deviceKey = {}, bool withOneTime = true) {
  const Bufs& f = p.bundle;  // registration, device, ot id, ot key, signed id, key, sig, kyber id, key, sig, identity
  Out o;
  const bool ec = withOneTime && !f[3].empty();
  o.u32(p.reg).u8(device).u8((deviceKey.empty() ? 0 : 1) | (ec ? 2 : 0));
  if (!deviceKey.empty()) o.raw(deviceKey);
  o.u32(rd32(f[4])).raw(f[5]).raw(f[6]).u32(rd32(f[7])).raw(f[8]).raw(f[9]);
  if (ec) o.u32(rd32(f[2])).raw(f[3]);
  return o.b;
}

// The body followed by the party's signature in the given context.
inline Buf signedBy(const Party& p, const std::string& ctx, const Buf& body) {
  Buf frame = body;
  auto sig = frameVs().call("sign", {p.keyPair, text(ctx), body})[0];
  frame.insert(frame.end(), sig.begin(), sig.end());
  return frame;
}

// An Ed25519 face key with its signature over an invite's face text.
struct Face {
  Buf pk = Buf(32), sk = Buf(64);
  Face() { crypto_sign_keypair(pk.data(), sk.data()); }
  Buf sign(const Buf& identity, const Buf& inviteId) const {
    Out t;
    t.raw("velmo-face-v4:").raw(identity).raw(inviteId);
    Buf sig(64);
    crypto_sign_detached(sig.data(), nullptr, t.b.data(), t.b.size(), sk.data());
    return sig;
  }
};

inline Buf inviteBody(const Party& p, const Buf& inviteId, const Face* face, const Buf& blk, std::uint32_t flags = 1) {
  flags |= (blk.empty() ? 0 : 2) | (face ? 4 | 8 : 0);
  Out o;
  o.raw("VIN4").u8(1).u16(flags).u32(480000).u32(480168).raw(inviteId).raw(p.pub).raw(fill(32, 0xfc));
  if (face) o.raw(fill(32, 0x0e)).raw(face->pk).raw(face->sign(p.pub, inviteId));
  o.raw(blk);
  return o.b;
}

inline int parseStatus(const std::string& format, const Buf& bytes, const Buf& extra = {}) {
  return frameVs().status("parse", {text(format), bytes, extra});
}

}  // namespace velmo::testing

#include "contacts/frame.h"

#include <algorithm>

#include "runtime/clock.h"
#include "signal/signal_session.h"

namespace velmo::contacts {

Out& Out::u8(std::uint32_t v) {
  buf_.push_back(static_cast<std::uint8_t>(v & 0xFF));
  return *this;
}
Out& Out::u16(std::uint32_t v) {
  u8(v >> 8);
  return u8(v);
}
Out& Out::u32(std::uint32_t v) {
  u8(v >> 24);
  u8(v >> 16);
  u8(v >> 8);
  return u8(v);
}
Out& Out::bytes(ByteView b) {
  buf_.insert(buf_.end(), b.begin(), b.end());
  return *this;
}

void need(ByteView b, std::size_t n, std::string_view what) {
  if (b.size() != n) throw std::invalid_argument(std::string(what) + " is " + std::to_string(n) + " bytes");
}

Bytes vin4Body(const Vin4Fields& f) {
  need(f.inviteId, 16, "an invite id");
  need(f.identityKey, 33, "an identity key");
  need(f.firstContactKey, 32, "a first-contact key");
  if (f.onionKey) need(*f.onionKey, 32, "an onion key");
  if (f.face) {
    need(f.face->key, 32, "a face key");
    need(f.face->signature, 64, "a face signature");
  }
  const std::uint32_t flags =
      (f.oneTime ? 1u : 0u) | (f.bundle ? 2u : 0u) | (f.onionKey ? 4u : 0u) | (f.face ? 8u : 0u);
  static constexpr std::uint8_t kMagic[] = {'V', 'I', 'N', '4'};
  Out o;
  o.bytes(kMagic).u8(1).u16(flags).u32(f.issuedHour).u32(f.expiresHour);
  o.bytes(f.inviteId).bytes(f.identityKey).bytes(f.firstContactKey);
  if (f.onionKey) o.bytes(*f.onionKey);
  if (f.face) o.bytes(f.face->key).bytes(f.face->signature);
  if (f.bundle) o.bytes(*f.bundle);
  return o.done();
}

Bytes signedFrame(signal::SignalSession& session, signal::LsSigContext context, ByteView body) {
  Bytes sig = session.lib().sign(session.identity(), context, body);
  Bytes out(body.begin(), body.end());
  out.insert(out.end(), sig.begin(), sig.end());
  return out;
}

Bytes bundleBlock(const BundleBlockFields& f) {
  need(f.signedPreKey.publicKey, 33, "a signed prekey");
  need(f.kyber.publicKey, 1569, "a kyber prekey");
  const bool okDevice = f.deviceId >= 1 && f.deviceId <= 127 && ((f.deviceId == 1) == !f.key.has_value());
  if (!okDevice) throw std::invalid_argument("device 1 runs on the identity, 2..127 on a key");
  if (f.key) need(*f.key, 33, "a device key");
  if (f.ec) need(f.ec->publicKey, 33, "an ec prekey");
  Out o;
  o.u32(f.registrationId).u8(f.deviceId).u8((f.key ? 1u : 0u) | (f.ec ? 2u : 0u));
  if (f.key) o.bytes(*f.key);
  o.u32(f.signedPreKey.id).bytes(f.signedPreKey.publicKey).bytes(f.signedPreKey.signature);
  o.u32(f.kyber.id).bytes(f.kyber.publicKey).bytes(f.kyber.signature);
  if (f.ec) o.u32(f.ec->id).bytes(f.ec->publicKey);
  return o.done();
}

Bytes faceText(ByteView identityKey, ByteView inviteId) {
  static constexpr std::string_view kHead = "velmo-face-v4:";
  Bytes out(kHead.begin(), kHead.end());
  out.insert(out.end(), identityKey.begin(), identityKey.end());
  out.insert(out.end(), inviteId.begin(), inviteId.end());
  return out;
}

std::string_view nameOf(InviteFault f) {
  switch (f) {
    case InviteFault::damaged: return "damaged";
    case InviteFault::notYet: return "notYet";
    case InviteFault::expired: return "expired";
  }
  return "damaged";
}

InviteRefused::InviteRefused(InviteFault f)
    : std::runtime_error("InviteRefused(" + std::string(nameOf(f)) + ")"), fault(f) {}

signal::LsInvite readInvite(const signal::VelmoSignal& lib, ByteView frame,
                            const std::function<bool(const signal::LsInvite&)>& timeless) {
  signal::LsInvite inv;
  try {
    inv = lib.parseInvite(frame);
  } catch (const signal::LsError&) {
    throw InviteRefused(InviteFault::damaged);
  }
  if (timeless && timeless(inv)) return inv;
  const std::int64_t h = unixHours();
  if (static_cast<std::int64_t>(inv.validFrom) > h + 24) throw InviteRefused(InviteFault::notYet);
  if (static_cast<std::int64_t>(inv.validUntil) + 24 < h) throw InviteRefused(InviteFault::expired);
  return inv;
}

std::uint32_t unixHours(std::optional<std::int64_t> ms) {
  const std::int64_t t = ms ? *ms : rt::appClock().nowMs();
  return static_cast<std::uint32_t>(t / 3'600'000);
}

bool answerTheirs(ByteView mine, ByteView theirs) {
  return std::lexicographical_compare(theirs.begin(), theirs.end(), mine.begin(), mine.end());
}

bool sameBytes(ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

}  // namespace velmo::contacts

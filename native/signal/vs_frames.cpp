#include "native/signal/vs_frames.h"

#include "native/signal/vs_keys.h"

namespace velmo::vs {

namespace {

constexpr std::size_t kBlockFields = 12;
constexpr std::string_view kFaceText = "velmo-face-v4:";

Field u32Field(std::uint32_t v) { return fieldU32(v); }
Field bytesField(View v) { return toField(v); }

// A bundle block: its twelve result fields. `signer` is the identity of device 1.
void readBlock(View block, View signer, Fields& out) {
  Reader r(block, kBadMessage);
  Bundle b;
  b.registrationId = r.be32();
  b.deviceId = r.u8();
  const std::uint8_t flags = r.u8();
  if (b.deviceId < 1 || b.deviceId > 127 || (flags & ~3u)) r.fail();
  Bytes deviceKey;
  if (flags & 1) deviceKey = toBytes(r.take(kPublicBytes));
  if ((b.deviceId == 1) != deviceKey.empty()) r.fail();  // device 1 runs on the identity, 2..127 on a key
  b.signedId = r.be32();
  b.signedKey = toBytes(r.take(kPublicBytes));
  b.signedSig = toBytes(r.take(kSignatureBytes));
  b.kyberId = r.be32();
  b.kyberKey = toBytes(r.take(kKyberPublicBytes));
  b.kyberSig = toBytes(r.take(kSignatureBytes));
  if (flags & 2) {
    b.preKeyId = r.be32();
    b.preKey = toBytes(r.take(kPublicBytes));
  }
  r.end();
  if (b.deviceId == 1) {
    if (signer.empty()) throw Failure(kBadSignatureKey, "no identity to check device 1 against");
    b.identity = toBytes(signer);
  } else {
    b.identity = deviceKey;
  }
  try {
    checkBundle(b);
  } catch (const Failure& f) {
    throw Failure(f.status == kBadArgument ? kBadMessage : kBadSignature, "a block whose pre-keys do not hold");
  }
  out.push_back(u32Field(b.registrationId));
  out.push_back(u32Field(b.deviceId));
  out.push_back(bytesField(viewOf(deviceKey)));
  out.push_back(u32Field(b.signedId));
  out.push_back(bytesField(viewOf(b.signedKey)));
  out.push_back(bytesField(viewOf(b.signedSig)));
  out.push_back(u32Field(*b.kyberId));
  out.push_back(bytesField(viewOf(b.kyberKey)));
  out.push_back(bytesField(viewOf(b.kyberSig)));
  out.push_back(b.preKeyId ? u32Field(*b.preKeyId) : Field{});
  out.push_back(bytesField(viewOf(b.preKey)));
  const Bytes bundle = encodeBundle(b);
  out.push_back(bytesField(viewOf(bundle)));
}

// Splits a signed frame into its body and the 64-byte signature at its end.
std::pair<View, View> signedParts(View frame, std::size_t minBody) {
  if (frame.size() < minBody + kSignatureBytes) throw Failure(kBadMessage, "a frame too short");
  return {frame.subspan(0, frame.size() - kSignatureBytes), frame.subspan(frame.size() - kSignatureBytes)};
}

void checkSigned(View signer, std::string_view context, View body, View sig) {
  if (!verifyContext(signer, context, body, sig)) throw Failure(kBadSignature, "a frame its signer did not sign");
}

Fields parseInvite(View frame) {
  const auto [body, sig] = signedParts(frame, 96);
  Reader r(body, kBadMessage);
  if (!same(r.take(4), toBytes("VIN4")) || r.u8() != 1) r.fail();
  const std::uint32_t flags = r.be16();
  if (flags & ~0x0fu) r.fail();
  const std::uint32_t issued = r.be32();
  const std::uint32_t expires = r.be32();
  const View inviteId = r.take(16);
  const View identity = r.take(kPublicBytes);
  const View firstContact = r.take(32);
  View onion, face, faceSig, block;
  if (flags & 4) onion = r.take(32);
  if (flags & 8) {
    face = r.take(32);
    faceSig = r.take(64);
  }
  if (flags & 2) {
    block = r.rest();
    if (block.empty()) r.fail();
  }
  r.end();
  if (!x25519Of(identity)) r.fail();
  checkSigned(identity, "invite", body, sig);
  if (flags & 8) {
    Writer text(64);
    text.raw(kFaceText).raw(identity).raw(inviteId);
    if (!ed25519Verify(face, viewOf(text.bytes()), faceSig)) throw Failure(kBadSignature, "a face signature that does not hold");
  }
  Fields out;
  out.push_back(u32Field(flags));
  out.push_back(u32Field(issued));
  out.push_back(u32Field(expires));
  out.push_back(bytesField(inviteId));
  out.push_back(bytesField(identity));
  out.push_back(bytesField(firstContact));
  out.push_back(bytesField(onion));
  out.push_back(bytesField(face));
  out.push_back(bytesField(faceSig));
  out.push_back(Field{});  // no device list: this frame form carries none
  out.push_back(bytesField(identity));
  out.push_back(bytesField(sig));
  if (flags & 2) {
    readBlock(block, identity, out);
  } else {
    for (std::size_t i = 0; i < kBlockFields; ++i) out.push_back(Field{});
  }
  return out;
}

Fields parseHello(View frame) {
  const auto [body, sig] = signedParts(frame, 54 + 96 + kSignatureBytes);
  Reader r(body, kBadMessage);
  if (!same(r.take(4), toBytes("VHL1")) || r.u8() != 1) r.fail();
  const View answers = r.take(16);
  const View to = r.take(kPublicBytes);
  const View invite = r.rest();
  Fields inv = parseInvite(invite);  // checks the invite and its own signature
  checkSigned(viewOf(inv[4]), "hello", body, sig);
  Fields out;
  out.push_back(bytesField(answers));
  out.push_back(bytesField(to));
  out.push_back(bytesField(invite));
  wipeFields(inv);
  return out;
}

Fields parseHeal(View frame) {
  const auto [body, sig] = signedParts(frame, 96);
  Reader r(body, kBadMessage);
  if (!same(r.take(4), toBytes("VHB1")) || r.u8() != 1) r.fail();
  const std::uint8_t restored = r.u8();
  if (restored > 1) r.fail();
  const std::uint32_t madeAt = r.be32();
  const View nonce = r.take(16);
  const View from = r.take(kPublicBytes);
  const View to = r.take(kPublicBytes);
  const std::uint32_t since = r.be32();
  const View block = r.rest();
  if (!x25519Of(from) || !x25519Of(to) || block.empty()) r.fail();
  checkSigned(from, "heal", body, sig);
  Fields out;
  out.push_back(u32Field(restored));
  out.push_back(u32Field(madeAt));
  out.push_back(bytesField(nonce));
  out.push_back(bytesField(from));
  out.push_back(bytesField(to));
  out.push_back(u32Field(since));
  out.push_back(bytesField(from));
  out.push_back(bytesField(sig));
  readBlock(block, from, out);
  return out;
}

Fields parseDeviceList(View list) {
  if (list.size() < 110 + 39 || (list.size() - 110) % 39 != 0) throw Failure(kBadMessage, "a device list of another length");
  const auto [body, sig] = signedParts(list, 46);
  Reader r(body, kBadMessage);
  if (!same(r.take(4), toBytes("VDL2"))) r.fail();
  const View owner = r.take(kPublicBytes);
  const std::uint64_t version = r.be64();
  const std::uint32_t n = r.u8();
  if (n < 1 || list.size() != 110 + 39 * static_cast<std::size_t>(n) || (version >> 63) || !x25519Of(owner)) r.fail();
  checkSigned(owner, "device-list", body, sig);
  Fields out;
  out.push_back(bytesField(owner));
  out.push_back(fieldU64(version));
  out.push_back(bytesField(sig));
  out.push_back(u32Field(n));
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t device = r.u8();
    const View key = r.take(kPublicBytes);
    const std::uint32_t flags = r.u8();
    const std::uint32_t reg = r.be32();
    if (device < 1 || device > 127) r.fail();
    out.push_back(u32Field(device));
    out.push_back(bytesField(key));
    out.push_back(u32Field(flags));
    out.push_back(u32Field(reg));
  }
  r.end();
  return out;
}

Fields parseDeviceBundle(View bytes, View expected) {
  Reader r(bytes, kBadMessage);
  if (!same(r.take(4), toBytes("VDB1")) || r.u8() != 1) r.fail();
  if (!expected.empty() && !x25519Of(expected)) throw Failure(kBadSignatureKey, "an identity key is 33 bytes");
  Fields out;
  out.push_back(u32Field(1));
  readBlock(r.rest(), expected, out);
  return out;
}

}  // namespace

Fields parseFrame(std::string_view format, View bytes, View extra) {
  if (format == "hello") return parseHello(bytes);
  if (format == "invite") return parseInvite(bytes);
  if (format == "heal") return parseHeal(bytes);
  if (format == "device-list") return parseDeviceList(bytes);
  if (format == "device-bundle") return parseDeviceBundle(bytes, extra);
  throw Failure(kBadArgument, "no such format");
}

}  // namespace velmo::vs

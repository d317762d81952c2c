#include "contacts/hello_wire.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "messaging/wire/pow.h"
#include "runtime/encoding.h"

namespace velmo::contacts {

namespace {

constexpr std::string_view kHelloWireHead = "VkhMMQ";  // base64 of "VHL1"

bool helloAllZeros(ByteView b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0; });
}

std::string helloLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Bytes vhl1Body(ByteView inviteId, ByteView inviteFrame, ByteView receiverKey) {
  need(inviteId, 16, "an invite id");
  need(receiverKey, 33, "an identity key");
  static constexpr std::uint8_t kMagic[] = {'V', 'H', 'L', '1'};
  Out o;
  o.bytes(kMagic).u8(1).bytes(inviteId).bytes(receiverKey).bytes(inviteFrame);
  return o.done();
}

std::string helloHash(ByteView frame) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> h{};
  crypto_hash_sha256(h.data(), frame.data(), frame.size());
  return rt::toHex(h);
}

std::string helloPowSeed(ByteView frame) { return "vhl1:" + helloHash(frame); }

std::string helloWireOf(ByteView frame, std::int64_t nonce) {
  std::string t = rt::toBase64(frame) + "." + std::to_string(nonce);
  if (t.size() + 2 > kHelloWireLength) throw std::invalid_argument("hello too long to pad");
  const std::size_t pad = kHelloWireLength - t.size() - 1;
  t.push_back('.');
  t.append(pad, '0');
  return t;
}

rt::Task<std::string> helloWire(Bytes frame) {
  (void)helloWireOf(frame, 0);
  auto grinding = messaging::grindPowOnWorker(helloPowSeed(frame));
  const std::int64_t nonce = co_await grinding;
  co_return helloWireOf(frame, nonce);
}

std::int64_t helloGrind(const std::string& seed) { return messaging::grindPow(seed); }

bool helloPowHolds(ByteView frame, std::int64_t nonce) { return messaging::verifyPow(helloPowSeed(frame), nonce); }

std::optional<messaging::HelloWire> helloOfWire(std::string_view text) {
  try {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
      const std::size_t dot = text.find('.', from);
      parts.push_back(text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
      if (dot == std::string_view::npos) break;
      from = dot + 1;
      if (parts.size() > 3) return std::nullopt;
    }
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    if (!parts[0].starts_with(kHelloWireHead)) return std::nullopt;
    if (parts.size() == 3 &&
        (parts[2].empty() || !std::all_of(parts[2].begin(), parts[2].end(), [](char c) { return c == '0'; })))
      return std::nullopt;
    const std::string_view digits = parts[1];
    if (digits.empty() || digits.size() > 15 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    std::optional<Bytes> bytes = rt::fromBase64(parts[0]);
    if (!bytes || rt::toBase64(*bytes) != parts[0]) return std::nullopt;
    std::int64_t nonce = 0;
    for (char c : digits) nonce = nonce * 10 + (c - '0');
    return messaging::HelloWire{std::move(*bytes), nonce};
  } catch (...) {
    return std::nullopt;
  }
}

std::string_view nameOf(HelloFault f) {
  switch (f) {
    case HelloFault::shape: return "shape";
    case HelloFault::invite: return "invite";
    case HelloFault::answers: return "answers";
    case HelloFault::seal: return "seal";
    case HelloFault::seen: return "seen";
  }
  return "shape";
}

HelloChecked checkHello(const signal::VelmoSignal& lib, ByteView frame, const std::optional<HelloInviteRow>& row,
                        ByteView ownKey, const SealKeyOf& sealKeyOf, std::string_view sealKey, bool seen) {
  auto refused = [](HelloFault f) { return HelloChecked{f, std::nullopt}; };
  signal::LsHello hello;
  try {
    hello = lib.parseHello(frame);
  } catch (...) {
    return refused(HelloFault::shape);
  }
  try {
    hello.invite = readInvite(lib, hello.inviteBytes);
  } catch (const InviteRefused&) {
    return refused(HelloFault::invite);
  }
  const bool zero = helloAllZeros(hello.answers);
  if (!row) {
    if (!zero) return refused(HelloFault::answers);
  } else {
    const bool live = !row->usedAt && (row->neverExpires || std::int64_t(unixHours()) <= std::int64_t(row->expires) + 24);
    if (zero || hello.answers.size() != 16 || rt::toHex(hello.answers) != helloLower(row->id) || !live)
      return refused(HelloFault::answers);
  }
  if (!sameBytes(hello.to, ownKey)) return refused(HelloFault::answers);
  const Bytes& theirs = hello.invite.identityKey;
  if (theirs.size() != 33) return refused(HelloFault::shape);
  const std::string sealed = sealKeyOf(rt::toHex(ByteView(theirs).subspan(1)));
  if (sealed.starts_with("error") || sealed != helloLower(sealKey)) return refused(HelloFault::seal);
  if (seen) return refused(HelloFault::seen);
  return HelloChecked{std::nullopt, std::move(hello)};
}

}  // namespace velmo::contacts

// The quiet (decoy) identity: made and described here, kept by the application.
// Its id and onion address come from the same functions as the installed
// identity's (identity_keys.h), and its first-contact keys from the same
// derivation, applied to its own X25519 key.
#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/common/native_text.h"
#include "native/wrem/identity_keys.h"
#include "native/wrem/wrem.h"

namespace {

using velmo::native::arg;
using velmo::native::error;
using velmo::native::guarded;
using velmo::wrem::Key32;

constexpr std::string_view kQuietFirstContact = "wrem/first-contact/v1";
constexpr std::string_view kTorKeyPrefix = "ED25519-V3:";

// A wiping text buffer.
struct Wiped {
  std::string s;
  ~Wiped() { sodium_memzero(s.data(), s.size()); }
};

// The Ed25519 public key of an onion service key text (hex of the Tor key text
// "ED25519-V3:<base64 of the 64-byte expanded key>", or hex of a 32-byte seed).
std::optional<Key32> onionPublic(std::string_view hex) {
  Wiped raw;
  if (!velmo::wrem::fromHex(hex, raw.s)) return std::nullopt;
  Key32 pub;
  if (raw.s.size() == 32) {
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
    crypto_sign_seed_keypair(pub.data(), sk.data(), reinterpret_cast<const unsigned char*>(raw.s.data()));
    sodium_memzero(sk.data(), sk.size());
    return pub;
  }
  std::string_view text(raw.s);
  if (!text.starts_with(kTorKeyPrefix)) return std::nullopt;
  text.remove_prefix(kTorKeyPrefix.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  std::array<unsigned char, 64 + 3> expanded{};
  std::size_t len = 0;
  const int rc = sodium_base642bin(expanded.data(), expanded.size(), text.data(), text.size(), nullptr, &len, nullptr,
                                   sodium_base64_VARIANT_ORIGINAL);
  std::optional<Key32> out;
  if (rc == 0 && len == 64 && crypto_scalarmult_ed25519_base_noclamp(pub.data(), expanded.data()) == 0) out = pub;
  sodium_memzero(expanded.data(), expanded.size());
  return out;
}

// A new onion service key in the Tor key text form, as hex.
std::string newOnionKeyHex(Key32& pubOut) {
  Key32 seed;
  randombytes_buf(seed.data(), 32);
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  crypto_sign_seed_keypair(pubOut.data(), sk.data(), seed.data());
  std::array<unsigned char, 64> expanded{};
  crypto_hash_sha512(expanded.data(), seed.data(), 32);
  expanded[0] &= 248;
  expanded[31] &= 63;
  expanded[31] |= 64;
  Wiped b64;
  b64.s.assign(sodium_base64_encoded_len(64, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.s.data(), b64.s.size(), expanded.data(), expanded.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.s.resize(std::strlen(b64.s.c_str()));
  Wiped text;
  text.s = std::string(kTorKeyPrefix) + b64.s;
  std::string hex = velmo::wrem::toHex({reinterpret_cast<const std::uint8_t*>(text.s.data()), text.s.size()});
  sodium_memzero(sk.data(), sk.size());
  sodium_memzero(expanded.data(), expanded.size());
  return hex;
}

}  // namespace

extern "C" {

char* WremQuietIdentity(void) {
  return guarded([]() -> char* {
    velmo::wrem::sodiumReady();
    Key32 seed;
    randombytes_buf(seed.data(), 32);
    Key32 edPub;
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
    crypto_sign_seed_keypair(edPub.data(), sk.data(), seed.data());
    sodium_memzero(sk.data(), sk.size());
    Key32 xPriv;
    randombytes_buf(xPriv.data(), 32);
    velmo::wrem::clamp(xPriv);
    Key32 onionPub;
    Wiped onionKey;
    onionKey.s = newOnionKeyHex(onionPub);
    Wiped edHex;
    edHex.s = velmo::wrem::toHex(seed.span());
    Wiped xHex;
    xHex.s = velmo::wrem::toHex(xPriv.span());
    const std::string id = velmo::wrem::idOfEdPub(std::span<const std::uint8_t, 32>(edPub.b));
    std::string out = "{\"id\":\"" + id + "\",\"ed_priv\":\"" + edHex.s + "\",\"x_priv\":\"" + xHex.s +
                      "\",\"onion_key\":\"" + onionKey.s + "\"}";
    return velmo::native::secretOut(out);
  });
}

char* WremQuietDescribe(const char* edPriv, const char* xPriv, const char* onionKey) {
  return guarded([&]() -> char* {
    velmo::wrem::sodiumReady();
    Key32 seed;
    Key32 x;
    if (!velmo::wrem::fromHex32(arg(edPriv), seed)) return error("bad ed key");
    if (!velmo::wrem::fromHex32(arg(xPriv), x)) return error("bad x key");
    auto onionPub = onionPublic(arg(onionKey));
    if (!onionPub) return error("bad onion key");
    Key32 edPub;
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
    crypto_sign_seed_keypair(edPub.data(), sk.data(), seed.data());
    sodium_memzero(sk.data(), sk.size());
    const Key32 xPub = velmo::wrem::x25519Public(x);
    const std::string id = velmo::wrem::idOfEdPub(std::span<const std::uint8_t, 32>(edPub.b));
    const std::string onion = velmo::wrem::onionOfEdPub(std::span<const std::uint8_t, 32>(onionPub->b));
    const std::string out = "{\"id\":\"" + id + "\",\"ed_pub\":\"" + velmo::wrem::toHex(edPub.span()) +
                            "\",\"x_pub\":\"" + velmo::wrem::toHex(xPub.span()) + "\",\"onion\":\"" + onion + "\"}";
    return velmo::native::textOut(out);
  });
}

char* WremQuietFirstContactPk(const char* xPriv, int32_t counter) {
  return guarded([&]() -> char* {
    velmo::wrem::sodiumReady();
    if (counter < 0) return error("bad counter");
    Key32 x;
    if (!velmo::wrem::fromHex32(arg(xPriv), x)) return error("bad x key");
    const std::array<std::uint8_t, 4> be{static_cast<std::uint8_t>(static_cast<std::uint32_t>(counter) >> 24),
                                         static_cast<std::uint8_t>(static_cast<std::uint32_t>(counter) >> 16),
                                         static_cast<std::uint8_t>(static_cast<std::uint32_t>(counter) >> 8),
                                         static_cast<std::uint8_t>(counter)};
    Key32 priv;
    velmo::wrem::kdf(kQuietFirstContact, x.span(), be, priv);
    velmo::wrem::clamp(priv);
    const Key32 pub = velmo::wrem::x25519Public(priv);
    return velmo::native::textOut(velmo::wrem::toHex(pub.span()));
  });
}

char* WremDecoyLaneNew(void) {
  return guarded([]() -> char* {
    velmo::wrem::sodiumReady();
    std::array<std::uint8_t, 16> lane{};
    randombytes_buf(lane.data(), lane.size());
    return velmo::native::textOut(velmo::wrem::toHex(lane));
  });
}

}  // extern "C"

// The identity and key family of libwrem: the installed identity, further
// identities by number, ids, onion addresses, signatures and every derived key
// (identity_keys.h tells how each is made). One reader-writer lock guards the
// kept keys; everything else works on the caller's stack, so every export may be
// called from any number of threads at once.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

#include "native/common/native_text.h"
#include "native/common/utf8.h"
#include "native/wrem/hello_seal.h"
#include "native/wrem/identity_keys.h"
#include "native/wrem/wrem.h"
#include "native/wrem/wrem_identity.h"

namespace velmo::wrem {

extern const char kIdWordText[];
extern const unsigned kIdWordCount;

Key32::~Key32() { sodium_memzero(b.data(), b.size()); }

void sodiumReady() {
  static const bool ready = [] {
    if (sodium_init() < 0) std::abort();  // no randomness: nothing here can work
    return true;
  }();
  (void)ready;
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The installed identity and the further identities, behind one lock.
struct Installed {
  Key32 edSeed;
  Key32 edPub;
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> edSk{};
  XPair x;
  std::string id;
  ~Installed() { sodium_memzero(edSk.data(), edSk.size()); }
};

// Door identities are few; the bound only keeps a misbehaving caller from
// growing the table without end.
constexpr std::size_t kMaxFurtherIdentities = 4096;

struct KeyStore {
  std::shared_mutex mu;
  std::optional<Installed> installed;
  std::map<std::int32_t, XPair> further;
};

KeyStore& store() {
  static KeyStore* s = new KeyStore();  // lives as long as the process
  return *s;
}

// The derivation's fixed labels.
constexpr std::string_view kFirstContact = "wrem/first-contact/v1";
constexpr std::string_view kInviteFirstContact = "wrem/invite-first-contact/v1";
constexpr std::string_view kHelloSeal = "wrem/hello-seal/v1";
constexpr std::string_view kHelloSealAuthor = "wrem/hello-seal-author/v1";
constexpr std::string_view kRoomFirstContact = "wrem/room-first-contact/v1";
constexpr std::string_view kIdLabel = "wrem/id/v1";

XPair pairOf(Key32 priv) {
  XPair p;
  p.priv = priv;
  p.pub = x25519Public(priv);
  return p;
}

bool allZero(const Key32& k) { return sodium_is_zero(k.data(), k.b.size()) == 1; }

// Builds the installed identity from an Ed25519 seed and an X25519 private key.
Installed makeInstalled(const Key32& edSeed, const Key32& xPriv) {
  Installed in;
  in.edSeed = edSeed;
  crypto_sign_seed_keypair(in.edPub.data(), in.edSk.data(), edSeed.data());
  in.x = pairOf(xPriv);
  in.id = idOfEdPub(std::span<const std::uint8_t, 32>(in.edPub.b));
  return in;
}

std::string install(Installed in) {
  std::string id = in.id;
  auto& s = store();
  std::unique_lock<std::shared_mutex> l(s.mu);
  s.installed.emplace(std::move(in));
  return id;
}

char* err(std::string_view what) { return native::error(what); }

char* keyText(const Key32& k) { return native::textOut(toHex(k.span())); }

char* secretText(std::span<const std::uint8_t> bytes) {
  std::string hex = toHex(bytes);
  return native::secretOut(hex);
}

}  // namespace

bool fromHex32(std::string_view hex, Key32& out) {
  if (hex.size() != 64) return false;
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = hexDigit(hex[2 * i]);
    const int lo = hexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      sodium_memzero(out.data(), out.b.size());
      return false;
    }
    out.b[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

bool fromHex(std::string_view hex, std::string& out) {
  out.clear();
  if (hex.size() % 2 != 0) return false;
  out.resize(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hexDigit(hex[2 * i]);
    const int lo = hexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      native::wipe(out);
      return false;
    }
    out[i] = static_cast<char>(hi << 4 | lo);
  }
  return true;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::span<const std::string_view> idWords() {
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> w;
    w.reserve(kIdWordCount);
    std::string_view all(kIdWordText);
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find('\n', start);
      if (end == std::string_view::npos) end = all.size();
      if (end > start) w.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return w;
  }();
  return words;
}

std::string idOfEdPub(std::span<const std::uint8_t, 32> edPub) {
  std::array<std::uint8_t, crypto_hash_sha512_BYTES> d{};
  crypto_hash_sha512_state st;
  crypto_hash_sha512_init(&st);
  crypto_hash_sha512_update(&st, reinterpret_cast<const unsigned char*>(kIdLabel.data()), kIdLabel.size());
  crypto_hash_sha512_update(&st, edPub.data(), edPub.size());
  crypto_hash_sha512_final(&st, d.data());
  const auto words = idWords();
  std::string id;
  for (int i = 0; i < 3; ++i) {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = v << 8 | d[8 * i + k];
    if (i) id += '-';
    id += words[v % words.size()];
  }
  return id;
}

std::string onionOfEdPub(std::span<const std::uint8_t, 32> edPub) {
  static constexpr std::string_view kPrefix = ".onion checksum";
  const std::uint8_t version = 0x03;
  std::array<std::uint8_t, 32> sum{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned len = 0;
  const bool good = ctx && EVP_DigestInit_ex(ctx, EVP_sha3_256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, kPrefix.data(), kPrefix.size()) == 1 &&
                    EVP_DigestUpdate(ctx, edPub.data(), edPub.size()) == 1 &&
                    EVP_DigestUpdate(ctx, &version, 1) == 1 && EVP_DigestFinal_ex(ctx, sum.data(), &len) == 1;
  EVP_MD_CTX_free(ctx);
  if (!good || len != sum.size()) return {};
  std::array<std::uint8_t, 35> raw{};
  std::memcpy(raw.data(), edPub.data(), 32);
  raw[32] = sum[0];
  raw[33] = sum[1];
  raw[34] = version;
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string out;
  out.reserve(62);
  // 35 bytes = 280 bits = exactly 56 letters of 5 bits.
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t byte : raw) {
    acc = (acc << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += kAlphabet[(acc >> bits) & 0x1F];
    }
  }
  out += ".onion";
  return out;
}

void kdf(std::string_view label, std::span<const std::uint8_t> secret, std::span<const std::uint8_t> extra,
         Key32& out) {
  static EVP_KDF* const hkdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!hkdf) throw std::runtime_error("no hkdf");
  std::vector<std::uint8_t> info(label.begin(), label.end());
  info.push_back(0);
  info.insert(info.end(), extra.begin(), extra.end());
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(hkdf);
  if (!ctx) throw std::runtime_error("no hkdf");
  char digest[] = "SHA256";
  // A zero-length key is not accepted by HKDF; every secret here is 32 bytes.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(secret.data()),
                                        secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end(),
  };
  const int rc = EVP_KDF_derive(ctx, out.data(), out.b.size(), params);
  EVP_KDF_CTX_free(ctx);
  if (rc != 1) throw std::runtime_error("hkdf failed");
}

void clamp(Key32& priv) {
  priv.b[0] &= 248;
  priv.b[31] &= 127;
  priv.b[31] |= 64;
}

Key32 x25519Public(const Key32& priv) {
  sodiumReady();
  Key32 pub;
  crypto_scalarmult_base(pub.data(), priv.data());
  return pub;
}

std::optional<XPair> identityX(std::int32_t ident) {
  auto& s = store();
  std::shared_lock<std::shared_mutex> l(s.mu);
  if (ident == 0) {
    if (!s.installed) return std::nullopt;
    return s.installed->x;
  }
  auto it = s.further.find(ident);
  if (it == s.further.end()) return std::nullopt;
  return it->second;
}

std::optional<Key32> installedEdPub() {
  auto& s = store();
  std::shared_lock<std::shared_mutex> l(s.mu);
  if (!s.installed) return std::nullopt;
  return s.installed->edPub;
}

bool signInstalled(std::span<const std::uint8_t> msg, std::array<std::uint8_t, 64>& sig) {
  auto& s = store();
  std::shared_lock<std::shared_mutex> l(s.mu);
  if (!s.installed) return false;
  crypto_sign_detached(sig.data(), nullptr, msg.data(), msg.size(), s.installed->edSk.data());
  return true;
}

std::optional<XPair> firstContactPair(std::int32_t ident, std::int32_t counter) {
  if (counter < 0) return std::nullopt;
  auto id = identityX(ident);
  if (!id) return std::nullopt;
  const auto c = static_cast<std::uint32_t>(counter);
  const std::array<std::uint8_t, 4> be = {static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
                                          static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
  Key32 priv;
  kdf(kFirstContact, id->priv.span(), be, priv);
  clamp(priv);
  return pairOf(priv);
}

std::optional<XPair> inviteFirstContactPair(const Key32& secret) {
  if (allZero(secret)) return std::nullopt;
  Key32 priv;
  kdf(kInviteFirstContact, secret.span(), {}, priv);
  clamp(priv);
  return pairOf(priv);
}

std::optional<XPair> helloSealPair(std::int32_t ident, const Key32& peerPub) {
  sodiumReady();
  auto id = identityX(ident);
  if (!id) return std::nullopt;
  Key32 shared;
  if (crypto_scalarmult(shared.data(), id->priv.data(), peerPub.data()) != 0) return std::nullopt;
  std::array<std::uint8_t, 64> both{};
  const bool mineFirst = std::memcmp(id->pub.data(), peerPub.data(), 32) <= 0;
  std::memcpy(both.data(), (mineFirst ? id->pub : peerPub).data(), 32);
  std::memcpy(both.data() + 32, (mineFirst ? peerPub : id->pub).data(), 32);
  Key32 priv;
  kdf(kHelloSeal, shared.span(), both, priv);
  clamp(priv);
  return pairOf(priv);
}

std::optional<net::SchnorrKey> helloSealAuthor(std::int32_t ident, const Key32& peerPub) {
  auto seal = helloSealPair(ident, peerPub);
  if (!seal) return std::nullopt;
  return net::schnorrKeyDerived(std::string(kHelloSealAuthor), seal->priv.data(), 32);
}

XPair roomFirstContactPair(const Key32& roomPriv) {
  Key32 priv;
  kdf(kRoomFirstContact, roomPriv.span(), {}, priv);
  clamp(priv);
  return pairOf(priv);
}

}  // namespace velmo::wrem

using namespace velmo::wrem;
using velmo::native::arg;
using velmo::native::guarded;

extern "C" {

char* WremGenerateIdentity(void) {
  return guarded([] {
    sodiumReady();
    Key32 seed;
    Key32 xPriv;
    randombytes_buf(seed.data(), seed.b.size());
    randombytes_buf(xPriv.data(), xPriv.b.size());
    clamp(xPriv);
    return velmo::native::textOut(install(makeInstalled(seed, xPriv)));
  });
}

char* WremRestoreIdentity(const char* edPriv, const char* xPriv) {
  return guarded([&] {
    sodiumReady();
    Key32 seed;
    Key32 x;
    if (!fromHex32(arg(edPriv), seed)) return err("bad ed25519 key");
    if (!fromHex32(arg(xPriv), x)) return err("bad x25519 key");
    return velmo::native::textOut(install(makeInstalled(seed, x)));
  });
}

char* WremMyId(void) {
  return guarded([] {
    auto& s = store();
    std::shared_lock<std::shared_mutex> l(s.mu);
    if (!s.installed) return err("no identity");
    return velmo::native::textOut(s.installed->id);
  });
}

char* WremMyEdPubkey(void) {
  return guarded([] {
    auto k = installedEdPub();
    return k ? keyText(*k) : err("no identity");
  });
}

char* WremMyXPubkey(void) {
  return guarded([] {
    auto x = identityX(0);
    return x ? keyText(x->pub) : err("no identity");
  });
}

char* WremMyEdPrivkey(void) {
  return guarded([] {
    auto& s = store();
    std::shared_lock<std::shared_mutex> l(s.mu);
    if (!s.installed) return err("no identity");
    return secretText(s.installed->edSeed.span());
  });
}

char* WremMyXPrivkey(void) {
  return guarded([] {
    auto x = identityX(0);
    return x ? secretText(x->priv.span()) : err("no identity");
  });
}

char* WremIdFromEdPub(const char* edPubHex) {
  return guarded([&] {
    Key32 pub;
    if (!fromHex32(arg(edPubHex), pub)) return err("bad key");
    return velmo::native::textOut(idOfEdPub(std::span<const std::uint8_t, 32>(pub.b)));
  });
}

char* WremOnionOfKey(const char* edPubHex) {
  return guarded([&] {
    Key32 pub;
    if (!fromHex32(arg(edPubHex), pub)) return err("bad key");
    std::string onion = onionOfEdPub(std::span<const std::uint8_t, 32>(pub.b));
    if (onion.empty()) return err("no sha3");
    return velmo::native::textOut(onion);
  });
}

char* WremFaceSign(const char* bytesHex) {
  return guarded([&] {
    std::string msg;
    if (!fromHex(arg(bytesHex), msg)) return err("bad hex");
    std::array<std::uint8_t, 64> sig{};
    if (!signInstalled({reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()}, sig)) {
      return err("no identity");
    }
    return velmo::native::textOut(toHex(sig));
  });
}

char* WremIdentityPut(int32_t ident, const char* xPrivHex) {
  return guarded([&] {
    if (ident == 0) return err("identity 0 is the installed identity");
    Key32 priv;
    if (!fromHex32(arg(xPrivHex), priv)) return err("bad key");
    XPair pair = pairOf(priv);
    auto& s = store();
    std::unique_lock<std::shared_mutex> l(s.mu);
    if (!s.further.contains(ident) && s.further.size() >= kMaxFurtherIdentities) {
      return err("too many identities");
    }
    s.further[ident] = pair;
    return velmo::native::ok();
  });
}

char* WremFirstContactPk(int32_t ident, int32_t counter) {
  return guarded([&] {
    if (counter < 0) return err("bad counter");
    auto pair = firstContactPair(ident, counter);
    return pair ? keyText(pair->pub) : err("no identity");
  });
}

char* WremFcKeyPk(const char* secretHex) {
  return guarded([&] {
    Key32 secret;
    if (!fromHex32(arg(secretHex), secret)) return err("bad key");
    auto pair = inviteFirstContactPair(secret);
    return pair ? keyText(pair->pub) : err("bad key");
  });
}

char* WremHelloSealPk(int32_t ident, const char* peerXPubHex) {
  return guarded([&] {
    Key32 peer;
    if (!fromHex32(arg(peerXPubHex), peer)) return err("bad key");
    if (!identityX(ident)) return err("no identity");
    auto author = helloSealAuthor(ident, peer);
    if (!author) return err("bad key");
    return velmo::native::textOut(toHex(std::span<const std::uint8_t>(author->xonly.data(), author->xonly.size())));
  });
}

char* WremEncryptFor(int32_t ident, const char* peerXPubHex, const char* plain) {
  return guarded([&] {
    sodiumReady();
    Key32 peer;
    if (!fromHex32(arg(peerXPubHex), peer)) return err("bad key");
    auto me = identityX(ident);
    if (!me) return err("no identity");
    const std::string_view text = arg(plain);
    std::vector<std::uint8_t> out(crypto_box_NONCEBYTES + crypto_box_MACBYTES + text.size());
    randombytes_buf(out.data(), crypto_box_NONCEBYTES);
    if (crypto_box_easy(out.data() + crypto_box_NONCEBYTES, reinterpret_cast<const unsigned char*>(text.data()),
                        text.size(), out.data(), peer.data(), me->priv.data()) != 0) {
      return err("bad key");
    }
    std::string b64(sodium_base64_ENCODED_LEN(out.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), out.data(), out.size(), sodium_base64_VARIANT_ORIGINAL);
    b64.resize(std::strlen(b64.c_str()));
    return velmo::native::textOut(b64);
  });
}

char* WremDecryptFrom(int32_t ident, const char* peerXPubHex, const char* boxB64) {
  return guarded([&] {
    sodiumReady();
    Key32 peer;
    if (!fromHex32(arg(peerXPubHex), peer)) return err("bad key");
    auto me = identityX(ident);
    if (!me) return err("no identity");
    const std::string_view b64 = arg(boxB64);
    std::vector<std::uint8_t> box(b64.size() / 4 * 3 + 3);
    std::size_t len = 0;
    if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_box_NONCEBYTES + crypto_box_MACBYTES) {
      return err("bad box");
    }
    std::string plain(len - crypto_box_NONCEBYTES - crypto_box_MACBYTES, '\0');
    if (crypto_box_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box.data() + crypto_box_NONCEBYTES,
                             len - crypto_box_NONCEBYTES, box.data(), peer.data(), me->priv.data()) != 0) {
      return err("box does not open");
    }
    if (!velmo::native::validUtf8(plain) || plain.find('\0') != std::string::npos) {
      velmo::native::wipe(plain);
      return err("not a text");
    }
    return velmo::native::secretOut(plain);
  });
}

char* WremRoomKeygen(void) {
  return guarded([] {
    sodiumReady();
    Key32 priv;
    randombytes_buf(priv.data(), priv.b.size());
    clamp(priv);
    const Key32 pub = x25519Public(priv);
    std::string text;
    text.reserve(2 * 64 + 2);  // no reallocation may leave a copy of the key behind
    std::string privHex = toHex(priv.span());
    text += privHex;
    velmo::native::wipe(privHex);
    text += ':';
    text += toHex(pub.span());
    return velmo::native::secretOut(text);
  });
}

char* WremRoomFcPk(const char* roomPrivHex) {
  return guarded([&] {
    Key32 priv;
    if (!fromHex32(arg(roomPrivHex), priv)) return err("bad key");
    return keyText(roomFirstContactPair(priv).pub);
  });
}

}  // extern "C"

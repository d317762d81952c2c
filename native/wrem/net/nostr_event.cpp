#include "native/wrem/net/nostr_event.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>
#include <sodium.h>

#include <mutex>
#include <stdexcept>

namespace velmo::wrem::net {

namespace {
secp256k1_context* ctx() {
  static secp256k1_context* c = [] {
    auto* x = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    unsigned char seed[32];
    randombytes_buf(seed, sizeof seed);
    if (!secp256k1_context_randomize(x, seed)) throw std::runtime_error("secp256k1 context");
    sodium_memzero(seed, sizeof seed);
    return x;
  }();
  return c;
}
// Signing with one context from several threads needs no lock (the context is
// read-only after randomisation).
int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

SchnorrKey::~SchnorrKey() { sodium_memzero(secret.data(), secret.size()); }

std::string hex(const unsigned char* p, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = d[p[i] >> 4];
    out[2 * i + 1] = d[p[i] & 15];
  }
  return out;
}

bool isHex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (hexVal(c) < 0) return false;
  return true;
}

std::optional<Bytes32> bytes32FromHex(const std::string& h) {
  if (!isHex64(h)) return std::nullopt;
  Bytes32 out{};
  for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<unsigned char>(hexVal(h[2 * i]) * 16 + hexVal(h[2 * i + 1]));
  return out;
}

Bytes32 sha256(const std::string& data) {
  Bytes32 out{};
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data());
  return out;
}

std::optional<SchnorrKey> schnorrKeyFrom(const Bytes32& secret) {
  if (!secp256k1_ec_seckey_verify(ctx(), secret.data())) return std::nullopt;
  secp256k1_keypair kp;
  if (!secp256k1_keypair_create(ctx(), &kp, secret.data())) return std::nullopt;
  secp256k1_xonly_pubkey xp;
  int parity = 0;
  SchnorrKey k;
  if (!secp256k1_keypair_xonly_pub(ctx(), &xp, &parity, &kp)) return std::nullopt;
  secp256k1_xonly_pubkey_serialize(ctx(), k.xonly.data(), &xp);
  k.secret = secret;
  sodium_memzero(&kp, sizeof kp);
  return k;
}

SchnorrKey schnorrKeyDerived(const std::string& label, const unsigned char* material, std::size_t n) {
  for (std::uint32_t counter = 0;; ++counter) {
    crypto_hash_sha256_state c;
    crypto_hash_sha256_init(&c);
    crypto_hash_sha256_update(&c, reinterpret_cast<const unsigned char*>(label.data()), label.size());
    crypto_hash_sha256_update(&c, material, n);
    unsigned char ctr[4] = {static_cast<unsigned char>(counter >> 24), static_cast<unsigned char>(counter >> 16),
                            static_cast<unsigned char>(counter >> 8), static_cast<unsigned char>(counter)};
    crypto_hash_sha256_update(&c, ctr, 4);
    Bytes32 s{};
    crypto_hash_sha256_final(&c, s.data());
    sodium_memzero(&c, sizeof c);
    auto k = schnorrKeyFrom(s);
    sodium_memzero(s.data(), s.size());
    if (k) return std::move(*k);
  }
}

std::array<unsigned char, 64> schnorrSign(const SchnorrKey& key, const Bytes32& msg) {
  secp256k1_keypair kp;
  if (!secp256k1_keypair_create(ctx(), &kp, key.secret.data())) throw std::runtime_error("bad signing key");
  unsigned char aux[32];
  randombytes_buf(aux, sizeof aux);
  std::array<unsigned char, 64> sig{};
  int ok = secp256k1_schnorrsig_sign32(ctx(), sig.data(), msg.data(), &kp, aux);
  sodium_memzero(&kp, sizeof kp);
  if (!ok) throw std::runtime_error("signing failed");
  return sig;
}

bool schnorrVerify(const Bytes32& xonly, const Bytes32& msg, const std::array<unsigned char, 64>& sig) {
  secp256k1_xonly_pubkey xp;
  if (!secp256k1_xonly_pubkey_parse(ctx(), &xp, xonly.data())) return false;
  return secp256k1_schnorrsig_verify(ctx(), sig.data(), msg.data(), 32, &xp) == 1;
}

nlohmann::json NostrEvent::toJson() const {
  return nlohmann::json{{"id", id},         {"pubkey", pubkey},   {"created_at", createdAt}, {"kind", kind},
                        {"tags", tags},     {"content", content}, {"sig", sig}};
}

std::string NostrEvent::tag(const std::string& name) const {
  for (auto& t : tags)
    if (t.size() >= 2 && t[0] == name) return t[1];
  return {};
}

std::string eventSerialisation(const NostrEvent& e) {
  // The JSON text of [0, pubkey, created_at, kind, tags, content] without
  // spaces; strings are escaped as JSON.stringify does it (UTF-8 kept).
  nlohmann::json arr = nlohmann::json::array({0, e.pubkey, e.createdAt, e.kind, e.tags, e.content});
  return arr.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

void signEvent(NostrEvent& e, const SchnorrKey& key) {
  e.pubkey = hex(key.xonly);
  Bytes32 id = sha256(eventSerialisation(e));
  e.id = hex(id);
  e.sig = hex(schnorrSign(key, id));
}

std::optional<NostrEvent> eventFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  auto str = [&](const char* k) -> const std::string* {
    auto it = j.find(k);
    if (it == j.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
  };
  const std::string *id = str("id"), *pk = str("pubkey"), *content = str("content"), *sig = str("sig");
  auto ca = j.find("created_at");
  auto kind = j.find("kind");
  auto tags = j.find("tags");
  if (!id || !pk || !content || !sig || ca == j.end() || !ca->is_number_integer() || kind == j.end() ||
      !kind->is_number_integer() || tags == j.end() || !tags->is_array())
    return std::nullopt;
  NostrEvent e;
  e.id = *id;
  e.pubkey = *pk;
  e.content = *content;
  e.sig = *sig;
  e.createdAt = ca->get<std::int64_t>();
  auto k = kind->get<std::int64_t>();
  if (k < 0 || k > 65535) return std::nullopt;
  e.kind = static_cast<int>(k);
  for (auto& t : *tags) {
    if (!t.is_array()) return std::nullopt;
    std::vector<std::string> one;
    for (auto& v : t) {
      if (!v.is_string()) return std::nullopt;
      one.push_back(v.get<std::string>());
    }
    e.tags.push_back(std::move(one));
  }
  return e;
}

bool verifyEvent(const NostrEvent& e) {
  auto pk = bytes32FromHex(e.pubkey);
  auto id = bytes32FromHex(e.id);
  if (!pk || !id || e.sig.size() != 128) return false;
  std::string ser;
  try {
    ser = eventSerialisation(e);
  } catch (...) {
    return false;
  }
  if (sha256(ser) != *id) return false;
  std::array<unsigned char, 64> sig{};
  auto a = bytes32FromHex(e.sig.substr(0, 64));
  auto b = bytes32FromHex(e.sig.substr(64));
  if (!a || !b) return false;
  std::copy(a->begin(), a->end(), sig.begin());
  std::copy(b->begin(), b->end(), sig.begin() + 32);
  return schnorrVerify(*pk, *id, sig);
}

}  // namespace velmo::wrem::net

#include "fuzz/support/fuzz_crypto.h"

#include <sodium.h>

#include <cstdlib>

namespace velmo::fuzz {

namespace {
const unsigned char kNonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES] = {};
}

void FuzzChunkCrypto::sealInto(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plain,
                               std::uint8_t* out) const {
  if (key.size() != 32 || !out) throw desktop::SealFailed();
  unsigned long long n = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out, &n, plain.data(), plain.size(), nullptr, 0, nullptr, kNonce,
                                            key.data());
}

bool FuzzChunkCrypto::openInto(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed,
                               std::uint8_t* out) const {
  // As the core library: a null buffer or a short input is refused.
  if (key.size() != 32 || sealed.size() < 16 || !out) return false;
  unsigned long long n = 0;
  return crypto_aead_chacha20poly1305_ietf_decrypt(out, &n, nullptr, sealed.data(), sealed.size(), nullptr, 0,
                                                   kNonce, key.data()) == 0;
}

rt::SecureBytes FuzzVaultCrypto::seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> bytes) const {
  rt::SecureBytes out(bytes.size() + 16);
  FuzzChunkCrypto().sealInto(key, bytes, out.data());
  return out;
}

std::optional<rt::SecureBytes> FuzzVaultCrypto::open(std::span<const std::uint8_t> key,
                                                     std::span<const std::uint8_t> bytes) const {
  if (bytes.size() < 16) return std::nullopt;
  rt::SecureBytes out(std::max<std::size_t>(bytes.size() - 16, 1));
  if (!FuzzChunkCrypto().openInto(key, bytes, out.data())) return std::nullopt;
  return rt::SecureBytes(out.data(), bytes.size() - 16);
}

rt::Task<std::optional<rt::SecureBytes>> FuzzVaultCrypto::keyOf(rt::SecureString, std::array<std::uint8_t, 16>,
                                                                int) const {
  co_return std::nullopt;  // the targets never derive a passphrase key
}

}  // namespace velmo::fuzz

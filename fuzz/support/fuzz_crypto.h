#pragma once
// The sealing of the desktop file readers' fuzz targets, made from libsodium
// directly (the same shape as the core library's chunk sealing: 16 bytes more,
// 32-byte keys), so that the targets need no core library in the process.
#include "desktop/sealed_format.h"
#include "desktop/vault_file.h"

namespace velmo::fuzz {

class FuzzChunkCrypto final : public desktop::ChunkCrypto {
 public:
  void sealInto(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plain,
                std::uint8_t* out) const override;
  bool openInto(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed,
                std::uint8_t* out) const override;
};

class FuzzVaultCrypto final : public desktop::VaultCrypto {
 public:
  rt::SecureBytes seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> bytes) const override;
  std::optional<rt::SecureBytes> open(std::span<const std::uint8_t> key,
                                      std::span<const std::uint8_t> bytes) const override;
  rt::Task<std::optional<rt::SecureBytes>> keyOf(rt::SecureString passphrase, std::array<std::uint8_t, 16> salt,
                                                 int cost) const override;
};

}  // namespace velmo::fuzz

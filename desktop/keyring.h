#pragma once
// The keyring seal: the 32-byte key-encryption key of a keyring-locked vault,
// kept as one Secret Service item per vault id (schema "app.velmo.Vault",
// attribute "velmo-vault" = the id in lower-case hex, label "Velmo", secret 64
// lower-case hex digits). libsecret, GLib and GObject are opened at run time by
// name; every call runs on a worker of its own.
#include <optional>
#include <stdexcept>
#include <string>

#include "desktop/vault_file.h"
#include "runtime/task.h"

namespace velmo::desktop {

enum class SealFail { missing, unreachable, refused };
const char* sealFailName(SealFail f);

class SealError : public std::runtime_error {
 public:
  explicit SealError(SealFail f)
      : std::runtime_error(std::string("SealError(SealFail.") + sealFailName(f) + ")"), fail_(f) {}
  SealFail fail() const { return fail_; }

 private:
  SealFail fail_;
};

// A store for the key-encryption key outside the vault file.
class SystemSeal {
 public:
  virtual ~SystemSeal() = default;
  virtual rt::Task<bool> works() = 0;
  virtual rt::Task<SealedSecret> keep(VaultId vaultId, rt::SecureBytes key) = 0;
  virtual rt::Task<rt::SecureBytes> fetch(VaultId vaultId, int sealKind) = 0;
  virtual rt::Task<bool> forget(VaultId vaultId) = 0;
  virtual rt::Task<std::optional<SealedSecret>> rehearse(VaultId vaultId, bool probe) = 0;
};

enum class KeyringFind { found, none, locked, error };

// The libsecret calls, made on the calling thread (a worker).
class FfiSecretApi {
 public:
  using Attributes = std::vector<std::pair<std::string, std::string>>;
  bool store(const Attributes& attrs, const std::string& label, std::span<const std::uint8_t> key);
  std::pair<std::optional<rt::SecureBytes>, KeyringFind> lookup(const Attributes& attrs);
  bool clear(const Attributes& attrs);
  std::optional<bool> there(const Attributes& attrs);
};

class KeyringSeal final : public SystemSeal {
 public:
  rt::Task<bool> works() override;
  rt::Task<SealedSecret> keep(VaultId vaultId, rt::SecureBytes key) override;
  rt::Task<rt::SecureBytes> fetch(VaultId vaultId, int sealKind) override;
  rt::Task<bool> forget(VaultId vaultId) override;
  rt::Task<std::optional<SealedSecret>> rehearse(VaultId vaultId, bool probe) override;

  static std::string hexOf(std::span<const std::uint8_t> bytes);
  static FfiSecretApi::Attributes attributesOf(const VaultId& id);
  static FfiSecretApi::Attributes probeAttributes();
};

}  // namespace velmo::desktop

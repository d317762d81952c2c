#pragma once
// The keyring seal: the 32-byte key-encryption key of a keyring-locked vault,
// kept as one Secret Service item per vault id (schema "app.velmo.Vault",
// attribute "velmo-vault" = the id in lower-case hex, label "Velmo", secret 64
// lower-case hex digits). libsecret, GLib and GObject are opened at run time by
// name; every call runs on a worker of its own.
//
// A keyring that cannot answer without a prompt, or does not answer at all,
// must not hold the lock screen: the calls it waits for (works, keep, fetch)
// have a time limit, past which they answer as if there were no keyring
// (works false, keep refused, fetch silent); a late answer is dropped. While
// the keyring's own prompt window is open the limit waits for the user.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "desktop/vault_file.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::desktop {

// `silent`: the keyring did not answer within its time limit.
enum class SealFail { missing, unreachable, refused, silent };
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

// The time limit of a keyring call that the lock screen waits for.
inline constexpr std::int64_t kKeyringCallLimitMs = 3000;

// True while the keyring's own prompt window is open (its Prompt call went out
// from this process and its Completed signal has not come back); interface thread.
rt::ValueNotifier<bool>& keyringAsking();

class KeyringSeal final : public SystemSeal {
 public:
  // limitMs: the time limit of works, keep and fetch (none: no limit).
  explicit KeyringSeal(std::optional<std::int64_t> limitMs = kKeyringCallLimitMs) : limitMs_(limitMs) {}
  rt::Task<bool> works() override;
  rt::Task<SealedSecret> keep(VaultId vaultId, rt::SecureBytes key) override;
  rt::Task<rt::SecureBytes> fetch(VaultId vaultId, int sealKind) override;
  rt::Task<bool> forget(VaultId vaultId) override;
  rt::Task<std::optional<SealedSecret>> rehearse(VaultId vaultId, bool probe) override;

  static std::string hexOf(std::span<const std::uint8_t> bytes);
  static FfiSecretApi::Attributes attributesOf(const VaultId& id);
  static FfiSecretApi::Attributes probeAttributes();

 private:
  std::optional<std::int64_t> limitMs_;
};

}  // namespace velmo::desktop

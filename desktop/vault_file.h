#pragma once
// The desktop vault file "vault.kv": magic "VELV", version 4, a 16-byte vault
// id, one key slot (passphrase, or a key held by the system keyring), 32 mix
// bytes new at every write, then the entry map sealed under a body key derived
// from the master key and the whole header, padded so that the file is a
// multiple of 16 KiB. Versions 1 to 3 are read (by passphrase) and rewritten.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/secure.h"
#include "runtime/task.h"

namespace velmo::desktop {

using VaultId = std::array<std::uint8_t, 16>;

constexpr std::uint8_t kVaultVersion = 4;
constexpr int kVaultCost = 17;
// Slot costs outside this range are not even tried: a hostile file must not
// make the key derivation hang or exhaust memory.
constexpr int kMinVaultCost = 10;
constexpr int kMaxVaultCost = 18;
constexpr std::size_t kPassSlotLen = 81;
constexpr std::size_t kSystemSlotLen = 65;
constexpr std::int64_t kVaultStep = 16384;

// The entry map: text keys to secret text values, in insertion order. Each
// value is shared and never changed in place, so a copy of the map shares every
// value (no secret is copied) and a changed value is a new one.
class VaultEntries {
 public:
  using Value = std::shared_ptr<const rt::SecureString>;
  using Items = std::vector<std::pair<std::string, Value>>;

  const rt::SecureString* find(std::string_view key) const;
  void set(std::string key, rt::SecureString value);  // keeps the place of an existing key
  void set(std::string key, Value value);
  bool erase(std::string_view key);
  // Removes every entry whose key does not begin with the prefix.
  void keepOnly(std::string_view prefix);
  void clear() { items_.clear(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const Items& items() const { return items_; }
  bool operator==(const VaultEntries& o) const;

  // The JSON text of the map (a secret).
  rt::SecureBytes toJson() const;
  // The string-to-string members of a JSON object; none when the text is no
  // JSON object (members of another kind are dropped).
  static std::optional<VaultEntries> fromJson(std::span<const std::uint8_t> text);

 private:
  Items items_;
};

struct VaultSlot {
  int kind = 0;  // 1 passphrase, 2 system
  std::vector<std::uint8_t> bytes;
  bool operator==(const VaultSlot& o) const { return kind == o.kind && bytes == o.bytes; }
};

struct VaultHead {
  VaultId vaultId{};
  std::vector<VaultSlot> slots;
  std::int64_t end = -1;  // the header length; -1 when the header is cut short
};

// What a system seal answers when it has stored a key.
struct SealedSecret {
  int kind = 1;
  std::vector<std::uint8_t> extra;
};

// The sealing the vault uses, and the passphrase key derivation.
class VaultCrypto {
 public:
  virtual ~VaultCrypto() = default;
  // Exactly 16 bytes more; the key must be 32 bytes ("key length"); "seal failed".
  virtual rt::SecureBytes seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> bytes) const = 0;
  virtual std::optional<rt::SecureBytes> open(std::span<const std::uint8_t> key,
                                              std::span<const std::uint8_t> bytes) const = 0;
  // The key-encryption key of a passphrase, on a worker of its own; none when
  // the core gives none (a passphrase holding a NUL, a cost out of range).
  virtual rt::Task<std::optional<rt::SecureBytes>> keyOf(rt::SecureString passphrase, std::array<std::uint8_t, 16> salt,
                                                         int cost) const = 0;
};

// Over the core library: chunk sealing under the vault's domain byte, and
// WremVaultKey.
class EngineVaultCrypto final : public VaultCrypto {
 public:
  rt::SecureBytes seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> bytes) const override;
  std::optional<rt::SecureBytes> open(std::span<const std::uint8_t> key,
                                      std::span<const std::uint8_t> bytes) const override;
  rt::Task<std::optional<rt::SecureBytes>> keyOf(rt::SecureString passphrase, std::array<std::uint8_t, 16> salt,
                                                 int cost) const override;
  // The derivation itself, on the calling thread.
  static std::optional<rt::SecureBytes> deriveNow(const rt::SecureString& passphrase,
                                                  const std::array<std::uint8_t, 16>& salt, int cost);
};

#ifdef VELMO_TEST_HOOKS
// Test builds: every later passphrase derivation of the process runs at this
// cost in place of the one asked (0 gives the asked cost back); a cost out of
// range is left as asked, to be refused. Slots still name the cost they were
// asked for. For test programs that are not about the derivation.
void setVaultKeyCostForTesting(int cost);
#endif

// The replacement of the file on disk.
class VaultDisk {
 public:
  virtual ~VaultDisk() = default;
  // Durable under the path when it returns; the old file is whole when it throws.
  virtual void replace(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
};

// Through the file layer: path + ".new", written, fsync'ed, closed, renamed over
// the path, the folder synced; on failure the ".new" file is deleted.
class RealVaultDisk final : public VaultDisk {
 public:
  void replace(const std::string& path, std::span<const std::uint8_t> bytes) override;
};

namespace vaultfile {

// The padded body: 4-byte length, the text, zeros, so that reserve + the result
// ends on a 16 KiB step (reserve is the header length + 16).
rt::SecureBytes padded(std::span<const std::uint8_t> text, std::int64_t reserve);
// The text part; throws std::runtime_error("short" / "length").
rt::SecureBytes unpadded(std::span<const std::uint8_t> bytes);

std::optional<VaultHead> headOf(std::span<const std::uint8_t> file);
bool isOlder(std::span<const std::uint8_t> file);

void bodyKey(std::span<const std::uint8_t> masterKey, std::span<const std::uint8_t> header, std::uint8_t out[32]);
void wrapKey(std::span<const std::uint8_t> kek, std::span<const std::uint8_t> nonce, std::uint8_t out[32]);
std::vector<std::uint8_t> wrapped(const VaultCrypto& c, std::span<const std::uint8_t> kek,
                                  std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> masterKey);
std::optional<rt::SecureBytes> unwrap(const VaultCrypto& c, std::span<const std::uint8_t> kek,
                                      std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> wrappedKey);
VaultSlot passSlot(const VaultCrypto& c, std::span<const std::uint8_t> kek, const std::array<std::uint8_t, 16>& salt,
                   std::span<const std::uint8_t> masterKey);
VaultSlot systemSlot(const VaultCrypto& c, const SealedSecret& secret, std::span<const std::uint8_t> kek,
                     std::span<const std::uint8_t> masterKey);

// The whole version-4 file.
std::vector<std::uint8_t> fileOf(const VaultCrypto& c, const VaultId& id, const VaultEntries& entries,
                                 const std::vector<VaultSlot>& slots, std::span<const std::uint8_t> masterKey);
// The entries of a version-4 file under a candidate master key; none when it does not open.
std::optional<VaultEntries> openBody(const VaultCrypto& c, std::span<const std::uint8_t> file, const VaultHead& head,
                                     std::span<const std::uint8_t> masterKey);

// A passphrase slot's cost, salt, nonce and wrapped key, when the slot has the shape.
struct PassSlotParts {
  int cost = 0;
  std::array<std::uint8_t, 16> salt{};
  std::span<const std::uint8_t> nonce;
  std::span<const std::uint8_t> wrappedKey;
};
std::optional<PassSlotParts> passSlotParts(std::span<const std::uint8_t> slot);

}  // namespace vaultfile
}  // namespace velmo::desktop

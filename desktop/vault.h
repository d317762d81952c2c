#pragma once
// DesktopVault: the one object through which the desktop program reaches
// "vault.kv". It opens the file by passphrase or through the keyring seal,
// serves entries from memory (queued changes included), and writes the changes
// as a whole new file on a writer thread of its own: the interface thread takes
// the snapshot, the writer seals, writes, syncs and renames it, and the changes
// that come in while a write is under way go together into the next one.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/keyring.h"
#include "desktop/vault_file.h"
#include "runtime/task.h"
#include "runtime/worker.h"

namespace velmo::desktop {

// Every vault, preference or secure-storage call while the vault is shut.
class VaultLocked : public std::runtime_error {
 public:
  VaultLocked() : std::runtime_error("VaultLocked") {}
};

enum class VaultLockKind { passphrase, system, otherVersion };
// `damaged`: the key slot opened, but the sealed body does not (a changed byte,
// a file cut short). `silent`: the keyring did not answer within its limit.
enum class SealedOpen { opened, missing, unreachable, otherVersion, damaged, silent };

class DesktopVault {
 public:
  explicit DesktopVault(std::string path, std::shared_ptr<VaultCrypto> crypto = std::make_shared<EngineVaultCrypto>(),
                        std::shared_ptr<VaultDisk> disk = std::make_shared<RealVaultDisk>());
  ~DesktopVault();
  DesktopVault(const DesktopVault&) = delete;
  DesktopVault& operator=(const DesktopVault&) = delete;

  const std::string& path() const { return path_; }
  bool exists() const;
  std::optional<VaultLockKind> lockKind() const;
  bool hasPassphrase() const;
  bool isOpen() const { return entries_.has_value() && masterKey_.has_value(); }
  bool sawOtherVersion() const { return sawOtherVersion_; }
  // The last open found the right key in the slot, but the body did not open.
  bool sawDamage() const { return sawDamage_; }
  const std::optional<VaultId>& vaultId() const { return vaultId_; }
  const std::vector<VaultSlot>& slots() const { return slots_; }

  rt::Task<bool> open(rt::SecureString passphrase, SystemSeal& seal);
  rt::Task<SealedOpen> openSealed(SystemSeal& seal);
  rt::Task<void> create(rt::SecureString passphrase);
  rt::Task<void> createSealed(SystemSeal& seal);

  // The value with every queued change applied; throws VaultLocked while shut.
  std::optional<rt::SecureString> read(const std::string& key) const;
  // Every entry (queued changes applied) whose key begins with the prefix.
  std::vector<std::string> keysWith(const std::string& prefix) const;
  // Each completes when the change is on disk. Changes made while a write is
  // under way are folded into the next write; a failed write drops its changes
  // and fails each of their callers.
  rt::Task<void> write(std::string key, rt::SecureString value);
  rt::Task<void> remove(std::string key);
  // Empties the whole entry map (the full wipe).
  rt::Task<void> deleteAll();
  // Removes every entry whose key does not begin with keepPrefix.
  rt::Task<void> deleteAllExcept(std::string keepPrefix);

  rt::Task<void> addPassphrase(rt::SecureString passphrase, SystemSeal* seal = nullptr);
  rt::Task<bool> changePassphrase(rt::SecureString oldPassphrase, rt::SecureString newPassphrase);
  rt::Task<bool> removePassphrase(rt::SecureString passphrase, SystemSeal& seal);
  rt::Task<bool> isPassphrase(rt::SecureString passphrase);
  rt::Task<bool> checkSlot(std::vector<std::uint8_t> slot, rt::SecureString passphrase);
  rt::Task<std::vector<std::uint8_t>> rehearseAdd(rt::SecureString passphrase, SystemSeal* seal = nullptr);
  rt::Task<void> rehearseRemove(SystemSeal& seal);

  void close();
  void destroy();
  rt::Task<void> forgetSystem(SystemSeal& seal);

  int cost() const { return kVaultCost; }

 private:
  struct Change {
    std::optional<std::string> key;
    std::optional<rt::SecureString> value;
    bool clear = false;
    std::optional<std::string> keepPrefix;  // clear everything else
    rt::Completer<void> durable;            // answered once the change is on disk
    void applyTo(VaultEntries& e) const;
  };
  using Batch = std::vector<std::shared_ptr<Change>>;

  VaultEntries seen() const;
  rt::Task<void> queue(Change change);
  rt::Task<void> step(rt::Task<void> before);
  void link(const rt::Task<void>& step);
  void persist(const VaultEntries& entries, const std::vector<VaultSlot>& slots, std::span<const std::uint8_t> mk);
  // Seals the snapshot and replaces the file on the writer thread.
  rt::Task<void> persistOnWriter(std::shared_ptr<const VaultEntries> snapshot, const std::vector<VaultSlot>& slots,
                                 std::span<const std::uint8_t> mk);
  // Frees former entries on the writer thread.
  void dropOnWriter(VaultEntries old);
  std::vector<std::uint8_t> readFile() const;
  rt::Task<std::optional<rt::SecureBytes>> passKek(const VaultSlot& slot, const rt::SecureString& passphrase) const;
  rt::Task<bool> openOlder(std::vector<std::uint8_t> file, rt::SecureString passphrase);
  rt::Task<void> start(VaultId id, rt::SecureBytes masterKey, std::vector<VaultSlot> slots);
  rt::Task<void> rekey(std::function<VaultSlot(std::span<const std::uint8_t>)> builder, bool owe);
  rt::Task<void> rekeyStep(rt::Task<void> before, std::function<VaultSlot(std::span<const std::uint8_t>)> builder,
                           bool owe);
  rt::Task<void> rehearseWrite(rt::SecureBytes masterKey, std::vector<VaultSlot> slots);
  rt::Task<void> forgetOwed(SystemSeal& seal);
  void adopt(const VaultHead& head, rt::SecureBytes masterKey, VaultEntries entries);

  std::string path_;
  std::shared_ptr<VaultCrypto> crypto_;
  std::shared_ptr<VaultDisk> disk_;
  std::optional<VaultId> vaultId_;
  std::vector<VaultSlot> slots_;
  std::optional<rt::SecureBytes> masterKey_;
  std::optional<VaultEntries> entries_;
  std::deque<std::shared_ptr<Change>> pending_;  // waiting for the next write
  Batch writing_;                                 // in the write under way
  bool writeQueued_ = false;                      // a step will take pending_
  std::uint64_t generation_ = 0;                  // raised by close
  std::unique_ptr<rt::SerialWorker> writer_ = std::make_unique<rt::SerialWorker>("vault writer");
  rt::Task<void> tail_ = rt::ready();
  bool sawOtherVersion_ = false;
  bool sawDamage_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Passphrases are counted in code points; at least 12, no NUL.
void checkNewPassphrase(const rt::SecureString& passphrase);

}  // namespace velmo::desktop

#pragma once
// DesktopVault: the one object through which the desktop program reaches
// "vault.kv". It opens the file by passphrase or through the keyring seal,
// serves entries from memory (queued changes included), and writes the changes
// as a whole new file on a writer thread of its own. The entries on disk are one
// immutable map whose values are shared, never copied: a write hands that map
// and the queued changes to the writer, which builds the next map from them,
// seals, writes, syncs and renames it; the next map then takes the place of the
// former one. The changes that come in while a write is under way go together
// into the next one. Nothing of a write (no copy of the secrets, no sealing, no
// file call) runs on the interface thread.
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
  bool isOpen() const { return entries_ && masterKey_; }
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
  // One change, never altered once queued: the writer reads it.
  struct Edit {
    std::optional<std::string> key;
    VaultEntries::Value value;  // none: the key is removed
    bool clear = false;
    std::optional<std::string> keepPrefix;  // clear everything else
    void applyTo(VaultEntries& e) const;
  };
  using Edits = std::vector<std::shared_ptr<const Edit>>;
  struct Change {
    std::shared_ptr<const Edit> edit;
    rt::Completer<void> durable;  // answered once the change is on disk
  };
  using Batch = std::vector<std::shared_ptr<Change>>;
  using Entries = std::shared_ptr<const VaultEntries>;
  using Key = std::shared_ptr<const rt::SecureBytes>;

  rt::Task<void> queue(Edit edit);
  rt::Task<void> step(rt::Task<void> before);
  void link(const rt::Task<void>& step);
  // On the writer thread: the next map (base with the edits applied), sealed
  // under the key and slots, replacing the file; answers the next map.
  rt::Task<Entries> writeOnWriter(Entries base, Edits edits, std::vector<VaultSlot> slots, Key mk);
  // Lets the writer thread drop what is held (former entries, written changes),
  // so that secrets are zeroed and freed there rather than here.
  void dropOnWriter(std::shared_ptr<const void> held);
  std::vector<std::uint8_t> readFile() const;
  rt::Task<std::optional<rt::SecureBytes>> passKek(const VaultSlot& slot, const rt::SecureString& passphrase) const;
  rt::Task<bool> openOlder(std::vector<std::uint8_t> file, rt::SecureString passphrase);
  rt::Task<void> start(VaultId id, rt::SecureBytes masterKey, std::vector<VaultSlot> slots);
  rt::Task<void> rekey(std::function<VaultSlot(std::span<const std::uint8_t>)> builder, bool owe);
  rt::Task<void> rekeyStep(rt::Task<void> before, std::function<VaultSlot(std::span<const std::uint8_t>)> builder,
                           bool owe);
  rt::Task<void> rehearseWrite(Key masterKey, std::vector<VaultSlot> slots);
  rt::Task<void> forgetOwed(SystemSeal& seal);
  void adopt(const VaultHead& head, rt::SecureBytes masterKey, VaultEntries entries);
  static Key shareKey(rt::SecureBytes key) { return std::make_shared<const rt::SecureBytes>(std::move(key)); }

  std::string path_;
  std::shared_ptr<VaultCrypto> crypto_;
  std::shared_ptr<VaultDisk> disk_;
  std::optional<VaultId> vaultId_;
  std::vector<VaultSlot> slots_;
  Key masterKey_;  // shared with the write under way
  Entries entries_;  // as on disk; shared with the write under way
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

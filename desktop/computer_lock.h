#pragma once
// The computer lock: how this computer's desktop vault is locked, as the running
// application sees and changes it: whether a passphrase is on, what locks the
// vault, and the passphrase page. Every question takes a `decoy` flag: while the
// app lock shows the decoy identity nothing reaches the vault file; the decoy
// lock does the same work through the vault's rehearsals (which change nothing
// on disk) and keeps the outcome in a small note stored with the decoy
// container.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/keyring.h"
#include "desktop/vault.h"
#include "runtime/notifier.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::desktop {

enum class ComputerSeal { passphrase, keyring };
// Where the lock's key lives; the keyring is the only place on this system.
enum class SealPlace { keyring };

// What the passphrase page works on.
class PassphraseLock {
 public:
  virtual ~PassphraseLock() = default;
  // A passphrase is on.
  virtual bool on() const = 0;
  virtual SealPlace place() const { return SealPlace::keyring; }
  // The keyring seal can be used (no answer counts as false; a failure goes to the caller).
  virtual rt::Task<bool> sealWorks() = 0;
  virtual rt::Task<void> add(rt::SecureString passphrase) = 0;
  // False when `current` is not the passphrase.
  virtual rt::Task<bool> change(rt::SecureString current, rt::SecureString next) = 0;
  virtual rt::Task<bool> remove(rt::SecureString current) = 0;
};

// Stores the decoy note's JSON text with the decoy container; none until the
// containers set it. With none the note lives in memory only.
using DecoyNoteKeeper = std::function<rt::Task<void>(std::string json)>;
DecoyNoteKeeper& decoyNoteKeeper();

// The vault entry that records that the computer backup card was seen.
inline constexpr const char* kBackupCardEntry = "velmo.backup.card";

class DesktopComputerLock : public rt::Notifier {
 public:
  DesktopComputerLock(DesktopVault& vault, SystemSeal& seal);

  DesktopVault& vault() const { return vault_; }
  SystemSeal& seal() const { return seal_; }

  // The passphrase page over lockFor(decoy).
  ui::El page(bool decoy);
  std::shared_ptr<PassphraseLock> lockFor(bool decoy);

  bool passphraseOn(bool decoy) const;
  ComputerSeal sealedBy(bool decoy) const;
  bool backupWise(bool decoy) const;
  bool backupCardDue(bool decoy) const;
  rt::Task<void> backupCardSeen(bool decoy);

  // Replaces the decoy note from its stored text (none, not JSON or not an
  // object: the empty note), then tells the listeners.
  void decoyNoteRead(std::optional<std::string> text);
  // The desktop entry: the vault has opened.
  void vaultOpened() { notifyListeners(); }

  const nlohmann::json& note() const { return note_; }
  // The note's "slot", decoded; none when it is not a text; throws when it is
  // not valid base64.
  std::optional<std::vector<std::uint8_t>> noteSlot() const;

  // Used by the locks.
  rt::Task<void> keepNote(nlohmann::json note);
  void told() { notifyListeners(); }

 private:
  DesktopVault& vault_;
  SystemSeal& seal_;
  nlohmann::json note_ = nlohmann::json::object();
};

// The process's computer lock (none until the desktop entry makes one).
DesktopComputerLock* computerLock();
void setComputerLock(DesktopComputerLock* lock);

}  // namespace velmo::desktop

#include "desktop/computer_lock.h"

namespace velmo::desktop {

DecoyNoteKeeper& decoyNoteKeeper() {
  static DecoyNoteKeeper keeper;
  return keeper;
}

DesktopComputerLock::DesktopComputerLock(DesktopVault& vault, SystemSeal& seal) : vault_(vault), seal_(seal) {}
ui::El DesktopComputerLock::page(bool) { return nullptr; }
std::shared_ptr<PassphraseLock> DesktopComputerLock::lockFor(bool) { return nullptr; }
bool DesktopComputerLock::passphraseOn(bool) const { return vault_.hasPassphrase(); }
ComputerSeal DesktopComputerLock::sealedBy(bool decoy) const {
  return passphraseOn(decoy) ? ComputerSeal::passphrase : ComputerSeal::keyring;
}
bool DesktopComputerLock::backupWise(bool) const { return false; }
bool DesktopComputerLock::backupCardDue(bool) const { return false; }
rt::Task<void> DesktopComputerLock::backupCardSeen(bool) { co_return; }
void DesktopComputerLock::decoyNoteRead(std::optional<std::string>) { notifyListeners(); }
std::optional<std::vector<std::uint8_t>> DesktopComputerLock::noteSlot() const { return std::nullopt; }
rt::Task<void> DesktopComputerLock::keepNote(nlohmann::json note) {
  note_ = std::move(note);
  co_return;
}

namespace {
DesktopComputerLock*& current() {
  static DesktopComputerLock* lock = nullptr;
  return lock;
}
}  // namespace
DesktopComputerLock* computerLock() { return current(); }
void setComputerLock(DesktopComputerLock* lock) { current() = lock; }

}  // namespace velmo::desktop

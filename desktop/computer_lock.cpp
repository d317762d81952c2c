#include "desktop/computer_lock.h"

#include <stdexcept>

#include "desktop/pass_screen.h"
#include "runtime/encoding.h"

namespace velmo::desktop {

DecoyNoteKeeper& decoyNoteKeeper() {
  static DecoyNoteKeeper keeper;
  return keeper;
}

namespace {

// Every lock of this system asks the keyring seal whether it works; no answer counts as false.
rt::Task<bool> sealAnswers(SystemSeal& seal) {
  auto asking = seal.works();
  const bool works = co_await asking;
  co_return works;
}

// The lock over the vault file itself.
class RealLock final : public PassphraseLock {
 public:
  explicit RealLock(DesktopComputerLock& owner) : owner_(owner) {}
  bool on() const override { return owner_.vault().hasPassphrase(); }
  rt::Task<bool> sealWorks() override { return sealAnswers(owner_.seal()); }
  rt::Task<void> add(rt::SecureString passphrase) override {
    auto adding = owner_.vault().addPassphrase(std::move(passphrase), &owner_.seal());
    co_await adding;
    owner_.told();
  }
  rt::Task<bool> change(rt::SecureString current, rt::SecureString next) override {
    auto changing = owner_.vault().changePassphrase(std::move(current), std::move(next));
    const bool ok = co_await changing;
    owner_.told();
    co_return ok;
  }
  rt::Task<bool> remove(rt::SecureString current) override {
    auto removing = owner_.vault().removePassphrase(std::move(current), owner_.seal());
    const bool ok = co_await removing;
    owner_.told();
    co_return ok;
  }

 private:
  DesktopComputerLock& owner_;
};

// The decoy's lock: the same work through the vault's rehearsals, the outcome
// kept in the decoy note; the vault file is never written.
class DecoyLock final : public PassphraseLock {
 public:
  explicit DecoyLock(DesktopComputerLock& owner) : owner_(owner) {}
  bool on() const override { return owner_.passphraseOn(true); }
  rt::Task<bool> sealWorks() override { return sealAnswers(owner_.seal()); }
  rt::Task<void> add(rt::SecureString passphrase) override {
    auto rehearsing = owner_.vault().rehearseAdd(std::move(passphrase), &owner_.seal());
    std::vector<std::uint8_t> slot = co_await rehearsing;
    nlohmann::json note = owner_.note();
    note["on"] = true;
    note["slot"] = rt::toBase64(slot);
    auto keeping = owner_.keepNote(std::move(note));
    co_await keeping;
  }
  rt::Task<bool> change(rt::SecureString current, rt::SecureString next) override {
    auto checking = isCurrent(std::move(current));
    if (!co_await checking) co_return false;
    auto rehearsing = owner_.vault().rehearseAdd(std::move(next), nullptr);
    std::vector<std::uint8_t> slot = co_await rehearsing;
    nlohmann::json note = owner_.note();
    note["on"] = true;
    note["slot"] = rt::toBase64(slot);
    auto keeping = owner_.keepNote(std::move(note));
    co_await keeping;
    co_return true;
  }
  rt::Task<bool> remove(rt::SecureString current) override {
    auto checking = isCurrent(std::move(current));
    if (!co_await checking) co_return false;
    auto rehearsing = owner_.vault().rehearseRemove(owner_.seal());
    co_await rehearsing;
    nlohmann::json note = owner_.note();
    note["on"] = false;
    note.erase("slot");
    auto keeping = owner_.keepNote(std::move(note));
    co_await keeping;
    co_return true;
  }

 private:
  // Until a decoy change the real passphrase is the current one.
  rt::Task<bool> isCurrent(rt::SecureString passphrase) {
    std::optional<std::vector<std::uint8_t>> slot = owner_.noteSlot();
    if (slot) {
      auto checking = owner_.vault().checkSlot(std::move(*slot), std::move(passphrase));
      const bool ok = co_await checking;
      co_return ok;
    }
    auto checking = owner_.vault().isPassphrase(std::move(passphrase));
    const bool ok = co_await checking;
    co_return ok;
  }
  DesktopComputerLock& owner_;
};

}  // namespace

DesktopComputerLock::DesktopComputerLock(DesktopVault& vault, SystemSeal& seal) : vault_(vault), seal_(seal) {}

ui::El DesktopComputerLock::page(bool decoy) { return ui::create<DesktopPassphraseScreen>(lockFor(decoy)); }

std::shared_ptr<PassphraseLock> DesktopComputerLock::lockFor(bool decoy) {
  if (decoy) return std::make_shared<DecoyLock>(*this);
  return std::make_shared<RealLock>(*this);
}

bool DesktopComputerLock::passphraseOn(bool decoy) const {
  if (decoy) {
    auto it = note_.find("on");
    if (it != note_.end() && it->is_boolean()) return it->get<bool>();
  }
  return vault_.hasPassphrase();
}

ComputerSeal DesktopComputerLock::sealedBy(bool decoy) const {
  return passphraseOn(decoy) ? ComputerSeal::passphrase : ComputerSeal::keyring;
}

// A backup matters for a lock whose key can be lost with the computer's own
// store; the keyring is the only place here and it is not counted as such.
bool DesktopComputerLock::backupWise(bool) const { return false; }

bool DesktopComputerLock::backupCardDue(bool decoy) const {
  if (!backupWise(decoy)) return false;
  if (decoy) {
    auto it = note_.find("seen");
    return !(it != note_.end() && it->is_boolean() && it->get<bool>());
  }
  auto seen = vault_.read(kBackupCardEntry);
  return !(seen && seen->view() == "1");
}

rt::Task<void> DesktopComputerLock::backupCardSeen(bool decoy) {
  if (decoy) {
    nlohmann::json note = note_;
    note["seen"] = true;
    auto keeping = keepNote(std::move(note));
    co_await keeping;
    co_return;
  }
  auto writing = vault_.write(kBackupCardEntry, rt::SecureString("1"));
  co_await writing;
  notifyListeners();
}

void DesktopComputerLock::decoyNoteRead(std::optional<std::string> text) {
  nlohmann::json note = nlohmann::json::object();
  if (text) {
    nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) note = std::move(parsed);
  }
  note_ = std::move(note);
  notifyListeners();
}

std::optional<std::vector<std::uint8_t>> DesktopComputerLock::noteSlot() const {
  auto it = note_.find("slot");
  if (it == note_.end() || !it->is_string()) return std::nullopt;
  auto bytes = rt::fromBase64(it->get<std::string>());
  if (!bytes) throw std::invalid_argument("decoy note: the slot is not base64");
  return bytes;
}

rt::Task<void> DesktopComputerLock::keepNote(nlohmann::json note) {
  note_ = std::move(note);
  if (auto keeper = decoyNoteKeeper()) {
    std::string text = note_.dump();
    auto keeping = keeper(std::move(text));
    co_await keeping;
  }
  notifyListeners();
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

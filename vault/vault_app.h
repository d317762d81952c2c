#pragma once
// The vault, decoy and side-switch part of the application state: which
// container's database serves the screens after each unlock, the decoy
// identity, the vault's life (made, opened, shut, removed), the two chains its
// work runs on, the chat moves with their repair, hiding and unhiding, and the
// sealed arrivals of a shut vault.
//
// What it needs of the neighbouring subsystems it reaches through the ports
// it is built with (vault/ports.h).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "runtime/chain.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "runtime/task_local.h"
#include "vault/chat_move_parts.h"
#include "vault/lock_state.h"
#include "vault/ports.h"
#include "vault/router.h"

namespace velmo::vault {

// Whether a container is the vault.
inline bool isVaultContainer(const db::WremContainer& c) { return c.id == db::WremContainer::vault().id; }

class VaultApp : public rt::Notifier {
 public:
  VaultApp(LockState& lock, VaultRouter& router, VaultPorts ports);

  // --- State (the application state's fields of this part) ---
  DbPtr live;  // the everyday container's database
  DbPtr decoyDb;
  std::optional<QuietIdentity> decoyIdentity;
  std::optional<QuietIdentity> activeQuiet;
  std::optional<SideLists> shown;  // the side that is not on screen
  SideLists screen;                // what is on screen
  rt::Completer<void> containersOpened;
  const db::WremContainer* lockedIn = nullptr;
  std::optional<rt::Completer<void>> vaultClosing;
  Task<void> afterVaultLists = rt::ready();
  std::set<std::string> vaultNotified;
  std::int64_t shellRevision = 0;
  std::int64_t navRevision = 0;
  std::int64_t rootNavKey = 0;
  std::optional<std::string> endedRoomNotice;
  DbPtr made;  // a vault made by the set-up and not closed yet

  SessionPtr session() const { return db::currentSession(); }
  void setSession(SessionPtr s) { db::setCurrentSession(std::move(s)); }
  DbPtr openVaultDb() const;  // the current session's vault, or none

  // --- Opening the containers and choosing the side ---
  Task<void> openContainers();
  Task<SideLists> shownOf(SessionPtr s);
  Task<void> sessionFor(PinResult result, std::optional<rt::SecureString> vaultKey);
  std::string sessionId() const;
  bool inDecoyView() const;
  bool movedAway() const;
  static constexpr std::int64_t kAfterRevealMs = 750;

  // --- The decoy ---
  Task<bool> setDecoyPin(rt::SecureString pin);
  Task<void> removeDecoy();
  bool hasDecoy() const;
  Task<std::optional<QuietIdentity>> quietOf(DbPtr d, bool fresh = false);
  Task<void> resetDecoyInvite();
  Task<void> keepDecoyNote(std::string note);
  static std::string quietInviteUri(const std::string& id, const std::string& onion, const std::string& bundle,
                                    const std::string& fcKey);
  Task<std::int64_t> decoyBorn(DbPtr d);
  Task<std::optional<std::int64_t>> everydaySetUp();
  Task<std::optional<std::int64_t>> everydayMeta();

  // --- The vault session ---
  Task<void> openVaultSession(const db::WremContainer& container, rt::SecureString key);
  void lockingUp();
  void shutVault();
  void forgetVaultSide();
  void renewRootNavigator();

  // --- Vault creation and removal (the chains) ---
  Task<bool> createVault(rt::SecureString pin);
  Task<void> vaultSetupDone();
  Task<void> removeVault();
  Task<void> destroyVault();
  Task<void> settleVault(DbPtr vault);
  Task<void> refreshHiddenCards();
  template <class T>
  Task<T> withVaultStill(std::function<Task<T>()> action);
  template <class T>
  Task<T> serial(std::function<Task<T>()> action);
  template <class T>
  Task<T> movingChats(std::function<Task<T>()> action);
  bool insideVaultWork() const;
  const db::WremContainer& ownVault() const;
  DbPtr primaryOf(const db::WremContainer& vault) const;
  Task<DbPtr> openVault(const db::WremContainer& container, rt::SecureString key);

  // --- Hiding and unhiding ---
  Task<std::int64_t> hideChats(std::vector<std::string> groups, std::vector<std::string> peers);
  Task<std::int64_t> unhideChats(std::vector<std::string> groups, std::vector<std::string> peers);
  Task<bool> moveHiddenChat(std::string id, bool group, bool hide);
  static std::vector<db::ChatRef> refs(const std::vector<std::string>& peers, const std::vector<std::string>& groups);

  // --- Chat moves ---
  template <class T>
  Task<T> keepOwn(std::string chatId, std::function<Task<T>()> action);
  Task<void> afterMove(std::string id, std::optional<std::string> second = std::nullopt);
  Task<void> repairMoves(std::shared_ptr<ChatMover> mover = nullptr);
  Task<void> placeFiles(std::vector<std::string> paths, const db::WremContainer& source,
                        const db::WremContainer& target);
  bool moveRunning() const { return currentMove_.has_value(); }
  const std::set<std::string>& movingSet() const { return moving_; }

  // --- Sealed arrivals ---
  Task<void> sealArrival(std::string peer, ArrivalFacts message, std::string envelope, bool fromBackPair,
                         bool fromDevice, std::optional<std::pair<std::int64_t, std::int64_t>> reached,
                         std::optional<std::int64_t> wrappedAt);
  Task<void> unseal();
  Task<void> drainSealed(DbPtr vault, rt::SecureString key);
  bool draining() const { return draining_; }
  std::set<std::string> pendingKeyChanges;
  std::int64_t lastArrivalMs = 0;

  LockState& lock() { return lock_; }
  VaultRouter& router() { return router_; }

 private:
  Task<void> sessionForSwitch(PinResult result, std::optional<rt::SecureString> vaultKey);
  SideLists snapshotScreen();
  void restoreScreen(const SideLists& side, bool decoySide);
  Task<void> afterReveal(bool decoySide);
  Task<void> vaultShown(DbPtr v);
  Task<void> decoyVaultShown(DbPtr v);
  Task<void> closeVault(DbPtr v, rt::Completer<void> done, std::int64_t serial);
  Task<void> closeDecoyVault(DbPtr v);
  Task<void> tidyAtOpen(DbPtr d, std::optional<DbPtr> alsoBase);
  Task<void> dropDecoyFiles(DbPtr d);
  Task<std::pair<std::string, std::optional<std::string>>> decoyInviteOf(DbPtr d, QuietIdentity described,
                                                                          const rt::SecureString& xPriv, bool fresh);

  Task<void> destroyContainer(const db::WremContainer& c);
  Task<void> unmake(const db::WremContainer& c);
  Task<void> dropMade();
  Task<std::string> makeVault(const db::WremContainer& c, rt::SecureString key);
  Task<bool> putEntry(const db::WremContainer& c, rt::SecureString pin, rt::SecureString key);
  Task<void> clearEntry(const db::WremContainer& c);
  Task<DbPtr> vaultAtHand();

  template <class T>
  Task<T> moveFrame(DbPtr vault, std::vector<db::ChatRef> chats, bool outward,
                    std::function<Task<T>(std::shared_ptr<ChatMover>)> action);
  Task<void> attachedRun(DbPtr vault, std::function<Task<void>(std::shared_ptr<ChatMover>)> action);
  Task<void> settle(std::shared_ptr<ChatMover> mover, DbPtr vault);
  Task<bool> primaryHolds(DbPtr primary, db::ChatRef chat);
  Task<std::vector<db::ChatRef>> hideStep(std::shared_ptr<ChatMover> mover, DbPtr vault,
                                          std::vector<db::ChatRef> chats);
  Task<std::int64_t> unhideStep(std::shared_ptr<ChatMover> mover, DbPtr vault, std::vector<db::ChatRef> chats);
  Task<void> recard(std::shared_ptr<ChatMover> mover);
  Task<void> forgetPeers(std::set<std::string> ids);
  Task<void> devShown(std::vector<db::ChatRef> chats);
  Task<void> clearShade(std::vector<std::string> keys);
  Task<bool> sealedBlocked(const std::string& envelope);
  bool sameVaultSession(const DbPtr& vault) const;

  // Move frame state.
  void beginMove();
  void endMove();
  Task<void> waitWhileBusy(std::int64_t pollMs, std::optional<std::int64_t> limitMs,
                           std::function<bool()> stillBusy);

  VaultPorts ports_;
  LockState& lock_;
  VaultRouter& router_;
  rt::SerialChain jobs_;
  rt::SerialChain moves_;
  std::optional<rt::Completer<void>> currentMove_;
  std::set<std::string> moving_;
  std::map<std::string, int> heldChats_;
  int waiters_ = 0;
  // Drain state.
  bool draining_ = false;
  DbPtr drainedLast_;
  std::int64_t cursor_ = 0;
  std::optional<rt::SecureString> sealKey_;
  DbPtr sealKeyDb_;
  std::int64_t closingSerial_ = 0;
};

// Seals one arrival of a chat hidden in the shut vault into the router's inbox
// (a blocked hidden chat keeps only a blocked-drop record; a copy already
// sealed is not sealed again) and answers it with a delivery receipt when one
// is due. The vault application's sealArrival runs it; where no vault
// application runs, the process's router is sealed into the same way.
Task<void> sealArrivalIn(VaultRouter& router, const VaultPorts& ports, std::string peer, ArrivalFacts message,
                         std::string envelope, bool fromBackPair, bool fromDevice,
                         std::optional<std::pair<std::int64_t, std::int64_t>> reached,
                         std::optional<std::int64_t> wrappedAt);

// The mark "inside vault work" that both chains' jobs run under.
const rt::TaskLocal<bool>& vaultWorkMark();

// --- Templates ---------------------------------------------------------------------------------

template <class T>
Task<T> VaultApp::serial(std::function<Task<T>()> action) {
  return jobs_.run([action]() -> Task<T> { return vaultWorkMark().run(true, [&] { return action(); }); });
}

template <class T>
Task<T> VaultApp::movingChats(std::function<Task<T>()> action) {
  return moves_.run([action]() -> Task<T> { return vaultWorkMark().run(true, [&] { return action(); }); });
}

template <class T>
Task<T> VaultApp::withVaultStill(std::function<Task<T>()> action) {
  if (insideVaultWork()) {
    return rt::failedWith<T>(db::StateError("a history copy cannot start inside vault work"));
  }
  return moves_.run([action]() -> Task<T> { return action(); });
}

template <class T>
Task<T> VaultApp::keepOwn(std::string chatId, std::function<Task<T>()> action) {
  if (currentMove_) co_await afterMove(chatId);
  heldChats_[chatId]++;
  std::exception_ptr err;
  std::optional<rt::detail::Stored<T>> result;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await action();
      result.emplace();
    } else {
      result.emplace(co_await action());
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (--heldChats_[chatId] <= 0) heldChats_.erase(chatId);
  if (err) std::rethrow_exception(err);
  if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

}  // namespace velmo::vault

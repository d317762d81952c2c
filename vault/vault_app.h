#pragma once
// The vault, decoy and side-switch part of the application state: which
// container's database serves the screens after each unlock, the decoy
// identity, the vault's life (made, opened, shut, removed), the two chains its
// work runs on, the chat moves with their repair, hiding and unhiding, and the
// sealed arrivals of a shut vault.
//
// What it needs of the neighbouring subsystems it reaches through VaultHooks:
// every hook has a harmless default, so that this part runs (and is tested)
// before its neighbours exist; each subsystem installs its own at start.
#include <any>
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
#include "vault/router.h"

namespace velmo::vault {

using DbPtr = std::shared_ptr<db::WremDb>;
using db::SessionPtr;

// The decoy identity as the application shows it.
struct QuietIdentity {
  std::string id;
  std::string edPub;
  std::string xPub;
  std::string onion;
  std::string invite;
  std::optional<std::string> inviteQr;
  bool operator==(const QuietIdentity&) const = default;
};

// What one side shows (the lists are the application core's own values).
struct SideLists {
  std::any contacts;
  std::int64_t requests = 0;
  std::any groups;
  std::optional<std::int64_t> quietAvatar;
  std::any devRow;
  std::map<std::string, std::vector<std::uint8_t>> photos;
};

struct ContactsLoad {
  std::any contacts;
  std::int64_t requests = 0;
  std::any devRow;
};

// The fields of an unwrapped arrival that the sealing decides on.
struct ArrivalFacts {
  std::string text;
  std::optional<std::string> msgUid;
  std::optional<std::string> mediaId;
  std::optional<std::int64_t> chunkIndex;
  std::optional<std::int64_t> chunkTotal;
  std::optional<std::string> preview;
  bool hasImage = false;
  bool hasFile = false;
  bool hasDrop = false;
  std::optional<std::string> fileName;
  std::optional<std::string> groupId;
  std::optional<std::string> groupControlType;  // set when a group control came
  std::optional<std::string> deliveredUid;
  bool intro = false, need = false, pin = false, vote = false, pollClose = false, reaction = false, edit = false,
       unsend = false;
};

// An arrival that must wait in another database (the pipeline's _HeldIn), and
// a first message without its proof of work (_NoProof).
class HeldIn : public std::runtime_error {
 public:
  explicit HeldIn(DbPtr in) : std::runtime_error("HeldIn"), db(std::move(in)) {}
  DbPtr db;
};
class NoProof : public std::runtime_error {
 public:
  NoProof() : std::runtime_error("NoProof") {}
};

enum class Shelved { kept, full, dropped };

struct VaultHooks {
  // Core and start-up.
  std::function<Task<ContactsLoad>(SessionPtr)> contactsOf;
  std::function<Task<std::any>(SessionPtr)> groupsOf;
  std::function<Task<void>()> refreshContacts;
  std::function<Task<void>()> refreshGroups;
  std::function<Task<void>(DbPtr)> dropGroupLeftovers;
  std::function<Task<void>(DbPtr, std::int64_t cutoff, bool vaultOpen)> sweepUnnamedWallpapers;
  std::function<Task<void>(DbPtr, std::int64_t cutoff, bool vaultOpen)> sweepUnnamedMedia;
  std::function<std::string()> ownId;
  std::function<bool()> everydayMovedAway;
  std::function<Task<void>(std::int64_t limitMs)> nextFrame;
  std::function<bool()> linkedRole;
  // Photos, files and media.
  std::function<Task<std::optional<std::map<std::string, std::vector<std::uint8_t>>>>(SessionPtr, std::string id)>
      photoBookOf;
  std::function<std::map<std::string, std::vector<std::uint8_t>>()> photoBookNow;
  std::function<void(std::map<std::string, std::vector<std::uint8_t>>)> putPhotoBook;
  std::function<void()> refreshTransfers;
  std::function<Task<void>(DbPtr)> vaultFetchStops;
  std::function<Task<void>()> loadFileWaits;
  std::function<Task<void>()> fetchDrops;
  std::function<bool(const std::string& fileName)> getsNow;
  std::function<void(const ArrivalFacts&)> holdDrop;
  // Messaging.
  std::function<bool()> everydayHeld;
  std::function<void()> settleHoldMark;
  std::function<void()> liftEverydayHold;
  std::function<Task<void>()> resumeEveryday;
  std::function<void()> dropOpened;
  std::function<void()> typingBridgesRead;
  std::function<void(std::int64_t at)> decoyEntered;
  std::function<void(const db::WremContainer&)> forgetDrafts;
  std::function<Task<void>(const db::WremContainer&)> settleDrafts;
  std::function<Task<void>(DbPtr, std::string chat, bool group)> dropDraft;
  std::function<Task<void>(const db::WremContainer&, std::string chat, bool group)> writeDraft;
  std::function<std::function<void()>(std::vector<db::ChatRef>)> holdDraftsOf;
  std::function<void(const db::WremContainer&, std::string chat, bool group)> forgetChatDraft;
  std::function<void(std::string peer)> dropChatDraft;
  std::function<void(std::string group)> dropGroupDraft;
  std::function<Task<void>(std::string chatKey)> clearNotificationsFor;
  std::function<Task<void>(std::string reason)> clearAllNotifications;
  std::function<Task<void>()> drainOutbox;
  std::function<Task<void>()> askForMissingSlices;
  std::function<Task<void>(std::vector<std::string> out)> relistenMoved;
  std::function<Task<void>(std::string peer, Unsealed record, DbPtr into)> applyIncoming;
  std::function<Task<Shelved>(DbPtr, std::string peer, std::string envelope)> holdArrival;
  std::function<Task<void>(std::string peer, std::string uid)> sendDeliveryReceipt;
  std::function<std::optional<std::string>(const std::string& envelope)> senderXKey;
  std::function<std::optional<std::pair<std::string, std::string>>(const std::string& envelope)> senderAddress;
  std::function<bool(const std::string& envelope)> deviceWordsOnly;
  // Contacts and first contact.
  std::function<Task<void>()> retryFirsts;
  std::function<Task<void>(DbPtr)> trimFirstIn;
  std::function<Task<void>(DbPtr)> marksAtOpen;
  std::function<Task<void>(DbPtr)> letHeldIn;
  std::function<Task<void>(DbPtr)> vaultMadeAfterRestore;
  std::function<bool(const std::string& xkey)> keyBlockedHere;
  std::function<void(std::vector<std::string>)> forgetPairSeen;
  // Forgets the peers' first-contact entries ("peer_fc"); a failing write fails.
  std::function<Task<void>(std::set<std::string>)> forgetPeerFirstContacts;
  std::function<Task<void>(DbPtr, std::string peer, std::optional<std::int64_t> since)> resendTo;
  std::function<Task<void>(DbPtr, std::string peer, std::int64_t value)> resendGroupTextsTo;
  // The decoy's invite: (invite link, QR link) of the decoy database, or a failure.
  std::function<Task<std::pair<std::string, std::optional<std::string>>>(
      DbPtr, QuietIdentity described, const rt::SecureString& edPriv, bool fresh, std::int64_t born)>
      decoyInvite;
  std::function<Task<void>(DbPtr, const rt::SecureString& xPriv, const std::string& xPub)> bootstrapSignal;
  std::function<Task<std::string>(DbPtr)> bundleOf;
  std::function<Task<void>(DbPtr, std::string peer)> dropSignalSession;
  std::function<Task<void>(DbPtr)> vaultRestoreCut;
  // Blocks (row operations of the block rows).
  std::function<Task<std::pair<std::vector<std::string>, std::vector<std::string>>>(DbPtr)> blocksOf;
  std::function<Task<void>(DbPtr, std::vector<std::string> keys, std::vector<std::string> tombs)> takeBlocks;
  std::function<Task<bool>(DbPtr, std::string peer, std::int64_t at)> blockedThen;
  std::function<Task<void>(DbPtr, std::string peer, std::string uid)> noteBlockedDrop;
  std::function<Task<void>(DbPtr, std::string uid, std::string kind, std::string peer, std::string body)> queueFrame;
  std::function<Task<void>(DbPtr)> purgeExpired;
  std::function<Task<void>(DbPtr)> groupShotsAtOpen;
  std::function<Task<void>(DbPtr)> fillSearch;
  std::function<void()> resetVaultSearch;
  // Devices and own devices.
  std::function<Task<void>()> listenHiddenDevices;
  std::function<Task<void>(DbPtr)> vaultDevicesOut;
  std::function<Task<void>(DbPtr)> vaultDevicesIn;
  std::function<Task<std::optional<std::string>>(std::string peer)> devHiding;
  std::function<Task<void>(std::string key, bool hidden)> devMoved;
  std::function<Task<std::optional<std::string>>(std::string peer)> devShownKey;
  std::function<Task<bool>(DbPtr, Unsealed record)> unsealDeviceLine;
  std::function<bool()> deviceReceiveRuns;
  std::function<Task<void>(std::string key)> listenDevicesOf;
  std::function<void(std::string peer)> devicesShown;
  std::function<Task<std::vector<db::ChatRef>>(std::vector<db::ChatRef>)> ownBeforeHide;
  std::function<Task<void>(std::vector<db::ChatRef> known, std::vector<db::ChatRef> moved)> ownAfterHide;
  std::function<Task<void>()> ownPass;
  std::function<void()> endHistoryCopies;
  // Screens and controls.
  std::function<Task<void>(bool all, bool quietOnly)> dropOurClip;
  std::function<Task<void>()> dropLabelledClip;
  std::function<void()> clearToasts;
  std::function<void()> clearWallpaperCache;
  std::function<Task<void>()> dropNotesExports;
  std::function<void(const std::string& chatKey)> bumpChatRevision;
  // The toast after a hide or show from a menu ("Hidden from your chat list", "Try again").
  std::function<void(bool ok, bool hide)> moveToast;
  // The desktop lock's note for the decoy (none on other platforms).
  std::function<void(std::optional<std::string>)> decoyNoteRead;
  std::function<void(std::function<Task<void>(std::string)>)> installDecoyNoteHook;
  // Engine calls of the decoy identity and the vault keys.
  std::function<std::optional<std::map<std::string, std::string>>()> quietIdentity;
  std::function<std::optional<std::map<std::string, std::string>>(const rt::SecureString& ed,
                                                                  const rt::SecureString& x,
                                                                  const rt::SecureString& onion)>
      quietDescribe;
  std::function<std::string(const rt::SecureString& x)> quietFirstContactPk;
  std::function<std::string()> decoyLaneNew;
  std::function<std::pair<std::string, rt::SecureString>()> vaultKeys;  // (pub, priv)
  // The chat mover over a primary and a vault database.
  std::function<std::shared_ptr<ChatMover>(DbPtr primary, DbPtr vault)> mover;
  // Moves a file (the file layer's rename, or a whole copy).
  std::function<Task<void>(std::string source, std::string target)> moveFile;
};

// The program's hooks: the engine, the database core and the file layer where
// this part can reach them itself, harmless answers elsewhere.
VaultHooks defaultVaultHooks();

class VaultApp : public rt::Notifier {
 public:
  explicit VaultApp(LockState& lock, VaultRouter& router, VaultHooks hooks);

  VaultHooks hooks;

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

// The mark "inside vault work" that both chains' jobs run under.
const rt::TaskLocal<bool>& vaultWorkMark();

// The process-wide part (over the process-wide lock state and router).
VaultApp& vaultApp();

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

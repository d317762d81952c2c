#pragma once
// The NotYet stand-ins of the vault's and the wipe's ports: each call says so
// once and answers a neutral value; a call that decides safety refuses.
//
// Refusals, and what the vault does with them:
// - Arrivals: an arrival is never filed, shelved or answered for (applyIncoming,
//   holdArrival, queueFrame, resendTo, resendGroupTextsTo fail); senderAddress
//   fails (an unknown sender is not filed); deviceWordsOnly answers true (no
//   receipt). The drain keeps every record it could not file.
// - BlockRows: keyBlockedHere fails (nothing is filed on a guess), blockedThen
//   answers blocked, noteBlockedDrop, blocksOf and takeBlocks fail (a vault whose
//   block rows cannot be carried over is not removed).
// - VaultDevices: unsealDeviceLine fails (the line is kept).
// - MediaFiles: getsNow answers false (nothing is fetched at once).
// - ReceivePath: everydayHeld answers true (held; the resume is asked for).
// - OwnSide: linkedRole answers true (no vault and no decoy are made).
// - DecoyEngine: vaultKeys fails; FirstContacts: decoyInvite fails; ChatMovers
//   and FileMoves fail.
// - WipeSide: onDecoySide answers true (the handle is not released).
// - LockCoverHost, LockGateHost: lockedNow answers true (the cover stays up);
//   quietSession answers true (held work is dropped, never run on a guess).
#include "runtime/not_yet.h"
#include "vault/lock_guard.h"
#include "vault/pictures.h"
#include "vault/ports.h"

namespace velmo::vault {

class NotYetChatLists final : public ChatLists, public rt::NotYet {
 public:
  NotYetChatLists() : NotYet("ChatLists") {}
  Task<ContactsLoad> contactsOf(SessionPtr) override;
  Task<Carried> groupsOf(SessionPtr) override;
  Task<void> refreshContacts() override;
  Task<void> refreshGroups() override;
  Task<void> dropGroupLeftovers(DbPtr) override;
};

class NotYetOwnSide final : public OwnSide, public rt::NotYet {
 public:
  NotYetOwnSide() : NotYet("OwnSide") {}
  std::string ownId() override;
  bool everydayMovedAway() override;
  bool linkedRole() override;
};

class NotYetMediaFiles final : public MediaFiles, public rt::NotYet {
 public:
  NotYetMediaFiles() : NotYet("MediaFiles") {}
  Task<void> sweepUnnamedWallpapers(DbPtr, std::int64_t, bool) override;
  Task<void> sweepUnnamedMedia(DbPtr, std::int64_t, bool) override;
  Task<std::optional<PhotoBook>> photoBookOf(SessionPtr, std::string) override;
  PhotoBook photoBookNow() override;
  void putPhotoBook(PhotoBook) override;
  void refreshTransfers() override;
  Task<void> vaultFetchStops(DbPtr) override;
  Task<void> loadFileWaits() override;
  Task<void> fetchDrops() override;
  Task<bool> getsNow(std::optional<std::string>) override;
  void holdDrop(const ArrivalFacts&) override;
};

class NotYetReceivePath final : public ReceivePath, public rt::NotYet {
 public:
  NotYetReceivePath() : NotYet("ReceivePath") {}
  bool everydayHeld() override;
  void settleHoldMark() override;
  void liftEverydayHold() override;
  Task<void> resumeEveryday() override;
  void dropOpened() override;
  void typingBridgesRead() override;
  void decoyEntered(std::int64_t) override;
  Task<void> drainOutbox() override;
  Task<void> askForMissingSlices() override;
  Task<void> relistenMoved(std::vector<std::string>) override;
};

class NotYetArrivals final : public Arrivals, public rt::NotYet {
 public:
  NotYetArrivals() : NotYet("Arrivals") {}
  Task<void> applyIncoming(std::string, Unsealed, DbPtr) override;
  Task<Shelved> holdArrival(DbPtr, std::string, std::string) override;
  Task<void> sendDeliveryReceipt(std::string, std::string) override;
  std::optional<std::pair<std::string, std::string>> senderAddress(const std::string&) override;
  bool deviceWordsOnly(const std::string&) override;
  Task<void> queueFrame(DbPtr, std::string, std::string, std::string, std::string) override;
  Task<void> resendTo(DbPtr, std::string, std::optional<std::int64_t>) override;
  Task<void> resendGroupTextsTo(DbPtr, std::string, std::int64_t) override;
};

class NotYetDrafts final : public Drafts, public rt::NotYet {
 public:
  NotYetDrafts() : NotYet("Drafts") {}
  void forgetDrafts(const db::WremContainer&) override;
  Task<void> settleDrafts(const db::WremContainer&) override;
  Task<void> dropDraft(DbPtr, std::string, bool) override;
  Task<void> writeDraft(const db::WremContainer&, std::string, bool) override;
  std::function<void()> holdDraftsOf(std::vector<db::ChatRef>) override;
  void forgetChatDraft(const db::WremContainer&, std::string, bool) override;
  void dropChatDraft(std::string) override;
  void dropGroupDraft(std::string) override;
};

class NotYetNotices final : public Notices, public rt::NotYet {
 public:
  NotYetNotices() : NotYet("Notices") {}
  Task<void> clearNotificationsFor(std::string) override;
  Task<void> clearAllNotifications(std::string) override;
};

class NotYetFirstContacts final : public FirstContacts, public rt::NotYet {
 public:
  NotYetFirstContacts() : NotYet("FirstContacts") {}
  Task<void> retryFirsts() override;
  Task<void> trimFirstIn(DbPtr) override;
  Task<void> marksAtOpen(DbPtr) override;
  Task<void> letHeldIn(DbPtr) override;
  Task<void> vaultMadeAfterRestore(DbPtr) override;
  Task<void> vaultRestoreCut(DbPtr) override;
  void forgetPairSeen(std::vector<std::string>) override;
  Task<void> forgetPeerFirstContacts(std::set<std::string>) override;
  Task<InviteLinks> decoyInvite(DbPtr, QuietIdentity, const rt::SecureString&, bool, std::int64_t) override;
};

class NotYetBlockRows final : public BlockRows, public rt::NotYet {
 public:
  NotYetBlockRows() : NotYet("BlockRows") {}
  Task<std::pair<std::vector<std::string>, std::vector<std::string>>> blocksOf(DbPtr) override;
  Task<void> takeBlocks(DbPtr, std::vector<std::string>, std::vector<std::string>) override;
  Task<bool> blockedThen(DbPtr, std::string, std::int64_t) override;
  Task<void> noteBlockedDrop(DbPtr, std::string, std::string) override;
  bool keyBlockedHere(const std::string&) override;
};

class NotYetVaultDevices final : public VaultDevices, public rt::NotYet {
 public:
  NotYetVaultDevices() : NotYet("VaultDevices") {}
  Task<void> listenHiddenDevices() override;
  Task<void> vaultDevicesOut(DbPtr) override;
  Task<void> vaultDevicesIn(DbPtr) override;
  Task<std::optional<std::string>> devHiding(std::string) override;
  Task<void> devMoved(std::string, bool) override;
  Task<std::optional<std::string>> devShownKey(std::string) override;
  Task<bool> unsealDeviceLine(DbPtr, Unsealed) override;
  bool deviceReceiveRuns() override;
  Task<void> listenDevicesOf(std::string) override;
  void devicesShown(std::string) override;
  Task<std::vector<db::ChatRef>> ownBeforeHide(std::vector<db::ChatRef>) override;
  Task<void> ownAfterHide(std::vector<db::ChatRef>, std::vector<db::ChatRef>) override;
  Task<void> ownPass() override;
  void endHistoryCopies() override;
};

class NotYetVaultScreens final : public VaultScreens, public rt::NotYet {
 public:
  NotYetVaultScreens() : NotYet("VaultScreens") {}
  Task<void> nextFrame(std::int64_t) override;
  Task<void> dropOurClip(bool, bool) override;
  Task<void> dropLabelledClip() override;
  void clearToasts() override;
  void clearWallpaperCache() override;
  Task<void> dropNotesExports() override;
  void bumpChatRevision(const std::string&) override;
  void moveToast(bool, bool) override;
  void decoyNoteRead(std::optional<std::string>) override;
  void keepDecoyNotesWith(std::function<Task<void>(std::string)>) override;
};

class NotYetSignalSessions final : public SignalSessions, public rt::NotYet {
 public:
  NotYetSignalSessions() : NotYet("SignalSessions") {}
  Task<void> bootstrapSignal(DbPtr, const rt::SecureString&, const std::string&) override;
  Task<std::string> bundleOf(DbPtr) override;
  Task<void> dropSignalSession(DbPtr, std::string) override;
};

class NotYetVaultUpkeep final : public VaultUpkeep, public rt::NotYet {
 public:
  NotYetVaultUpkeep() : NotYet("VaultUpkeep") {}
  Task<void> purgeExpired(DbPtr) override;
  Task<void> groupShotsAtOpen(DbPtr) override;
  Task<void> fillSearch(DbPtr) override;
  void resetVaultSearch() override;
};

class NotYetDecoyEngine final : public DecoyEngine, public rt::NotYet {
 public:
  NotYetDecoyEngine() : NotYet("DecoyEngine") {}
  std::optional<Texts> quietIdentity() override;
  std::optional<Texts> quietDescribe(const rt::SecureString&, const rt::SecureString&,
                                     const rt::SecureString&) override;
  std::string quietFirstContactPk(const rt::SecureString&) override;
  std::string decoyLaneNew() override;
  std::pair<std::string, rt::SecureString> vaultKeys() override;
};

class NotYetChatMovers final : public ChatMovers, public rt::NotYet {
 public:
  NotYetChatMovers() : NotYet("ChatMovers") {}
  std::shared_ptr<ChatMover> mover(DbPtr, DbPtr) override;
};

class NotYetFileMoves final : public FileMoves, public rt::NotYet {
 public:
  NotYetFileMoves() : NotYet("FileMoves") {}
  Task<void> moveFile(std::string, std::string) override;
};

// --- The wipe ---

class NotYetWipeForgetting final : public WipeForgetting, public rt::NotYet {
 public:
  NotYetWipeForgetting() : NotYet("WipeForgetting") {}
  void forget() override;
  void forgetAllDrafts() override;
  void stopRepoint() override;
  Task<void> dropClip() override;
};

class NotYetWipeStores final : public WipeStores, public rt::NotYet {
 public:
  NotYetWipeStores() : NotYet("WipeStores") {}
  Task<void> destroyStore() override;
  Task<void> closeDatabases() override;
};

class NotYetWipeFolders final : public WipeFolders, public rt::NotYet {
 public:
  NotYetWipeFolders() : NotYet("WipeFolders") {}
  Task<std::string> documents() override;
  Task<std::string> support() override;
  Task<std::string> temporary() override;
};

class NotYetWipeSide final : public WipeSide, public rt::NotYet {
 public:
  NotYetWipeSide() : NotYet("WipeSide") {}
  bool onDecoySide() override;
  std::string handleItem() override;
};

class NotYetWipeEngine final : public WipeEngine, public rt::NotYet {
 public:
  NotYetWipeEngine() : NotYet("WipeEngine") {}
  Task<std::string> releaseHandle(std::string) override;
  Task<std::string> holdEngine() override;
};

class NotYetWipePlatform final : public WipePlatform, public rt::NotYet {
 public:
  NotYetWipePlatform() : NotYet("WipePlatform") {}
  Task<std::optional<bool>> call(std::string, codec::Value) override;
};

class NotYetProcessExit final : public ProcessExit, public rt::NotYet {
 public:
  NotYetProcessExit() : NotYet("ProcessExit") {}
  void exit(int) override;
};

// --- The picture lock ---

class NotYetPictureScreens final : public PictureScreens, public rt::NotYet {
 public:
  NotYetPictureScreens() : NotYet("PictureScreens") {}
  PictureCache* cache() override;
  void forgetVideoFrames() override;
  void stopBlurs() override;
  void forgetBlurs() override;
  // Posted, as where there is no frame clock.
  void afterNextFrame(std::function<void()> work) override;
};

// --- The lock's cover and gate: unknown means locked, and the decoy's session ---

class NotYetLockCoverHost final : public LockCoverHost, public rt::NotYet {
 public:
  NotYetLockCoverHost() : NotYet("LockCoverHost") {}
  bool ready() override;
  bool lockedNow() override;
  bool reducedMotion() override;
  void onCover() override;
  void onLift() override;
  void cancelPointer(int) override;
  void dropFocus() override;
  void askFrame() override;
};

class NotYetLockGateHost final : public LockGateHost, public rt::NotYet {
 public:
  NotYetLockGateHost() : NotYet("LockGateHost") {}
  bool ready() override;
  bool lockedNow() override;
  void load() override;
  void leaving() override;
  void returned() override;
  void left() override;
  void attached() override;
  void inFront(bool) override;
  bool quietSession() override;
  void entered() override;
  void shutPictures() override;
  void openPictures() override;
  void clearToasts() override;
  void evictWallpapers() override;
  void onCover() override;
};

}  // namespace velmo::vault

#include "vault/not_yet_ports.h"

#include "runtime/loop.h"

namespace velmo::vault {

namespace {
Task<void> none() { return rt::ready(); }
}  // namespace

// --- ChatLists ---
Task<ContactsLoad> NotYetChatLists::contactsOf(SessionPtr) {
  asked("contactsOf");
  return rt::ready(ContactsLoad{});
}
Task<Carried> NotYetChatLists::groupsOf(SessionPtr) {
  asked("groupsOf");
  return rt::ready(Carried());
}
Task<void> NotYetChatLists::refreshContacts() { return asked("refreshContacts"), none(); }
Task<void> NotYetChatLists::refreshGroups() { return asked("refreshGroups"), none(); }
Task<void> NotYetChatLists::dropGroupLeftovers(DbPtr) { return asked("dropGroupLeftovers"), none(); }

// --- OwnSide ---
std::string NotYetOwnSide::ownId() { return asked("ownId"), std::string(); }
bool NotYetOwnSide::everydayMovedAway() { return asked("everydayMovedAway"), false; }
// Unknown role: as a linked device, where no vault and no decoy are made.
bool NotYetOwnSide::linkedRole() { return asked("linkedRole"), true; }

// --- MediaFiles ---
Task<void> NotYetMediaFiles::sweepUnnamedWallpapers(DbPtr, std::int64_t, bool) {
  return asked("sweepUnnamedWallpapers"), none();
}
Task<void> NotYetMediaFiles::sweepUnnamedMedia(DbPtr, std::int64_t, bool) {
  return asked("sweepUnnamedMedia"), none();
}
Task<std::optional<PhotoBook>> NotYetMediaFiles::photoBookOf(SessionPtr, std::string) {
  asked("photoBookOf");
  return rt::ready(std::optional<PhotoBook>());
}
PhotoBook NotYetMediaFiles::photoBookNow() { return asked("photoBookNow"), PhotoBook(); }
void NotYetMediaFiles::putPhotoBook(PhotoBook) { asked("putPhotoBook"); }
void NotYetMediaFiles::refreshTransfers() { asked("refreshTransfers"); }
Task<void> NotYetMediaFiles::vaultFetchStops(DbPtr) { return asked("vaultFetchStops"), none(); }
Task<void> NotYetMediaFiles::loadFileWaits() { return asked("loadFileWaits"), none(); }
Task<void> NotYetMediaFiles::fetchDrops() { return asked("fetchDrops"), none(); }
Task<bool> NotYetMediaFiles::getsNow(std::optional<std::string>) { return asked("getsNow"), rt::ready(false); }
void NotYetMediaFiles::holdDrop(const ArrivalFacts&) { asked("holdDrop"); }

// --- ReceivePath ---
bool NotYetReceivePath::everydayHeld() { return asked("everydayHeld"), true; }
void NotYetReceivePath::settleHoldMark() { asked("settleHoldMark"); }
void NotYetReceivePath::liftEverydayHold() { asked("liftEverydayHold"); }
Task<void> NotYetReceivePath::resumeEveryday() { return asked("resumeEveryday"), none(); }
void NotYetReceivePath::dropOpened() { asked("dropOpened"); }
void NotYetReceivePath::typingBridgesRead() { asked("typingBridgesRead"); }
void NotYetReceivePath::decoyEntered(std::int64_t) { asked("decoyEntered"); }
Task<void> NotYetReceivePath::drainOutbox() { return asked("drainOutbox"), none(); }
Task<void> NotYetReceivePath::askForMissingSlices() { return asked("askForMissingSlices"), none(); }
Task<void> NotYetReceivePath::relistenMoved(std::vector<std::string>) { return asked("relistenMoved"), none(); }

// --- Arrivals: nothing is filed, shelved or answered for ---
Task<void> NotYetArrivals::applyIncoming(std::string, Unsealed, DbPtr) {
  return rt::failedWith<void>(refused("applyIncoming"));
}
Task<Shelved> NotYetArrivals::holdArrival(DbPtr, std::string, std::string) {
  return rt::failedWith<Shelved>(refused("holdArrival"));
}
Task<void> NotYetArrivals::sendDeliveryReceipt(std::string, std::string) {
  return asked("sendDeliveryReceipt"), none();
}
std::optional<std::pair<std::string, std::string>> NotYetArrivals::senderAddress(const std::string&) {
  throw refused("senderAddress");
}
bool NotYetArrivals::deviceWordsOnly(const std::string&) { return asked("deviceWordsOnly"), true; }
Task<void> NotYetArrivals::queueFrame(DbPtr, std::string, std::string, std::string, std::string) {
  return rt::failedWith<void>(refused("queueFrame"));
}
Task<void> NotYetArrivals::resendTo(DbPtr, std::string, std::optional<std::int64_t>) {
  return rt::failedWith<void>(refused("resendTo"));
}
Task<void> NotYetArrivals::resendGroupTextsTo(DbPtr, std::string, std::int64_t) {
  return rt::failedWith<void>(refused("resendGroupTextsTo"));
}

// --- Drafts ---
void NotYetDrafts::forgetDrafts(const db::WremContainer&) { asked("forgetDrafts"); }
Task<void> NotYetDrafts::settleDrafts(const db::WremContainer&) { return asked("settleDrafts"), none(); }
Task<void> NotYetDrafts::dropDraft(DbPtr, std::string, bool) { return asked("dropDraft"), none(); }
Task<void> NotYetDrafts::writeDraft(const db::WremContainer&, std::string, bool) {
  return asked("writeDraft"), none();
}
std::function<void()> NotYetDrafts::holdDraftsOf(std::vector<db::ChatRef>) {
  asked("holdDraftsOf");
  return [] {};
}
void NotYetDrafts::forgetChatDraft(const db::WremContainer&, std::string, bool) { asked("forgetChatDraft"); }
void NotYetDrafts::dropChatDraft(std::string) { asked("dropChatDraft"); }
void NotYetDrafts::dropGroupDraft(std::string) { asked("dropGroupDraft"); }

// --- Notices ---
Task<void> NotYetNotices::clearNotificationsFor(std::string) { return asked("clearNotificationsFor"), none(); }
Task<void> NotYetNotices::clearAllNotifications(std::string) { return asked("clearAllNotifications"), none(); }

// --- FirstContacts ---
Task<void> NotYetFirstContacts::retryFirsts() { return asked("retryFirsts"), none(); }
Task<void> NotYetFirstContacts::trimFirstIn(DbPtr) { return asked("trimFirstIn"), none(); }
Task<void> NotYetFirstContacts::marksAtOpen(DbPtr) { return asked("marksAtOpen"), none(); }
Task<void> NotYetFirstContacts::letHeldIn(DbPtr) { return asked("letHeldIn"), none(); }
Task<void> NotYetFirstContacts::vaultMadeAfterRestore(DbPtr) { return asked("vaultMadeAfterRestore"), none(); }
Task<void> NotYetFirstContacts::vaultRestoreCut(DbPtr) { return asked("vaultRestoreCut"), none(); }
void NotYetFirstContacts::forgetPairSeen(std::vector<std::string>) { asked("forgetPairSeen"); }
Task<void> NotYetFirstContacts::forgetPeerFirstContacts(std::set<std::string>) {
  return asked("forgetPeerFirstContacts"), none();
}
Task<InviteLinks> NotYetFirstContacts::decoyInvite(DbPtr, QuietIdentity, const rt::SecureString&, bool,
                                                   std::int64_t) {
  return rt::failedWith<InviteLinks>(refused("decoyInvite"));
}

// --- BlockRows: nothing is filed on a guess, nothing is dropped as unblocked ---
Task<std::pair<std::vector<std::string>, std::vector<std::string>>> NotYetBlockRows::blocksOf(DbPtr) {
  return rt::failedWith<std::pair<std::vector<std::string>, std::vector<std::string>>>(refused("blocksOf"));
}
Task<void> NotYetBlockRows::takeBlocks(DbPtr, std::vector<std::string>, std::vector<std::string>) {
  return rt::failedWith<void>(refused("takeBlocks"));
}
Task<bool> NotYetBlockRows::blockedThen(DbPtr, std::string, std::int64_t) {
  asked("blockedThen");
  return rt::ready(true);
}
Task<void> NotYetBlockRows::noteBlockedDrop(DbPtr, std::string, std::string) {
  return rt::failedWith<void>(refused("noteBlockedDrop"));
}
bool NotYetBlockRows::keyBlockedHere(const std::string&) { throw refused("keyBlockedHere"); }

// --- VaultDevices ---
Task<void> NotYetVaultDevices::listenHiddenDevices() { return asked("listenHiddenDevices"), none(); }
Task<void> NotYetVaultDevices::vaultDevicesOut(DbPtr) { return asked("vaultDevicesOut"), none(); }
Task<void> NotYetVaultDevices::vaultDevicesIn(DbPtr) { return asked("vaultDevicesIn"), none(); }
Task<std::optional<std::string>> NotYetVaultDevices::devHiding(std::string) {
  asked("devHiding");
  return rt::ready(std::optional<std::string>());
}
Task<void> NotYetVaultDevices::devMoved(std::string, bool) { return asked("devMoved"), none(); }
Task<std::optional<std::string>> NotYetVaultDevices::devShownKey(std::string) {
  asked("devShownKey");
  return rt::ready(std::optional<std::string>());
}
Task<bool> NotYetVaultDevices::unsealDeviceLine(DbPtr, Unsealed) {
  return rt::failedWith<bool>(refused("unsealDeviceLine"));
}
bool NotYetVaultDevices::deviceReceiveRuns() { return asked("deviceReceiveRuns"), false; }
Task<void> NotYetVaultDevices::listenDevicesOf(std::string) { return asked("listenDevicesOf"), none(); }
void NotYetVaultDevices::devicesShown(std::string) { asked("devicesShown"); }
Task<std::vector<db::ChatRef>> NotYetVaultDevices::ownBeforeHide(std::vector<db::ChatRef>) {
  asked("ownBeforeHide");
  return rt::ready(std::vector<db::ChatRef>());
}
Task<void> NotYetVaultDevices::ownAfterHide(std::vector<db::ChatRef>, std::vector<db::ChatRef>) {
  return asked("ownAfterHide"), none();
}
Task<void> NotYetVaultDevices::ownPass() { return asked("ownPass"), none(); }
void NotYetVaultDevices::endHistoryCopies() { asked("endHistoryCopies"); }

// --- VaultScreens ---
Task<void> NotYetVaultScreens::nextFrame(std::int64_t) { return asked("nextFrame"), none(); }
Task<void> NotYetVaultScreens::dropOurClip(bool, bool) { return asked("dropOurClip"), none(); }
Task<void> NotYetVaultScreens::dropLabelledClip() { return asked("dropLabelledClip"), none(); }
void NotYetVaultScreens::clearToasts() { asked("clearToasts"); }
void NotYetVaultScreens::clearWallpaperCache() { asked("clearWallpaperCache"); }
Task<void> NotYetVaultScreens::dropNotesExports() { return asked("dropNotesExports"), none(); }
void NotYetVaultScreens::bumpChatRevision(const std::string&) { asked("bumpChatRevision"); }
void NotYetVaultScreens::moveToast(bool, bool) { asked("moveToast"); }
void NotYetVaultScreens::decoyNoteRead(std::optional<std::string>) { asked("decoyNoteRead"); }
void NotYetVaultScreens::keepDecoyNotesWith(std::function<Task<void>(std::string)>) { asked("keepDecoyNotesWith"); }

// --- SignalSessions ---
Task<void> NotYetSignalSessions::bootstrapSignal(DbPtr, const rt::SecureString&, const std::string&) {
  return asked("bootstrapSignal"), none();
}
Task<std::string> NotYetSignalSessions::bundleOf(DbPtr) {
  asked("bundleOf");
  return rt::ready(std::string());
}
Task<void> NotYetSignalSessions::dropSignalSession(DbPtr, std::string) { return asked("dropSignalSession"), none(); }

// --- VaultUpkeep ---
Task<void> NotYetVaultUpkeep::purgeExpired(DbPtr) { return asked("purgeExpired"), none(); }
Task<void> NotYetVaultUpkeep::groupShotsAtOpen(DbPtr) { return asked("groupShotsAtOpen"), none(); }
Task<void> NotYetVaultUpkeep::fillSearch(DbPtr) { return asked("fillSearch"), none(); }
void NotYetVaultUpkeep::resetVaultSearch() { asked("resetVaultSearch"); }

// --- DecoyEngine, ChatMovers, FileMoves ---
std::optional<DecoyEngine::Texts> NotYetDecoyEngine::quietIdentity() { return asked("quietIdentity"), std::nullopt; }
std::optional<DecoyEngine::Texts> NotYetDecoyEngine::quietDescribe(const rt::SecureString&, const rt::SecureString&,
                                                                   const rt::SecureString&) {
  return asked("quietDescribe"), std::nullopt;
}
std::string NotYetDecoyEngine::quietFirstContactPk(const rt::SecureString&) {
  return asked("quietFirstContactPk"), std::string("error");
}
std::string NotYetDecoyEngine::decoyLaneNew() { return asked("decoyLaneNew"), std::string(); }
std::pair<std::string, rt::SecureString> NotYetDecoyEngine::vaultKeys() { throw refused("vaultKeys"); }

std::shared_ptr<ChatMover> NotYetChatMovers::mover(DbPtr, DbPtr) { throw refused("mover"); }

Task<void> NotYetFileMoves::moveFile(std::string, std::string) { return rt::failedWith<void>(refused("moveFile")); }

// --- The wipe ---
void NotYetWipeForgetting::forget() { asked("forget"); }
void NotYetWipeForgetting::forgetAllDrafts() { asked("forgetAllDrafts"); }
void NotYetWipeForgetting::stopRepoint() { asked("stopRepoint"); }
Task<void> NotYetWipeForgetting::dropClip() { return asked("dropClip"), none(); }

Task<void> NotYetWipeStores::destroyStore() { return asked("destroyStore"), none(); }
Task<void> NotYetWipeStores::closeDatabases() { return asked("closeDatabases"), none(); }

Task<std::string> NotYetWipeFolders::documents() { return rt::failedWith<std::string>(refused("documents")); }
Task<std::string> NotYetWipeFolders::support() {
  asked("support");
  return rt::ready(std::string());
}
Task<std::string> NotYetWipeFolders::temporary() {
  asked("temporary");
  return rt::ready(std::string());
}

// Unknown side: as the decoy, where the everyday handle is not released.
bool NotYetWipeSide::onDecoySide() { return asked("onDecoySide"), true; }
std::string NotYetWipeSide::handleItem() { return asked("handleItem"), std::string("my_handle"); }

Task<std::string> NotYetWipeEngine::releaseHandle(std::string) {
  return rt::failedWith<std::string>(refused("releaseHandle"));
}
Task<std::string> NotYetWipeEngine::holdEngine() { return rt::failedWith<std::string>(refused("holdEngine")); }

Task<std::optional<bool>> NotYetWipePlatform::call(std::string method, codec::Value) {
  return rt::failedWith<std::optional<bool>>(refused(method));
}

void NotYetProcessExit::exit(int) { asked("exit"); }

// --- The picture lock ---
PictureCache* NotYetPictureScreens::cache() { return asked("cache"), nullptr; }
void NotYetPictureScreens::forgetVideoFrames() { asked("forgetVideoFrames"); }
void NotYetPictureScreens::stopBlurs() { asked("stopBlurs"); }
void NotYetPictureScreens::forgetBlurs() { asked("forgetBlurs"); }
void NotYetPictureScreens::afterNextFrame(std::function<void()> work) {
  asked("afterNextFrame");
  rt::post(std::move(work));
}

// --- The lock's cover and gate ---
bool NotYetLockCoverHost::ready() { return asked("ready"), false; }
bool NotYetLockCoverHost::lockedNow() { return asked("lockedNow"), true; }
bool NotYetLockCoverHost::reducedMotion() { return asked("reducedMotion"), false; }
void NotYetLockCoverHost::onCover() { asked("onCover"); }
void NotYetLockCoverHost::onLift() { asked("onLift"); }
void NotYetLockCoverHost::cancelPointer(int) { asked("cancelPointer"); }
void NotYetLockCoverHost::dropFocus() { asked("dropFocus"); }
void NotYetLockCoverHost::askFrame() { asked("askFrame"); }

bool NotYetLockGateHost::ready() { return asked("ready"), false; }
bool NotYetLockGateHost::lockedNow() { return asked("lockedNow"), true; }
void NotYetLockGateHost::load() { asked("load"); }
void NotYetLockGateHost::leaving() { asked("leaving"); }
void NotYetLockGateHost::returned() { asked("returned"); }
void NotYetLockGateHost::left() { asked("left"); }
void NotYetLockGateHost::attached() { asked("attached"); }
void NotYetLockGateHost::inFront(bool) { asked("inFront"); }
bool NotYetLockGateHost::quietSession() { return asked("quietSession"), true; }
void NotYetLockGateHost::entered() { asked("entered"); }
void NotYetLockGateHost::shutPictures() { asked("shutPictures"); }
void NotYetLockGateHost::openPictures() { asked("openPictures"); }
void NotYetLockGateHost::clearToasts() { asked("clearToasts"); }
void NotYetLockGateHost::evictWallpapers() { asked("evictWallpapers"); }
void NotYetLockGateHost::onCover() { asked("onCover"); }

// --- The structs and their listing ---

VaultPorts::VaultPorts()
    : lists(std::make_shared<NotYetChatLists>()),
      own(std::make_shared<NotYetOwnSide>()),
      media(std::make_shared<NotYetMediaFiles>()),
      receiving(std::make_shared<NotYetReceivePath>()),
      arrivals(std::make_shared<NotYetArrivals>()),
      drafts(std::make_shared<NotYetDrafts>()),
      notices(std::make_shared<NotYetNotices>()),
      firsts(std::make_shared<NotYetFirstContacts>()),
      blocks(std::make_shared<NotYetBlockRows>()),
      devices(std::make_shared<NotYetVaultDevices>()),
      screens(std::make_shared<NotYetVaultScreens>()),
      signal(std::make_shared<NotYetSignalSessions>()),
      upkeep(std::make_shared<NotYetVaultUpkeep>()),
      decoyEngine(std::make_shared<NotYetDecoyEngine>()),
      movers(std::make_shared<NotYetChatMovers>()),
      files(std::make_shared<NotYetFileMoves>()) {}

WipePorts::WipePorts()
    : forgetting(std::make_shared<NotYetWipeForgetting>()),
      stores(std::make_shared<NotYetWipeStores>()),
      folders(std::make_shared<NotYetWipeFolders>()),
      side(std::make_shared<NotYetWipeSide>()),
      engine(std::make_shared<NotYetWipeEngine>()),
      platform(std::make_shared<NotYetWipePlatform>()),
      exit(std::make_shared<NotYetProcessExit>()) {}

void listNotYet(const VaultPorts& p, std::vector<std::string>& out) {
  rt::listIfNotYet(p.lists, "vault.lists", out);
  rt::listIfNotYet(p.own, "vault.own", out);
  rt::listIfNotYet(p.media, "vault.media", out);
  rt::listIfNotYet(p.receiving, "vault.receiving", out);
  rt::listIfNotYet(p.arrivals, "vault.arrivals", out);
  rt::listIfNotYet(p.drafts, "vault.drafts", out);
  rt::listIfNotYet(p.notices, "vault.notices", out);
  rt::listIfNotYet(p.firsts, "vault.firsts", out);
  rt::listIfNotYet(p.blocks, "vault.blocks", out);
  rt::listIfNotYet(p.devices, "vault.devices", out);
  rt::listIfNotYet(p.screens, "vault.screens", out);
  rt::listIfNotYet(p.signal, "vault.signal", out);
  rt::listIfNotYet(p.upkeep, "vault.upkeep", out);
  rt::listIfNotYet(p.decoyEngine, "vault.decoyEngine", out);
  rt::listIfNotYet(p.movers, "vault.movers", out);
  rt::listIfNotYet(p.files, "vault.files", out);
}

void listNotYet(const WipePorts& p, std::vector<std::string>& out) {
  rt::listIfNotYet(p.forgetting, "wipe.forgetting", out);
  rt::listIfNotYet(p.stores, "wipe.stores", out);
  rt::listIfNotYet(p.folders, "wipe.folders", out);
  rt::listIfNotYet(p.side, "wipe.side", out);
  rt::listIfNotYet(p.engine, "wipe.engine", out);
  rt::listIfNotYet(p.platform, "wipe.platform", out);
  rt::listIfNotYet(p.exit, "wipe.exit", out);
}

}  // namespace velmo::vault

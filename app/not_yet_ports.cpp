// The NotYet implementations of the application core's ports: each call says
// so once, answers a neutral value, and refuses where it decides safety (a
// lock not known to be open counts as shut, a wipe or backup not known to be
// idle counts as running, a key not known to be shown counts as hidden, a
// write or a shred that cannot be made fails).
#include <cstddef>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/home_wiring.h"
#include "app/outside_links.h"
#include "app/placeholders.h"
#include "app/ports.h"
#include "contacts/contact_card.h"
#include "runtime/not_yet.h"

namespace velmo::app {

namespace {

class NotYetPlatform final : public Platform, public rt::NotYet {
 public:
  NotYetPlatform() : rt::NotYet("Platform") {}
  void trace(const std::string& /*line*/) override { asked("trace"); }
  std::optional<std::string> traceFolder() override {
    asked("traceFolder");
    return std::optional<std::string>();
  }
  rt::Task<std::string> documentsDir() override {
    asked("documentsDir");
    return rt::ready(std::string());
  }
  rt::Task<std::string> temporaryDir() override {
    asked("temporaryDir");
    return rt::ready(std::string());
  }
  bool hasWindow() override {
    asked("hasWindow");
    return false;
  }
  void runRoot(ui::El /*root*/) override { asked("runRoot"); }
  void setClipboard(const std::string& /*text*/) override { asked("setClipboard"); }
  rt::Task<void> shredFile(std::string /*path*/) override { return rt::failedWith<void>(refused("shredFile")); }
};

class NotYetPhoneHost final : public PhoneHost, public rt::NotYet {
 public:
  NotYetPhoneHost() : rt::NotYet("PhoneHost") {}
  rt::Task<void> openPhoneSeal() override {
    asked("openPhoneSeal");
    return rt::ready();
  }
  void askSystemUi() override { asked("askSystemUi"); }
  void afterFirstFrame(std::function<void()> fn) override {
    asked("afterFirstFrame");
    fn();
  }
  rt::Task<void> launchDetails() override {
    asked("launchDetails");
    return rt::ready();
  }
  rt::Task<std::optional<std::string>> readAppFace() override {
    asked("readAppFace");
    return rt::ready(std::optional<std::string>());
  }
  void hapticTick() override { asked("hapticTick"); }
  void hapticHeavy() override { asked("hapticHeavy"); }
};

class NotYetOverlays final : public Overlays, public rt::NotYet {
 public:
  NotYetOverlays() : rt::NotYet("Overlays") {}
  rt::Task<bool> confirmSheet(std::string /*title*/, std::string /*line*/, std::string /*confirm*/,
                              std::string /*keep*/) override {
    asked("confirmSheet");
    return rt::ready(bool());
  }
  void showToast(std::string /*text*/) override { asked("showToast"); }
};

class NotYetLaunchSweeps final : public LaunchSweeps, public rt::NotYet {
 public:
  NotYetLaunchSweeps() : rt::NotYet("LaunchSweeps") {}
  rt::Task<void> sweepNotesExports(std::string /*folder*/) override {
    asked("sweepNotesExports");
    return rt::ready();
  }
  rt::Task<void> sweepGifParts() override {
    asked("sweepGifParts");
    return rt::ready();
  }
  rt::Task<void> sweepWipeLeftovers() override {
    asked("sweepWipeLeftovers");
    return rt::ready();
  }
  // The card leftovers are swept for real.
  rt::Task<void> sweepCardLeftovers(std::string folder) override {
    return contacts::sweepCardLeftovers(std::move(folder),
                                        [](std::string path) { return ports().platform->shredFile(std::move(path)); });
  }
  rt::Task<void> sweepBackupLeftovers() override {
    asked("sweepBackupLeftovers");
    return rt::ready();
  }
};

class NotYetCoreLibrary final : public CoreLibrary, public rt::NotYet {
 public:
  NotYetCoreLibrary() : rt::NotYet("CoreLibrary") {}
  std::string generateIdentity() override { throw refused("generateIdentity"); }
  rt::SecureString myEdPrivkey() override { throw refused("myEdPrivkey"); }
  rt::SecureString myXPrivkey() override { throw refused("myXPrivkey"); }
  std::string restoreIdentity(const rt::SecureString& /*ed*/, const rt::SecureString& /*x*/) override {
    throw refused("restoreIdentity");
  }
  std::string myXPubkey() override {
    asked("myXPubkey");
    return std::string();
  }
  bool startCaught() override {
    asked("startCaught");
    return true;
  }
  std::vector<std::string> startSteps() override {
    asked("startSteps");
    return std::vector<std::string>();
  }
  std::string getStatus() override {
    asked("getStatus");
    return std::string();
  }
  std::string bridgeStatus() override {
    asked("bridgeStatus");
    return std::string();
  }
  bool traceCrash(const std::string& /*path*/) override {
    asked("traceCrash");
    return false;
  }
  std::string relaysFor(const std::string& /*mode*/) override {
    asked("relaysFor");
    return std::string();
  }
  TorStatus takeTorStatus(const std::string& /*line*/) override {
    asked("takeTorStatus");
    return TorStatus::off;
  }
};

// Without the connectivity component the network counts as metered (files
// that wait for Wi-Fi keep waiting).
class NotYetNetworkKinds final : public NetworkKinds, public rt::NotYet {
 public:
  NotYetNetworkKinds() : rt::NotYet("NetworkKinds") {}
  rt::Task<std::vector<std::string>> kinds() override {
    asked("kinds");
    return rt::ready(std::vector<std::string>());
  }
};

class NotYetNetwork final : public Network, public rt::NotYet {
 public:
  NotYetNetwork() : rt::NotYet("Network") {}
  std::vector<std::string> drainInbox() override {
    asked("drainInbox");
    return std::vector<std::string>();
  }
  engine::RelayPoll nostrPoll() override {
    asked("nostrPoll");
    return engine::RelayPoll();
  }
  std::string nostrAck(const std::string& /*token*/, const std::vector<std::int64_t>& /*failed*/,
                       const std::vector<std::string>& /*heldTexts*/,
                       const std::vector<std::int64_t>& /*heldPlaces*/) override {
    asked("nostrAck");
    return std::string("error: not yet");
  }
  void setTransportMode(const std::string& /*mode*/) override { asked("setTransportMode"); }
  void nostrInit(const std::string& /*relays*/) override { asked("nostrInit"); }
  rt::Task<std::string> startListener(std::string /*folder*/) override {
    asked("startListener");
    return rt::ready(std::string("error: no engine"));
  }
  rt::Task<std::string> torControl(std::string /*name*/) override {
    asked("torControl");
    return rt::ready(std::string("error: no engine"));
  }
};

class NotYetRouteState final : public RouteState, public rt::NotYet {
 public:
  NotYetRouteState() : rt::NotYet("RouteState") {}
  void takeBridgeStatus(const std::string& /*line*/) override { asked("takeBridgeStatus"); }
  void flushOnRouteUp() override { asked("flushOnRouteUp"); }
  void sampleRelayHealth() override { asked("sampleRelayHealth"); }
  rt::Task<void> initConnectivity() override {
    asked("initConnectivity");
    return rt::ready();
  }
  rt::Task<void> loadSendMode(AppState& /*app*/) override {
    asked("loadSendMode");
    return rt::ready();
  }
  rt::Task<void> setSendMode(AppState& /*app*/, std::string /*mode*/) override {
    asked("setSendMode");
    return rt::ready();
  }
  rt::Task<void> markReady(AppState& app) override {
    asked("markReady");
    app.booted = true;
    return rt::ready();
  }
  rt::Task<void> loadBridges(AppState& /*app*/) override {
    asked("loadBridges");
    return rt::ready();
  }
  engine::AutoView autoView() override {
    asked("autoView");
    engine::AutoView v;
    v.inFront = true;
    return v;
  }
  rt::Task<std::string> reconnectNow() override {
    asked("reconnectNow");
    return rt::ready(std::string("error: no engine"));
  }
  void forgetOutsidePush() override { asked("forgetOutsidePush"); }
};

class NotYetAppLock final : public AppLock, public rt::NotYet {
 public:
  NotYetAppLock() : rt::NotYet("AppLock") {}
  void installHooks(const EntryHooks& /*hooks*/) override { asked("installHooks"); }
  void addLockBack() override { asked("addLockBack"); }
  void afterUnlock(std::function<void()> fn) override {
    asked("afterUnlock");
    (void)fn;  // the lock is not known to be open: the work waits for an unlock that never comes
  }
  rt::Task<void> sessionFor(std::string /*pinResult*/, std::optional<rt::SecureString> /*vaultKey*/) override {
    return rt::failedWith<void>(refused("sessionFor"));
  }
  bool lockInFront() override {
    asked("lockInFront");
    return true;
  }
  bool lockShut() override {
    asked("lockShut");
    return true;
  }
  bool lockHolding() override {
    asked("lockHolding");
    return true;
  }
  LockFacts lockFacts() override {
    asked("lockFacts");
    // Unknown counts as locked.
    LockFacts f;
    f.loaded = true;
    f.unreadable = true;
    f.locked = true;
    return f;
  }
  rt::Subscription listenLock(std::function<void()> /*changed*/) override {
    asked("listenLock");
    return rt::Subscription();
  }
  void setPinShieldHook(std::function<void(bool)> /*shield*/) override { asked("setPinShieldHook"); }
  ui::El lockGate(ui::El navigator) override {
    asked("lockGate");
    return navigator;
  }
};

class NotYetContainers final : public Containers, public rt::NotYet {
 public:
  NotYetContainers() : rt::NotYet("Containers") {}
  rt::Task<void> openContainers(AppState& app) override {
    asked("openContainers");
    app.containersOpen.complete();
    return rt::ready();
  }
  rt::Task<void> routerLoad() override {
    asked("routerLoad");
    return rt::ready();
  }
  bool routerHidesKey(const std::string& /*key*/) override {
    asked("routerHidesKey");
    return true;
  }
  std::vector<std::string> routerListenKeys() override {
    asked("routerListenKeys");
    return std::vector<std::string>();
  }
  rt::Task<void> repairVaultMoves() override {
    asked("repairVaultMoves");
    return rt::ready();
  }
  rt::Task<void> unsealOne() override {
    asked("unsealOne");
    return rt::ready();
  }
  bool quietContainer() override {
    asked("quietContainer");
    return false;
  }
  bool vaultOpen() override {
    asked("vaultOpen");
    return false;
  }
  bool decoyVaultOnDisk() override {
    asked("decoyVaultOnDisk");
    return true;
  }
  bool movedAway() override {
    asked("movedAway");
    return false;
  }
  std::string sessionId() override {
    asked("sessionId");
    return std::string();
  }
  int sessionRevision() override {
    asked("sessionRevision");
    return 0;
  }
  std::string containerItem(const std::string& name) override {
    asked("containerItem");
    return name;
  }
  rt::Task<void> wipeWrem() override { return rt::failedWith<void>(refused("wipeWrem")); }
  rt::Task<void> finishEndedWipes(std::string /*db*/) override {
    asked("finishEndedWipes");
    return rt::ready();
  }
  rt::Task<void> dropPickerCopies() override {
    asked("dropPickerCopies");
    return rt::ready();
  }
};

class NotYetStore final : public Store, public rt::NotYet {
 public:
  NotYetStore() : rt::NotYet("Store") {}
  rt::Task<IdentityRow> loadIdentity() override {
    asked("loadIdentity");
    return rt::ready(IdentityRow());
  }
  rt::Task<void> saveIdentity(std::string /*id*/, rt::SecureString /*ed*/, rt::SecureString /*x*/) override {
    return rt::failedWith<void>(refused("saveIdentity"));
  }
  bool everydayOpen() override {
    asked("everydayOpen");
    return false;
  }
  rt::Task<void> everydayDb() override { return rt::failedWith<void>(refused("everydayDb")); }
  SessionToken currentSession() override {
    asked("currentSession");
    return SessionToken();
  }
  rt::Task<Rows> sessionContacts(SessionToken /*session*/) override {
    asked("sessionContacts");
    return rt::ready(Rows());
  }
  rt::Task<std::map<std::string, Row>> lastMessages(SessionToken /*session*/) override {
    asked("lastMessages");
    return rt::ready(std::map<std::string, Row>());
  }
  rt::Task<std::int64_t> pendingRequestCount(SessionToken /*session*/) override {
    asked("pendingRequestCount");
    return rt::ready(std::int64_t());
  }
  bool chatInVault(SessionToken /*session*/, const std::string& /*id*/) override {
    asked("chatInVault");
    return true;
  }
  bool groupInVault(SessionToken /*session*/, const std::string& /*id*/) override {
    asked("groupInVault");
    return true;
  }
  rt::Task<int> shutDatabases() override {
    asked("shutDatabases");
    return rt::ready(int());
  }
};

class NotYetLaunchTidy final : public LaunchTidy, public rt::NotYet {
 public:
  NotYetLaunchTidy() : rt::NotYet("LaunchTidy") {}
  rt::Task<std::vector<std::string>> dropGroupLeftovers(std::string /*db*/) override {
    asked("dropGroupLeftovers");
    return rt::ready(std::vector<std::string>());
  }
  rt::Task<std::vector<std::string>> unnamedMedia(std::string /*db*/, std::int64_t /*cutOff*/) override {
    asked("unnamedMedia");
    return rt::ready(std::vector<std::string>());
  }
  std::string mediaDir(std::string /*db*/) override {
    asked("mediaDir");
    return std::string();
  }
};

class NotYetMediaFiles final : public MediaFiles, public rt::NotYet {
 public:
  NotYetMediaFiles() : rt::NotYet("MediaFiles") {}
  rt::Task<std::set<std::string>> fetchPaths(std::string /*db*/) override {
    asked("fetchPaths");
    return rt::ready(std::set<std::string>());
  }
  std::vector<std::string> strayFetchFiles(std::string /*mediaDir*/, std::set<std::string> /*running*/) override {
    asked("strayFetchFiles");
    return std::vector<std::string>();
  }
  std::vector<std::string> staleHeldFiles(std::string /*mediaDir*/, std::int64_t /*now*/) override {
    asked("staleHeldFiles");
    return std::vector<std::string>();
  }
  rt::Task<void> sweepMediaChunks() override {
    asked("sweepMediaChunks");
    return rt::ready();
  }
  rt::Task<void> loadFileWaits() override {
    asked("loadFileWaits");
    return rt::ready();
  }
  void transferNoteStart() override { asked("transferNoteStart"); }
};

class NotYetWallpapers final : public Wallpapers, public rt::NotYet {
 public:
  NotYetWallpapers() : rt::NotYet("Wallpapers") {}
  rt::Task<void> renameNamedWallpapers(std::string /*db*/) override {
    asked("renameNamedWallpapers");
    return rt::ready();
  }
  rt::Task<std::vector<std::string>> unnamedWallpapers(std::string /*db*/, std::int64_t /*cutOff*/) override {
    asked("unnamedWallpapers");
    return rt::ready(std::vector<std::string>());
  }
};

class NotYetDataFlags final : public DataFlags, public rt::NotYet {
 public:
  NotYetDataFlags() : rt::NotYet("DataFlags") {}
  bool wipeBegun() override {
    asked("wipeBegun");
    return true;
  }
  bool backupBusy() override {
    asked("backupBusy");
    return true;
  }
};

class NotYetOutboxCalls final : public OutboxCalls, public rt::NotYet {
 public:
  NotYetOutboxCalls() : rt::NotYet("OutboxCalls") {}
  rt::Task<void> readDecoyMark() override {
    asked("readDecoyMark");
    return rt::ready();
  }
  void startOutboxDrain() override { asked("startOutboxDrain"); }
  rt::Task<void> sendOpenersAgain() override {
    asked("sendOpenersAgain");
    return rt::ready();
  }
};

class NotYetDelivery final : public Delivery, public rt::NotYet {
 public:
  NotYetDelivery() : rt::NotYet("Delivery") {}
  void noteJobRun() override { asked("noteJobRun"); }
  rt::Task<std::int64_t> drainNow(std::optional<std::int64_t> /*at*/, bool /*up*/, std::string /*why*/) override {
    asked("drainNow");
    return rt::ready(std::int64_t());
  }
  rt::Task<DeliveryMode> loadDeliveryMode() override {
    asked("loadDeliveryMode");
    return rt::ready(DeliveryMode::always);
  }
  rt::Task<void> saveDeliveryMode(DeliveryMode /*mode*/) override {
    asked("saveDeliveryMode");
    return rt::ready();
  }
  rt::Task<void> judgeLastRun() override {
    asked("judgeLastRun");
    return rt::ready();
  }
  void helperSoon() override { asked("helperSoon"); }
  rt::Task<void> loadDeliveryTimes() override {
    asked("loadDeliveryTimes");
    return rt::ready();
  }
  rt::Task<void> loadHeartbeat() override {
    asked("loadHeartbeat");
    return rt::ready();
  }
  void beat() override { asked("beat"); }
};

class NotYetReceiving final : public Receiving, public rt::NotYet {
 public:
  NotYetReceiving() : rt::NotYet("Receiving") {}
  rt::Task<void> listenAtStart() override {
    asked("listenAtStart");
    return rt::ready();
  }
  rt::Task<void> receiveOnion(std::vector<std::string> /*frames*/) override {
    return rt::failedWith<void>(refused("receiveOnion"));
  }
  rt::Task<std::vector<std::int64_t>> receiveRelay(std::vector<engine::RelayMsg> frames,
                                                   std::shared_ptr<std::map<std::int64_t, std::string>> held,
                                                   RelayReached reached, RelayWritten written) override {
    asked("receiveRelay");
    // Nothing is taken: every frame counts as failed, so none is acknowledged and lost.
    std::vector<std::int64_t> failed;
    for (std::size_t i = 0; i < frames.size(); ++i) failed.push_back(std::int64_t(i));
    (void)held;
    (void)reached;
    (void)written;
    return rt::ready(std::move(failed));
  }
  rt::Task<void> unlistenOldBlocks() override {
    asked("unlistenOldBlocks");
    return rt::ready();
  }
};

class NotYetDrafts final : public Drafts, public rt::NotYet {
 public:
  NotYetDrafts() : rt::NotYet("Drafts") {}
  void flushDrafts() override { asked("flushDrafts"); }
  rt::Task<void> restoreKeptDrafts() override {
    asked("restoreKeptDrafts");
    return rt::ready();
  }
  rt::Task<void> sweepDrafts() override {
    asked("sweepDrafts");
    return rt::ready();
  }
  rt::Task<void> restartKeepingDrafts(std::function<rt::Task<void>()> restart) override {
    asked("restartKeepingDrafts");
    return restart();
  }
  rt::Task<void> languageChanged() override {
    asked("languageChanged");
    return rt::ready();
  }
};

class NotYetNotices final : public Notices, public rt::NotYet {
 public:
  NotYetNotices() : rt::NotYet("Notices") {}
  rt::Task<void> initNotifications(
      std::function<void(std::string chat, std::string uid)> /*forget*/,
      std::function<rt::Task<std::vector<std::string>>(std::string id)> /*tags*/) override {
    asked("initNotifications");
    return rt::ready();
  }
  rt::Task<void> cancelNotification(std::int64_t /*id*/) override {
    asked("cancelNotification");
    return rt::ready();
  }
  rt::Task<void> loadHideNotifContent() override {
    asked("loadHideNotifContent");
    return rt::ready();
  }
  void forgetRings(SessionToken /*session*/, std::string /*chat*/, std::string /*uid*/) override {
    asked("forgetRings");
  }
  rt::Task<std::vector<std::string>> notifTagsOf(SessionToken /*session*/, std::string /*id*/) override {
    asked("notifTagsOf");
    return rt::ready(std::vector<std::string>());
  }
};

class NotYetChatSettings final : public ChatSettings, public rt::NotYet {
 public:
  NotYetChatSettings() : rt::NotYet("ChatSettings") {}
  rt::Task<std::optional<bool>> voiceDisguiseOf(std::string /*chat*/, bool /*group*/) override {
    asked("voiceDisguiseOf");
    return rt::ready(std::optional<bool>());
  }
  rt::Task<void> setVoiceDisguise(std::string /*chat*/, bool /*on*/, bool /*group*/) override {
    return rt::failedWith<void>(refused("setVoiceDisguise"));
  }
  rt::Task<void> loadTypingPref() override {
    asked("loadTypingPref");
    return rt::ready();
  }
  rt::Task<void> fillSearch() override {
    asked("fillSearch");
    return rt::ready();
  }
};

class NotYetLinkSource final : public LinkSource, public rt::NotYet {
 public:
  NotYetLinkSource() : rt::NotYet("LinkSource") {}
  rt::Task<std::optional<std::string>> initialLink() override {
    asked("initialLink");
    return rt::ready(std::optional<std::string>());
  }
  std::optional<std::string> takeDeskLaunchLink() override {
    asked("takeDeskLaunchLink");
    return std::optional<std::string>();
  }
  rt::Subscription listenLinks(std::function<void(const std::string&)> /*link*/) override {
    asked("listenLinks");
    return rt::Subscription();
  }
};

class NotYetFirstContact final : public FirstContact, public rt::NotYet {
 public:
  NotYetFirstContact() : rt::NotYet("FirstContact") {}
  // Outside links are served: they wait behind the lock and are asked about
  // before anything is added.
  rt::Task<void> outsideLink(std::string link, std::string origin) override {
    return appOutsideLinks().outsideLink(std::move(link), std::move(origin));
  }
  rt::Task<void> letHeldIn() override {
    asked("letHeldIn");
    return rt::ready();
  }
  void maybeRepoint() override { asked("maybeRepoint"); }
  rt::Task<void> checkFirstListener() override {
    asked("checkFirstListener");
    return rt::ready();
  }
  rt::Task<void> loadFirstContact() override {
    asked("loadFirstContact");
    return rt::ready();
  }
  void setFirstContactTrace(std::function<void(std::string)> /*trace*/) override { asked("setFirstContactTrace"); }
};

class NotYetProfile final : public Profile, public rt::NotYet {
 public:
  NotYetProfile() : rt::NotYet("Profile") {}
  rt::Task<void> loadMyHandle() override {
    asked("loadMyHandle");
    return rt::ready();
  }
  rt::Task<void> loadMyAvatar() override {
    asked("loadMyAvatar");
    return rt::ready();
  }
  void photosFollow() override { asked("photosFollow"); }
  void ownPassSoon() override { asked("ownPassSoon"); }
};

class NotYetSignalBoot final : public SignalBoot, public rt::NotYet {
 public:
  NotYetSignalBoot() : rt::NotYet("SignalBoot") {}
  rt::Task<void> openSignalStore(rt::SecureBytes /*xPriv*/, std::vector<std::uint8_t> /*xPub*/) override {
    asked("openSignalStore");
    return rt::ready();
  }
  bool mainSignalReady() override {
    asked("mainSignalReady");
    return false;
  }
  rt::Task<std::optional<std::int64_t>> restoreLandedOf() override {
    asked("restoreLandedOf");
    return rt::ready(std::optional<std::int64_t>());
  }
  void setRestoreLanding(std::optional<std::int64_t> /*landed*/) override { asked("setRestoreLanding"); }
  rt::Task<void> holdOutboxAfterRestore(std::optional<std::int64_t> /*landed*/,
                                        std::optional<std::int64_t> /*ref*/) override {
    asked("holdOutboxAfterRestore");
    return rt::ready();
  }
  rt::Task<bool> markRestoredIdentities(std::optional<std::int64_t> /*ref*/) override {
    asked("markRestoredIdentities");
    return rt::ready(false);
  }
  rt::Task<bool> afterRestore() override {
    asked("afterRestore");
    return rt::ready(false);
  }
};

class NotYetDevices final : public Devices, public rt::NotYet {
 public:
  NotYetDevices() : rt::NotYet("Devices") {}
  bool linkedDevice() override {
    asked("linkedDevice");
    return false;
  }
  void setLinkedDevice(bool /*linked*/) override { asked("setLinkedDevice"); }
  rt::Task<bool> linkedRoleOf() override {
    asked("linkedRoleOf");
    return rt::ready(bool());
  }
  rt::Task<void> bootDevices() override {
    asked("bootDevices");
    return rt::ready();
  }
  rt::Task<void> resumeHistoryCopies() override {
    asked("resumeHistoryCopies");
    return rt::ready();
  }
  rt::Task<void> restoreCutsLinkedDevices() override {
    asked("restoreCutsLinkedDevices");
    return rt::ready();
  }
};

class NotYetGroups final : public Groups, public rt::NotYet {
 public:
  NotYetGroups() : rt::NotYet("Groups") {}
  rt::Task<Rows> loadGroups(SessionToken /*session*/) override {
    asked("loadGroups");
    return rt::ready(Rows());
  }
  rt::Task<std::int64_t> groupMemberCount(SessionToken /*session*/, std::string /*groupId*/) override {
    asked("groupMemberCount");
    return rt::ready(std::int64_t());
  }
  rt::Task<std::int64_t> sweepBurns(bool /*full*/) override {
    asked("sweepBurns");
    return rt::ready(std::int64_t());
  }
  rt::Task<void> announceCaps() override {
    asked("announceCaps");
    return rt::ready();
  }
};

class NotYetCaptureRules final : public CaptureRules, public rt::NotYet {
 public:
  NotYetCaptureRules() : rt::NotYet("CaptureRules") {}
  rt::Task<void> readShotsCard() override {
    asked("readShotsCard");
    return rt::ready();
  }
  rt::Task<std::vector<std::string>> shotsCanTurnOn() override {
    asked("shotsCanTurnOn");
    return rt::ready(std::vector<std::string>());
  }
  rt::Task<void> turnShots(std::string /*chat*/, bool /*on*/) override {
    asked("turnShots");
    return rt::ready();
  }
  rt::Task<bool> chatShotsOf(std::string /*db*/, std::string /*chat*/) override {
    asked("chatShotsOf");
    return rt::ready(true);
  }
};

class NotYetDevChat final : public DevChat, public rt::NotYet {
 public:
  NotYetDevChat() : rt::NotYet("DevChat") {}
  rt::Task<std::set<std::string>> supportIds() override {
    asked("supportIds");
    return rt::ready(std::set<std::string>());
  }
  rt::Task<std::int64_t> supportWaiting() override {
    asked("supportWaiting");
    return rt::ready(std::int64_t());
  }
  rt::Task<std::optional<DevChatRow>> devChatLoad() override {
    asked("devChatLoad");
    return rt::ready(std::optional<DevChatRow>());
  }
  std::optional<DevRow> devRowOf(const std::optional<DevChatRow>& /*chat*/, const std::optional<Row>& /*contact*/,
                                 bool /*devMode*/, std::optional<std::string> /*line*/,
                                 std::optional<std::int64_t> /*at*/) override {
    asked("devRowOf");
    return std::optional<DevRow>();
  }
  rt::Task<bool> loadShareBadge() override {
    asked("loadShareBadge");
    return rt::ready(bool());
  }
  rt::Task<std::optional<std::string>> loadSupporterTier() override {
    asked("loadSupporterTier");
    return rt::ready(std::optional<std::string>());
  }
  void devchatMyXPub(std::string /*xPub*/) override { asked("devchatMyXPub"); }
};

class NotYetScreens final : public Screens, public rt::NotYet {
 public:
  NotYetScreens() : rt::NotYet("Screens") {}
  ui::El splashScreen(const SplashFacts& facts) override {
    asked("splashScreen");
    return placeholderSplash(facts);
  }
  ui::El movedScreen() override {
    asked("movedScreen");
    return placeholderPage("Moved", "This identity now lives on another device.");
  }
  ui::El onboardingScreen(std::function<void()> done) override {
    asked("onboardingScreen");
    return placeholderOnboarding(std::move(done));
  }
  // The home itself is built; its neighbours stand in until they land.
  ui::El homeScreen(const HomeFacts& facts) override { return homeScreenOf(facts); }
  ui::El restoreScreen() override {
    asked("restoreScreen");
    return placeholderPage("Restore a backup", "Restoring comes with its own screen.");
  }
  ui::El settingsScreen() override {
    asked("settingsScreen");
    return placeholderPage("Settings", "Settings come with their own screen.");
  }
};

}  // namespace

std::shared_ptr<Platform> notYetPlatform() { return std::make_shared<NotYetPlatform>(); }
std::shared_ptr<PhoneHost> notYetPhoneHost() { return std::make_shared<NotYetPhoneHost>(); }
std::shared_ptr<Overlays> notYetOverlays() { return std::make_shared<NotYetOverlays>(); }
std::shared_ptr<LaunchSweeps> notYetLaunchSweeps() { return std::make_shared<NotYetLaunchSweeps>(); }
std::shared_ptr<CoreLibrary> notYetCoreLibrary() { return std::make_shared<NotYetCoreLibrary>(); }
std::shared_ptr<Network> notYetNetwork() { return std::make_shared<NotYetNetwork>(); }
std::shared_ptr<NetworkKinds> notYetNetworkKinds() { return std::make_shared<NotYetNetworkKinds>(); }
std::shared_ptr<RouteState> notYetRouteState() { return std::make_shared<NotYetRouteState>(); }
std::shared_ptr<AppLock> notYetAppLock() { return std::make_shared<NotYetAppLock>(); }
std::shared_ptr<Containers> notYetContainers() { return std::make_shared<NotYetContainers>(); }
std::shared_ptr<Store> notYetStore() { return std::make_shared<NotYetStore>(); }
std::shared_ptr<LaunchTidy> notYetLaunchTidy() { return std::make_shared<NotYetLaunchTidy>(); }
std::shared_ptr<MediaFiles> notYetMediaFiles() { return std::make_shared<NotYetMediaFiles>(); }
std::shared_ptr<Wallpapers> notYetWallpapers() { return std::make_shared<NotYetWallpapers>(); }
std::shared_ptr<DataFlags> notYetDataFlags() { return std::make_shared<NotYetDataFlags>(); }
std::shared_ptr<OutboxCalls> notYetOutboxCalls() { return std::make_shared<NotYetOutboxCalls>(); }
std::shared_ptr<Delivery> notYetDelivery() { return std::make_shared<NotYetDelivery>(); }
std::shared_ptr<Receiving> notYetReceiving() { return std::make_shared<NotYetReceiving>(); }
std::shared_ptr<Drafts> notYetDrafts() { return std::make_shared<NotYetDrafts>(); }
std::shared_ptr<Notices> notYetNotices() { return std::make_shared<NotYetNotices>(); }
std::shared_ptr<ChatSettings> notYetChatSettings() { return std::make_shared<NotYetChatSettings>(); }
std::shared_ptr<LinkSource> notYetLinkSource() { return std::make_shared<NotYetLinkSource>(); }
std::shared_ptr<FirstContact> notYetFirstContact() { return std::make_shared<NotYetFirstContact>(); }
std::shared_ptr<Profile> notYetProfile() { return std::make_shared<NotYetProfile>(); }
std::shared_ptr<SignalBoot> notYetSignalBoot() { return std::make_shared<NotYetSignalBoot>(); }
std::shared_ptr<Devices> notYetDevices() { return std::make_shared<NotYetDevices>(); }
std::shared_ptr<Groups> notYetGroups() { return std::make_shared<NotYetGroups>(); }
std::shared_ptr<CaptureRules> notYetCaptureRules() { return std::make_shared<NotYetCaptureRules>(); }
std::shared_ptr<DevChat> notYetDevChat() { return std::make_shared<NotYetDevChat>(); }
std::shared_ptr<Screens> notYetScreens() { return std::make_shared<NotYetScreens>(); }

void listNotYet(const AppPorts& ports, std::vector<std::string>& out) {
  if (!ports.platform || rt::isNotYet(*ports.platform)) out.push_back("Platform");
  if (!ports.phoneHost || rt::isNotYet(*ports.phoneHost)) out.push_back("PhoneHost");
  if (!ports.overlays || rt::isNotYet(*ports.overlays)) out.push_back("Overlays");
  if (!ports.basics || rt::isNotYet(*ports.basics)) out.push_back("InterfaceBasics");
  if (!ports.palette || rt::isNotYet(*ports.palette)) out.push_back("DesignPalette");
  if (!ports.sweeps || rt::isNotYet(*ports.sweeps)) out.push_back("LaunchSweeps");
  if (!ports.core || rt::isNotYet(*ports.core)) out.push_back("CoreLibrary");
  if (!ports.network || rt::isNotYet(*ports.network)) out.push_back("Network");
  if (!ports.networkKinds || rt::isNotYet(*ports.networkKinds)) out.push_back("NetworkKinds");
  if (!ports.route || rt::isNotYet(*ports.route)) out.push_back("RouteState");
  if (!ports.lock || rt::isNotYet(*ports.lock)) out.push_back("AppLock");
  if (!ports.containers || rt::isNotYet(*ports.containers)) out.push_back("Containers");
  if (!ports.rules || rt::isNotYet(*ports.rules)) out.push_back("RowRules");
  if (!ports.store || rt::isNotYet(*ports.store)) out.push_back("Store");
  if (!ports.tidy || rt::isNotYet(*ports.tidy)) out.push_back("LaunchTidy");
  if (!ports.media || rt::isNotYet(*ports.media)) out.push_back("MediaFiles");
  if (!ports.wallpapers || rt::isNotYet(*ports.wallpapers)) out.push_back("Wallpapers");
  if (!ports.flags || rt::isNotYet(*ports.flags)) out.push_back("DataFlags");
  if (!ports.outbox || rt::isNotYet(*ports.outbox)) out.push_back("OutboxCalls");
  if (!ports.delivery || rt::isNotYet(*ports.delivery)) out.push_back("Delivery");
  if (!ports.receiving || rt::isNotYet(*ports.receiving)) out.push_back("Receiving");
  if (!ports.drafts || rt::isNotYet(*ports.drafts)) out.push_back("Drafts");
  if (!ports.notices || rt::isNotYet(*ports.notices)) out.push_back("Notices");
  if (!ports.chatSettings || rt::isNotYet(*ports.chatSettings)) out.push_back("ChatSettings");
  if (!ports.links || rt::isNotYet(*ports.links)) out.push_back("LinkSource");
  if (!ports.firstContact || rt::isNotYet(*ports.firstContact)) out.push_back("FirstContact");
  if (!ports.profile || rt::isNotYet(*ports.profile)) out.push_back("Profile");
  if (!ports.signalBoot || rt::isNotYet(*ports.signalBoot)) out.push_back("SignalBoot");
  if (!ports.devices || rt::isNotYet(*ports.devices)) out.push_back("Devices");
  if (!ports.groups || rt::isNotYet(*ports.groups)) out.push_back("Groups");
  if (!ports.capture || rt::isNotYet(*ports.capture)) out.push_back("CaptureRules");
  if (!ports.devChat || rt::isNotYet(*ports.devChat)) out.push_back("DevChat");
  if (!ports.screens || rt::isNotYet(*ports.screens)) out.push_back("Screens");
  if (ports.contacts) {
    listNotYet(*ports.contacts, out);
  } else {
    listNotYet(ContactsPorts{}, out);
  }
}

}  // namespace velmo::app

#pragma once
// The ports of the application core: what it calls in its neighbours, grouped
// by the subsystem that serves each. The composition root (app/root.h) holds
// one AppPorts with the real implementations that exist; a port whose
// neighbour is not built yet is served by its NotYet implementation
// (app/not_yet_ports.h), which says so and refuses where it decides safety.
// The application state takes its ports when it is made. All calls run on the
// interface thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/appearance.h"
#include "app/db/sql.h"
#include "app/not_yet_ports.h"
#include "app/previews.h"
#include "engine/relay_traffic.h"
#include "engine/tor_status.h"
#include "engine/tor_valve.h"
#include "messaging/wire/envelope.h"
#include "runtime/notifier.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::app {

class AppState;

using db::Row;
using db::Rows;
using engine::DeliveryMode;
using engine::TorStatus;

// The container ids of the everyday and the decoy databases.
inline constexpr const char* kEverydayDb = "00000000000000000000000000000001";
inline constexpr const char* kDecoyDb = "00000000000000000000000000000002";

// The running session of the database layer, held only for its identity (a
// refresh compares the session it started with against the current one).
using SessionToken = std::shared_ptr<const void>;

// The own identity row of the everyday database.
struct IdentityRow {
  std::optional<std::string> id;
  std::optional<rt::SecureString> edPriv;
  std::optional<rt::SecureString> xPriv;
};

// The developers-chat row of the chat list (its inner fields belong to the
// developers chat; the list only carries it).
struct DevRow {
  std::string chatId;
  std::optional<std::string> nickname;
  std::optional<std::string> lastLine;
  std::optional<std::int64_t> lastAt;
  std::int64_t unread = 0;
  // The list flags (false until the developers chat stores them).
  bool pinned = false;
  bool muted = false;
  bool archived = false;
  bool operator==(const DevRow&) const = default;
};

// The loaded developers-chat record.
struct DevChatRow {
  std::string chatId;
};

// The app lock as the screen-capture rules read it.
struct LockFacts {
  bool loaded = false;      // the stored state has been read
  bool enabled = false;     // the app lock is on
  bool offInDecoy = false;  // switched off from inside the decoy
  bool unreadable = false;  // reading the stored state failed (counts as locked)
  bool locked = false;      // the application is locked now
  bool inVault = false;     // the vault is open
};

// The hooks the application entry hands to other subsystems (none of them is
// called during the start itself).
struct EntryHooks {
  std::function<void()> keyChanged;                        // identity store
  std::function<void(std::function<void()>)> afterUnlock;  // toast layer
  std::function<void*()> overlay;                          // toast layer: the root overlay
  std::function<rt::Task<void>(std::string pinResult, std::optional<rt::SecureString> vaultKey)> sessionSwitch;
  std::function<rt::Task<void>()> containersOpen;  // lock state waits for it
  std::function<rt::Task<void>()> dropPickerCopies;
  std::function<bool()> shareGoesWithLock;  // media share-out
  std::function<bool()> copyGoesWithLock;   // sensitive clipboard copies
};

// What the screens of other subsystems are built from.
struct SplashFacts {
  std::string bootLine;
  bool bridgeChoicePending = false;
};
// The home's inputs in their order (the actions left empty take the home's own:
// the add-contact sheet, a new group, the room sheet, the settings page, a chat
// or a group opened in the pane).
struct HomeFacts {
  std::string sessionId;
  std::vector<ContactPreview> contacts;
  std::vector<GroupSummary> groups;
  std::int64_t requests = 0;
  std::function<void()> onAdd, onNewGroup, onRoom;
  std::optional<std::string> expiredRoom;
  std::function<void()> onSettings;
  std::function<void(const std::string&)> onOpenChat, onOpenGroup;
  std::optional<DevRow> devRow;
  std::optional<std::int64_t> supportCount;  // in developer mode only
};

// How far each relay frame reached and where it was written (the relay poll's own lists).
using RelayReached = std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>>;
using RelayWritten = std::vector<std::optional<std::int64_t>>;

// The desktop's platform: the trace, the folders, the window and its clipboard, and the shredder of files.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual void trace(const std::string& line) = 0;
  virtual std::optional<std::string> traceFolder() = 0;
  virtual rt::Task<std::string> documentsDir() = 0;
  virtual rt::Task<std::string> temporaryDir() = 0;
  virtual bool hasWindow() = 0;
  virtual void runRoot(ui::El root) = 0;
  virtual void setClipboard(const std::string& text) = 0;
  virtual rt::Task<void> shredFile(std::string path) = 0;
};

// What only a phone host serves: its seal of the storage, its system interface, the launch details of its
// notifications, the launcher face, haptics and the first-frame callback.
class PhoneHost {
 public:
  virtual ~PhoneHost() = default;
  virtual rt::Task<void> openPhoneSeal() = 0;
  virtual void askSystemUi() = 0;
  virtual void afterFirstFrame(std::function<void()> fn) = 0;
  virtual rt::Task<void> launchDetails() = 0;
  virtual rt::Task<std::optional<std::string>> readAppFace() = 0;
  virtual void hapticTick() = 0;
  virtual void hapticHeavy() = 0;
};

// The toast and sheet layer over the root.
class Overlays {
 public:
  virtual ~Overlays() = default;
  virtual rt::Task<bool> confirmSheet(std::string title, std::string line, std::string confirm, std::string keep) = 0;
  virtual void showToast(std::string text) = 0;
};

// What the interface itself keeps: whether the root navigator is on screen, the stored interface language, and the mark
// that onboarding is done.
class InterfaceBasics {
 public:
  virtual ~InterfaceBasics() = default;
  virtual bool rootMounted() = 0;
  virtual rt::Task<void> loadAppLocale() = 0;
  virtual rt::Task<void> markOnboardingComplete() = 0;
};

// How the palette in force is applied (the design system takes it).
class DesignPalette {
 public:
  virtual ~DesignPalette() = default;
  virtual void setLight(bool light) = 0;
  virtual void setAccent(WremAccent accent) = 0;
};

// The sweeps of what earlier runs left in the temporary and data folders.
class LaunchSweeps {
 public:
  virtual ~LaunchSweeps() = default;
  virtual rt::Task<void> sweepNotesExports(std::string folder) = 0;
  virtual rt::Task<void> sweepGifParts() = 0;
  virtual rt::Task<void> sweepWipeLeftovers() = 0;
  virtual rt::Task<void> sweepCardLeftovers(std::string folder) = 0;
  virtual rt::Task<void> sweepBackupLeftovers() = 0;
};

// The core library's own identity, status and start calls.
class CoreLibrary {
 public:
  virtual ~CoreLibrary() = default;
  virtual std::string generateIdentity() = 0;
  virtual rt::SecureString myEdPrivkey() = 0;
  virtual rt::SecureString myXPrivkey() = 0;
  virtual std::string restoreIdentity(const rt::SecureString& ed, const rt::SecureString& x) = 0;
  virtual std::string myXPubkey() = 0;
  virtual bool startCaught() = 0;
  virtual std::vector<std::string> startSteps() = 0;
  virtual std::string getStatus() = 0;
  virtual std::string bridgeStatus() = 0;
  virtual bool traceCrash(const std::string& path) = 0;
  virtual std::string relaysFor(const std::string& mode) = 0;
  virtual TorStatus takeTorStatus(const std::string& line) = 0;
};

// The core library's network: the listener, the onion inbox, the relays and Tor control.
class Network {
 public:
  virtual ~Network() = default;
  virtual std::vector<std::string> drainInbox() = 0;
  virtual engine::RelayPoll nostrPoll() = 0;
  virtual std::string nostrAck(const std::string& token, const std::vector<std::int64_t>& failed,
                               const std::vector<std::string>& heldTexts,
                               const std::vector<std::int64_t>& heldPlaces) = 0;
  virtual void setTransportMode(const std::string& mode) = 0;
  virtual void nostrInit(const std::string& relays) = 0;
  virtual rt::Task<std::string> startListener(std::string folder) = 0;
  virtual rt::Task<std::string> torControl(std::string name) = 0;
};

// The kinds of network the computer is on now ("wifi", "ethernet", "mobile",
// "vpn", "other"; none when it has none or cannot tell).
class NetworkKinds {
 public:
  virtual ~NetworkKinds() = default;
  virtual rt::Task<std::vector<std::string>> kinds() = 0;
};

// The route layer: the Tor and bridge status, the send route, the first-run Tor choice and reconnecting.
class RouteState {
 public:
  virtual ~RouteState() = default;
  virtual void takeBridgeStatus(const std::string& line) = 0;
  virtual void flushOnRouteUp() = 0;
  virtual void sampleRelayHealth() = 0;
  virtual rt::Task<void> initConnectivity() = 0;
  virtual rt::Task<void> loadSendMode(AppState& app) = 0;
  virtual rt::Task<void> setSendMode(AppState& app, std::string mode) = 0;
  virtual rt::Task<void> markReady(AppState& app) = 0;
  virtual rt::Task<void> loadBridges(AppState& app) = 0;
  virtual engine::AutoView autoView() = 0;
  virtual rt::Task<std::string> reconnectNow() = 0;
  virtual void forgetOutsidePush() = 0;
};

// The app lock: its state and changes, its gate around the root, the guard that runs work once it is open, and the
// session switch it makes.
class AppLock {
 public:
  virtual ~AppLock() = default;
  virtual void installHooks(const EntryHooks& hooks) = 0;
  virtual void addLockBack() = 0;
  virtual void afterUnlock(std::function<void()> fn) = 0;
  virtual rt::Task<void> sessionFor(std::string pinResult, std::optional<rt::SecureString> vaultKey) = 0;
  virtual bool lockInFront() = 0;
  virtual bool lockShut() = 0;
  virtual bool lockHolding() = 0;
  virtual LockFacts lockFacts() = 0;
  virtual rt::Subscription listenLock(std::function<void()> changed) = 0;
  virtual void setPinShieldHook(std::function<void(bool)> shield) = 0;
  virtual ui::El lockGate(ui::El navigator) = 0;
};

// The containers and the vault: which one is open, the vault router, the moves and wipes.
class Containers {
 public:
  virtual ~Containers() = default;
  virtual rt::Task<void> openContainers(AppState& app) = 0;
  virtual rt::Task<void> routerLoad() = 0;
  virtual bool routerHidesKey(const std::string& key) = 0;
  virtual std::vector<std::string> routerListenKeys() = 0;
  virtual rt::Task<void> repairVaultMoves() = 0;
  virtual rt::Task<void> unsealOne() = 0;
  virtual bool quietContainer() = 0;
  virtual bool vaultOpen() = 0;
  virtual bool decoyVaultOnDisk() = 0;
  virtual bool movedAway() = 0;
  virtual std::string sessionId() = 0;
  virtual int sessionRevision() = 0;
  virtual std::string containerItem(const std::string& name) = 0;
  virtual rt::Task<void> wipeWrem() = 0;
  virtual rt::Task<void> finishEndedWipes(std::string db) = 0;
  virtual rt::Task<void> dropPickerCopies() = 0;
};

// The rules read straight from ids and rows: a container's decoy id and a contact's screenshot rule.
class RowRules {
 public:
  virtual ~RowRules() = default;
  virtual bool isDecoy(const std::string& containerId) = 0;
  virtual bool chatShotsBlock(const Row& row, bool quiet) = 0;
};

// The database core: the own identity, the everyday database, the session and its rows.
class Store {
 public:
  virtual ~Store() = default;
  virtual rt::Task<IdentityRow> loadIdentity() = 0;
  virtual rt::Task<void> saveIdentity(std::string id, rt::SecureString ed, rt::SecureString x) = 0;
  virtual bool everydayOpen() = 0;
  virtual rt::Task<void> everydayDb() = 0;
  virtual SessionToken currentSession() = 0;
  virtual rt::Task<Rows> sessionContacts(SessionToken session) = 0;
  virtual rt::Task<std::map<std::string, Row>> lastMessages(SessionToken session) = 0;
  virtual rt::Task<std::int64_t> pendingRequestCount(SessionToken session) = 0;
  virtual bool chatInVault(SessionToken session, const std::string& id) = 0;
  virtual bool groupInVault(SessionToken session, const std::string& id) = 0;
  virtual rt::Task<int> shutDatabases() = 0;
};

// The rows the launch tidying reads from the everyday database: group leftovers, unnamed media and the media folder.
class LaunchTidy {
 public:
  virtual ~LaunchTidy() = default;
  virtual rt::Task<std::vector<std::string>> dropGroupLeftovers(std::string db) = 0;
  virtual rt::Task<std::vector<std::string>> unnamedMedia(std::string db, std::int64_t cutOff) = 0;
  virtual std::string mediaDir(std::string db) = 0;
};

// The media layer's fetches and held files, and the sweeps of their parts.
class MediaFiles {
 public:
  virtual ~MediaFiles() = default;
  virtual rt::Task<std::set<std::string>> fetchPaths(std::string db) = 0;
  virtual std::vector<std::string> strayFetchFiles(std::string mediaDir, std::set<std::string> running) = 0;
  virtual std::vector<std::string> staleHeldFiles(std::string mediaDir, std::int64_t now) = 0;
  virtual rt::Task<void> sweepMediaChunks() = 0;
  virtual rt::Task<void> loadFileWaits() = 0;
  virtual void transferNoteStart() = 0;
};

// The chat wallpapers' files.
class Wallpapers {
 public:
  virtual ~Wallpapers() = default;
  virtual rt::Task<void> renameNamedWallpapers(std::string db) = 0;
  virtual rt::Task<std::vector<std::string>> unnamedWallpapers(std::string db, std::int64_t cutOff) = 0;
};

// The data layer's process flags: a panic wipe under way, a backup being written or a restore running.
class DataFlags {
 public:
  virtual ~DataFlags() = default;
  virtual bool wipeBegun() = 0;
  virtual bool backupBusy() = 0;
};

// The parsed envelope that decides a place on the arrival shelf (the wire's).
using messaging::UnwrappedMessage;

// The messaging layer's outbox as the boot and its loops call it: the decoy
// mark read at boot, the drain's timers, and the openers sent again.
class OutboxCalls {
 public:
  virtual ~OutboxCalls() = default;
  virtual rt::Task<void> readDecoyMark() = 0;
  virtual void startOutboxDrain() = 0;
  virtual rt::Task<void> sendOpenersAgain() = 0;
};

// The messaging layer's delivery: the drains, what arrives, the delivery mode and the heartbeat.
class Delivery {
 public:
  virtual ~Delivery() = default;
  virtual void noteJobRun() = 0;
  virtual rt::Task<std::int64_t> drainNow(std::optional<std::int64_t> at, bool up, std::string why) = 0;
  virtual rt::Task<DeliveryMode> loadDeliveryMode() = 0;
  virtual rt::Task<void> saveDeliveryMode(DeliveryMode mode) = 0;
  virtual rt::Task<void> judgeLastRun() = 0;
  virtual void helperSoon() = 0;
  virtual rt::Task<void> loadDeliveryTimes() = 0;
  virtual rt::Task<void> loadHeartbeat() = 0;
  virtual void beat() = 0;
};

// The messaging layer's receiving: the start of listening, what one onion
// drain and one relay poll brought (the failed relay events are not
// acknowledged, the held ones are reported held), and the old block
// subscriptions let go.
class Receiving {
 public:
  virtual ~Receiving() = default;
  virtual rt::Task<void> listenAtStart() = 0;
  virtual rt::Task<void> receiveOnion(std::vector<std::string> frames) = 0;
  virtual rt::Task<std::vector<std::int64_t>> receiveRelay(std::vector<engine::RelayMsg> frames,
                                                           std::shared_ptr<std::map<std::int64_t, std::string>> held,
                                                           RelayReached reached, RelayWritten written) = 0;
  virtual rt::Task<void> unlistenOldBlocks() = 0;
};

// The messaging layer's drafts (the chat on screen is the messaging pipeline's own registry).
class Drafts {
 public:
  virtual ~Drafts() = default;
  virtual void flushDrafts() = 0;
  virtual rt::Task<void> restoreKeptDrafts() = 0;
  virtual rt::Task<void> sweepDrafts() = 0;
  virtual rt::Task<void> restartKeepingDrafts(std::function<rt::Task<void>()> restart) = 0;
  virtual rt::Task<void> languageChanged() = 0;
};

// The notification layer.
class Notices {
 public:
  virtual ~Notices() = default;
  virtual rt::Task<void> initNotifications(std::function<void(std::string chat, std::string uid)> forget,
                                           std::function<rt::Task<std::vector<std::string>>(std::string id)> tags) = 0;
  virtual rt::Task<void> cancelNotification(std::int64_t id) = 0;
  virtual rt::Task<void> loadHideNotifContent() = 0;
  virtual void forgetRings(SessionToken session, std::string chat, std::string uid) = 0;
  virtual rt::Task<std::vector<std::string>> notifTagsOf(SessionToken session, std::string id) = 0;
};

// Each chat's own settings and the search index.
class ChatSettings {
 public:
  virtual ~ChatSettings() = default;
  virtual rt::Task<std::optional<bool>> voiceDisguiseOf(std::string chat, bool group) = 0;
  virtual rt::Task<void> setVoiceDisguise(std::string chat, bool on, bool group) = 0;
  virtual rt::Task<void> loadTypingPref() = 0;
  virtual rt::Task<void> fillSearch() = 0;
};

// The platform's links: the first link of the start, the desktop's launch link, and later links.
class LinkSource {
 public:
  virtual ~LinkSource() = default;
  virtual rt::Task<std::optional<std::string>> initialLink() = 0;
  virtual std::optional<std::string> takeDeskLaunchLink() = 0;
  virtual rt::Subscription listenLinks(std::function<void(const std::string&)> link) = 0;
};

// The contacts layer: outside links, first contact and held arrivals.
class FirstContact {
 public:
  virtual ~FirstContact() = default;
  virtual rt::Task<void> outsideLink(std::string link, std::string origin) = 0;
  virtual rt::Task<void> letHeldIn() = 0;
  virtual void maybeRepoint() = 0;
  virtual rt::Task<void> checkFirstListener() = 0;
  virtual rt::Task<void> loadFirstContact() = 0;
  virtual void setFirstContactTrace(std::function<void(std::string)> trace) = 0;
};

// The own profile: handle, avatar, photos and the own pass.
class Profile {
 public:
  virtual ~Profile() = default;
  virtual rt::Task<void> loadMyHandle() = 0;
  virtual rt::Task<void> loadMyAvatar() = 0;
  virtual void photosFollow() = 0;
  virtual void ownPassSoon() = 0;
};

// The Signal store's opening and the restore's landing.
class SignalBoot {
 public:
  virtual ~SignalBoot() = default;
  virtual rt::Task<void> openSignalStore(rt::SecureBytes xPriv, std::vector<std::uint8_t> xPub) = 0;
  virtual bool mainSignalReady() = 0;
  virtual rt::Task<std::optional<std::int64_t>> restoreLandedOf() = 0;
  virtual void setRestoreLanding(std::optional<std::int64_t> landed) = 0;
  virtual rt::Task<void> holdOutboxAfterRestore(std::optional<std::int64_t> landed,
                                                std::optional<std::int64_t> ref) = 0;
  virtual rt::Task<bool> markRestoredIdentities(std::optional<std::int64_t> ref) = 0;
  virtual rt::Task<bool> afterRestore() = 0;
};

// The linked devices.
class Devices {
 public:
  virtual ~Devices() = default;
  virtual bool linkedDevice() = 0;
  virtual void setLinkedDevice(bool linked) = 0;
  virtual rt::Task<bool> linkedRoleOf() = 0;
  virtual rt::Task<void> bootDevices() = 0;
  virtual rt::Task<void> resumeHistoryCopies() = 0;
  virtual rt::Task<void> restoreCutsLinkedDevices() = 0;
};

// The groups and rooms: their rows, the timed-message burns and the capabilities announced.
class Groups {
 public:
  virtual ~Groups() = default;
  virtual rt::Task<Rows> loadGroups(SessionToken session) = 0;
  virtual rt::Task<std::int64_t> groupMemberCount(SessionToken session, std::string groupId) = 0;
  virtual rt::Task<std::int64_t> sweepBurns(bool full) = 0;
  virtual rt::Task<void> announceCaps() = 0;
};

// The chats' screenshot rules and the card that asks about them.
class CaptureRules {
 public:
  virtual ~CaptureRules() = default;
  virtual rt::Task<void> readShotsCard() = 0;
  virtual rt::Task<std::vector<std::string>> shotsCanTurnOn() = 0;
  virtual rt::Task<void> turnShots(std::string chat, bool on) = 0;
  virtual rt::Task<bool> chatShotsOf(std::string db, std::string chat) = 0;
};

// The developers chat and its badges.
class DevChat {
 public:
  virtual ~DevChat() = default;
  virtual rt::Task<std::set<std::string>> supportIds() = 0;
  virtual rt::Task<std::int64_t> supportWaiting() = 0;
  virtual rt::Task<std::optional<DevChatRow>> devChatLoad() = 0;
  virtual std::optional<DevRow> devRowOf(const std::optional<DevChatRow>& chat, const std::optional<Row>& contact,
                                         bool devMode, std::optional<std::string> line,
                                         std::optional<std::int64_t> at) = 0;
  virtual rt::Task<bool> loadShareBadge() = 0;
  virtual rt::Task<std::optional<std::string>> loadSupporterTier() = 0;
  virtual void devchatMyXPub(std::string xPub) = 0;
};

// The screens of other subsystems (the plain placeholder pages until they land).
class Screens {
 public:
  virtual ~Screens() = default;
  virtual ui::El splashScreen(const SplashFacts& facts) = 0;
  virtual ui::El movedScreen() = 0;
  virtual ui::El onboardingScreen(std::function<void()> done) = 0;
  virtual ui::El homeScreen(const HomeFacts& facts) = 0;
  virtual ui::El restoreScreen() = 0;
  virtual ui::El settingsScreen() = 0;
};

// Screens that serve some pages themselves and hand every other one on to the
// screens beneath them.
class ScreensOver : public Screens {
 public:
  explicit ScreensOver(std::shared_ptr<Screens> rest) : rest_(std::move(rest)) {}
  ui::El splashScreen(const SplashFacts& facts) override { return rest_->splashScreen(facts); }
  ui::El movedScreen() override { return rest_->movedScreen(); }
  ui::El onboardingScreen(std::function<void()> done) override { return rest_->onboardingScreen(std::move(done)); }
  ui::El homeScreen(const HomeFacts& facts) override { return rest_->homeScreen(facts); }
  ui::El restoreScreen() override { return rest_->restoreScreen(); }
  ui::El settingsScreen() override { return rest_->settingsScreen(); }

 protected:
  std::shared_ptr<Screens> rest_;
};

// Every port of the application core; a default-made one is all NotYet but the
// core's own (the interface's facts, the palette, the row rules).
struct ContactsPorts;  // app/app_contacts.h

struct AppPorts {
  std::shared_ptr<Platform> platform = notYetPlatform();
  std::shared_ptr<PhoneHost> phoneHost = notYetPhoneHost();
  std::shared_ptr<Overlays> overlays = notYetOverlays();
  std::shared_ptr<InterfaceBasics> basics = ownInterfaceBasics();
  std::shared_ptr<DesignPalette> palette = ownPalette();
  std::shared_ptr<LaunchSweeps> sweeps = notYetLaunchSweeps();
  std::shared_ptr<CoreLibrary> core = notYetCoreLibrary();
  std::shared_ptr<Network> network = notYetNetwork();
  std::shared_ptr<NetworkKinds> networkKinds = notYetNetworkKinds();
  std::shared_ptr<RouteState> route = notYetRouteState();
  std::shared_ptr<AppLock> lock = notYetAppLock();
  std::shared_ptr<Containers> containers = notYetContainers();
  std::shared_ptr<RowRules> rules = ownRowRules();
  std::shared_ptr<Store> store = notYetStore();
  std::shared_ptr<LaunchTidy> tidy = notYetLaunchTidy();
  std::shared_ptr<MediaFiles> media = notYetMediaFiles();
  std::shared_ptr<Wallpapers> wallpapers = notYetWallpapers();
  std::shared_ptr<DataFlags> flags = notYetDataFlags();
  std::shared_ptr<OutboxCalls> outbox = notYetOutboxCalls();
  std::shared_ptr<Delivery> delivery = notYetDelivery();
  std::shared_ptr<Receiving> receiving = notYetReceiving();
  std::shared_ptr<Drafts> drafts = notYetDrafts();
  std::shared_ptr<Notices> notices = notYetNotices();
  std::shared_ptr<ChatSettings> chatSettings = notYetChatSettings();
  std::shared_ptr<LinkSource> links = notYetLinkSource();
  std::shared_ptr<FirstContact> firstContact = notYetFirstContact();
  std::shared_ptr<Profile> profile = notYetProfile();
  std::shared_ptr<SignalBoot> signalBoot = notYetSignalBoot();
  std::shared_ptr<Devices> devices = notYetDevices();
  std::shared_ptr<Groups> groups = notYetGroups();
  std::shared_ptr<CaptureRules> capture = notYetCaptureRules();
  std::shared_ptr<DevChat> devChat = notYetDevChat();
  std::shared_ptr<Screens> screens = notYetScreens();
  // The contacts layer's neighbours; none: every one at its stand-in.
  std::shared_ptr<ContactsPorts> contacts;
};

// Adds the names of the ports still at NotYet, in the order above.
void listNotYet(const AppPorts& ports, std::vector<std::string>& out);

}  // namespace velmo::app

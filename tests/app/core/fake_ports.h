#pragma once
// Fakes of the application core's neighbours behind its ports: one slot per
// call, each answering what a quiet neighbour would (the interface's own facts,
// the row rules and the placeholder screens answer as the real ones do). A
// test changes the slots it looks at; the fake ports forward to them.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/home_wiring.h"
#include "app/placeholders.h"
#include "app/ports.h"
#include "l10n/app_locale.h"

namespace coretest {

using namespace velmo;
using namespace velmo::app;

struct FakeSlots {
  // ---- Platform and start ----------------------------------------------------------------------------------
  std::function<rt::Task<void>()> openPhoneSeal = [] { return rt::ready(); };
  std::function<void(const EntryHooks&)> installHooks = [](const EntryHooks&) {};
  std::function<rt::Task<void>()> loadAppLocale = [] { return rt::ready(); };  // the stored interface language
  // The lock layer's back-button observer, added once the root shows.
  std::function<void()> addLockBack = [] {};
  // The lock guard runs a callback once the app lock is open.
  std::function<void(std::function<void()>)> afterUnlock = [](std::function<void()> fn) { fn(); };
  std::function<rt::Task<void>(std::string pinResult, std::optional<rt::SecureString> vaultKey)> sessionFor =
      [](std::string, std::optional<rt::SecureString>) { return rt::ready(); };
  std::function<rt::Task<void>()> dropPickerCopies = [] { return rt::ready(); };
  // Preferred orientation and system-interface mode (phone hosts only).
  std::function<void()> askSystemUi = [] {};
  std::function<rt::Task<std::string>()> temporaryDir = [] { return rt::ready(std::string()); };
  std::function<rt::Task<std::string>()> documentsDir = [] { return rt::ready(std::string()); };
  // Whether the platform has the window of the process.
  std::function<bool()> hasWindow = [] { return true; };
  // Runs the root screen (in the window).
  std::function<void(ui::El)> runRoot = [](ui::El) {};
  // Asks a first frame callback to be run once the root has drawn.
  std::function<void(std::function<void()>)> afterFirstFrame = [](std::function<void()> fn) { fn(); };
  // The notification service's launch details (acted on nowhere at start).
  std::function<rt::Task<void>()> launchDetails = [] { return rt::ready(); };
  std::function<rt::Task<std::optional<std::string>>()> readAppFace = [] {
    return rt::ready(std::optional<std::string>());
  };
  std::function<void(const std::string&)> trace = [](const std::string&) {};
  // The folder of the trace file, none while the trace is off.
  std::function<std::optional<std::string>()> traceFolder = [] { return std::optional<std::string>(); };
  // Whether the root navigator is on screen (the loops' toasts need it).
  std::function<bool()> rootMounted = [] { return ownInterfaceBasics()->rootMounted(); };
  std::function<void(const std::string&)> setClipboard = [](const std::string&) {};
  std::function<void()> hapticTick = [] {};
  std::function<void()> hapticHeavy = [] {};
  std::function<rt::Task<bool>(std::string title, std::string line, std::string confirm, std::string keep)>
      confirmSheet = [](std::string, std::string, std::string, std::string) { return rt::ready(false); };
  std::function<void(std::string)> showToast = [](std::string) {};

  // ---- Launch sweeps -------------------------------------------------------------------------------------
  std::function<rt::Task<void>(std::string folder)> sweepNotesExports = [](std::string) { return rt::ready(); };
  std::function<rt::Task<void>()> sweepGifParts = [] { return rt::ready(); };
  std::function<rt::Task<void>()> sweepWipeLeftovers = [] { return rt::ready(); };
  std::function<rt::Task<void>(std::string folder)> sweepCardLeftovers = [](std::string) { return rt::ready(); };
  std::function<rt::Task<void>()> sweepBackupLeftovers = [] { return rt::ready(); };
  std::function<rt::Task<void>(std::string path)> shredFile = [](std::string) { return rt::ready(); };

  // ---- The core library ----------------------------------------------------------------------------------
  std::function<std::string()> generateIdentity = [] { return std::string(); };
  std::function<rt::SecureString()> myEdPrivkey = [] { return rt::SecureString(); };
  std::function<rt::SecureString()> myXPrivkey = [] { return rt::SecureString(); };
  std::function<std::string(const rt::SecureString& ed, const rt::SecureString& x)> restoreIdentity =
      [](const rt::SecureString&, const rt::SecureString&) { return std::string(); };
  std::function<std::string()> myXPubkey = [] { return std::string(); };
  std::function<bool()> startCaught = [] { return true; };
  std::function<std::vector<std::string>()> startSteps = [] { return std::vector<std::string>(); };
  std::function<std::string()> getStatus = [] { return std::string(); };
  std::function<std::string()> bridgeStatus = [] { return std::string(); };
  std::function<std::vector<std::string>()> drainInbox = [] { return std::vector<std::string>(); };
  std::function<engine::RelayPoll()> nostrPoll = [] { return engine::RelayPoll(); };
  std::function<std::string(const std::string& token, const std::vector<std::int64_t>& failed,
                            const std::vector<std::string>& heldTexts, const std::vector<std::int64_t>& heldPlaces)>
      nostrAck = [](const std::string&, const std::vector<std::int64_t>&, const std::vector<std::string>&,
                    const std::vector<std::int64_t>&) { return std::string("ok"); };
  std::function<void(const std::string&)> setTransportMode = [](const std::string&) {};
  std::function<void(const std::string&)> nostrInit = [](const std::string&) {};
  std::function<std::string(const std::string&)> relaysFor = [](const std::string&) { return std::string(); };
  std::function<bool(const std::string& path)> traceCrash = [](const std::string&) { return false; };
  // The engine's listener started in a folder (through the desktop's engine
  // files when they are set up); its answer begins with "error" on failure.
  std::function<rt::Task<std::string>(std::string folder)> startListener = [](std::string) {
    return rt::ready(std::string("error: no engine"));
  };
  // A Tor control function of the core by name on a worker of its own.
  std::function<rt::Task<std::string>(std::string name)> torControl = [](std::string) {
    return rt::ready(std::string("error: no engine"));
  };

  // ---- Route, Tor status and bridges ------------------------------------------------------------------------
  // Takes the core's status line into the route state; answers the Tor status.
  std::function<TorStatus(const std::string& line)> takeTorStatus = [](const std::string&) { return TorStatus::off; };
  std::function<void(const std::string&)> takeBridgeStatus = [](const std::string&) {};
  std::function<void()> flushOnRouteUp = [] {};
  std::function<void()> sampleRelayHealth = [] {};
  std::function<rt::Task<void>()> initConnectivity = [] { return rt::ready(); };
  // Loads the stored send route into sendMode; setSendMode switches it.
  std::function<rt::Task<void>(AppState&)> loadSendMode = [](AppState&) { return rt::ready(); };
  std::function<rt::Task<void>(AppState&, std::string)> setSendMode = [](AppState&, std::string) {
    return rt::ready();
  };
  // Decides whether the first run asks how Tor should connect, and sets booted.
  std::function<rt::Task<void>(AppState&)> markReady = [](AppState& app) {
    app.booted = true;
    return rt::ready();
  };
  // Loads the bridge setup; waits for the first-run choice when one is wanted.
  std::function<rt::Task<void>(AppState&)> loadBridges = [](AppState&) { return rt::ready(); };
  std::function<engine::AutoView()> autoView = [] {
    engine::AutoView v;
    v.inFront = true;
    return v;
  };
  std::function<rt::Task<std::string>()> reconnectNow = [] { return rt::ready(std::string("error: no engine")); };
  std::function<void()> forgetOutsidePush = [] {};

  // ---- Containers, vault and app lock ----------------------------------------------------------------------------
  std::function<rt::Task<void>(AppState&)> openContainers =
      [](AppState& app) {  // completes containersOpen in every case
        app.containersOpen.complete();
        return rt::ready();
      };
  std::function<rt::Task<void>()> routerLoad = [] { return rt::ready(); };
  // Whether the vault router hides a peer key (a hidden chat's).
  std::function<bool(const std::string&)> routerHidesKey = [](const std::string&) { return false; };
  // The keys the vault router must still listen on while the vault is shut, in order.
  std::function<std::vector<std::string>()> routerListenKeys = [] { return std::vector<std::string>(); };
  std::function<rt::Task<void>()> repairVaultMoves = [] { return rt::ready(); };
  std::function<rt::Task<void>()> unsealOne = [] { return rt::ready(); };
  std::function<bool()> wipeBegun = [] { return false; };
  std::function<bool()> lockInFront = [] { return true; };
  std::function<bool()> lockShut = [] { return false; };
  std::function<bool()> lockHolding = [] { return false; };
  std::function<LockFacts()> lockFacts = [] {
    LockFacts f;
    f.loaded = true;
    return f;
  };
  // Listens to every change of the lock state.
  std::function<rt::Subscription(std::function<void()>)> listenLock = [](std::function<void()>) {
    return rt::Subscription();
  };
  std::function<void(std::function<void(bool)>)> setPinShieldHook = [](std::function<void(bool)>) {};
  std::function<bool()> quietContainer = [] { return false; };
  std::function<bool()> vaultOpen = [] { return false; };
  std::function<bool()> decoyVaultOnDisk = [] { return false; };
  // Whether a database of the tidying belongs to the decoy container.
  std::function<bool(const std::string& containerId)> isDecoy = [](const std::string& id) {
    return !id.empty() && id.back() == '2';
  };
  std::function<bool()> movedAway = [] { return false; };
  std::function<std::string()> sessionId = [] { return std::string(); };
  std::function<int()> sessionRevision = [] { return 0; };
  // An item name with the current container's setting prefix in front.
  std::function<std::string(const std::string&)> containerItem = [](const std::string& n) { return n; };
  std::function<rt::Task<void>()> wipeWrem = [] { return rt::ready(); };
  // The lock gate around the root navigator.
  std::function<ui::El(ui::El navigator)> lockGate = [](ui::El nav) { return nav; };
  std::function<bool()> linkedDevice = [] { return false; };
  std::function<void(bool)> setLinkedDevice = [](bool) {};
  std::function<rt::Task<bool>()> linkedRoleOf = [] { return rt::ready(false); };

  // ---- Databases --------------------------------------------------------------------------------------------
  std::function<rt::Task<IdentityRow>()> loadIdentity = [] { return rt::ready(IdentityRow()); };
  std::function<rt::Task<void>(std::string id, rt::SecureString ed, rt::SecureString x)> saveIdentity =
      [](std::string, rt::SecureString, rt::SecureString) { return rt::ready(); };
  std::function<bool()> everydayOpen = [] { return false; };
  std::function<rt::Task<void>()> everydayDb = [] { return rt::ready(); };  // opens the everyday database
  std::function<SessionToken()> currentSession = [] { return SessionToken(); };
  std::function<rt::Task<Rows>(SessionToken)> sessionContacts = [](SessionToken) { return rt::ready(Rows()); };
  std::function<rt::Task<std::map<std::string, Row>>(SessionToken)> lastMessages = [](SessionToken) {
    return rt::ready(std::map<std::string, Row>());
  };
  std::function<rt::Task<std::int64_t>(SessionToken)> pendingRequestCount = [](SessionToken) {
    return rt::ready(std::int64_t(0));
  };
  std::function<rt::Task<Rows>(SessionToken)> loadGroups = [](SessionToken) { return rt::ready(Rows()); };
  std::function<rt::Task<std::int64_t>(SessionToken, std::string groupId)> groupMemberCount =
      [](SessionToken, std::string) { return rt::ready(std::int64_t(0)); };
  // Whether the chat (or group) is served by the open vault database.
  std::function<bool(SessionToken, const std::string& id)> chatInVault = [](SessionToken, const std::string&) {
    return false;
  };
  std::function<bool(SessionToken, const std::string& id)> groupInVault = [](SessionToken, const std::string&) {
    return false;
  };
  std::function<void(SessionToken, std::string chat, std::string uid)> forgetRings = [](SessionToken, std::string,
                                                                                        std::string) {};
  std::function<rt::Task<std::vector<std::string>>(SessionToken, std::string id)> notifTagsOf =
      [](SessionToken, std::string) { return rt::ready(std::vector<std::string>()); };
  std::function<rt::Task<std::optional<bool>>(std::string chat, bool group)> voiceDisguiseOf = [](std::string, bool) {
    return rt::ready(std::optional<bool>());
  };
  std::function<rt::Task<void>(std::string chat, bool on, bool group)> setVoiceDisguise = [](std::string, bool, bool) {
    return rt::ready();
  };
  std::function<rt::Task<void>()> fillSearch = [] { return rt::ready(); };
  std::function<rt::Task<void>()> sweepMediaChunks = [] { return rt::ready(); };
  // Closes the open container databases (everyday, the session's, its vault),
  // each once; a failure of one does not stop the others.
  std::function<rt::Task<int>()> shutDatabases = [] { return rt::ready(0); };

  // ---- Launch tidying -----------------------------------------------------------------------------------------
  // The databases the tidying works on are named by their container id.
  std::function<rt::Task<void>(std::string db)> finishEndedWipes = [](std::string) { return rt::ready(); };
  std::function<rt::Task<std::vector<std::string>>(std::string db)> dropGroupLeftovers = [](std::string) {
    return rt::ready(std::vector<std::string>());
  };
  std::function<rt::Task<std::vector<std::string>>(std::string db, std::int64_t cutOff)> unnamedMedia =
      [](std::string, std::int64_t) { return rt::ready(std::vector<std::string>()); };
  std::function<rt::Task<std::set<std::string>>(std::string db)> fetchPaths = [](std::string) {
    return rt::ready(std::set<std::string>());
  };
  std::function<std::string(std::string db)> mediaDir = [](std::string) { return std::string(); };
  std::function<std::vector<std::string>(std::string mediaDir, std::set<std::string> running)> strayFetchFiles =
      [](std::string, std::set<std::string>) { return std::vector<std::string>(); };
  std::function<std::vector<std::string>(std::string mediaDir, std::int64_t now)> staleHeldFiles =
      [](std::string, std::int64_t) { return std::vector<std::string>(); };
  std::function<rt::Task<void>(std::string db)> renameNamedWallpapers = [](std::string) { return rt::ready(); };
  std::function<rt::Task<std::vector<std::string>>(std::string db, std::int64_t cutOff)> unnamedWallpapers =
      [](std::string, std::int64_t) { return rt::ready(std::vector<std::string>()); };
  // A restore runs or backups are being written.
  std::function<bool()> backupBusy = [] { return false; };

  // ---- Messaging, delivery and notifications ----------------------------------------------------------------------
  std::function<void()> noteJobRun = [] {};
  std::function<rt::Task<std::int64_t>(std::optional<std::int64_t> at, bool up, std::string why)> drainNow =
      [](std::optional<std::int64_t>, bool, std::string) { return rt::ready(std::int64_t(0)); };
  std::function<void()> flushDrafts = [] {};
  std::function<rt::Task<void>()> readDecoyMark = [] { return rt::ready(); };
  std::function<void()> startOutboxDrain = [] {};
  std::function<rt::Task<void>()> sendOpenersAgain = [] { return rt::ready(); };
  std::function<rt::Task<void>()> restoreKeptDrafts = [] { return rt::ready(); };
  std::function<rt::Task<void>()> sweepDrafts = [] { return rt::ready(); };
  std::function<rt::Task<DeliveryMode>()> loadDeliveryMode = [] { return rt::ready(DeliveryMode::always); };
  std::function<rt::Task<void>()> loadHideNotifContent = [] { return rt::ready(); };
  std::function<rt::Task<void>()> judgeLastRun = [] { return rt::ready(); };
  // The delivery layer's soon-pass of helper delivery (a push helper told of a change).
  std::function<void()> helperSoon = [] {};
  // Stores the delivery mode (the delivery layer's own setting).
  std::function<rt::Task<void>(DeliveryMode)> saveDeliveryMode = [](DeliveryMode) { return rt::ready(); };
  std::function<rt::Task<void>()> loadDeliveryTimes = [] { return rt::ready(); };
  std::function<rt::Task<void>()> loadTypingPref = [] { return rt::ready(); };
  std::function<rt::Task<void>()> loadHeartbeat = [] { return rt::ready(); };
  std::function<rt::Task<void>(std::function<void(std::string chat, std::string uid)> forget,
                               std::function<rt::Task<std::vector<std::string>>(std::string id)> tags)>
      initNotifications = [](std::function<void(std::string, std::string)>,
                             std::function<rt::Task<std::vector<std::string>>(std::string)>) { return rt::ready(); };
  std::function<rt::Task<void>(std::int64_t id)> cancelNotification = [](std::int64_t) { return rt::ready(); };
  std::function<rt::Task<void>()> listenAtStart = [] { return rt::ready(); };
  std::function<void()> beat = [] {};
  std::function<rt::Task<void>(std::vector<std::string> frames)> receiveOnion = [](std::vector<std::string>) {
    return rt::ready();
  };
  using Reached = std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>>;
  using Written = std::vector<std::optional<std::int64_t>>;
  std::function<rt::Task<std::vector<std::int64_t>>(std::vector<engine::RelayMsg> frames,
                                                    std::shared_ptr<std::map<std::int64_t, std::string>> held,
                                                    Reached reached, Written written)>
      receiveRelay = [](std::vector<engine::RelayMsg>, std::shared_ptr<std::map<std::int64_t, std::string>>, Reached,
                        Written) { return rt::ready(std::vector<std::int64_t>()); };
  std::function<rt::Task<void>()> unlistenOldBlocks = [] { return rt::ready(); };
  std::function<rt::Task<void>()> languageChanged = [] { return rt::ready(); };
  std::function<rt::Task<void>(std::function<rt::Task<void>()>)> restartKeepingDrafts =
      [](std::function<rt::Task<void>()> restart) { return restart(); };
  std::function<void()> transferNoteStart = [] {};
  std::function<rt::Task<void>()> loadFileWaits = [] { return rt::ready(); };

  // ---- Contacts, profile, first contact
  // ------------------------------------------------------------------------------
  std::function<rt::Task<void>(std::string link, std::string origin)> outsideLink = [](std::string, std::string) {
    return rt::ready();
  };
  // The platform's link source: the first link of the start, and later links.
  std::function<rt::Task<std::optional<std::string>>()> initialLink = [] {
    return rt::ready(std::optional<std::string>());
  };
  std::function<std::optional<std::string>()> takeDeskLaunchLink = [] { return std::optional<std::string>(); };
  std::function<rt::Subscription(std::function<void(const std::string&)>)> listenLinks =
      [](std::function<void(const std::string&)>) { return rt::Subscription(); };
  std::function<rt::Task<void>()> letHeldIn = [] { return rt::ready(); };
  std::function<void()> maybeRepoint = [] {};
  std::function<rt::Task<void>()> checkFirstListener = [] { return rt::ready(); };
  std::function<rt::Task<void>()> loadMyHandle = [] { return rt::ready(); };
  std::function<rt::Task<void>()> loadMyAvatar = [] { return rt::ready(); };
  std::function<rt::Task<void>()> loadFirstContact = [] { return rt::ready(); };
  std::function<void(std::function<void(std::string)>)> setFirstContactTrace = [](std::function<void(std::string)>) {};
  std::function<void()> photosFollow = [] {};
  std::function<void()> ownPassSoon = [] {};

  // ---- Signal store, devices, restore
  // --------------------------------------------------------------------------------
  std::function<rt::Task<void>(rt::SecureBytes xPriv, std::vector<std::uint8_t> xPub)> openSignalStore =
      [](rt::SecureBytes, std::vector<std::uint8_t>) { return rt::ready(); };
  std::function<bool()> mainSignalReady = [] { return false; };
  std::function<rt::Task<std::optional<std::int64_t>>()> restoreLandedOf = [] {
    return rt::ready(std::optional<std::int64_t>());
  };
  std::function<void(std::optional<std::int64_t>)> setRestoreLanding = [](std::optional<std::int64_t>) {};
  std::function<rt::Task<void>(std::optional<std::int64_t> landed, std::optional<std::int64_t> ref)>
      holdOutboxAfterRestore = [](std::optional<std::int64_t>, std::optional<std::int64_t>) { return rt::ready(); };
  std::function<rt::Task<void>()> restoreCutsLinkedDevices = [] { return rt::ready(); };
  std::function<rt::Task<bool>(std::optional<std::int64_t> ref)> markRestoredIdentities =
      [](std::optional<std::int64_t>) { return rt::ready(true); };
  std::function<rt::Task<bool>()> afterRestore = [] { return rt::ready(true); };
  std::function<rt::Task<void>()> bootDevices = [] { return rt::ready(); };
  std::function<rt::Task<void>()> resumeHistoryCopies = [] { return rt::ready(); };
  std::function<void(std::string)> devchatMyXPub = [](std::string) {};

  // ---- Groups, rooms and screenshot rules
  // ------------------------------------------------------------------------------
  std::function<rt::Task<std::int64_t>(bool full)> sweepBurns = [](bool) { return rt::ready(std::int64_t(0)); };
  std::function<rt::Task<void>()> announceCaps = [] { return rt::ready(); };
  // A contact row's screenshot rule blocks captures.
  std::function<bool(const Row& row, bool quiet)> chatShotsBlock = [](const Row& row, bool) {
    return row.intOf("shots_on").value_or(0) == 1 && row.intOf("shots_can").value_or(0) == 1 &&
           row.intOf("blocked").value_or(0) != 1;
  };
  std::function<rt::Task<void>()> readShotsCard = [] { return rt::ready(); };
  std::function<rt::Task<std::vector<std::string>>()> shotsCanTurnOn = [] {
    return rt::ready(std::vector<std::string>());
  };
  std::function<rt::Task<void>(std::string chat, bool on)> turnShots = [](std::string, bool) { return rt::ready(); };
  std::function<rt::Task<bool>(std::string db, std::string chat)> chatShotsOf = [](std::string, std::string) {
    return rt::ready(false);
  };

  // ---- Developers chat and tools
  // --------------------------------------------------------------------------------------
  std::function<rt::Task<std::set<std::string>>()> supportIds = [] { return rt::ready(std::set<std::string>()); };
  std::function<rt::Task<std::int64_t>()> supportWaiting = [] { return rt::ready(std::int64_t(0)); };
  std::function<rt::Task<std::optional<DevChatRow>>()> devChatLoad = [] {
    return rt::ready(std::optional<DevChatRow>());
  };
  std::function<std::optional<DevRow>(const std::optional<DevChatRow>&, const std::optional<Row>& contact, bool devMode,
                                      std::optional<std::string> line, std::optional<std::int64_t> at)>
      devRowOf = [](const std::optional<DevChatRow>&, const std::optional<Row>&, bool, std::optional<std::string>,
                    std::optional<std::int64_t>) { return std::optional<DevRow>(); };
  std::function<rt::Task<bool>()> loadShareBadge = [] { return rt::ready(false); };
  std::function<rt::Task<std::optional<std::string>>()> loadSupporterTier = [] {
    return rt::ready(std::optional<std::string>());
  };

  // ---- Screens of other subsystems (the placeholder pages) --------------------------------------------------
  std::function<ui::El(const SplashFacts&)> splashScreen = [](const SplashFacts& f) { return placeholderSplash(f); };
  std::function<ui::El()> movedScreen = [] {
    return placeholderPage("Moved", "This identity now lives on another device.");
  };
  std::function<ui::El(std::function<void()> done)> onboardingScreen = [](std::function<void()> done) {
    return placeholderOnboarding(std::move(done));
  };
  std::function<ui::El(const HomeFacts&)> homeScreen = [](const HomeFacts& f) { return homeScreenOf(f); };
  std::function<ui::El()> restoreScreen = [] {
    return placeholderPage("Restore a backup", "Restoring comes with its own screen.");
  };
  std::function<ui::El()> settingsScreen = [] {
    return placeholderPage("Settings", "Settings come with their own screen.");
  };
  std::function<rt::Task<void>()> markOnboardingComplete = [] {
    return ownInterfaceBasics()->markOnboardingComplete();
  };
};

class FakePlatform final : public Platform {
 public:
  explicit FakePlatform(FakeSlots& s) : s_(s) {}
  void trace(const std::string& line) override { return s_.trace(line); }
  std::optional<std::string> traceFolder() override { return s_.traceFolder(); }
  rt::Task<std::string> documentsDir() override { return s_.documentsDir(); }
  rt::Task<std::string> temporaryDir() override { return s_.temporaryDir(); }
  bool hasWindow() override { return s_.hasWindow(); }
  void runRoot(ui::El root) override { return s_.runRoot(std::move(root)); }
  void setClipboard(const std::string& text) override { return s_.setClipboard(text); }
  rt::Task<void> shredFile(std::string path) override { return s_.shredFile(std::move(path)); }

 private:
  FakeSlots& s_;
};

class FakePhoneHost final : public PhoneHost {
 public:
  explicit FakePhoneHost(FakeSlots& s) : s_(s) {}
  rt::Task<void> openPhoneSeal() override { return s_.openPhoneSeal(); }
  void askSystemUi() override { return s_.askSystemUi(); }
  void afterFirstFrame(std::function<void()> fn) override { return s_.afterFirstFrame(std::move(fn)); }
  rt::Task<void> launchDetails() override { return s_.launchDetails(); }
  rt::Task<std::optional<std::string>> readAppFace() override { return s_.readAppFace(); }
  void hapticTick() override { return s_.hapticTick(); }
  void hapticHeavy() override { return s_.hapticHeavy(); }

 private:
  FakeSlots& s_;
};

class FakeOverlays final : public Overlays {
 public:
  explicit FakeOverlays(FakeSlots& s) : s_(s) {}
  rt::Task<bool> confirmSheet(std::string title, std::string line, std::string confirm, std::string keep) override {
    return s_.confirmSheet(std::move(title), std::move(line), std::move(confirm), std::move(keep));
  }
  void showToast(std::string text) override { return s_.showToast(std::move(text)); }

 private:
  FakeSlots& s_;
};

class FakeInterfaceBasics final : public InterfaceBasics {
 public:
  explicit FakeInterfaceBasics(FakeSlots& s) : s_(s) {}
  bool rootMounted() override { return s_.rootMounted(); }
  rt::Task<void> loadAppLocale() override { return s_.loadAppLocale(); }
  rt::Task<void> markOnboardingComplete() override { return s_.markOnboardingComplete(); }

 private:
  FakeSlots& s_;
};

class FakeLaunchSweeps final : public LaunchSweeps {
 public:
  explicit FakeLaunchSweeps(FakeSlots& s) : s_(s) {}
  rt::Task<void> sweepNotesExports(std::string folder) override { return s_.sweepNotesExports(std::move(folder)); }
  rt::Task<void> sweepGifParts() override { return s_.sweepGifParts(); }
  rt::Task<void> sweepWipeLeftovers() override { return s_.sweepWipeLeftovers(); }
  rt::Task<void> sweepCardLeftovers(std::string folder) override { return s_.sweepCardLeftovers(std::move(folder)); }
  rt::Task<void> sweepBackupLeftovers() override { return s_.sweepBackupLeftovers(); }

 private:
  FakeSlots& s_;
};

class FakeCoreLibrary final : public CoreLibrary {
 public:
  explicit FakeCoreLibrary(FakeSlots& s) : s_(s) {}
  std::string generateIdentity() override { return s_.generateIdentity(); }
  rt::SecureString myEdPrivkey() override { return s_.myEdPrivkey(); }
  rt::SecureString myXPrivkey() override { return s_.myXPrivkey(); }
  std::string restoreIdentity(const rt::SecureString& ed, const rt::SecureString& x) override {
    return s_.restoreIdentity(ed, x);
  }
  std::string myXPubkey() override { return s_.myXPubkey(); }
  bool startCaught() override { return s_.startCaught(); }
  std::vector<std::string> startSteps() override { return s_.startSteps(); }
  std::string getStatus() override { return s_.getStatus(); }
  std::string bridgeStatus() override { return s_.bridgeStatus(); }
  bool traceCrash(const std::string& path) override { return s_.traceCrash(path); }
  std::string relaysFor(const std::string& mode) override { return s_.relaysFor(mode); }
  TorStatus takeTorStatus(const std::string& line) override { return s_.takeTorStatus(line); }

 private:
  FakeSlots& s_;
};

class FakeNetwork final : public Network {
 public:
  explicit FakeNetwork(FakeSlots& s) : s_(s) {}
  std::vector<std::string> drainInbox() override { return s_.drainInbox(); }
  engine::RelayPoll nostrPoll() override { return s_.nostrPoll(); }
  std::string nostrAck(const std::string& token, const std::vector<std::int64_t>& failed,
                       const std::vector<std::string>& heldTexts,
                       const std::vector<std::int64_t>& heldPlaces) override {
    return s_.nostrAck(token, failed, heldTexts, heldPlaces);
  }
  void setTransportMode(const std::string& mode) override { return s_.setTransportMode(mode); }
  void nostrInit(const std::string& relays) override { return s_.nostrInit(relays); }
  rt::Task<std::string> startListener(std::string folder) override { return s_.startListener(std::move(folder)); }
  rt::Task<std::string> torControl(std::string name) override { return s_.torControl(std::move(name)); }

 private:
  FakeSlots& s_;
};

class FakeRouteState final : public RouteState {
 public:
  explicit FakeRouteState(FakeSlots& s) : s_(s) {}
  void takeBridgeStatus(const std::string& line) override { return s_.takeBridgeStatus(line); }
  void flushOnRouteUp() override { return s_.flushOnRouteUp(); }
  void sampleRelayHealth() override { return s_.sampleRelayHealth(); }
  rt::Task<void> initConnectivity() override { return s_.initConnectivity(); }
  rt::Task<void> loadSendMode(AppState& app) override { return s_.loadSendMode(app); }
  rt::Task<void> setSendMode(AppState& app, std::string mode) override { return s_.setSendMode(app, std::move(mode)); }
  rt::Task<void> markReady(AppState& app) override { return s_.markReady(app); }
  rt::Task<void> loadBridges(AppState& app) override { return s_.loadBridges(app); }
  engine::AutoView autoView() override { return s_.autoView(); }
  rt::Task<std::string> reconnectNow() override { return s_.reconnectNow(); }
  void forgetOutsidePush() override { return s_.forgetOutsidePush(); }

 private:
  FakeSlots& s_;
};

class FakeAppLock final : public AppLock {
 public:
  explicit FakeAppLock(FakeSlots& s) : s_(s) {}
  void installHooks(const EntryHooks& hooks) override { return s_.installHooks(hooks); }
  void addLockBack() override { return s_.addLockBack(); }
  void afterUnlock(std::function<void()> fn) override { return s_.afterUnlock(std::move(fn)); }
  rt::Task<void> sessionFor(std::string pinResult, std::optional<rt::SecureString> vaultKey) override {
    return s_.sessionFor(std::move(pinResult), std::move(vaultKey));
  }
  bool lockInFront() override { return s_.lockInFront(); }
  bool lockShut() override { return s_.lockShut(); }
  bool lockHolding() override { return s_.lockHolding(); }
  LockFacts lockFacts() override { return s_.lockFacts(); }
  rt::Subscription listenLock(std::function<void()> changed) override { return s_.listenLock(std::move(changed)); }
  void setPinShieldHook(std::function<void(bool)> shield) override { return s_.setPinShieldHook(std::move(shield)); }
  ui::El lockGate(ui::El navigator) override { return s_.lockGate(std::move(navigator)); }

 private:
  FakeSlots& s_;
};

class FakeContainers final : public Containers {
 public:
  explicit FakeContainers(FakeSlots& s) : s_(s) {}
  rt::Task<void> openContainers(AppState& app) override { return s_.openContainers(app); }
  rt::Task<void> routerLoad() override { return s_.routerLoad(); }
  bool routerHidesKey(const std::string& key) override { return s_.routerHidesKey(key); }
  std::vector<std::string> routerListenKeys() override { return s_.routerListenKeys(); }
  rt::Task<void> repairVaultMoves() override { return s_.repairVaultMoves(); }
  rt::Task<void> unsealOne() override { return s_.unsealOne(); }
  bool quietContainer() override { return s_.quietContainer(); }
  bool vaultOpen() override { return s_.vaultOpen(); }
  bool decoyVaultOnDisk() override { return s_.decoyVaultOnDisk(); }
  bool movedAway() override { return s_.movedAway(); }
  std::string sessionId() override { return s_.sessionId(); }
  int sessionRevision() override { return s_.sessionRevision(); }
  std::string containerItem(const std::string& name) override { return s_.containerItem(name); }
  rt::Task<void> wipeWrem() override { return s_.wipeWrem(); }
  rt::Task<void> finishEndedWipes(std::string db) override { return s_.finishEndedWipes(std::move(db)); }
  rt::Task<void> dropPickerCopies() override { return s_.dropPickerCopies(); }

 private:
  FakeSlots& s_;
};

class FakeRowRules final : public RowRules {
 public:
  explicit FakeRowRules(FakeSlots& s) : s_(s) {}
  bool isDecoy(const std::string& containerId) override { return s_.isDecoy(containerId); }
  bool chatShotsBlock(const Row& row, bool quiet) override { return s_.chatShotsBlock(row, quiet); }

 private:
  FakeSlots& s_;
};

class FakeStore final : public Store {
 public:
  explicit FakeStore(FakeSlots& s) : s_(s) {}
  rt::Task<IdentityRow> loadIdentity() override { return s_.loadIdentity(); }
  rt::Task<void> saveIdentity(std::string id, rt::SecureString ed, rt::SecureString x) override {
    return s_.saveIdentity(std::move(id), std::move(ed), std::move(x));
  }
  bool everydayOpen() override { return s_.everydayOpen(); }
  rt::Task<void> everydayDb() override { return s_.everydayDb(); }
  SessionToken currentSession() override { return s_.currentSession(); }
  rt::Task<Rows> sessionContacts(SessionToken session) override { return s_.sessionContacts(std::move(session)); }
  rt::Task<std::map<std::string, Row>> lastMessages(SessionToken session) override {
    return s_.lastMessages(std::move(session));
  }
  rt::Task<std::int64_t> pendingRequestCount(SessionToken session) override {
    return s_.pendingRequestCount(std::move(session));
  }
  bool chatInVault(SessionToken session, const std::string& id) override {
    return s_.chatInVault(std::move(session), id);
  }
  bool groupInVault(SessionToken session, const std::string& id) override {
    return s_.groupInVault(std::move(session), id);
  }
  rt::Task<int> shutDatabases() override { return s_.shutDatabases(); }

 private:
  FakeSlots& s_;
};

class FakeLaunchTidy final : public LaunchTidy {
 public:
  explicit FakeLaunchTidy(FakeSlots& s) : s_(s) {}
  rt::Task<std::vector<std::string>> dropGroupLeftovers(std::string db) override {
    return s_.dropGroupLeftovers(std::move(db));
  }
  rt::Task<std::vector<std::string>> unnamedMedia(std::string db, std::int64_t cutOff) override {
    return s_.unnamedMedia(std::move(db), cutOff);
  }
  std::string mediaDir(std::string db) override { return s_.mediaDir(std::move(db)); }

 private:
  FakeSlots& s_;
};

class FakeMediaFiles final : public MediaFiles {
 public:
  explicit FakeMediaFiles(FakeSlots& s) : s_(s) {}
  rt::Task<std::set<std::string>> fetchPaths(std::string db) override { return s_.fetchPaths(std::move(db)); }
  std::vector<std::string> strayFetchFiles(std::string mediaDir, std::set<std::string> running) override {
    return s_.strayFetchFiles(std::move(mediaDir), std::move(running));
  }
  std::vector<std::string> staleHeldFiles(std::string mediaDir, std::int64_t now) override {
    return s_.staleHeldFiles(std::move(mediaDir), now);
  }
  rt::Task<void> sweepMediaChunks() override { return s_.sweepMediaChunks(); }
  rt::Task<void> loadFileWaits() override { return s_.loadFileWaits(); }
  void transferNoteStart() override { return s_.transferNoteStart(); }

 private:
  FakeSlots& s_;
};

class FakeWallpapers final : public Wallpapers {
 public:
  explicit FakeWallpapers(FakeSlots& s) : s_(s) {}
  rt::Task<void> renameNamedWallpapers(std::string db) override { return s_.renameNamedWallpapers(std::move(db)); }
  rt::Task<std::vector<std::string>> unnamedWallpapers(std::string db, std::int64_t cutOff) override {
    return s_.unnamedWallpapers(std::move(db), cutOff);
  }

 private:
  FakeSlots& s_;
};

class FakeDataFlags final : public DataFlags {
 public:
  explicit FakeDataFlags(FakeSlots& s) : s_(s) {}
  bool wipeBegun() override { return s_.wipeBegun(); }
  bool backupBusy() override { return s_.backupBusy(); }

 private:
  FakeSlots& s_;
};

class FakeOutboxCalls final : public OutboxCalls {
 public:
  explicit FakeOutboxCalls(FakeSlots& s) : s_(s) {}
  rt::Task<void> readDecoyMark() override { return s_.readDecoyMark(); }
  void startOutboxDrain() override { return s_.startOutboxDrain(); }
  rt::Task<void> sendOpenersAgain() override { return s_.sendOpenersAgain(); }

 private:
  FakeSlots& s_;
};

class FakeDelivery final : public Delivery {
 public:
  explicit FakeDelivery(FakeSlots& s) : s_(s) {}
  void noteJobRun() override { return s_.noteJobRun(); }
  rt::Task<std::int64_t> drainNow(std::optional<std::int64_t> at, bool up, std::string why) override {
    return s_.drainNow(std::move(at), up, std::move(why));
  }
  rt::Task<DeliveryMode> loadDeliveryMode() override { return s_.loadDeliveryMode(); }
  rt::Task<void> saveDeliveryMode(DeliveryMode mode) override { return s_.saveDeliveryMode(mode); }
  rt::Task<void> judgeLastRun() override { return s_.judgeLastRun(); }
  void helperSoon() override { return s_.helperSoon(); }
  rt::Task<void> loadDeliveryTimes() override { return s_.loadDeliveryTimes(); }
  rt::Task<void> loadHeartbeat() override { return s_.loadHeartbeat(); }
  void beat() override { return s_.beat(); }

 private:
  FakeSlots& s_;
};

class FakeReceiving final : public Receiving {
 public:
  explicit FakeReceiving(FakeSlots& s) : s_(s) {}
  rt::Task<void> listenAtStart() override { return s_.listenAtStart(); }
  rt::Task<void> receiveOnion(std::vector<std::string> frames) override { return s_.receiveOnion(std::move(frames)); }
  rt::Task<std::vector<std::int64_t>> receiveRelay(std::vector<engine::RelayMsg> frames,
                                                   std::shared_ptr<std::map<std::int64_t, std::string>> held,
                                                   RelayReached reached, RelayWritten written) override {
    return s_.receiveRelay(std::move(frames), std::move(held), std::move(reached), std::move(written));
  }
  rt::Task<void> unlistenOldBlocks() override { return s_.unlistenOldBlocks(); }

 private:
  FakeSlots& s_;
};

class FakeDrafts final : public Drafts {
 public:
  explicit FakeDrafts(FakeSlots& s) : s_(s) {}
  void flushDrafts() override { return s_.flushDrafts(); }
  rt::Task<void> restoreKeptDrafts() override { return s_.restoreKeptDrafts(); }
  rt::Task<void> sweepDrafts() override { return s_.sweepDrafts(); }
  rt::Task<void> restartKeepingDrafts(std::function<rt::Task<void>()> restart) override {
    return s_.restartKeepingDrafts(std::move(restart));
  }
  rt::Task<void> languageChanged() override { return s_.languageChanged(); }

 private:
  FakeSlots& s_;
};

class FakeNotices final : public Notices {
 public:
  explicit FakeNotices(FakeSlots& s) : s_(s) {}
  rt::Task<void> initNotifications(std::function<void(std::string chat, std::string uid)> forget,
                                   std::function<rt::Task<std::vector<std::string>>(std::string id)> tags) override {
    return s_.initNotifications(std::move(forget), std::move(tags));
  }
  rt::Task<void> cancelNotification(std::int64_t id) override { return s_.cancelNotification(id); }
  rt::Task<void> loadHideNotifContent() override { return s_.loadHideNotifContent(); }
  void forgetRings(SessionToken session, std::string chat, std::string uid) override {
    return s_.forgetRings(std::move(session), std::move(chat), std::move(uid));
  }
  rt::Task<std::vector<std::string>> notifTagsOf(SessionToken session, std::string id) override {
    return s_.notifTagsOf(std::move(session), std::move(id));
  }

 private:
  FakeSlots& s_;
};

class FakeChatSettings final : public ChatSettings {
 public:
  explicit FakeChatSettings(FakeSlots& s) : s_(s) {}
  rt::Task<std::optional<bool>> voiceDisguiseOf(std::string chat, bool group) override {
    return s_.voiceDisguiseOf(std::move(chat), group);
  }
  rt::Task<void> setVoiceDisguise(std::string chat, bool on, bool group) override {
    return s_.setVoiceDisguise(std::move(chat), on, group);
  }
  rt::Task<void> loadTypingPref() override { return s_.loadTypingPref(); }
  rt::Task<void> fillSearch() override { return s_.fillSearch(); }

 private:
  FakeSlots& s_;
};

class FakeLinkSource final : public LinkSource {
 public:
  explicit FakeLinkSource(FakeSlots& s) : s_(s) {}
  rt::Task<std::optional<std::string>> initialLink() override { return s_.initialLink(); }
  std::optional<std::string> takeDeskLaunchLink() override { return s_.takeDeskLaunchLink(); }
  rt::Subscription listenLinks(std::function<void(const std::string&)> link) override { return s_.listenLinks(link); }

 private:
  FakeSlots& s_;
};

class FakeFirstContact final : public FirstContact {
 public:
  explicit FakeFirstContact(FakeSlots& s) : s_(s) {}
  rt::Task<void> outsideLink(std::string link, std::string origin) override {
    return s_.outsideLink(std::move(link), std::move(origin));
  }
  rt::Task<void> letHeldIn() override { return s_.letHeldIn(); }
  void maybeRepoint() override { return s_.maybeRepoint(); }
  rt::Task<void> checkFirstListener() override { return s_.checkFirstListener(); }
  rt::Task<void> loadFirstContact() override { return s_.loadFirstContact(); }
  void setFirstContactTrace(std::function<void(std::string)> trace) override {
    return s_.setFirstContactTrace(std::move(trace));
  }

 private:
  FakeSlots& s_;
};

class FakeProfile final : public Profile {
 public:
  explicit FakeProfile(FakeSlots& s) : s_(s) {}
  rt::Task<void> loadMyHandle() override { return s_.loadMyHandle(); }
  rt::Task<void> loadMyAvatar() override { return s_.loadMyAvatar(); }
  void photosFollow() override { return s_.photosFollow(); }
  void ownPassSoon() override { return s_.ownPassSoon(); }

 private:
  FakeSlots& s_;
};

class FakeSignalBoot final : public SignalBoot {
 public:
  explicit FakeSignalBoot(FakeSlots& s) : s_(s) {}
  rt::Task<void> openSignalStore(rt::SecureBytes xPriv, std::vector<std::uint8_t> xPub) override {
    return s_.openSignalStore(std::move(xPriv), std::move(xPub));
  }
  bool mainSignalReady() override { return s_.mainSignalReady(); }
  rt::Task<std::optional<std::int64_t>> restoreLandedOf() override { return s_.restoreLandedOf(); }
  void setRestoreLanding(std::optional<std::int64_t> landed) override {
    return s_.setRestoreLanding(std::move(landed));
  }
  rt::Task<void> holdOutboxAfterRestore(std::optional<std::int64_t> landed, std::optional<std::int64_t> ref) override {
    return s_.holdOutboxAfterRestore(std::move(landed), std::move(ref));
  }
  rt::Task<bool> markRestoredIdentities(std::optional<std::int64_t> ref) override {
    return s_.markRestoredIdentities(std::move(ref));
  }
  rt::Task<bool> afterRestore() override { return s_.afterRestore(); }

 private:
  FakeSlots& s_;
};

class FakeDevices final : public Devices {
 public:
  explicit FakeDevices(FakeSlots& s) : s_(s) {}
  bool linkedDevice() override { return s_.linkedDevice(); }
  void setLinkedDevice(bool linked) override { return s_.setLinkedDevice(linked); }
  rt::Task<bool> linkedRoleOf() override { return s_.linkedRoleOf(); }
  rt::Task<void> bootDevices() override { return s_.bootDevices(); }
  rt::Task<void> resumeHistoryCopies() override { return s_.resumeHistoryCopies(); }
  rt::Task<void> restoreCutsLinkedDevices() override { return s_.restoreCutsLinkedDevices(); }

 private:
  FakeSlots& s_;
};

class FakeGroups final : public Groups {
 public:
  explicit FakeGroups(FakeSlots& s) : s_(s) {}
  rt::Task<Rows> loadGroups(SessionToken session) override { return s_.loadGroups(std::move(session)); }
  rt::Task<std::int64_t> groupMemberCount(SessionToken session, std::string groupId) override {
    return s_.groupMemberCount(std::move(session), std::move(groupId));
  }
  rt::Task<std::int64_t> sweepBurns(bool full) override { return s_.sweepBurns(full); }
  rt::Task<void> announceCaps() override { return s_.announceCaps(); }

 private:
  FakeSlots& s_;
};

class FakeCaptureRules final : public CaptureRules {
 public:
  explicit FakeCaptureRules(FakeSlots& s) : s_(s) {}
  rt::Task<void> readShotsCard() override { return s_.readShotsCard(); }
  rt::Task<std::vector<std::string>> shotsCanTurnOn() override { return s_.shotsCanTurnOn(); }
  rt::Task<void> turnShots(std::string chat, bool on) override { return s_.turnShots(std::move(chat), on); }
  rt::Task<bool> chatShotsOf(std::string db, std::string chat) override {
    return s_.chatShotsOf(std::move(db), std::move(chat));
  }

 private:
  FakeSlots& s_;
};

class FakeDevChat final : public DevChat {
 public:
  explicit FakeDevChat(FakeSlots& s) : s_(s) {}
  rt::Task<std::set<std::string>> supportIds() override { return s_.supportIds(); }
  rt::Task<std::int64_t> supportWaiting() override { return s_.supportWaiting(); }
  rt::Task<std::optional<DevChatRow>> devChatLoad() override { return s_.devChatLoad(); }
  std::optional<DevRow> devRowOf(const std::optional<DevChatRow>& chat, const std::optional<Row>& contact, bool devMode,
                                 std::optional<std::string> line, std::optional<std::int64_t> at) override {
    return s_.devRowOf(chat, contact, devMode, std::move(line), std::move(at));
  }
  rt::Task<bool> loadShareBadge() override { return s_.loadShareBadge(); }
  rt::Task<std::optional<std::string>> loadSupporterTier() override { return s_.loadSupporterTier(); }
  void devchatMyXPub(std::string xPub) override { return s_.devchatMyXPub(std::move(xPub)); }

 private:
  FakeSlots& s_;
};

class FakeScreens final : public Screens {
 public:
  explicit FakeScreens(FakeSlots& s) : s_(s) {}
  ui::El splashScreen(const SplashFacts& facts) override { return s_.splashScreen(facts); }
  ui::El movedScreen() override { return s_.movedScreen(); }
  ui::El onboardingScreen(std::function<void()> done) override { return s_.onboardingScreen(std::move(done)); }
  ui::El homeScreen(const HomeFacts& facts) override { return s_.homeScreen(facts); }
  ui::El restoreScreen() override { return s_.restoreScreen(); }
  ui::El settingsScreen() override { return s_.settingsScreen(); }

 private:
  FakeSlots& s_;
};

// The ports of the fakes, over the slots; the palette stays the own one.
inline AppPorts fakePorts(FakeSlots& s) {
  AppPorts p;
  p.platform = std::make_shared<FakePlatform>(s);
  p.phoneHost = std::make_shared<FakePhoneHost>(s);
  p.overlays = std::make_shared<FakeOverlays>(s);
  p.basics = std::make_shared<FakeInterfaceBasics>(s);
  p.sweeps = std::make_shared<FakeLaunchSweeps>(s);
  p.core = std::make_shared<FakeCoreLibrary>(s);
  p.network = std::make_shared<FakeNetwork>(s);
  p.route = std::make_shared<FakeRouteState>(s);
  p.lock = std::make_shared<FakeAppLock>(s);
  p.containers = std::make_shared<FakeContainers>(s);
  p.rules = std::make_shared<FakeRowRules>(s);
  p.store = std::make_shared<FakeStore>(s);
  p.tidy = std::make_shared<FakeLaunchTidy>(s);
  p.media = std::make_shared<FakeMediaFiles>(s);
  p.wallpapers = std::make_shared<FakeWallpapers>(s);
  p.flags = std::make_shared<FakeDataFlags>(s);
  p.outbox = std::make_shared<FakeOutboxCalls>(s);
  p.delivery = std::make_shared<FakeDelivery>(s);
  p.receiving = std::make_shared<FakeReceiving>(s);
  p.drafts = std::make_shared<FakeDrafts>(s);
  p.notices = std::make_shared<FakeNotices>(s);
  p.chatSettings = std::make_shared<FakeChatSettings>(s);
  p.links = std::make_shared<FakeLinkSource>(s);
  p.firstContact = std::make_shared<FakeFirstContact>(s);
  p.profile = std::make_shared<FakeProfile>(s);
  p.signalBoot = std::make_shared<FakeSignalBoot>(s);
  p.devices = std::make_shared<FakeDevices>(s);
  p.groups = std::make_shared<FakeGroups>(s);
  p.capture = std::make_shared<FakeCaptureRules>(s);
  p.devChat = std::make_shared<FakeDevChat>(s);
  p.screens = std::make_shared<FakeScreens>(s);
  p.palette = ownPalette();
  return p;
}

}  // namespace coretest

#pragma once
// What the application core calls in its neighbours. Every service is a
// settable hook with a neutral default, so that the core builds, runs and is
// tested before its neighbours exist: a neighbour that lands installs its own
// operation here (installRealServices wires those that already exist), and
// tests install recording fakes. All hooks run on the interface thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/db/sql.h"
#include "engine/relay_traffic.h"
#include "engine/tor_status.h"
#include "engine/tor_valve.h"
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
  bool operator==(const DevRow&) const = default;
};

// The loaded developers-chat record.
struct DevChatRow {
  std::string chatId;
};

// The app lock as the screen-capture rules read it.
struct LockFacts {
  bool loaded = false;       // the stored state has been read
  bool enabled = false;      // the app lock is on
  bool offInDecoy = false;   // switched off from inside the decoy
  bool unreadable = false;   // reading the stored state failed (counts as locked)
  bool locked = false;       // the application is locked now
  bool inVault = false;      // the vault is open
};

// The parsed envelope fields that decide a place on the arrival shelf.
struct UnwrappedMessage {
  std::optional<std::string> groupId;
  std::optional<std::string> deliveredUid;  // a delivery receipt
  bool groupControl = false;
  bool introduction = false;
  bool need = false;
  bool pin = false;
  bool pollVote = false;
  bool pollClose = false;
  bool reaction = false;
  bool edit = false;
  bool unsend = false;
  std::optional<std::string> mediaId;
};

// The hooks the application entry hands to other subsystems (none of them is
// called during the start itself).
struct EntryHooks {
  std::function<void()> keyChanged;                                  // identity store
  std::function<void(std::function<void()>)> afterUnlock;            // toast layer
  std::function<void*()> overlay;                                    // toast layer: the root overlay
  std::function<rt::Task<void>(std::string pinResult, std::optional<rt::SecureString> vaultKey)> sessionSwitch;
  std::function<rt::Task<void>()> containersOpen;                    // lock state waits for it
  std::function<rt::Task<void>()> dropPickerCopies;
  std::function<bool()> shareGoesWithLock;                           // media share-out
  std::function<bool()> copyGoesWithLock;                            // sensitive clipboard copies
};

// What the screens of other subsystems are built from; each default is a
// plain placeholder page.
struct SplashFacts {
  std::string bootLine;
  bool bridgeChoicePending = false;
};
struct HomeFacts {
  std::string accountId;
  std::size_t contactCount = 0;
  std::size_t groupCount = 0;
  std::int64_t requestCount = 0;
  bool devRow = false;
  std::optional<std::int64_t> supportWaiting;
  std::optional<std::string> endedRoom;
  std::function<void()> addContact, newGroup, newRoom, settings;
  std::function<void(const std::string&)> openChat, openGroup;
};

struct Services {
  // ---- Platform and start ----------------------------------------------------------------------------------
  std::function<rt::Task<void>()> openPhoneSeal = [] { return rt::ready(); };
  std::function<void(const EntryHooks&)> installHooks = [](const EntryHooks&) {};
  std::function<rt::Task<void>()> loadAppLocale;  // the stored interface language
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
  std::function<bool()> rootMounted;
  std::function<void(const std::string&)> setClipboard = [](const std::string&) {};
  std::function<void()> hapticTick = [] {};
  std::function<void()> hapticHeavy = [] {};
  std::function<rt::Task<bool>(std::string title, std::string line, std::string confirm, std::string keep)> confirmSheet =
      [](std::string, std::string, std::string, std::string) { return rt::ready(false); };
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
  std::function<rt::Task<void>(AppState&)> markReady;
  // Loads the bridge setup; waits for the first-run choice when one is wanted.
  std::function<rt::Task<void>(AppState&)> loadBridges;
  std::function<engine::AutoView()> autoView = [] {
    engine::AutoView v;
    v.inFront = true;
    return v;
  };
  std::function<rt::Task<std::string>()> reconnectNow = [] { return rt::ready(std::string("error: no engine")); };
  std::function<void()> forgetOutsidePush = [] {};

  // ---- Containers, vault and app lock ----------------------------------------------------------------------------
  std::function<rt::Task<void>(AppState&)> openContainers;  // completes containersOpen in every case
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
  std::function<rt::Task<void>(std::string chat, bool on, bool group)> setVoiceDisguise = [](std::string, bool,
                                                                                              bool) {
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
  std::function<std::optional<std::string>()> chatOnScreen = [] { return std::optional<std::string>(); };

  // ---- Contacts, profile, first contact ------------------------------------------------------------------------------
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

  // ---- Signal store, devices, restore --------------------------------------------------------------------------------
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

  // ---- Groups, rooms and screenshot rules ------------------------------------------------------------------------------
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

  // ---- Developers chat and tools --------------------------------------------------------------------------------------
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

  // ---- Screens of other subsystems (placeholders until they land) --------------------------------------------------
  std::function<ui::El(const SplashFacts&)> splashScreen;
  std::function<ui::El()> movedScreen;
  std::function<ui::El(std::function<void()> done)> onboardingScreen;
  std::function<ui::El(const HomeFacts&)> homeScreen;
  std::function<ui::El()> restoreScreen;
  std::function<ui::El()> settingsScreen;
  std::function<rt::Task<void>()> markOnboardingComplete;
};

// The process's services.
Services& services();
// Puts every hook back to its default (tests).
void resetServices();

// Wires the services whose subsystems exist: the core library, the database
// core, the desktop's trace, engine files and launch link, the file layer, and
// the GTK window of the embedding.
// With network off the engine's listener, relays and Tor control stay
// unwired (a development run without a network).
void installRealServices(bool network = true);
// The temporary folder the real services answer.
void setTemporaryDirectory(std::string dir);

}  // namespace velmo::app

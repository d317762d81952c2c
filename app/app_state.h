#pragma once
// AppState: the one process-wide state of the running application. It is a
// change notifier: screens listen and rebuild when it notifies. Its operations
// are grouped by concern (boot, loops, tidying, chat-list previews, screen
// capture, appearance); each concern's operations own the fields of that
// concern. All fields are read and written on the interface thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/lifecycle.h"
#include "app/loops.h"
#include "app/previews.h"
#include "app/ports.h"
#include "app/voice_state.h"
#include "engine/knock.h"
#include "engine/ports.h"
#include "engine/push.h"
#include "messaging/ports.h"
#include "runtime/chain.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/secure.h"
#include "runtime/task.h"

namespace velmo::messaging {
class Messaging;
}

namespace velmo::signal {
class ChatListens;
}

namespace velmo::app {

class AppContacts;

// The own Ed25519 and X25519 private keys as their hex digits, kept in
// secure memory (zeroed when replaced or released).
struct MainKeys {
  rt::SecureBytes edHex;
  rt::SecureBytes xHex;
};

// The app lock as the screen-capture rules last saw it.
struct LockSnapshot {
  bool loaded = false;
  bool lockOn = false;
  bool lockedNow = false;
  bool inVault = false;
  bool operator==(const LockSnapshot&) const = default;
};

class AppState : public rt::Notifier {
 public:
  // Makes the state over the ports of its neighbours and makes it the current
  // one (the entry makes the process's one from the composition root's ports;
  // tests make their own over fakes). The messaging pipeline is made over its
  // own ports (the NotYet stand-ins for those left empty).
  explicit AppState(AppPorts ports = {}, messaging::MessagingPorts messagingPorts = {});
  ~AppState() override;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The ports of the neighbours, handed in when the state was made.
  const AppPorts& ports() const { return ports_; }
  // The messaging pipeline: the outbox, the frames out and the chat on screen,
  // over the session facade's primary database as the everyday one.
  messaging::Messaging& messaging() { return *messaging_; }
  // The contacts layer, made at first use over ports().contacts.
  AppContacts& contactsLayer();

  // ---- Helpers ------------------------------------------------------------------------------------------------
  // Notifies the listeners (the identity store's key-changed hook).
  void keyChanged() { notifyListeners(); }
  // The JSON value of a text; none for anything else or for text that is no JSON.
  static std::optional<nlohmann::json> _jsonOf(const std::optional<std::string>& value);
  // The container's 32-digit id, a space and the key.
  static std::string _fullKey(const std::string& containerId, const std::string& key);
  // Whether a parsed envelope may take a place on the arrival shelf.
  static bool wantsShelfPlace(const UnwrappedMessage& m, const std::set<std::string>& mediaIds);

  // ---- Boot ---------------------------------------------------------------------------------------------------
  rt::Task<void> bootWhenWanted();
  rt::Task<void> boot();
  rt::Task<void> retryBoot();
  rt::Task<void> _boot();
  rt::Task<void> _bootSignal();
  rt::Task<void> torAsLinked(std::string moment);
  // The steps of the last boot in their order (read by tests and the trace).
  const std::vector<std::string>& bootSteps() const { return bootSteps_; }

  // ---- Launch tidying -----------------------------------------------------------------------------------------
  rt::Task<void> tidyAtStart(std::int64_t bootTimeMs);
  rt::Task<void> repairVaultMoves();
  rt::Task<void> _dropGroupLeftovers(std::string db);
  rt::Task<void> _sweepUnnamedMedia(std::int64_t cutOff, std::string db = kEverydayDb, bool vaultOpen = false);
  rt::Task<std::vector<std::string>> sweepableMedia(std::string db, std::int64_t cutOff, bool vaultOpen);
  rt::Task<std::vector<std::string>> _strayFetches(std::string db, bool vaultOpen);
  rt::Task<void> _sweepUnnamedWallpapers(std::string db, std::int64_t cutOff, bool vaultOpen = false);
  rt::Task<std::vector<std::string>> tidyWallpapers(std::string db, std::int64_t cutOff, bool vaultOpen);
  // The shred jobs started by the tidying (tests wait for them).
  const std::vector<rt::Task<void>>& shredJobs() const { return shredJobs_; }

  // ---- Chat-list previews -------------------------------------------------------------------------------------
  rt::Task<void> refreshContacts();
  rt::Task<void> refreshGroups();
  struct ContactsOf {
    std::vector<ContactPreview> contacts;
    std::int64_t requestCount = 0;
    std::optional<DevRow> devRow;
  };
  rt::Task<ContactsOf> _contactsOf(SessionToken session);
  rt::Task<std::optional<DevRow>> _devRowOf(SessionToken session, std::map<std::string, Row> devRows,
                                            std::map<std::string, Row> last);
  static LastLine _lastLine(const std::optional<Row>& row);
  bool _devModeIn() const;
  rt::Task<std::vector<GroupPreview>> _groupsOf(SessionToken session);
  rt::Task<std::optional<std::string>> sharedBadge();

  // ---- Periodic loops ---------------------------------------------------------------------------------------------
  void startStatusLoop();
  void startFiveSecondLoop();
  void startOnionDrainLoop();
  void startRelayPollLoop();
  void statusPass();
  rt::Task<void> onionDrainPass();
  rt::Task<void> relayPollPass();
  rt::Task<void> fiveSecondPass();
  // Resumes the outbox once each time the link comes up (read at every status pass).
  void outboxOnRouteUp();
  LoopContext& loopContext() { return loop_; }

  // ---- Screen capture -----------------------------------------------------------------------------------------------
  rt::Task<void> loadScreenSecure();
  void forceSecure(bool on);
  bool windowSecure() const;
  bool recentsHidden() const;
  bool pinBlocksShots() const;
  rt::Task<void> windowAttached();
  bool shotsCardDue() const;
  rt::Task<int> answerShotsCard(bool yes);
  rt::Task<bool> _shotsBlock(std::string db, std::string chat);
  rt::Task<void> _applyScreenSecure();
  LockSnapshot _lockNow() const;
  void _lockMoved();

  // ---- Delivery: helper delivery ---------------------------------------------------------------------------------
  // The one helper delivery, made at its first use with the core's knock calls,
  // the keys the vault router still listens on, and the helper app's push.
  engine::HelperDelivery& helper();
  // The push wake-ups of the boot: the helper app's push listens and calls the
  // delivery layer's soon-pass hook, the platform push gets the core's sealer,
  // and in mode google the platform push becomes the helper's push.
  void _pushWakeUps();
  // The fall-back to check-ins: the mode changes and the provider of the old
  // mode is stopped on the chain of helper operations.
  rt::Task<void> _deliveryToCheckins();

  // ==== Fields, grouped by concern ==================================================================================

  // Route mode.
  std::string sendMode = "private";
  std::optional<std::string> appliedMode;

  // Route and receive: keys listened on for hidden chats.
  std::set<std::string> hiddenListens;
  // Sends held until the route comes up, by chat id.
  std::map<std::string, int> waitingSends;

  // Delivery.
  DeliveryMode deliveryMode = DeliveryMode::always;
  // Helper delivery's part of the state (read at boot) and the chain its
  // operations run on one after another.
  engine::AppStateDelivery delivery;
  rt::SerialChain helperOps;
  std::string engineDir;
  bool torAsleep = false;
  bool inFront = false;

  // Screen-capture rules.
  std::optional<LockSnapshot> lockSnapshot;
  bool oldAndroid = false;
  bool blockScreenshots = false;
  bool shotsCardChats = false;
  int secureForces = 0;
  std::optional<bool> appliedSecure;
  std::optional<bool> appliedRecents;

  // Boot and onboarding.
  bool onboarded = false;
  bool movedMarked = false;
  bool movedKeptToRead = false;  // the user keeps reading after a move
  std::string myWremId;

  // Session and identities.
  rt::Completer<void> containersOpen;

  // Onion and chat list.
  std::string myOnion;
  std::vector<GroupPreview> groups;

  // Boot flags and loops.
  bool booted = false;
  bool booting = false;
  bool _drainingOnion = false;
  bool _pollingRelays = false;

  // Route and Tor status.
  TorStatus torStatus = TorStatus::off;
  int bootPercent = 0;  // Tor's bootstrap percentage from the core's status line, 0 when unknown
  bool torWasUp = false;
  bool startCaught = true;
  bool bridgeChoicePending = false;  // the first-run connection choice is waiting for the user

  // Chat list.
  std::vector<ContactPreview> contacts;
  std::int64_t requestCount = 0;
  std::optional<DevRow> devRow;
  bool devMode = false;
  std::int64_t supportWaiting = 0;
  std::optional<rt::Task<void>> devChatStarting;
  std::optional<std::string> endedRoomName;
  std::set<std::string> leavingRooms;

  // Identity keys.
  std::optional<MainKeys> _mainKeys;

  // Receive start.
  std::int64_t startedAt = 0;

  // Boot.
  std::optional<std::string> bootError;
  bool bootStuck = false;
  std::optional<rt::Subscription> _frontWait;
  std::optional<rt::Subscription> _firstListenerWatch;
  rt::Subscription _links;
  std::string bootLine;

  // Signal readiness.
  rt::Completer<void> signalReady;
  std::optional<rt::Task<void>> signalBoot;

  // Voice notes: whether the other side plays Opus, and the arrivals' Opus
  // word, over the session and the serving id in force.
  AppStateVoice voice;

 private:
  AppPorts ports_;
  std::unique_ptr<messaging::Messaging> messaging_;
  std::unique_ptr<AppContacts> contactsLayer_;
  bool routeWasUp_ = false;

  rt::Task<std::string> startEngineListener();
  void noteStep(const std::string& step) { bootSteps_.push_back(step); }
  void startShredJob(std::vector<std::string> paths);
  void applyStart(std::string answer, bool repoint);

  std::unique_ptr<engine::HelperDelivery> helper_;
  LoopContext loop_;
  bool sweepingBurns_ = false;
  rt::Timer statusTimer_, fiveTimer_, drainTimer_, pollTimer_;
  std::vector<std::string> bootSteps_;
  std::vector<rt::Task<void>> shredJobs_;
  rt::Subscription lockListen_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The identities' listening hooks bound before this state's own (put back when it goes).
  std::shared_ptr<signal::ChatListens> listensBefore_;
  std::shared_ptr<signal::ChatListens> listensOwn_;
};

// The current AppState: the one the entry made over the composition root's
// ports (one made at a first use before the entry has only NotYet ports).
AppState& appState();
// The ports of the current state: the neighbours the application core reaches.
const AppPorts& ports();
// The AppState once made, else none.
AppState* currentAppState();
// The id of the identity that serves the session: the containers' answer
// (the decoy's id while it serves), else the own id the boot read.
std::string servingId();

// The helper app's push and the platform push: one each per process, made at
// their first use, never freed.
engine::HelperPush& helperPush();
engine::GooglePush& googlePush();

// The process-wide test of a peer key read by the engine's relay send: false
// for every key until the AppState exists.
bool hiddenSendPeer(const std::string& key);
// The engine's HiddenPeers port served by hiddenSendPeer (bound by the making
// of the AppState; the composition root binds it with the engine's ports).
class StateHiddenPeers final : public engine::HiddenPeers {
 public:
  bool hiddenSend(const std::string& key) override;
};

// The boot's hex decoding: n / 2 bytes for n characters, a trailing odd
// character ignored; a pair that is not hexadecimal throws.
rt::SecureBytes _hexDecode(std::string_view hex);
// The onion address of a listener start's answer ("client" gives "").
std::string onionOfStart(const std::string& answer);
// Whether the boot may run now: on the desktop always; elsewhere when the
// application is in front, or local data exists, or it is in front by now.
rt::Task<bool> bootsNow(bool desktop);
// Whether the everyday database file exists (any failure answers true).
rt::Task<bool> _hasLocalData();

// The failure text shown for a boot failure: the error's text, with anything
// that looks like key material taken out.
std::string bootFailureText(std::exception_ptr e, const std::vector<std::string>& secrets = {});

}  // namespace velmo::app

#include "app/messaging_ports.h"

#include "app/photo_wiring.h"

#include <charconv>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/contacts_wire_hooks.h"
#include "app/contacts_wire_receive.h"
#include "app/contacts_wire_trust.h"
#include "app/drop_wiring.h"
#include "app/db/message_rules.h"
#include "app/db/search_rows.h"
#include "app/db/session.h"
#include "app/delivery_ports.h"
#include "app/media_ports.h"
#include "app/db/wrem_db.h"
#include "app/db/container.h"
#include "media/capture.h"
#include "runtime/files.h"
#include "messaging/filing/caps_words.h"
#include "messaging/receive/listen_not_yet.h"
#include "signal/entry.h"
#include "signal/not_yet_ports.h"
#include "engine/bridge_status.h"
#include "engine/tor_status.h"
#include "engine/wrem_engine.h"
#include "messaging/inbound_ports.h"
#include "messaging/messaging.h"
#include "messaging/filing/vault_arrivals.h"
#include "messaging/row_reach.h"
#include "messaging/signal_sessions.h"
#include "runtime/error_type.h"
#include "runtime/native_text.h"
#include "screens/chat_screen_registry.h"
#include "signal/signal_session.h"
#include "vault/containers.h"
#include "vault/router.h"
#include "vault/lock_platform.h"
#include "vault/lock_state.h"

namespace velmo::app {

namespace {

void traceLine(const std::string& line) {
  if (AppState* s = currentAppState()) s->ports().platform->trace(line);
}

// Runs an outbox call; one that throws at once gives a failed task.
template <class T, class Fn>
rt::Task<T> outboxCall(Fn fn) {
  AppState* s = currentAppState();
  if (!s) return rt::failedWith<T>(std::logic_error("no application state"));
  try {
    return fn(s->messaging().outbox());
  } catch (...) {
    return rt::Task<T>::fromError(std::current_exception());
  }
}

// An outbox call nobody waits for; its failure, at once or later, goes to the trace.
template <class Fn>
void outboxDetached(const char* what, Fn fn) {
  auto call = outboxCall<void>(std::move(fn));
  call.onDone([call, what] {
    if (call.failed()) traceLine(std::string(what) + ": " + rt::errorTypeName(call.error()));
  });
}

std::string keyOrEmpty(std::string (engine::WremEngine::*read)()) {
  AppState* s = currentAppState();
  if (!s || s->myWremId.empty()) return {};
  try {
    return (engine::_engine().*read)();
  } catch (...) {
    return {};
  }
}

}  // namespace

// ---- the application core ------------------------------------------------------------------------

std::string StateAppCore::myWremId() {
  AppState* s = currentAppState();
  return s ? s->myWremId : std::string();
}
std::string StateAppCore::myOnion() {
  AppState* s = currentAppState();
  return s ? s->myOnion : std::string();
}
std::string StateAppCore::myEdPub() { return keyOrEmpty(&engine::WremEngine::myEdPubkey); }
std::string StateAppCore::myXPub() { return keyOrEmpty(&engine::WremEngine::myXPubkey); }
rt::Task<std::optional<std::string>> StateAppCore::sharedBadge() {
  AppState* s = currentAppState();
  if (!s) return rt::ready(std::optional<std::string>());
  return s->sharedBadge();
}
void StateAppCore::notifyListeners() {
  if (AppState* s = currentAppState()) s->notifyListeners();
}
// With no state nothing is sent or started.
bool StateAppCore::wipeBegun() {
  AppState* s = currentAppState();
  return !s || s->ports().flags->wipeBegun();
}
void StateAppCore::trace(const std::string& line) { traceLine(line); }

// ---- the route ------------------------------------------------------------------------------------

// The link is up on the relay routes, and on the private route once Tor is bootstrapped.
bool StateRouteState::linkUp() {
  AppState* s = currentAppState();
  if (!s) return false;
  return s->sendMode != "private" || engine::bootstrappedOrLater(s->torStatus);
}

std::pair<std::int64_t, std::int64_t> StateRouteState::catchupState() {
  try {
    auto& e = engine::_engine();
    return parseCatchup(engineTake(e.bound(e._catchupState)()));
  } catch (...) {
    return {0, 0};
  }
}

std::pair<std::int64_t, std::int64_t> parseCatchup(const std::string& text) {
  const auto blank = text.find(' ');
  if (blank == std::string::npos || text.find(' ', blank + 1) != std::string::npos) return {0, 0};
  auto number = [](std::string_view t, std::int64_t& out) {
    if (t.empty()) return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size();
  };
  std::int64_t a = 0, b = 0;
  const std::string_view all(text);
  if (!number(all.substr(0, blank), a) || !number(all.substr(blank + 1), b)) return {0, 0};
  return {a, b};
}

// ---- the containers ------------------------------------------------------------------------------

bool SessionContainers::everydayQuiet() {
  db::SessionPtr s = db::currentSession();
  return s && s->primary() && vault::isQuiet(s->primary()->container());
}

bool SessionContainers::quietNow() { return vault::knownQuiet().value_or(true); }

rt::Task<std::optional<bool>> SessionContainers::quietRead() {
  vault::SecureLockStore store;
  auto reading = vault::quietRead(store);
  std::optional<bool> q = co_await reading;
  co_return q;
}

rt::Task<bool> SessionContainers::pinTableKept() { return vault::pinTableKept(); }

messaging::DbPtr SessionContainers::openVault() {
  db::SessionPtr s = db::currentSession();
  return s ? s->vault() : nullptr;
}

SessionContainers::SessionContainers(RouterOf router) : router_(std::move(router)) {
  if (!router_) router_ = []() -> const vault::VaultRouter& { return vault::vaultRouter(); };
}

rt::Task<std::optional<messaging::RouterCard>> SessionContainers::cardOf(std::string) {
  return rt::ready(std::optional<messaging::RouterCard>());
}
rt::Task<bool> SessionContainers::routerBlocks(std::string) { return rt::ready(false); }
bool SessionContainers::routerKeeps(const std::string& peer) { return router_().keeps(peer); }
rt::Task<bool> SessionContainers::seal(std::string, messaging::Unsealed) { return rt::ready(false); }
rt::Task<bool> SessionContainers::sealedHas(std::string) { return rt::ready(false); }
rt::Task<void> SessionContainers::refreshHiddenCards() { return rt::ready(); }

bool SessionContainers::isHidden(const std::string& peer) {
  db::SessionPtr s = db::currentSession();
  return s && s->isHidden(peer);
}

// ---- the vault side of opening ----------------------------------------------------------------

RouterKeptChats::RouterKeptChats(RouterOf router, SessionOf session, VaultWork work)
    : router_(std::move(router)), session_(std::move(session)), work_(std::move(work)) {
  if (!router_) router_ = []() -> vault::VaultRouter& { return vault::vaultRouter(); };
  if (!session_) session_ = [] { return db::currentSession(); };
}

// One read of the router's table at a time; after a failed one the next call reads again.
rt::Task<void> RouterKeptChats::routerRead(vault::VaultRouter& router) {
  if (!reading_ || reading_->done()) reading_ = router.load();
  rt::Task<void> reading = *reading_;
  co_await reading;
}

rt::Task<std::set<std::string>> RouterKeptChats::keptIds() {
  vault::VaultRouter& router = router_();
  if (!router.loaded()) {
    auto reading = routerRead(router);
    co_await reading;
  }
  std::set<std::string> kept = router.ids();
  if (work_.moving) {
    const std::set<std::string> moving = work_.moving();
    kept.insert(moving.begin(), moving.end());
  }
  const db::SessionPtr s = session_();
  if (s && s->vault()) kept.insert(s->hiddenPeers().begin(), s->hiddenPeers().end());
  co_return kept;
}

bool RouterKeptChats::routerKeeps(const std::string& peer) { return router_().keeps(peer); }

rt::Task<void> RouterKeptChats::afterClose() {
  std::optional<rt::Task<void>> closing = work_.closing ? work_.closing() : std::nullopt;
  if (!closing) co_return;
  try {
    co_await *closing;
  } catch (...) {
    traceLine("receive: the vault closed with a fault (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

// ---- the outbox calls of the boot and its loops ---------------------------------------------------

rt::Task<void> StateOutboxCalls::readDecoyMark() {
  return outboxCall<void>([](messaging::Outbox& o) { return o.readDecoyMark(); });
}
void StateOutboxCalls::startOutboxDrain() {
  AppState* s = currentAppState();
  if (!s) return;
  try {
    s->messaging().outbox().startOutboxDrain();
  } catch (...) {
    traceLine("outbox: drain not started (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}
rt::Task<void> StateOutboxCalls::sendOpenersAgain() {
  return outboxCall<void>([](messaging::Outbox& o) { return o.sendOpenersAgain(); });
}

// ---- the Signal layer's key holds -----------------------------------------------------------------

rt::Task<bool> StateKeyHolds::held(const std::string& peer, bool strict) {
  if (!currentAppState()) return rt::ready(true);  // a hold not known counts as held
  return outboxCall<bool>([&](messaging::Outbox& o) { return o.keyHeld(peer, strict); });
}
rt::Task<void> StateKeyHolds::changed(const std::string& peer) {
  return outboxCall<void>([&](messaging::Outbox& o) { return o.flagKeyChanged(peer); });
}
void StateKeyHolds::stored() {
  if (AppState* s = currentAppState()) s->notifyListeners();
}

// ---- the receiving side ---------------------------------------------------------------------------

rt::Task<void> StateReceiving::listenAtStart() {
  AppState* s = currentAppState();
  if (!s) return rt::failedWith<void>(std::logic_error("no application state"));
  s->messaging().listening().listenAtStart();
  return rt::ready();
}
rt::Task<void> StateReceiving::receiveOnion(std::vector<std::string> frames) {
  AppState* s = currentAppState();
  if (!s) return rt::failedWith<void>(std::logic_error("no application state"));
  return s->messaging().receive().receiveOnion(std::move(frames));
}
rt::Task<std::vector<std::int64_t>> StateReceiving::receiveRelay(
    std::vector<engine::RelayMsg> frames, std::shared_ptr<std::map<std::int64_t, std::string>> held,
    RelayReached reached, RelayWritten written) {
  AppState* s = currentAppState();
  if (!s) {
    std::vector<std::int64_t> all;
    for (std::size_t i = 0; i < frames.size(); ++i) all.push_back(std::int64_t(i));
    return rt::ready(std::move(all));
  }
  if (!held) held = std::make_shared<std::map<std::int64_t, std::string>>();
  return s->messaging().receive().receiveRelay(std::move(frames), std::move(held), std::move(reached),
                                               std::move(written));
}
rt::Task<void> StateReceiving::unlistenOldBlocks() {
  AppState* s = currentAppState();
  if (!s) return rt::failedWith<void>(std::logic_error("no application state"));
  return s->messaging().listening().unlistenOldBlocks();
}

rt::Task<void> StateFilingApp::refreshContacts() {
  if (AppState* s = currentAppState()) return s->refreshContacts();
  return rt::ready();
}
rt::Task<void> StateFilingApp::refreshGroups() {
  if (AppState* s = currentAppState()) return s->refreshGroups();
  return rt::ready();
}
RowCaptureRules::RowCaptureRules(std::shared_ptr<CaptureRules> rest)
    : rt::NotYet("CaptureRules"), rest_(std::move(rest)) {}

rt::Task<bool> RowCaptureRules::chatShotsOf(std::string db, std::string chat) {
  db::SessionPtr s = db::currentSession();
  db::Session::DbPtr rows;
  if (s && s->primary() && s->primary()->container().id == db) rows = s->primary();
  if (s && s->vault() && s->vault()->container().id == db) rows = s->vault();
  if (!rows) co_return false;
  auto reading = rows->shotsOf(chat);
  const db::ChatShots shots = co_await reading;
  co_return shots.blocking();
}

rt::Task<bool> StateFilingApp::shotsBlock(messaging::DbPtr db, std::string peer) {
  // With no state or database the rule is not known, and content stays hidden.
  AppState* s = currentAppState();
  if (!s || !db) return rt::ready(true);
  return s->_shotsBlock(db->container().id, std::move(peer));
}
bool StateFilingApp::locked() {
  AppState* s = currentAppState();
  return !s || s->_lockNow().lockedNow;
}
std::optional<std::int64_t> StateFilingApp::restoreCut() { return std::nullopt; }


// ---- typing -------------------------------------------------------------------------------------------

bool StateTypingWorld::decoyView() {
  AppState* s = currentAppState();
  return !s || s->messaging().ports().containers->everydayQuiet();
}
bool StateTypingWorld::held() {
  AppState* s = currentAppState();
  return !s || s->messaging().ports().core->wipeBegun();
}
bool StateTypingWorld::locked() {
  AppState* s = currentAppState();
  return !s || s->_lockNow().lockedNow;
}
bool StateTypingWorld::inFront() {
  AppState* s = currentAppState();
  return s && s->inFront;
}
bool StateTypingWorld::reading(const std::string& peer) {
  AppState* s = currentAppState();
  return s && s->messaging().openChats().openChatId() == peer;
}
bool StateTypingWorld::privateRoute() {
  AppState* s = currentAppState();
  return s && s->sendMode == "private";
}
bool StateTypingWorld::torUp() {
  AppState* s = currentAppState();
  if (!s) return false;
  const engine::TorStatus t = s->torStatus;
  return t == engine::TorStatus::bootstrapped || t == engine::TorStatus::publishing ||
         t == engine::TorStatus::reachable;
}
bool StateTypingWorld::linkUp() {
  AppState* s = currentAppState();
  return s && s->messaging().ports().route->linkUp();
}
bool StateTypingWorld::bridged() {
  // The core's bridge report, read as it stands now: any text that is not a
  // report (an error answer, nothing) or a read that throws counts as a
  // bridge that may be in use, so that no signal goes or shows.
  AppState* s = currentAppState();
  if (!s) return true;
  try {
    const std::string line = s->ports().core->bridgeStatus();
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object()) return true;
    return engine::BridgeStatus::parse(line).mayRideBridge();
  } catch (...) {
    return true;
  }
}
bool StateTypingWorld::developers(const std::string& peer) { return db::isDevId(peer); }
std::int64_t StateTypingWorld::openedGen() {
  AppState* s = currentAppState();
  return s ? s->messaging().arrivals().openedGen : -1;
}
rt::Task<std::optional<messaging::TypingPeer>> StateTypingWorld::peerOf(std::string peer,
                                                                        std::optional<std::string> group) {
  AppState* s = currentAppState();
  if (!s) co_return std::nullopt;
  messaging::TypingPeer p;
  p.route = s->messaging().filing().routeOf(peer, group);
  if (p.route == vault::RouteTo::everyday) {
    p.db = s->messaging().outbox().everydayDb();
  } else if (p.route == vault::RouteTo::vault) {
    p.db = s->messaging().filing().openVault();
  }
  if (!p.db) {
    p.route = vault::RouteTo::dropped;
    co_return p;
  }
  p.chatKey = p.db->container().chatKey(peer);
  auto reading = p.db->getContact(peer);
  std::optional<db::Row> row = co_await reading;
  if (!row) co_return p;
  p.row = true;
  p.accepted = (*row)["accepted"].intOr(0) == 1;
  p.pairedBack = (*row)["back_paired"].intOr(0) == 1;
  p.archived = (*row)["archived"].intOr(0) == 1;
  p.peerTypes = db::capsOfText((*row)["caps"].asText()).count("ty") > 0;
  p.onion = (*row)["onion"].text();
  p.blocked = (*row)["blocked"].intOr(0) == 1;
  if (!p.blocked) {
    auto asking = s->messaging().ports().reach->blockedAnywhere(peer);
    p.blocked = co_await asking;
  }
  co_return p;
}
std::string StateTypingWorld::typingKey(const std::string& peer) {
  AppState* s = currentAppState();
  messaging::DbPtr owner = s ? s->messaging().filing().ownerOf(peer) : nullptr;
  return owner ? owner->container().chatKey(peer) : db::WremContainer::everyday().chatKey(peer);
}
rt::Task<std::string> StateTypingWorld::seal(std::string peer, std::string text) {
  auto sealing = signal::signalSeal(std::move(peer), std::move(text), true);
  signal::SealResult sealed = co_await sealing;
  co_return std::move(sealed.cipher);
}
rt::Task<std::string> StateTypingWorld::send(std::string onion, std::string sealed) {
  AppState* s = currentAppState();
  if (!s) return rt::ready(std::string("error: no application state"));
  return s->messaging().io().typingSend(std::move(onion), std::move(sealed));
}
rt::Task<bool> StateTypingWorld::takeCaps(std::string peer, UnwrappedMessage message, messaging::DbPtr db) {
  return messaging::takeCapsInto(std::move(db), std::move(peer), std::move(message));
}
void StateTypingWorld::debug(const std::string& line) { db::note(line); }

messaging::Typing& stateTyping() {
  static auto* typing = new messaging::Typing(std::make_shared<StateTypingWorld>());  // never freed: timers
  return *typing;
}

// ---- drafts -------------------------------------------------------------------------------------------

namespace {
messaging::DbPtr everydayNow() {
  AppState* s = currentAppState();
  return s ? s->messaging().outbox().everydayDb() : nullptr;
}
}  // namespace

bool draftTypedIn(const std::string& id, bool group) {
  AppState* s = currentAppState();
  if (!s || group) return false;  // the group screens come with the groups layer
  if (lifecycle().state() != LifeState::resumed || s->_lockNow().lockedNow) return false;
  return screens::chat::chatOnScreen(id);
}

void emptyComposerOf(const std::string& containerId, const std::string& id, bool group) {
  if (group) return;  // the group screens come with the groups layer
  screens::chat::emptyChatComposer(containerId, id);
}

void StateDrafts::flushDrafts() { rt::detach(messaging::drafts().flushDrafts(), "drafts flush"); }
rt::Task<void> StateDrafts::restoreKeptDrafts() {
  messaging::DbPtr day = everydayNow();
  if (!day) return rt::failedWith<void>(std::logic_error("no everyday database"));
  return messaging::drafts().restoreKeptDrafts(std::move(day));
}
rt::Task<void> StateDrafts::sweepDrafts() {
  messaging::DbPtr day = everydayNow();
  if (!day) return rt::ready();
  return messaging::drafts().sweepDrafts(std::move(day));
}
rt::Task<void> StateDrafts::restartKeepingDrafts(std::function<rt::Task<void>()> restart) {
  return messaging::drafts().restartKeepingDrafts(std::move(restart));
}
// The language change belongs to the delivery layer (its channel names).
rt::Task<void> StateDrafts::languageChanged() {
  if (StateDelivery* d = rootDelivery()) return d->languageChanged();
  return rt::ready();
}

TypingChatSettings::TypingChatSettings(std::shared_ptr<ChatSettings> rest)
    : rt::NotYet("ChatSettings"), rest_(std::move(rest)) {
  if (!rest_) rest_ = notYetChatSettings();
}

rt::Task<void> TypingChatSettings::fillSearch() {
  db::SessionPtr session = db::currentSession();
  if (!session || !session->primary()) co_return;
  if (std::shared_ptr<db::WremDb> vault = session->vault()) {
    std::weak_ptr<db::WremDb> weak = vault;
    rt::detach(db::fillSearchRun(vault, true,
                                 [weak] {
                                   auto v = weak.lock();
                                   db::SessionPtr now = db::currentSession();
                                   return v && now && now->vault() == v;
                                 }),
               "vault search fill");
  }
  co_await db::fillSearchRun(session->primary(), false);
}

rt::Task<void> TypingChatSettings::loadTypingPref() {
  messaging::Typing& t = stateTyping();
  try {
    auto loading = messaging::loadTypingOn(db::WremContainer::everyday().id);
    const bool on = co_await loading;
    t.setOn(on);
  } catch (...) {
    db::note("typing: switch not read (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  if (!t.lockHooked) {
    t.lockHooked = true;
    // Every indicator goes off whenever the lock locks (listened for the process's life).
    static rt::Subscription* lockListen = new rt::Subscription(ports().lock->listenLock([] {
      AppState* s = currentAppState();
      if (s && s->_lockNow().lockedNow) stateTyping().clear();
    }));
    (void)lockListen;
  }
}


// ---- the start of listening: the media layer's capture sweep -------------------------------------

namespace {
// The start-of-listening steps: the capture sweep is the media layer's, over
// the private temporary folder and the support folder beside the documents
// folder, and the own invites the contacts layer's; the other steps wait for
// their layers (so the port is still listed as not yet).
class MediaListenNeighbours final : public messaging::ListenNeighbours, public rt::NotYet {
 public:
  MediaListenNeighbours() : rt::NotYet("ListenNeighbours") {}
  rt::Task<void> subscribeRooms() override { return rest_.subscribeRooms(); }
  rt::Task<void> subscribeDevLane() override { return rest_.subscribeDevLane(); }
  rt::Task<void> sweepCaptures() override {
    media::SweepFolders folders;
    folders.support = rt::joinPath(rt::dirName(db::documentsDir()), "support");
    auto tmpTask = ports().platform->temporaryDir();
    std::string tmp = co_await tmpTask;
    if (!tmp.empty()) folders.temporary = tmp;
    auto sweeping = media::sweepCaptures(std::move(folders));
    co_await sweeping;
  }
  // The own invites are the contacts layer's: the main invite (with its QR
  // form) is made or brought up to date once listening starts.
  rt::Task<void> keepMyInvites() override { return appState().contactsLayer().invites().keepMyInvites(); }
  rt::Task<void> subscribeHiddenDevices() override { return rest_.subscribeHiddenDevices(); }
  void retryFirsts() override { rest_.retryFirsts(); }

 private:
  messaging::NotYetListenNeighbours rest_;
};
}  // namespace

// ---- the composition ------------------------------------------------------------------------------

void addRealMessaging(messaging::MessagingPorts& ports, signal::SignalPorts& signalPorts) {
  ports.core = std::make_shared<StateAppCore>();
  ports.route = std::make_shared<StateRouteState>();
  ports.containers = std::make_shared<SessionContainers>();
  // The reach reads the contact rows, then the vault router's cards and blocks
  // of the chats hidden in a shut vault; first contact and the invites answer for
  // the first-contact addresses, pair marks and openers. The contacts layer
  // keeps hellos, invites, acknowledgements and the handle's repoint.
  ports.reach = contactsReach(
      std::make_shared<messaging::RowContactReach>(nullptr, routerCardContainers(ports.containers)));
  ports.upkeep = contactsUpkeep();
  ports.sessions = std::make_shared<messaging::SignalSessions>();
  // Media go as slices through the media layer, over the outbox's routes.
  ports.media = app::sliceMediaSender(ports.media);
  signalPorts.keyHolds = std::make_shared<StateKeyHolds>();
  // The receiving side: the vault router's keys for listening, the state's
  // chat lists, screenshot rules and lock for filing.
  auto inbound = std::make_shared<messaging::InboundPorts>();
  inbound->listen.router = std::make_shared<messaging::VaultListenRouter>(vault::vaultRouter());
  inbound->listen.neighbours = std::make_shared<MediaListenNeighbours>();
  auto filingApp = std::make_shared<StateFilingApp>();
  inbound->message.app = filingApp;
  inbound->filing.previews = filingApp;
  // Joined slices and the incoming progress are the media layer's.
  inbound->message.media = app::sliceFilingMedia(inbound->message.media);
  // A sender's take-back of a file being fetched is the drops'.
  inbound->filing.media = app::dropFilingArrivals(inbound->filing.media);
  // Arrivals are opened with the main Signal store's sessions, and only while
  // that store is open (until then they wait: nothing is struck unopened).
  inbound->receive.opener = std::make_shared<messaging::SignalOpener>();
  inbound->receive.openersReady = [] { return signal::SignalSession::main().ready(); };
  inbound->receive.wantsShelfPlace = &AppState::wantsShelfPlace;
  // The vault side of opening: the router's kept chats and the session's open vault.
  inbound->receive.kept = std::make_shared<RouterKeptChats>();
  // A pass in which something arrived is noted in the delivery heartbeat.
  inbound->receive.noteDrain = [] {
    if (StateDelivery* d = rootDelivery()) d->state().noteDrain();
  };
  // Typing: signals of the onion inbox shown, filed arrivals' words taken and
  // their typing floors raised; sealed envelopes carry the own words.
  auto typingOf = []() -> messaging::Typing* { return &stateTyping(); };
  inbound->receive.typing = std::make_shared<messaging::TypingArrivals>(typingOf);
  // Profile photo frames and sweeps are the exchange's; a change of a
  // contact's capabilities sweeps too.
  inbound->filing.media = photoArrivals(std::move(inbound->filing.media));
  inbound->filing.words = std::make_shared<messaging::CapsWords>(nullptr, typingOf, inbound->filing.media);
  // First contact: hellos, arrivals at own invites, openers, the kept shelf and
  // the strikes go to the state's contacts layer.
  addContactsReceive(inbound->receive);
  inbound->filing.contacts = contactsArrivals(std::move(inbound->filing.contacts));
  // The doors: sealing's door, the Signal layer's and listening's identities;
  // the scam shield of message requests.
  addTrustPorts(*inbound, signalPorts);
  signalPorts.frames = contactsSealFrames(signalPorts.frames);  // the invites' v4 opener fields
  signalPorts.frames = std::make_shared<messaging::CapsSealFrames>(signalPorts.frames);
  ports.inbound = std::move(inbound);
}

messaging::Messaging* currentMessaging() {
  AppState* s = currentAppState();
  return s ? &s->messaging() : nullptr;
}

void addVaultMessaging(vault::VaultPorts& vaultPorts, vault::WipePorts& wipePorts,
                       messaging::MessagingPorts& messagingPorts) {
  vaultPorts.receiving = std::make_shared<messaging::PipelineVaultPath>(&currentMessaging);
  vaultPorts.arrivals =
      std::make_shared<messaging::FilingVaultArrivals>(messaging::sealedFilingOf(&currentMessaging));
  wipePorts.forgetting = std::make_shared<messaging::PipelineForgetting>(&currentMessaging);
  if (!messagingPorts.inbound) messagingPorts.inbound = std::make_shared<messaging::InboundPorts>();
  messagingPorts.inbound->filing.vault = std::make_shared<messaging::RouterVaultArrivals>(
      []() -> vault::VaultRouter& { return vault::vaultRouter(); }, vaultPorts);
}

void connectSignalHooks() {
  signal::SignalSession& main = signal::SignalSession::main();
  connectContactsSignalHooks(main);
  main.onStarterNeeded = [](const std::string& peer) {
    outboxDetached("starter", [peer](messaging::Outbox& o) { return o._sendStarter(peer); });
  };
  main.onNewSessionAnswered = [](const std::string& peer) {
    traceLine("their session is new: answered");
    outboxDetached("new session", [peer](messaging::Outbox& o) {
      o._cardCame(peer);
      return o._answerNewSession(peer);
    });
  };
  main.onAnswerCame = [](const std::string& peer) {
    traceLine("answer came: held frames go");
    outboxDetached("answer came", [peer](messaging::Outbox& o) {
      o._cardCame(peer);
      return o.drainOutbox();
    });
  };
}

}  // namespace velmo::app

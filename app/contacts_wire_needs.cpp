#include "app/contacts_wire_needs.h"

#include <utility>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/db/secure_store.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/notice_calls.h"
#include "app/pair_codes_app.h"
#include "contacts/handle_claim.h"
#include "contacts/handle_repoint.h"
#include "contacts/invite_links.h"
#include "contacts/invite_share.h"
#include "engine/tor_status.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "runtime/secure.h"
#include "runtime/stores.h"
#include "signal/entry.h"
#include "signal/signal_session.h"

namespace velmo::app {

namespace {

AppContacts& needsLayer() { return appState().contactsLayer(); }

bool needsQuiet() { return appState().ports().containers->quietContainer(); }

// The state's signalReady settles when the Signal boot has ended, ready or
// not: the answer is whether the main store is ready then, or false when the
// limit passes first.
struct ReadyWait {
  rt::Completer<bool> done;
  rt::Timer timer;
};

bool mainStoreReady() { return signal::SignalSession::main().ready(); }

Task<bool> signalReadyIn(std::int64_t ms) {
  AppState* s = currentAppState();
  if (!s) return rt::ready(false);
  if (s->signalReady.isCompleted()) return rt::ready(mainStoreReady());
  auto wait = std::make_shared<ReadyWait>();
  std::weak_ptr<ReadyWait> weak = wait;
  wait->timer = rt::Timer::once(ms, [weak] {
    if (auto w = weak.lock()) w->done.complete(false);
  });
  Task<bool> answer = wait->done.task();
  // The boot's settling holds the wait; the limit's timer only looks at it.
  auto settled = s->signalReady.task();
  settled.onDone([wait] {
    wait->done.complete(mainStoreReady());
    wait->timer.cancel();
  });
  return answer;
}

Task<std::optional<InviteNeeds::PeerRow>> contactPeerRow(std::string peer) {
  db::SessionPtr session = db::currentSession();
  auto reading = session->getContact(peer);
  std::optional<db::Row> row = co_await reading;
  if (!row) co_return std::nullopt;
  InviteNeeds::PeerRow out;
  out.xpub = (*row)["xpub"].text();
  out.backPaired = (*row)["back_paired"].intOr(0) == 1;
  out.ident = static_cast<int>((*row)["ident"].intOr(0));
  co_return out;
}

Task<void> writeBackPaired(std::string peer, bool paired) {
  db::SessionPtr session = db::currentSession();
  db::Db conn;
  {
    auto opening = session->ofPeer(peer).open();
    conn = co_await opening;
  }
  auto writing = conn->execute("UPDATE contacts SET back_paired = ? WHERE wrem_id = ?",
                               db::Args{std::int64_t(paired ? 1 : 0), peer});
  co_await writing;
}

Task<std::optional<OpenHello>> helloOpenRow(std::string peer) {
  auto reading = needsLayer().helloReceiver().openHello(std::move(peer));
  std::optional<contacts::HelloReceiver::Opened> opened = co_await reading;
  if (!opened) co_return std::nullopt;
  OpenHello out;
  out.slot = opened->ident;
  out.inviteId = std::move(opened->invite);
  out.inviterKey = std::move(opened->key);
  out.seed = std::move(opened->seed);
  co_return out;
}

Task<void> storeCounter(int counter) {
  const std::string item = "fc_counter";
  rt::SecureString text(std::to_string(counter));
  {
    auto writing =
        db::keyStoreCall<void>([item, text]() { return rt::secureStorage().write(item, text); });
    co_await writing;
  }
  // First contact reads the counter it listens under from the store again.
  auto loading = needsLayer().first().loadFirstContact();
  co_await loading;
}

Task<void> seenMark(std::string hash, bool longPeriod) {
  std::shared_ptr<db::WremDb> live = db::liveDb();
  if (longPeriod) {
    auto marking = live->markSeenLong(hash);
    co_await marking;
  } else {
    auto marking = live->markSeen(hash);
    co_await marking;
  }
}

// The main Signal store while it is ready, never in the decoy container.
signal::SignalSession* readyMainStore() {
  if (needsQuiet()) return nullptr;
  signal::SignalSession& main = signal::SignalSession::main();
  return main.ready() ? &main : nullptr;
}

// The pair codes' reads: the live database, the main store and the main invite's face.
class UpkeepPairNeeds final : public PairCodeNeeds {
 public:
  Task<db::Db> liveDb() override { return db::liveDb()->open(); }
  signal::SignalSession* mainSession() override { return readyMainStore(); }
  bool decoyServing() override { return needsQuiet(); }
  std::optional<contacts::InviteFace> mainInviteFace() override { return needsLayer().invites().mainInviteFace(); }
};

Task<void> dropStaleHolds() {
  std::shared_ptr<StatePairCodes> codes = statePairCodes();
  auto dropping = codes->dropPairsHeld();
  co_await dropping;
}

class StateInviteNeeds final : public InviteNeeds {
 public:
  Task<db::Db> liveDb() override { return db::liveDb()->open(); }
  signal::SignalSession* mainSession() override { return readyMainStore(); }
  Task<bool> signalReadyWithin(std::int64_t ms) override { return signalReadyIn(ms); }
  bool decoyServing() override { return needsQuiet(); }
  // The application runs as the developers' own (their identity).
  bool devIdentity() override { return appState().devMode; }
  bool linkedComputer() override { return appState().ports().devices->linkedDevice(); }
  std::optional<std::string> decoyLink() override { return later_.decoyLink(); }
  std::string ownId() override { return appState().myWremId; }
  std::string ownOnion() override { return appState().myOnion; }
  std::optional<int> fcCounter() override {
    const contacts::FirstKeys& keys = needsLayer().first().keys();
    if (!keys.loaded()) return std::nullopt;
    return static_cast<int>(keys.counter());
  }

  Task<void> resetDecoyInvite() override { return later_.resetDecoyInvite(); }
  bool developerMode() override { return appState()._devModeIn(); }
  Task<void> retryAllFirsts() override { return needsLayer().first().retryFirstsAll(); }
  Task<void> forgetAllFirst() override { return needsLayer().first().forgetAllFirst(); }
  Task<void> storeFcCounter(int counter) override { return storeCounter(counter); }
  Task<void> listenFirstContact() override { return needsLayer().first().listenFirstContact(); }
  Task<void> repointHandle() override {
    needsLayer().handle().repointAtOnce();
    return rt::ready();
  }
  void notifyScreens() override { appState().keyChanged(); }

  Task<void> dropPairsHeld() override { return dropStaleHolds(); }
  Task<void> rosterInviteMade() override { return later_.rosterInviteMade(); }
  Task<void> rosterOwed() override { return later_.rosterOwed(); }
  void sendHellosOwed() override { rt::detach(needsLayer().helloSender().sendHellosOwed(), "hellos owed"); }

  Task<std::optional<OpenHello>> openHello(std::string peer) override { return helloOpenRow(std::move(peer)); }
  Task<std::optional<PeerRow>> peerRow(std::string peer) override { return contactPeerRow(std::move(peer)); }
  Task<void> setBackPaired(std::string peer, bool paired) override { return writeBackPaired(std::move(peer), paired); }

  std::optional<messaging::HelloWire> helloOfWire(const std::string& wire) override {
    return contacts::HelloReceiver::helloOfWire(wire);
  }
  Task<void> receiveHello(int slot, db::InviteRow row, std::string senderKey, messaging::HelloWire hello,
                          std::string hash, messaging::Arrived ack) override {
    contacts::HelloInviteRow at;
    at.id = row.id;
    at.kind = row.kind;
    at.expires = static_cast<std::uint32_t>(row.expires);
    at.neverExpires = row.neverExpires;
    at.usedAt = row.usedAt;
    return needsLayer().helloReceiver().receiveHello(slot, std::move(at), std::move(senderKey), std::move(hello),
                                                std::move(hash), std::move(ack));
  }
  Task<bool> openedBefore(std::string wireHash) override {
    return rt::ready(needsLayer().first().pairing().opened().contains(wireHash));
  }
  Task<std::optional<messaging::BackPaired>> backPairFromCipher(std::string wire,
                                                                std::optional<messaging::Reached> reached,
                                                                contacts::InviteArrival arrival) override {
    contacts::AtInvite at{arrival.slot, arrival.row.id, arrival.row.kind, arrival.senderKey};
    return needsLayer().first().backPairFromCipher(std::move(wire), std::move(reached), std::move(at));
  }
  void noteFirstFail(const std::string& reason) override { messaging::firstFails().note(reason); }
  Task<void> markSeen(std::string hash, bool longPeriod) override { return seenMark(std::move(hash), longPeriod); }
  Task<void> answerNewSession(std::string peer) override {
    return appState().messaging().outbox()._answerNewSession(std::move(peer));
  }
  // The first message at a sent hello's invite: the old-peer mark goes, the held messages are due.
  Task<void> helloAnswered(std::string peer) override {
    return needsLayer().care().oldPeers().helloAnswered(std::move(peer));
  }

 private:
  NotYetInviteNeeds later_;
};

class StateHandleNeighbours final : public HandleNeighbours {
 public:
  rt::Task<std::optional<std::string>> myV4Invite() override { return needsLayer().invites().myV4Invite(); }
  bool firstContactLoaded() override { return needsLayer().first().firstContactLoaded(); }
};

Task<void> openPeerChat(std::string id) {
  static RootNoticeScreens screens;
  if (signal::isDevId(id)) {
    auto opening = screens.openDevChat(id, std::nullopt);
    co_await opening;
    co_return;
  }
  messaging::notify::NotifTarget target;
  {
    auto reading = db::currentSession()->getContact(id);
    std::optional<db::Row> row = co_await reading;
    if (row) target.contact = std::move(*row);
  }
  auto opening = screens.openChat(id, std::move(target), std::nullopt);
  co_await opening;
}

// Sharing the own invite over the state: its onion address and changes, the
// invites' session link. The download page for the interface language comes
// with the settings' language pages (asked for, it says so once and gives none).
class StateInviteShareNeeds final : public contacts::InviteShareNeeds, public rt::NotYet {
 public:
  StateInviteShareNeeds() : rt::NotYet("InviteShareNeeds") {}
  bool linkedComputer() override { return appState().ports().devices->linkedDevice(); }
  std::string sessionOnion() override { return appState().myOnion; }
  rt::Subscription listenState(std::function<void()> changed) override {
    const rt::ListenerId id = appState().addListener(std::move(changed));
    return rt::Subscription([id] {
      if (AppState* s = currentAppState()) s->removeListener(id);
    });
  }
  Task<std::string> sessionInvite() override { return needsLayer().invites().sessionInvite(); }
  std::optional<std::string> webInviteOf(const std::string& link) override { return contacts::webInviteOf(link); }
  bool isV4Link(const std::string& link) override { return contacts::v4LinkForm(link); }
  std::string downloadPage() override {
    asked("downloadPage");
    return "";
  }
};

Task<std::string> claimedInvite() {
  auto waiting = contacts::readyInvite(stateInviteShareNeeds());
  std::optional<std::string> link = co_await waiting;
  co_return link.value_or("");
}

class StateLinkOpeners final : public LinkOpeners {
 public:
  void openChat(const std::string& id) override { rt::detach(openPeerChat(id), "open chat"); }
  void openRoom(const std::string& roomId) override { later_->openRoom(roomId); }
  void askInboxMove(const std::string& id) override { later_->askInboxMove(id); }
  bool servicesReady() override {
    const AppState& s = appState();
    return !s.torAsleep && engine::bootstrappedOrLater(s.torStatus);
  }

 private:
  std::shared_ptr<LinkOpeners> later_ = notYetLinkOpeners();
};

}  // namespace

std::shared_ptr<StatePairCodes> statePairCodes() {
  return std::make_shared<StatePairCodes>(std::make_shared<UpkeepPairNeeds>(), needsLayer().ports().inviteCore);
}

std::shared_ptr<engine::PairCodeCalls> statePairHooks() {
  return contacts::pairHooks(needsQuiet(), [] {
    auto add = [](std::string link, contacts::IntakeOptions options) {
      return needsLayer().links().handleWremUriAdded(std::move(link), std::move(options));
    };
    auto refresh = []() -> Task<void> {
      if (AppState* s = currentAppState()) return s->refreshContacts();
      return rt::ready();
    };
    return engine::everydayPairCalls(std::make_shared<contacts::PairContacts>(
        statePairCodes(), std::move(add), std::move(refresh), needsLayer().ports().intake));
  });
}

std::shared_ptr<InviteNeeds> stateInviteNeeds() { return std::make_shared<StateInviteNeeds>(); }
std::shared_ptr<contacts::InviteShareNeeds> stateInviteShareNeeds() {
  return std::make_shared<StateInviteShareNeeds>();
}

void setClaimInvite() { contacts::claimInvite() = claimedInvite; }

std::shared_ptr<HandleNeighbours> stateHandleNeighbours() { return std::make_shared<StateHandleNeighbours>(); }
std::shared_ptr<LinkOpeners> stateLinkOpeners() { return std::make_shared<StateLinkOpeners>(); }

}  // namespace velmo::app

#include "app/contacts_wire_intake.h"

#include <cctype>
#include <set>
#include <utility>
#include <variant>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/contacts_wire_needs.h"
#include "app/db/common.h"
#include "app/db/session.h"
#include "contacts/handle_lookup.h"
#include "contacts/invite_links.h"
#include "contacts/names.h"
#include "contacts/pair_codes.h"
#include "groups/room_links.h"
#include "contacts/peer_keys.h"
#include "l10n/l10n.h"
#include "runtime/encoding.h"
#include "runtime/not_yet.h"
#include "runtime/utf8.h"
#include "signal/entry.h"
#include "signal/identity_life.h"
#include "signal/signal_session.h"
#include "vault/router.h"

namespace velmo::app {

namespace {

using contacts::Bytes;

AppContacts& intakeLayer() { return appState().contactsLayer(); }
bool intakeQuiet() { return appState().ports().containers->quietContainer(); }
bool intakeVaultOpen() {
  db::SessionPtr s = db::currentSession();
  return s && s->vault() != nullptr;
}

// The Signal store that serves the peer, as far as it is open.
// Before the main store has started no identity's store is open.
rt::Task<signal::SignalSession*> openStoreFor(std::string peer) {
  if (!signal::SignalSession::main().ready()) co_return nullptr;
  auto finding = signal::signalFor(std::move(peer));
  signal::SignalSession* s = co_await finding;
  co_return s && s->ready() ? s : nullptr;
}

// The identity store's key for the peer, else the one its session records.
class StoreKeys final : public contacts::KeyStore {
 public:
  rt::Task<std::optional<contacts::KeyBytes>> storedIdentity(std::string peer) override {
    auto finding = openStoreFor(peer);
    signal::SignalSession* s = co_await finding;
    if (!s) co_return std::nullopt;
    std::optional<Bytes> key;
    {
      auto reading = s->identityStore().getIdentity(peer);
      key = co_await reading;
    }
    if (key) co_return key;
    auto recorded = s->sessionIdentity(peer);
    co_return co_await recorded;
  }
};

rt::Task<std::optional<Bytes>> boundOf(std::string id, std::shared_ptr<contacts::KeyStore> keys) {
  std::optional<db::Row> row;
  {
    auto reading = db::currentSession()->getContact(id);
    row = co_await reading;
  }
  // The decoy container has no Signal store of the everyday identity: the row alone binds.
  contacts::KeyStore* store = intakeQuiet() ? nullptr : keys.get();
  auto binding = contacts::boundIdentity(id, std::move(row), store);
  co_return co_await binding;
}

// False, never an error, when the store cannot tell.
rt::Task<bool> sessionWith(std::string id) {
  bool has = false;
  try {
    auto finding = openStoreFor(id);
    signal::SignalSession* s = co_await finding;
    if (s) {
      auto asking = s->hasSession(id);
      has = co_await asking;
    }
  } catch (...) {
    db::note("session test: store not read (" + db::errorType(std::current_exception()) + ")");
  }
  co_return has;
}

rt::Task<contacts::IntakeNameHold> holdOf(std::shared_ptr<contacts::Names> names, std::string id,
                                          std::optional<db::Row> row) {
  auto reading = names->nameHold(std::move(id), std::move(row));
  const contacts::NameHold hold = co_await reading;
  switch (hold) {
    case contacts::NameHold::free:
      co_return contacts::IntakeNameHold::free;
    case contacts::NameHold::ask:
      co_return contacts::IntakeNameHold::ask;
    case contacts::NameHold::kept:
      break;
  }
  co_return contacts::IntakeNameHold::kept;
}

rt::Task<std::optional<contacts::DevChatSeen>> devChatSeen() {
  auto loading = appState().ports().devChat->devChatLoad();
  std::optional<DevChatRow> row = co_await loading;
  if (!row) co_return std::nullopt;
  co_return contacts::DevChatSeen{row->chatId, false};
}

// Only developer mode has a support inbox.
rt::Task<bool> supportInboxHas(std::string id) {
  if (!appState()._devModeIn()) co_return false;
  auto reading = appState().ports().devChat->supportIds();
  const std::set<std::string> ids = co_await reading;
  co_return ids.count(id) != 0;
}

// The handle look-up's reader: the intake's own v4 reader, as served now.
class IntakeHandleLinks final : public contacts::HandleLinks {
 public:
  std::optional<signal::LsInvite> v4OfLink(const std::string& link) override {
    try {
      auto got = contacts::v4OfLink(link, *intakeLayer().ports().intake);
      if (auto* invite = std::get_if<signal::LsInvite>(&got)) return std::move(*invite);
    } catch (...) {
    }
    return std::nullopt;
  }
};

// Adds a contact whose link opens no session at once: a version 3 link or
// the bundle-less form of a version 4 invite. The chat opens at once when a
// session stands or the person is asking already; otherwise a hello is owed.
rt::Task<contacts::LinkAnswer> helloAdd(contacts::HelloAdd add, std::shared_ptr<contacts::IntakeNeeds> needs) {
  const auto& l = loc::l10n();
  if (add.identityKey.size() != 33 || add.identityKey[0] != 5) co_return contacts::LinkAnswer{l.appInvalidUri(), false};
  const std::string id = add.id;
  const std::string keyHex = rt::toHex(contacts::ByteView(add.identityKey).subspan(1));
  db::SessionPtr session = db::currentSession();
  bool accepted = false, asked = false;
  {
    auto reading = session->isAccepted(id);
    accepted = co_await reading;
  }
  if (!accepted) {
    auto reading = session->askedBefore(id);
    asked = co_await reading;
  }
  std::optional<db::Row> row;
  {
    auto reading = session->getContact(id);
    row = co_await reading;
  }
  const std::string onion = row ? (*row)["onion"].text() : "";
  AppLinkHost& host = intakeLayer().links().host();
  contacts::Accepting& accepting = intakeLayer().accepting();
  auto answerOf = [&](bool stood) {
    if (stood) return contacts::LinkAnswer{accepted ? l.appAlreadySaved(id) : "", true};
    return contacts::LinkAnswer{add.answers ? l.helloSent() : l.helloSentOld(), true};
  };

  if (intakeQuiet()) {
    {
      auto writing = session->upsertContact(id, onion, keyHex, asked);
      co_await writing;
    }
    if (add.tookTomb) {
      auto lifting = needs->untomb(id);
      co_await lifting;
    }
    {
      auto noting = accepting.noteHowAdded(id, accepted, add.scanned, add.tookName, add.tookTomb);
      co_await noting;
    }
    {
      auto refreshing = appState().refreshContacts();
      co_await refreshing;
    }
    host.openAddedChatLater(id);
    co_return contacts::LinkAnswer{accepted ? l.appAlreadySaved(id) : (add.answers ? l.helloSent() : l.helloSentOld()),
                                   true};
  }

  bool live = false;
  {
    auto binding = needs->boundIdentity(id);
    std::optional<Bytes> bound = co_await binding;
    if (bound && *bound == add.identityKey) {
      auto asking = needs->hasSessionWith(id);
      live = co_await asking;
    }
  }
  const bool deleted = row && !accepted && (*row)["archived"].intOr(0) == 1;
  bool waits = false;
  {
    auto asking = intakeLayer().helloReceiver().helloWaitsFrom(add.identityKey);
    waits = co_await asking;
  }
  std::string rowXpub = row ? (*row)["xpub"].text() : "";
  for (auto& c : rowXpub) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool take = waits || (asked && !deleted && rowXpub == keyHex);

  {
    auto writing = session->upsertContact(id, onion, keyHex, asked);
    co_await writing;
  }
  if (add.tookTomb) {
    auto lifting = needs->untomb(id);
    co_await lifting;
  }
  {
    auto lifting = needs->untombShut(id);
    co_await lifting;
  }
  {
    auto noting = accepting.noteHowAdded(id, accepted, add.scanned, add.tookName, add.tookTomb);
    co_await noting;
  }

  if (live || take) {
    auto subscribing = signal::IdentityLife::instance().subscribePeer(id, true);
    co_await subscribing;
  } else {
    signal::SignalSession& main = signal::SignalSession::main();
    if (main.ready()) {
      auto seeing = main.identityStore().saw(id, add.identityKey);
      co_await seeing;
    }
    // A link without an invite id may come from a version that cannot take a
    // hello yet: the person is owed hellos on the old peers' schedule.
    if (!add.answers) {
      auto noting = intakeLayer().care().oldPeers().noteOldPeer(rt::toHex(add.identityKey), add.fc, add.classic);
      co_await noting;
    }
    auto owing = intakeLayer().helloSender().wantHello(add.answers.value_or(Bytes(16, 0)), add.fc, add.identityKey);
    co_await owing;
  }
  if (asked || waits) {
    auto acceptance = intakeLayer().accepting().afterAccept(id);
    co_await acceptance;
  }
  {
    auto refreshing = appState().refreshContacts();
    co_await refreshing;
  }
  bool inInbox = false;
  if (!accepted) {
    auto asking = needs->inboxChatOf(id);
    inInbox = co_await asking;
  }
  if (inInbox)
    host.askInboxMove(id);
  else
    host.openAddedChatLater(id);
  co_return answerOf(live || take);
}

// The sharer's add after a confirmed pair-code match, over the intake's own
// needs and host and the pair codes of the state (held until it ends).
rt::Task<contacts::LinkAnswer> pairAdd(contacts::PairAdd add, std::shared_ptr<contacts::IntakeNeeds> needs) {
  std::shared_ptr<StatePairCodes> keeper = statePairCodes();
  auto adding = contacts::addByPairCode(*needs, intakeLayer().links().host(), *keeper, std::move(add));
  co_return co_await adding;
}

class StateIntakeNeeds final : public contacts::IntakeNeeds {
 public:
  StateIntakeNeeds()
      : names_(std::make_shared<contacts::Names>(
            [] { return db::currentSession(); },
            std::make_shared<contacts::VaultNameRouter>([] { return &vault::vaultRouter(); }), [] { return intakeQuiet(); })) {}

  // Invite links.
  std::optional<Bytes> inviteOfLink(const std::string& text) override { return contacts::inviteOfLink(text); }
  bool isV4Link(const std::string& text) override { return contacts::isV4Link(text); }
  std::string velmoInviteOf(const std::string& text) override { return contacts::velmoInviteOf(text); }
  // No developer key is built into this application: no invite is timeless.
  bool devInviteTimeless(const signal::LsInvite& invite) override {
    return contacts::devInviteTimeless(invite, [](const std::string&) { return false; });
  }
  // Served by the standing needs in front of these.
  signal::LsInvite readInviteFrame(contacts::ByteView frame,
                                   const std::function<bool(const signal::LsInvite&)>& timeless) override {
    return later_->readInviteFrame(frame, timeless);
  }
  std::string idFromEdPub(const std::string& hex) override { return later_->idFromEdPub(hex); }
  std::string onionOfKey(const std::string& hex) override { return later_->onionOfKey(hex); }
  void cardBundle(const std::string& bundle) override { later_->cardBundle(bundle); }

  // Handles.
  std::optional<std::string> handleFromInput(const std::string& text) override {
    return contacts::handleFromInput(text);
  }
  rt::Task<std::string> resolveHandle(std::string handle, bool quiet) override {
    return contacts::resolveHandle(std::move(handle), contacts::lookupFetch(quiet),
                                   std::make_shared<IntakeHandleLinks>());
  }

  // Rooms: the link in a text is the room links' own rule; joining is not here yet.
  std::optional<std::string> firstVelmoLink(const std::string& text) override { return firstVelmoLinkIn(text); }
  std::optional<std::string> roomIdOf(const std::string& link) override { return later_->roomIdOf(link); }
  rt::Task<std::string> joinRoom(std::string link) override { return later_->joinRoom(std::move(link)); }

  // The developers chat: with no developer key built in, only a "dev:" id is theirs.
  contacts::DevCard devCardOf(const std::string&, const std::string& id, const std::string&) override {
    return signal::isDevId(id) ? contacts::DevCard::refused : contacts::DevCard::none;
  }
  rt::Task<std::optional<contacts::DevChatSeen>> devChatLoad() override { return devChatSeen(); }
  std::string firstDevChatId() override { return "dev:m1"; }

  // Peer keys.
  std::optional<Bytes> xIdentity(const std::string& hex) override { return contacts::xIdentity(hex); }
  std::optional<Bytes> bundleIdentity(const std::string& card) override { return contacts::bundleIdentity(card); }
  rt::Task<std::optional<Bytes>> boundIdentity(std::string id) override { return boundOf(std::move(id), keys_); }
  rt::Task<bool> hasSessionWith(std::string id) override { return sessionWith(std::move(id)); }
  rt::Task<bool> hiddenWhileShut(std::string id) override {
    return rt::ready(!intakeVaultOpen() && vault::vaultRouter().cardOf(id) != nullptr);
  }
  rt::Task<bool> keyBlockedWhileShut(std::string id) override {
    if (intakeQuiet()) return rt::ready(false);
    return rt::ready(vault::vaultRouter().keyBlockedUnseen(id, intakeVaultOpen()));
  }

  // Names and tombs.
  rt::Task<bool> tombed(std::string id) override { return names_->tombed(std::move(id)); }
  rt::Task<contacts::IntakeNameHold> nameHold(std::string id, std::optional<db::Row> row) override {
    return holdOf(names_, std::move(id), std::move(row));
  }
  rt::Task<void> untomb(std::string id) override { return names_->untomb(std::move(id)); }
  rt::Task<void> untombShut(std::string id) override { return names_->untombShut(std::move(id)); }
  rt::Task<void> releaseName(std::string id) override { return later_->releaseName(std::move(id)); }

  // Invites, hellos, pair codes and accepting.
  rt::Task<bool> helloWaitsFrom(Bytes key) override { return intakeLayer().helloReceiver().helloWaitsFrom(std::move(key)); }
  rt::Task<void> startFromInvite(std::string id, signal::LsInvite invite) override {
    return intakeLayer().invites().startFromInvite(std::move(id), std::move(invite));
  }
  rt::Task<contacts::LinkAnswer> addByPairCode(contacts::PairAdd add) override {
    return pairAdd(std::move(add), intakeLayer().ports().intake);
  }
  rt::Task<contacts::LinkAnswer> addV3ByHello(contacts::HelloAdd add) override {
    return helloAdd(std::move(add), intakeLayer().ports().intake);
  }
  rt::Task<void> rememberPeerFc(std::string id, std::string fc) override {
    return intakeLayer().first().keys().rememberPeerFc(std::move(id), std::move(fc));
  }
  rt::Task<void> afterAccept(std::string id) override { return intakeLayer().accepting().afterAccept(std::move(id)); }
  rt::Task<void> noteHowAdded(std::string id, bool accepted, bool scanned, bool tookName, bool tookTomb) override {
    return intakeLayer().accepting().noteHowAdded(std::move(id), accepted, scanned, tookName, tookTomb);
  }
  rt::Task<bool> inboxChatOf(std::string id) override { return supportInboxHas(std::move(id)); }

 private:
  std::shared_ptr<contacts::IntakeNeeds> later_ = contacts::notYetIntakeNeeds();
  std::shared_ptr<contacts::Names> names_;
  std::shared_ptr<contacts::KeyStore> keys_ = std::make_shared<StoreKeys>();
};

}  // namespace

std::optional<std::string> firstVelmoLinkIn(const std::string& text) { return groups::firstVelmoLink(text); }

std::shared_ptr<contacts::IntakeNeeds> stateIntakeNeeds() {
  return standingIntakeNeeds(std::make_shared<StateIntakeNeeds>());
}

}  // namespace velmo::app

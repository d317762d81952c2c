#include "app/contacts_wire_trust.h"

#include <sodium.h>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/db/common.h"
#include "app/db/secure_store.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "contacts/scam_shield.h"
#include "engine/wrem_engine.h"
#include "messaging/inbound_ports.h"
#include "messaging/messaging.h"
#include "messaging/receive/listen_not_yet.h"
#include "messaging/receive/listen_ports.h"
#include "runtime/encoding.h"
#include "runtime/error_type.h"
#include "runtime/secure.h"
#include "runtime/stores.h"
#include "signal/entry.h"
#include "signal/not_yet_ports.h"
#include "signal/signal_session.h"

namespace velmo::app {

namespace {

using rt::Task;

std::optional<db::Db> handleOf(const std::shared_ptr<db::WremDb>& d) {
  db::Db h = d ? d->handleIfOpen() : nullptr;
  if (!h) return std::nullopt;
  return h;
}

std::optional<db::Db> everydayHandle() { return handleOf(db::liveDb()); }

// The core's key answers as text; a core that is not there answers none.
template <class Call>
std::string coreKey(Call call) {
  try {
    return call(engine::_engine());
  } catch (...) {
    return "";
  }
}

class StateDoorNeeds final : public DoorNeeds {
 public:
  Task<std::optional<db::Db>> everydayDb() override { return rt::ready(everydayHandle()); }
  Task<std::optional<db::Db>> openVault() override {
    AppState* s = currentAppState();
    std::shared_ptr<db::WremDb> vault;
    if (s) {
      vault = s->messaging().filing().openVault();
    } else if (db::SessionPtr session = db::currentSession()) {
      vault = session->vault();
    }
    // The vault that is the everyday database (a decoy session) is read once.
    std::optional<db::Db> day = everydayHandle();
    std::optional<db::Db> out = handleOf(vault);
    if (out && day && *out == *day) out.reset();
    return rt::ready(std::move(out));
  }
  std::string xPub() override {
    return coreKey([](engine::WremEngine& e) { return e.myXPubkey(); });
  }
  std::string edPub() override {
    return coreKey([](engine::WremEngine& e) { return e.myEdPubkey(); });
  }
  std::string ownId() override {
    AppState* s = currentAppState();
    return s ? s->myWremId : std::string();
  }
  std::string onion() override {
    AppState* s = currentAppState();
    return s ? s->myOnion : std::string();
  }
  std::optional<std::string> handle() override {
    AppState* s = currentAppState();
    if (!s) return std::nullopt;
    return s->contactsLayer().handle().myHandle();
  }
  // The profile's avatar comes with the profile screens; until then the main
  // identity shows none.
  std::optional<std::int64_t> avatar() override { return std::nullopt; }
  std::optional<std::int64_t> fcCounterLoaded() override {
    AppState* s = currentAppState();
    if (!s) return std::nullopt;
    const contacts::FirstKeys& keys = s->contactsLayer().first().keys();
    if (!keys.loaded()) return std::nullopt;
    return keys.counter();
  }
  Task<std::optional<std::string>> readFcCounter() override {
    auto reading = db::keyStoreCall<std::optional<rt::SecureString>>(
        [] { return rt::secureStorage().read("fc_counter"); });
    std::optional<rt::SecureString> text = co_await reading;
    if (!text) co_return std::nullopt;
    co_return std::string(text->view());
  }
  Task<std::string> firstContactPk(std::int64_t counter) override {
    const int n = static_cast<int>(counter);
    return rt::ready(coreKey([n](engine::WremEngine& e) { return e.firstContactPk(n); }));
  }
  // The store's identity key is the type byte 5 and the X25519 key.
  Task<std::string> openIdentity(int n) override {
    auto opening = signal::signalOfIdent(n);
    signal::SignalSession* store = co_await opening;
    const Bytes& pub = store->identity().publicKey;
    if (pub.size() != 33) throw std::runtime_error("identity key of " + std::to_string(pub.size()) + " bytes");
    co_return rt::toHex(std::span<const std::uint8_t>(pub.data() + 1, pub.size() - 1));
  }
  bool storesOpened() override { return !signal::identStores().empty(); }
  void log(const std::string& line) override { db::note(line); }
};

// The everyday database and the core's identity slots; the peer's identity from the doors.
class StateIdentityStore final : public signal::IdentityStore {
 public:
  Task<int> identOfPeer(const std::string&) override { return rt::ready(0); }
  Task<std::optional<db::Db>> everydayDb() override { return rt::ready(everydayHandle()); }
  // The private key goes to the core as lower-case hex, in zeroed memory.
  Task<std::string> identityPut(int ident, const signal::Secret& xPriv) override {
    rt::SecureBytes hex(xPriv.size() * 2 + 1);
    sodium_bin2hex(reinterpret_cast<char*>(hex.data()), hex.size(), xPriv.data(), xPriv.size());
    const std::string_view text(reinterpret_cast<const char*>(hex.data()), xPriv.size() * 2);
    std::string answer;
    try {
      answer = engine::_engine().identityPut(ident, text);
    } catch (...) {
      return rt::failedTask<std::string>(std::current_exception());
    }
    if (answer.rfind("error", 0) == 0) {
      return rt::failedWith<std::string>(std::runtime_error("identityPut: " + answer));
    }
    return rt::ready(std::move(answer));
  }
};

// The Signal store's readiness from the boot; the device pair seeds (linked
// devices) and the post-quantum upkeep are not held by the state yet.
class StateListenIdentities final : public messaging::ListenIdentities {
 public:
  Task<void> loadIdents() override { return rt::ready(); }
  Task<void> pushPairSeeds() override { return standIn_.pushPairSeeds(); }
  Task<int> identOfPeer(std::string) override { return rt::ready(0); }
  bool signalReady() override { return signal::SignalSession::main().ready(); }
  // Completes when the boot settled the Signal store (the caller bounds the wait).
  Task<void> signalStoreReady() override {
    if (signal::SignalSession::main().ready()) return rt::ready();
    AppState* s = currentAppState();
    if (!s) return rt::ready();
    return s->signalReady.task();
  }
  void pqUpkeepDue() override { standIn_.pqUpkeepDue(); }

 private:
  messaging::NotYetListenIdentities standIn_;
};

// Counts as listening's stand-in while the pair seeds and the upkeep are.
class PartListenIdentities final : public messaging::ListenIdentities, public rt::NotYet {
 public:
  explicit PartListenIdentities(std::shared_ptr<messaging::ListenIdentities> served)
      : rt::NotYet("ListenIdentities"), served_(std::move(served)) {}
  Task<void> loadIdents() override { return served_->loadIdents(); }
  Task<void> pushPairSeeds() override { return served_->pushPairSeeds(); }
  Task<int> identOfPeer(std::string peer) override { return served_->identOfPeer(std::move(peer)); }
  bool signalReady() override { return served_->signalReady(); }
  Task<void> signalStoreReady() override { return served_->signalStoreReady(); }
  void pqUpkeepDue() override { served_->pqUpkeepDue(); }

 private:
  std::shared_ptr<messaging::ListenIdentities> served_;
};

}  // namespace

std::shared_ptr<DoorNeeds> stateDoorNeeds() { return std::make_shared<StateDoorNeeds>(); }

std::shared_ptr<StateDoor> stateDoor() {
  static const auto door = std::make_shared<StateDoor>(stateDoorNeeds());
  return door;
}

std::shared_ptr<signal::IdentityStore> doorIdentityStore(std::shared_ptr<StateDoor> door) {
  return std::make_shared<DoorIdentityStore>(std::move(door), std::make_shared<StateIdentityStore>());
}

std::shared_ptr<messaging::ListenIdentities> doorListenIdentities(std::shared_ptr<StateDoor> door) {
  return std::make_shared<PartListenIdentities>(
      std::make_shared<DoorListenIdentities>(std::move(door), std::make_shared<StateListenIdentities>()));
}

void addTrustPorts(messaging::InboundPorts& inbound, signal::SignalPorts& signalPorts) {
  const std::shared_ptr<StateDoor> door = stateDoor();
  if (!signalPorts.frames) signalPorts.frames = std::make_shared<signal::NotYetSealFrames>();
  signalPorts.frames = std::make_shared<DoorSealFrames>(door, signalPorts.frames);
  signalPorts.identities = doorIdentityStore(door);
  inbound.listen.identities = doorListenIdentities(door);
  inbound.message.shield = std::make_shared<contacts::ContactScamShield>();
}

}  // namespace velmo::app

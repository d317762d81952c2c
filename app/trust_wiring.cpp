#include "app/trust_wiring.h"

#include "app/app_state.h"
#include "app/serving_key.h"
#include "app/db/message_rules.h"
#include "app/db/session.h"
#include "controls/not_them.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "signal/entry.h"
#include "signal/signal_session.h"

namespace velmo::app {

namespace {

class AppTrustNeighbours final : public screens::TrustNeighbours {
 public:
  rt::Task<std::string> ownKeyFor(std::string peer) override { return servingXPub(std::move(peer)); }

  rt::Task<std::optional<std::string>> heldKey(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->heldKey(peer);
    co_return co_await reading;
  }
  rt::Task<bool> isVerified(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->isVerified(peer);
    co_return co_await reading;
  }
  rt::Task<std::optional<db::Row>> contact(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->getContact(peer);
    co_return co_await reading;
  }
  rt::Task<bool> keyHeld(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->keyHeld(peer);
    co_return co_await reading;
  }
  rt::Task<std::optional<std::int64_t>> healHold(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->healHold(peer);
    co_return co_await reading;
  }
  rt::Task<std::set<std::string>> heldPeers() override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->heldPeers();
    co_return co_await reading;
  }
  rt::Task<bool> setVerified(std::string peer, bool on, std::string key) override {
    db::SessionPtr s = db::currentSession();
    auto writing = s->setVerified(peer, on, key);
    co_return co_await writing;
  }
  rt::Task<void> acceptNewKey(std::string peer) override {
    auto accepting = appState().messaging().outbox().acceptNewKey(peer);
    co_await accepting;
  }
  rt::Task<void> releaseHealHold(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    auto releasing = s->releaseHealHold(peer);
    co_await releasing;
  }
  void refreshContacts() override { rt::detach(appState().refreshContacts(), "trust: contacts"); }
  void drainOutbox() override { rt::detach(appState().messaging().outbox().drainOutbox(), "trust: outbox pass"); }
  rt::Subscription listenState(std::function<void()> changed) override {
    auto handle = std::make_shared<rt::ListenerHandle>(rt::listen(appState(), std::move(changed)));
    return rt::Subscription([handle] { handle->reset(); });
  }
  bool devId(const std::string& peer) override { return db::isDevId(peer) || signal::isDevId(peer); }
  ui::El notThemFold(const std::string& peer, const std::string& key, bool open) override {
    return ui::make<controls::NotThemFold>({.peerId = peer, .key = key, .open = open});
  }
};

}  // namespace

std::shared_ptr<screens::TrustNeighbours> appTrustNeighbours() {
  static auto* n = new std::shared_ptr<screens::TrustNeighbours>(std::make_shared<AppTrustNeighbours>());
  return *n;
}

}  // namespace velmo::app

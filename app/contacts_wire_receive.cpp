#include "app/contacts_wire_receive.h"

#include <stdexcept>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "contacts/first_contact_state.h"
#include "contacts/hello_receive.h"
#include "messaging/filing/filing_not_yet.h"
#include "messaging/receive/receive_not_yet.h"

namespace velmo::app {

namespace {

using messaging::Arrived;
using messaging::BackPaired;
using messaging::HelloWire;
using messaging::Reached;

AppContacts* receiveLayer() {
  AppState* s = currentAppState();
  return s ? &s->contactsLayer() : nullptr;
}

class ContactsFirstContactIn final : public messaging::FirstContactIn {
 public:
  explicit ContactsFirstContactIn(std::shared_ptr<messaging::FirstContactIn> rest) : rest_(std::move(rest)) {
    if (!rest_) rest_ = std::make_shared<messaging::NotYetFirstContactIn>();
  }

  std::optional<HelloWire> helloOfWire(const std::string& text) override {
    return contacts::HelloReceiver::helloOfWire(text);
  }

  // The first-contact channel: the key is the relay message's author, no
  // invite row goes along (a hello at an own invite comes through receiveAtInvite).
  rt::Task<void> receiveHello(int ident, std::string key, HelloWire hello, std::string hash,
                              Arrived arrived) override {
    AppContacts* c = receiveLayer();
    if (!c) return rest_->receiveHello(ident, std::move(key), std::move(hello), std::move(hash), std::move(arrived));
    if (!arrived) arrived = [] {};
    return c->helloReceiver().receiveHello(ident, std::nullopt, std::move(key), std::move(hello), std::move(hash),
                                           std::move(arrived));
  }

  rt::Task<void> receiveAtInvite(int ident, std::string inviteId, std::string cipher, std::string hash,
                                 Arrived arrived, std::optional<Reached> reached) override {
    AppContacts* c = receiveLayer();
    if (!c) {
      return rest_->receiveAtInvite(ident, std::move(inviteId), std::move(cipher), std::move(hash),
                                    std::move(arrived), reached);
    }
    return c->invites().receiveAtInvite(ident, std::move(inviteId), std::move(cipher), std::move(hash),
                                        std::move(arrived), reached);
  }

  // A "{" frame of a known peer: a bundle control or a heal.
  rt::Task<void> handleBundleCtl(std::string tag, std::string text, std::string hash) override {
    AppContacts* c = receiveLayer();
    if (!c) return rest_->handleBundleCtl(std::move(tag), std::move(text), std::move(hash));
    return c->bundles().handleBundleCtl(std::move(tag), std::move(text), std::move(hash));
  }

  rt::Task<std::optional<BackPaired>> backPairFromCipher(std::string cipher, std::optional<Reached> reached) override {
    AppContacts* c = receiveLayer();
    if (!c) return rest_->backPairFromCipher(std::move(cipher), reached);
    return c->first().backPairFromCipher(std::move(cipher), reached);
  }

  rt::Task<bool> keepFirst(std::string hash, std::string cipher, std::optional<Reached> reached) override {
    AppContacts* c = receiveLayer();
    if (!c) return rest_->keepFirst(std::move(hash), std::move(cipher), reached);
    return c->first().keepFirst(std::move(hash), std::move(cipher), reached);
  }

  // A frame from a known peer did not open: the heal exchange asks it to start afresh.
  void healSoon(std::string peer) override {
    AppContacts* c = receiveLayer();
    if (!c) return rest_->healSoon(std::move(peer));
    rt::detach(c->heal().healSoon(std::move(peer)), "heal soon");
  }

  bool removalUnderWay(const std::string& peer) override {
    AppContacts* c = receiveLayer();
    if (!c) return rest_->removalUnderWay(peer);
    return c->care().removalUnderWay(peer);
  }

  rt::Task<void> refreshContacts() override {
    AppState* s = currentAppState();
    if (!s) return rest_->refreshContacts();
    return s->refreshContacts();
  }

 private:
  std::shared_ptr<messaging::FirstContactIn> rest_;
};

class ContactsStrikes final : public messaging::Strikes {
 public:
  rt::Task<void> strike(std::string hash, std::string area) override {
    AppContacts* c = receiveLayer();
    if (!c) return rt::failedWith<void>(std::runtime_error("strike: no application state"));
    return c->first().strikes()->strike(std::move(hash), std::move(area));
  }
};

// Filing's contacts upkeep: the first-contact key of a peer that now writes
// over the session goes from the current state's first contact, and its
// introductions are taken in by the state's introductions, and the resends
// after pairing go through the layer's resends.
class ContactsArrivals final : public messaging::ContactArrivals {
 public:
  explicit ContactsArrivals(std::shared_ptr<messaging::ContactArrivals> rest) : rest_(std::move(rest)) {
    if (!rest_) rest_ = std::make_shared<messaging::NotYetContactArrivals>();
  }

  rt::Task<void> applyIntro(std::string peer, messaging::IntroFrame intro, messaging::DbPtr db,
                            std::optional<std::int64_t> arrivedAt) override {
    AppContacts* c = receiveLayer();
    if (!c) return rest_->applyIntro(std::move(peer), std::move(intro), std::move(db), arrivedAt);
    return c->intro().applyIntro(std::move(peer), std::move(intro), std::move(db), arrivedAt);
  }

  rt::Task<void> forgetPeerFc(std::string peer) override {
    AppContacts* c = receiveLayer();
    if (!c) return rest_->forgetPeerFc(std::move(peer));
    return c->first().keys().forgetPeerFc(std::move(peer));
  }

  // A peer that paired again gets what did not reach it since the floor.
  rt::Task<void> resendTo(messaging::DbPtr db, std::string peer, std::int64_t floor) override {
    AppContacts* c = receiveLayer();
    if (!c) return rest_->resendTo(std::move(db), std::move(peer), floor);
    return c->resends().resendTo(std::move(db), std::move(peer), {.floor = floor});
  }

 private:
  std::shared_ptr<messaging::ContactArrivals> rest_;
};

}  // namespace

std::shared_ptr<messaging::ContactArrivals> contactsArrivals(std::shared_ptr<messaging::ContactArrivals> rest) {
  return std::make_shared<ContactsArrivals>(std::move(rest));
}

std::shared_ptr<messaging::FirstContactIn> contactsFirstContactIn(std::shared_ptr<messaging::FirstContactIn> rest) {
  return std::make_shared<ContactsFirstContactIn>(std::move(rest));
}

std::shared_ptr<messaging::Strikes> contactsStrikes() { return std::make_shared<ContactsStrikes>(); }

void dropContactsFirstOpened() {
  if (AppContacts* c = receiveLayer()) c->first().dropFirstOpened();
}

void addContactsReceive(messaging::ReceivePorts& ports) {
  ports.first = contactsFirstContactIn(std::move(ports.first));
  ports.strikes = contactsStrikes();
  auto before = ports.dropFirstOpened;
  ports.dropFirstOpened = [before] {
    dropContactsFirstOpened();
    if (before) before();
  };
}

}  // namespace velmo::app

#include "peer_ports.h"

#include <utility>

#include "app/app_state.h"
#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "app/signal_boot.h"
#include "engine/ports.h"
#include "engine/tor_status.h"
#include "engine/wrem_engine.h"
#include "messaging/chat/typing.h"
#include "messaging/inbound_ports.h"
#include "runtime/not_yet.h"
#include "signal/entry.h"
#include "signal/identity_life.h"
#include "signal/not_yet_ports.h"
#include "signal/signal_session.h"

namespace velmo::e2e {

namespace {

using rt::Task;

template <class Port>
bool missing(const std::shared_ptr<Port>& p) {
  return !p || rt::isNotYet(*p);
}


// ---- the Signal layer -----------------------------------------------------------------------

class PeerIdentities final : public signal::IdentityStore {
 public:
  Task<int> identOfPeer(const std::string&) override { co_return 0; }
  Task<std::optional<db::Db>> everydayDb() override {
    auto live = db::liveDb();
    auto opening = live->open();
    db::Db d = co_await opening;
    co_return d;
  }
  Task<std::string> identityPut(int, const signal::Secret&) override { co_return std::string("ok"); }
};

// Envelopes go out as they are, from the main identity.
class PeerFrames final : public signal::SealFrames {
 public:
  std::string shotsOnWire(const std::string&, const std::string& text) override { return text; }
  Task<std::string> v4OpenerFields(const std::string&, const std::string& text) override { co_return text; }
  Task<std::pair<int, std::string>> doorFor(const std::string&, const std::string& text) override {
    co_return std::make_pair(0, text);
  }
};

// One computer, no linked phone.
class PeerDevices final : public signal::DeviceCopies {
 public:
  bool linkedRole() override { return false; }
  Task<bool> sealHere(int, signal::SignalSession&, const std::string&, const std::string&) override {
    co_return false;
  }
  Task<std::optional<std::string>> seal(int, signal::SignalSession&, const std::string&, const std::string&,
                                        signal::Sizer, signal::Sealer) override {
    co_return std::nullopt;
  }
  Task<void> opened(signal::SignalSession&, const std::string&, const signal::Bytes&,
                    const signal::Secret&) override {
    co_return;
  }
};

class PeerBundles final : public signal::PeerBundles {
 public:
  Task<std::optional<signal::LsBundle>> freshCard(const std::string&) override { co_return std::nullopt; }
};

// Listening's reads of the contact rows, for a contact added while the peer
// runs (a link opened, a request accepted): every contact lives in the one
// everyday database; the rest goes to the stand-in.
class PeerChatListens final : public signal::ChatListens {
 public:
  Task<std::optional<db::Db>> ownerOf(const std::string& peer) override {
    auto live = db::liveDb();
    auto opening = live->open();
    db::Db d = co_await opening;
    db::Args args{peer};
    auto querying = d->query("SELECT 1 FROM contacts WHERE wrem_id = ?", args);
    const db::Rows rows = co_await querying;
    if (rows.empty()) co_return std::nullopt;
    co_return d;
  }
  Task<bool> isBlocked(db::Executor& ex, const std::string& peer) override {
    db::Args args{peer};
    auto querying = ex.query("SELECT blocked FROM contacts WHERE wrem_id = ?", args);
    const db::Rows rows = co_await querying;
    co_return !rows.empty() && rows[0]["blocked"].intOr(0) == 1;
  }
  Task<bool> blockedListens(db::Executor&, const std::string&) override { co_return false; }
  Task<std::optional<std::string>> contactXPub(db::Executor& ex, const std::string& peer) override {
    db::Args args{peer};
    auto querying = ex.query("SELECT xpub FROM contacts WHERE wrem_id = ?", args);
    const db::Rows rows = co_await querying;
    if (rows.empty()) co_return std::nullopt;
    co_return rows[0]["xpub"].text();
  }
  Task<std::optional<std::string>> peerXPubOf(const std::string& peer) override { return rest_.peerXPubOf(peer); }
  Task<void> setContactXPub(db::Executor& ex, const std::string& peer, const std::string& xpub) override {
    db::Args args{xpub, peer};
    auto writing = ex.execute("UPDATE contacts SET xpub = ? WHERE wrem_id = ?", args);
    co_await writing;
  }
  void mapKeyToPeer(const std::string& xpub, const std::string& peer) override { rest_.mapKeyToPeer(xpub, peer); }
  void listen(int ident, const std::string& xpub, bool fresh) override { rest_.listen(ident, xpub, fresh); }
  std::optional<std::string> chatInFront() override { return rest_.chatInFront(); }
  void tellFirst() override { rest_.tellFirst(); }
  void retryFirsts() override { rest_.retryFirsts(); }
  Task<void> forgetAllFirst() override { return rest_.forgetAllFirst(); }
  bool firstContactLoaded() override { return rest_.firstContactLoaded(); }
  Task<void> listenFirstContact() override { return rest_.listenFirstContact(); }
  Task<void> forgetOnMove() override { return rest_.forgetOnMove(); }

 private:
  signal::NotYetChatListens rest_;
};

// ---- the application core -------------------------------------------------------------------

// The boot's Signal step: the root's opening of the main store over the
// everyday database, told to the peer's hooks; a core peer has no restore to land.
class PeerSignalBoot final : public app::SignalBoot {
 public:
  PeerSignalBoot(std::shared_ptr<app::SignalBoot> opening, bool* ready)
      : opening_(std::move(opening)), ready_(ready) {}
  rt::Task<void> openSignalStore(rt::SecureBytes xPriv, std::vector<std::uint8_t> xPub) override {
    auto storing = opening_->openSignalStore(std::move(xPriv), std::move(xPub));
    co_await storing;
    if (ready_) *ready_ = true;
  }
  bool mainSignalReady() override { return opening_->mainSignalReady(); }
  rt::Task<std::optional<std::int64_t>> restoreLandedOf() override { co_return std::nullopt; }
  void setRestoreLanding(std::optional<std::int64_t>) override {}
  rt::Task<void> holdOutboxAfterRestore(std::optional<std::int64_t>, std::optional<std::int64_t>) override {
    co_return;
  }
  rt::Task<bool> markRestoredIdentities(std::optional<std::int64_t>) override { co_return true; }
  rt::Task<bool> afterRestore() override { co_return true; }

 private:
  std::shared_ptr<app::SignalBoot> opening_;
  bool* ready_;
};

// The app lock: none is set on a core peer, and its facts say so (so that
// what is refused while the application is locked, typing among it, is not
// refused here); the rest of the port stays the root's.
class PeerLock final : public app::AppLock {
 public:
  explicit PeerLock(std::shared_ptr<app::AppLock> inner) : inner_(std::move(inner)) {}

  void installHooks(const app::EntryHooks& hooks) override { inner_->installHooks(hooks); }
  void addLockBack() override { inner_->addLockBack(); }
  void afterUnlock(std::function<void()> fn) override { inner_->afterUnlock(std::move(fn)); }
  rt::Task<void> sessionFor(std::string pinResult, std::optional<rt::SecureString> vaultKey) override {
    return inner_->sessionFor(std::move(pinResult), std::move(vaultKey));
  }
  bool lockInFront() override { return inner_->lockInFront(); }
  bool lockShut() override { return inner_->lockShut(); }
  bool lockHolding() override { return inner_->lockHolding(); }
  app::LockFacts lockFacts() override {
    app::LockFacts f;
    f.loaded = true;
    return f;
  }
  rt::Subscription listenLock(std::function<void()> changed) override { return inner_->listenLock(std::move(changed)); }
  void setPinShieldHook(std::function<void(bool)> shield) override { inner_->setPinShieldHook(std::move(shield)); }
  ui::El lockGate(ui::El navigator) override { return inner_->lockGate(std::move(navigator)); }

 private:
  std::shared_ptr<app::AppLock> inner_;
};

// The receiving port: the real one, with each batch of the poll loops
// reported first (its route and size), so that a test sees which way the
// copies came.
class PeerReceiving final : public app::Receiving {
 public:
  PeerReceiving(std::shared_ptr<app::Receiving> inner, PeerHooks hooks)
      : inner_(std::move(inner)), hooks_(std::move(hooks)) {}

  rt::Task<void> listenAtStart() override { return inner_->listenAtStart(); }
  rt::Task<void> unlistenOldBlocks() override { return inner_->unlistenOldBlocks(); }

  rt::Task<void> receiveOnion(std::vector<std::string> frames) override {
    if (!frames.empty() && hooks_.arrived) hooks_.arrived("onion", frames.size());
    return inner_->receiveOnion(std::move(frames));
  }

  rt::Task<std::vector<std::int64_t>> receiveRelay(std::vector<engine::RelayMsg> frames,
                                                   std::shared_ptr<std::map<std::int64_t, std::string>> held,
                                                   app::RelayReached reached, app::RelayWritten written) override {
    if (!frames.empty() && hooks_.arrived) hooks_.arrived("relay", frames.size());
    return inner_->receiveRelay(std::move(frames), std::move(held), std::move(reached), std::move(written));
  }

 private:
  std::shared_ptr<app::Receiving> inner_;
  PeerHooks hooks_;
};

// ---- the messaging layer --------------------------------------------------------------------

// The receive side's typing: each signal the onion receive hands on is
// reported first, then goes to the real typing.
class PeerTypingIn final : public messaging::TypingIn {
 public:
  PeerTypingIn(std::shared_ptr<messaging::TypingIn> inner, std::function<void(const std::string&)> came)
      : inner_(std::move(inner)), came_(std::move(came)) {}
  void typingCame(const std::string& peer, const messaging::UnwrappedMessage& message) override {
    if (came_) came_(peer);
    inner_->typingCame(peer, message);
  }
  void typingClear() override { inner_->typingClear(); }

 private:
  std::shared_ptr<messaging::TypingIn> inner_;
  std::function<void(const std::string&)> came_;
};

class PeerControlsIn final : public messaging::FirstContactIn {
 public:
  using Came = std::function<void(const std::string&, const std::string&)>;
  PeerControlsIn(std::shared_ptr<messaging::FirstContactIn> inner, Came came,
                 std::function<void(const std::string&)> healSoon)
      : inner_(std::move(inner)), came_(std::move(came)), healSoon_(std::move(healSoon)) {}

  Task<void> handleBundleCtl(std::string tag, std::string text, std::string hash) override {
    if (came_) came_(tag, text);
    return inner_->handleBundleCtl(std::move(tag), std::move(text), std::move(hash));
  }
  void healSoon(std::string peer) override {
    if (healSoon_) healSoon_(peer);
    inner_->healSoon(std::move(peer));
  }

  std::optional<messaging::HelloWire> helloOfWire(const std::string& text) override {
    return inner_->helloOfWire(text);
  }
  Task<void> receiveHello(int ident, std::string key, messaging::HelloWire hello, std::string hash,
                          messaging::Arrived arrived) override {
    return inner_->receiveHello(ident, std::move(key), std::move(hello), std::move(hash), std::move(arrived));
  }
  Task<void> receiveAtInvite(int ident, std::string inviteId, std::string cipher, std::string hash,
                             messaging::Arrived arrived, std::optional<messaging::Reached> reached) override {
    return inner_->receiveAtInvite(ident, std::move(inviteId), std::move(cipher), std::move(hash),
                                   std::move(arrived), reached);
  }
  Task<std::optional<messaging::BackPaired>> backPairFromCipher(std::string cipher,
                                                                std::optional<messaging::Reached> reached) override {
    return inner_->backPairFromCipher(std::move(cipher), reached);
  }
  Task<bool> keepFirst(std::string hash, std::string cipher, std::optional<messaging::Reached> reached) override {
    return inner_->keepFirst(std::move(hash), std::move(cipher), reached);
  }
  bool removalUnderWay(const std::string& peer) override { return inner_->removalUnderWay(peer); }
  Task<void> refreshContacts() override { return inner_->refreshContacts(); }

 private:
  std::shared_ptr<messaging::FirstContactIn> inner_;
  Came came_;
  std::function<void(const std::string&)> healSoon_;
};

class LossyOpener final : public messaging::Opener {
 public:
  LossyOpener(std::shared_ptr<messaging::Opener> inner, std::function<bool(const std::string&)> lost)
      : inner_(std::move(inner)), lost_(std::move(lost)) {}
  Task<std::optional<std::string>> open(std::string peer, std::string cipher, bool flagKeyChange,
                                        std::function<bool(const std::string&)> keep) override {
    auto opening = inner_->open(std::move(peer), std::move(cipher), flagKeyChange, std::move(keep));
    std::optional<std::string> text = co_await opening;
    if (text && lost_ && lost_(*text)) co_return std::string("wrem/1:{}");
    co_return text;
  }
  Task<std::vector<std::string>> mayOpen(std::vector<std::string> peers, std::string cipher) override {
    return inner_->mayOpen(std::move(peers), std::move(cipher));
  }
  Task<std::vector<std::string>> sessionAddresses() override { return inner_->sessionAddresses(); }
  Task<std::optional<std::string>> sessionXPub(std::string peer) override {
    return inner_->sessionXPub(std::move(peer));
  }
  bool takeOpenedBefore(const std::string& cipher) override { return inner_->takeOpenedBefore(cipher); }

 private:
  std::shared_ptr<messaging::Opener> inner_;
  std::function<bool(const std::string&)> lost_;
};

class PeerOwnDevices final : public messaging::OwnDevices {
 public:
  bool linkedRole() override { return false; }
  Task<bool> sendFromDevice(std::string, std::string) override { co_return false; }
  Task<void> pumpDeviceSends() override { co_return; }
  Task<void> ownHeldGo() override { co_return; }
  Task<void> ownNotesGo() override { co_return; }
};

}  // namespace

void fillPeerPorts(app::Root& root, PeerHooks hooks) {
  auto& s = root.signal;
  if (missing(s.identities)) s.identities = std::make_shared<PeerIdentities>();
  // Envelopes carry the own capability words as the messaging layer's sealing
  // step puts them, and the rest of the frames step (the v4 opener fields of
  // an invite's first envelope, the identity door) stays the root's: what the
  // root has not built yet passes the text on as it is, as the peer's own did.
  if (!std::dynamic_pointer_cast<messaging::CapsSealFrames>(s.frames) && missing(s.frames)) {
    s.frames = std::make_shared<PeerFrames>();
  }
  if (missing(s.devices)) s.devices = std::make_shared<PeerDevices>();
  if (missing(s.bundles)) s.bundles = std::make_shared<PeerBundles>();
  // The identities' life reads its ports once the application state takes them over.
  signal::IdentityLifePorts life = signal::IdentityLife::instance().usedPorts();
  if (missing(life.listens)) {
    life.listens = std::make_shared<PeerChatListens>();
    signal::IdentityLife::instance().usePorts(std::move(life));
  }
  if (missing(root.app.lock)) root.app.lock = std::make_shared<PeerLock>(root.app.lock);
  if (missing(root.app.signalBoot)) {
    root.app.signalBoot = std::make_shared<PeerSignalBoot>(app::mainStoreSignalBoot(nullptr), hooks.signalReady);
  }
  root.app.receiving = std::make_shared<PeerReceiving>(root.app.receiving, std::move(hooks));
}

void fillPeerMessaging(messaging::MessagingPorts& p, std::function<void(const std::string&)> typingCame) {
  if (missing(p.devices)) p.devices = std::make_shared<PeerOwnDevices>();
  if (p.inbound && p.inbound->receive.typing) {
    p.inbound->receive.typing = std::make_shared<PeerTypingIn>(p.inbound->receive.typing, std::move(typingCame));
  }
}

void watchPeerControls(messaging::MessagingPorts& p,
                       std::function<void(const std::string& tag, const std::string& text)> controlCame,
                       std::function<void(const std::string& peer)> healSoon) {
  if (!p.inbound || !p.inbound->receive.first) return;
  p.inbound->receive.first =
      std::make_shared<PeerControlsIn>(p.inbound->receive.first, std::move(controlCame), std::move(healSoon));
}

void loseOpened(messaging::MessagingPorts& p, std::function<bool(const std::string& envelope)> lost) {
  if (!p.inbound || !p.inbound->receive.opener) return;
  p.inbound->receive.opener = std::make_shared<LossyOpener>(p.inbound->receive.opener, std::move(lost));
}

}  // namespace velmo::e2e

#include "signal/identity_life.h"

#include "runtime/encoding.h"
#include "runtime/native_text.h"
#include "runtime/stores.h"
#include "signal/entry.h"

namespace velmo::signal {

namespace {
// Waits between further tries of a rekey that failed: 5 s, 30 s, 5 min, then every 30 min.
std::int64_t retryWait(int n) {
  if (n <= 1) return 5'000;
  if (n == 2) return 30'000;
  if (n == 3) return 300'000;
  return 1'800'000;
}
}  // namespace

IdentityLife& IdentityLife::instance() {
  static IdentityLife* i = new IdentityLife();
  return *i;
}

Task<void> IdentityLife::subscribePeer(std::string peer, bool fresh) {
  auto& h = hooks_;
  if (h.retryFirsts) h.retryFirsts();
  if (isDevId(peer)) {
    if (h.subscribeDevLane) h.subscribeDevLane();
    co_return;
  }
  if (!h.ownerOf) co_return;
  db::Db owner = co_await h.ownerOf(peer);
  if (h.isBlocked) {
    const bool blocked = co_await h.isBlocked(*owner, peer);
    if (blocked) {
      const bool listens = h.blockedListens ? co_await h.blockedListens(*owner, peer) : false;
      if (!listens) co_return;
    }
  }
  if (fresh && h.devAdded) h.devAdded(peer);
  std::optional<std::string> xpub;
  if (h.contactXPub) {
    std::optional<std::string> stored = co_await h.contactXPub(*owner, peer);
    xpub = std::move(stored);
  }
  if ((!xpub || xpub->empty()) && h.peerXPubOf) {
    std::optional<std::string> held = co_await h.peerXPubOf(peer);
    xpub = std::move(held);
    if (xpub && !xpub->empty() && h.setContactXPub) co_await h.setContactXPub(*owner, peer, *xpub);
  }
  if (!xpub || xpub->empty()) co_return;
  if (h.mapKeyToPeer) h.mapKeyToPeer(*xpub, peer);
  if (fresh && h.trace) h.trace("listening on an added chat");
  const int ident = h.identOfPeer ? co_await h.identOfPeer(peer) : 0;
  if (h.listen) h.listen(ident, *xpub, fresh);
  if (h.chatInFront && h.chatInFront() == peer && h.tellFirst) h.tellFirst();
}

Task<void> IdentityLife::markOnboardingComplete() {
  onboardingDone_ = true;
  if (rt::hasSecureStorage()) {
    const std::string key = "onboarding_done";
    std::optional<rt::SecureString> value = rt::SecureString("true");
    co_await rt::secureStorage().write(key, std::move(value));
  }
  if (pushOffer_.empty()) {
    pushOffer_ = "said";
    rt::Preferences* prefs = co_await rt::Preferences::instance();
    const std::string key = "gpush_offer", value = "said";
    co_await prefs->setString(key, value);
  }
  if (hooks_.peekSharedTextId) {
    std::optional<std::string> id = co_await hooks_.peekSharedTextId();
    if (id && hooks_.dropSharedText) hooks_.dropSharedText(*id);
  }
  if (hooks_.notify) hooks_.notify();
}

Task<void> IdentityLife::regenerateIdentity() {
  if (running_ && !running_->done()) {
    co_await *running_;
    co_return;
  }
  auto body = [](IdentityLife* self) -> Task<void> {
    std::exception_ptr failed;
    try {
      co_await self->regenerate();
    } catch (...) {
      failed = std::current_exception();
    }
    self->running_.reset();
    if (failed) std::rethrow_exception(failed);
  };
  running_ = body(this);
  if (running_ && !running_->done()) {
    Task<void> t = *running_;
    co_await t;
  }
}

Task<void> IdentityLife::regenerate() {
  if (decoy()) co_return;
  auto& h = hooks_;
  if (h.bootSignal) {
    try {
      co_await h.bootSignal();
    } catch (...) {
      if (h.report) h.report("signal: the boot before regeneration failed");
    }
  }
  if (!h.generateIdentity) throw StateError("no core to make an identity");
  NewIdentity fresh = co_await h.generateIdentity();
  ownId_ = fresh.wremId;
  keys_ = std::make_pair(fresh.edPrivHex, fresh.xPrivHex);
  if (h.saveIdentity) co_await h.saveIdentity(fresh.wremId, fresh.edPrivHex, fresh.xPrivHex);
  if (h.devchatMyXPub) h.devchatMyXPub(fresh.xPubHex);
  if (session().ready()) {
    std::optional<std::vector<std::uint8_t>> priv = rt::fromHex(fresh.xPrivHex.view());
    std::optional<std::vector<std::uint8_t>> pub = rt::fromHex(fresh.xPubHex);
    if (priv && pub) {
      Secret key = Secret::takeFrom(*priv);
      Bytes pubBytes(pub->begin(), pub->end());
      const bool done = co_await rekeySignal(std::move(key), std::move(pubBytes));
      (void)done;  // a failure is reported and retried; regeneration goes on
    } else if (h.report) {
      h.report("signal: the new identity's keys do not read");
    }
  }
  if (h.forgetAllFirst) {
    try {
      co_await h.forgetAllFirst();
    } catch (...) {
      if (h.report) h.report("signal: the first-contact keys were not forgotten");
    }
  }
  if (h.firstContactLoaded && h.firstContactLoaded() && h.listenFirstContact) {
    try {
      co_await h.listenFirstContact();
    } catch (...) {
      if (h.report) h.report("signal: first-contact listening did not start again");
    }
  }
  if (h.notify) h.notify();
}

Task<bool> IdentityLife::rekeySignal(Secret xPriv, Bytes xPub) {
  // The Signal identity must follow the core's: until it does, what this side
  // seals would carry the old identity. A failure is told and tried again.
  retryTimer_.cancel();
  std::exception_ptr failed;
  try {
    db::Db db = session().database();
    if (hooks_.everydayDb) {
      db::Db everyday = co_await hooks_.everydayDb();
      db = std::move(everyday);
    }
    co_await session().rekey(db, xPriv, xPub);
  } catch (...) {
    failed = std::current_exception();
  }
  if (!failed) {
    owed_.reset();
    retries_ = 0;
    co_return true;
  }
  if (hooks_.report) hooks_.report("signal: the rekey to the new identity failed (" + rt::errorText(failed) + ")");
  owed_ = std::make_pair(std::move(xPriv), std::move(xPub));
  scheduleRekeyRetry();
  co_return false;
}

void IdentityLife::scheduleRekeyRetry() {
  ++retries_;
  retryTimer_ = rt::Timer::once(retryWait(retries_), [this] {
    if (!owed_) return;
    auto key = owed_->first;
    auto pub = owed_->second;
    rt::detach(rekeySignal(std::move(key), std::move(pub)), "signal rekey");
  });
}

Task<void> IdentityLife::markMoved() {
  if (decoy()) co_return;
  rt::Preferences* prefs = co_await rt::Preferences::instance();
  const std::string key = "moved.at";
  co_await prefs->setInt(key, rt::appClock().nowMs());
  movedAway_ = true;
  if (hooks_.notify) hooks_.notify();
  if (hooks_.forgetOnMove) {
    Task<void> forget = hooks_.forgetOnMove();
    forget.onDone([forget] { (void)forget.failed(); });
  }
}

Task<void> IdentityLife::unmarkMoved() {
  if (decoy()) co_return;
  rt::Preferences* prefs = co_await rt::Preferences::instance();
  const std::string key = "moved.at";
  co_await prefs->remove(key);
  movedAway_ = false;
  keptToRead_ = false;
  if (hooks_.notify) hooks_.notify();
}

void IdentityLife::keepMovedToRead() {
  keptToRead_ = true;
  if (hooks_.notify) hooks_.notify();
}

void IdentityLife::setIdentityKeys(rt::SecureString edHex, rt::SecureString xHex) {
  keys_ = std::make_pair(std::move(edHex), std::move(xHex));
}

std::pair<rt::SecureString, rt::SecureString> IdentityLife::mainKeysForBackup() const {
  if (!keys_) throw StateError("no identity yet");
  return *keys_;
}

std::string IdentityLife::sessionXPub() const {
  if (decoy()) {
    auto q = hooks_.quiet ? hooks_.quiet() : std::nullopt;
    return q ? q->xPub : "";
  }
  return hooks_.myXPubkey ? hooks_.myXPubkey() : "";
}

std::string IdentityLife::sessionEdPub() const {
  if (decoy()) {
    auto q = hooks_.quiet ? hooks_.quiet() : std::nullopt;
    return q ? q->edPub : "";
  }
  return hooks_.myEdPubkey ? hooks_.myEdPubkey() : "";
}

std::string IdentityLife::sessionOnion() const {
  if (decoy()) {
    auto q = hooks_.quiet ? hooks_.quiet() : std::nullopt;
    return q ? q->onion : "";
  }
  return hooks_.ownOnion ? hooks_.ownOnion() : "";
}

std::string IdentityLife::pairBox() const { return hooks_.pairBox ? hooks_.pairBox() : ""; }

Task<std::string> IdentityLife::sessionInviteQr() {
  if (decoy()) {
    auto q = hooks_.quiet ? hooks_.quiet() : std::nullopt;
    if (q && !q->inviteQr.empty()) co_return q->inviteQr;
  } else if (hooks_.myV4InviteQr) {
    try {
      std::string qr = co_await hooks_.myV4InviteQr();
      if (!qr.empty()) co_return qr;
    } catch (...) {
      // No invite code to show: the fallback below answers.
    }
  }
  co_return hooks_.sessionInvite ? hooks_.sessionInvite() : "";
}

}  // namespace velmo::signal

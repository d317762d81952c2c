#include "signal/identity_life.h"

#include "app/db/common.h"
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
  const IdentityLifePorts p = ports_;
  p.listens->retryFirsts();
  if (isDevId(peer)) {
    p.devLane->subscribe();
    co_return;
  }
  std::optional<db::Db> owned = co_await p.listens->ownerOf(peer);
  if (!owned) {
    db::note("listen: " + peer + " has no chat to listen for");
    co_return;
  }
  db::Db owner = *owned;
  const bool blocked = co_await p.listens->isBlocked(*owner, peer);
  if (blocked) {
    const bool listens = co_await p.listens->blockedListens(*owner, peer);
    if (!listens) co_return;
  }
  if (fresh) p.devLane->added(peer);
  std::optional<std::string> xpub = co_await p.listens->contactXPub(*owner, peer);
  if (!xpub || xpub->empty()) {
    std::optional<std::string> held = co_await p.listens->peerXPubOf(peer);
    xpub = std::move(held);
    if (xpub && !xpub->empty()) co_await p.listens->setContactXPub(*owner, peer, *xpub);
  }
  if (!xpub || xpub->empty()) {
    db::note("listen: no key of " + peer + " to listen on");
    co_return;
  }
  p.listens->mapKeyToPeer(*xpub, peer);
  if (fresh) p.notices->trace("listening on an added chat");
  const int ident = co_await p.identities->identOfPeer(peer);
  p.listens->listen(ident, *xpub, fresh);
  if (p.listens->chatInFront() == peer) p.listens->tellFirst();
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
  const std::shared_ptr<IdentityNotices> notices = ports_.notices;
  std::optional<std::string> id = co_await notices->peekSharedTextId();
  if (id) notices->dropSharedText(*id);
  notices->notify();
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
  // A body that finished at once (a failure before its first wait) has reset
  // nothing yet: its outcome is still passed on.
  Task<void> t = *running_;
  if (t.done()) running_.reset();
  co_await t;
}

Task<void> IdentityLife::regenerate() {
  if (decoy()) co_return;
  const IdentityLifePorts p = ports_;
  try {
    co_await p.notices->bootSignal();
  } catch (...) {
    p.notices->report("signal: the boot before regeneration failed");
  }
  NewIdentity fresh = co_await p.core->generate();
  ownId_ = fresh.wremId;
  keys_ = std::make_pair(fresh.edPrivHex, fresh.xPrivHex);
  co_await p.core->save(fresh.wremId, fresh.edPrivHex, fresh.xPrivHex);
  p.devLane->myXPub(fresh.xPubHex);
  if (session().ready()) {
    std::optional<std::vector<std::uint8_t>> priv = rt::fromHex(fresh.xPrivHex.view());
    std::optional<std::vector<std::uint8_t>> pub = rt::fromHex(fresh.xPubHex);
    if (priv && pub) {
      Secret key = Secret::takeFrom(*priv);
      Bytes pubBytes(pub->begin(), pub->end());
      const bool done = co_await rekeySignal(std::move(key), std::move(pubBytes));
      (void)done;  // a failure is reported and retried; regeneration goes on
    } else {
      p.notices->report("signal: the new identity's keys do not read");
    }
  }
  try {
    co_await p.listens->forgetAllFirst();
  } catch (...) {
    p.notices->report("signal: the first-contact keys were not forgotten");
  }
  if (p.listens->firstContactLoaded()) {
    try {
      co_await p.listens->listenFirstContact();
    } catch (...) {
      p.notices->report("signal: first-contact listening did not start again");
    }
  }
  p.notices->notify();
}

Task<bool> IdentityLife::rekeySignal(Secret xPriv, Bytes xPub) {
  // The Signal identity must follow the core's: until it does, what this side
  // seals would carry the old identity. A failure is told and tried again.
  retryTimer_.cancel();
  std::exception_ptr failed;
  try {
    db::Db db = session().database();
    const std::shared_ptr<IdentityStore> identities = ports_.identities;
    std::optional<db::Db> everyday = co_await identities->everydayDb();
    if (everyday) db = std::move(*everyday);
    co_await session().rekey(db, xPriv, xPub);
  } catch (...) {
    failed = std::current_exception();
  }
  if (!failed) {
    owed_.reset();
    retries_ = 0;
    co_return true;
  }
  ports_.notices->report("signal: the rekey to the new identity failed (" + rt::errorText(failed) + ")");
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
  ports_.notices->notify();
  Task<void> forget = ports_.listens->forgetOnMove();
  forget.onDone([forget] { (void)forget.failed(); });
}

Task<void> IdentityLife::unmarkMoved() {
  if (decoy()) co_return;
  rt::Preferences* prefs = co_await rt::Preferences::instance();
  const std::string key = "moved.at";
  co_await prefs->remove(key);
  movedAway_ = false;
  keptToRead_ = false;
  ports_.notices->notify();
}

void IdentityLife::keepMovedToRead() {
  keptToRead_ = true;
  ports_.notices->notify();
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
    auto q = ports_.decoy->quiet();
    return q ? q->xPub : "";
  }
  return ports_.core->xPub();
}

std::string IdentityLife::sessionEdPub() const {
  if (decoy()) {
    auto q = ports_.decoy->quiet();
    return q ? q->edPub : "";
  }
  return ports_.core->edPub();
}

std::string IdentityLife::sessionOnion() const {
  if (decoy()) {
    auto q = ports_.decoy->quiet();
    return q ? q->onion : "";
  }
  return ports_.core->onion();
}

std::string IdentityLife::pairBox() const { return ports_.core->pairBox(); }

Task<std::string> IdentityLife::sessionInviteQr() {
  if (decoy()) {
    auto q = ports_.decoy->quiet();
    if (q && !q->inviteQr.empty()) co_return q->inviteQr;
  } else {
    try {
      const std::shared_ptr<CoreIdentity> core = ports_.core;
      std::string qr = co_await core->v4InviteQr();
      if (!qr.empty()) co_return qr;
    } catch (...) {
      // No invite code to show: the fallback below answers.
    }
  }
  co_return ports_.core->sessionInvite();
}

}  // namespace velmo::signal

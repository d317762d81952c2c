#include "contacts/hello_send.h"

#include "app/db/common.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "signal/signal_session.h"

namespace velmo::contacts {

namespace {

Bytes hexField(const std::string& hex, std::size_t n, std::string_view what) {
  std::optional<Bytes> b = rt::fromHex(hex);
  if (!b) throw std::invalid_argument(std::string(what) + " is " + std::to_string(n) + " bytes");
  need(*b, n, what);
  return *b;
}

}  // namespace

// ---- the stand-in ----

bool NotYetHelloSendNeeds::decoy() {
  asked("decoy");
  return false;
}
bool NotYetHelloSendNeeds::everydayHeld() {
  asked("everydayHeld");
  return true;
}
signal::SignalSession* NotYetHelloSendNeeds::mainSession() {
  asked("mainSession");
  return nullptr;
}
Task<db::Db> NotYetHelloSendNeeds::everyday() { return rt::failedWith<db::Db>(refused("everyday")); }
Task<std::optional<HelloPeer>> NotYetHelloSendNeeds::contactOfKey(std::string) {
  return rt::failedWith<std::optional<HelloPeer>>(refused("contactOfKey"));
}
Task<bool> NotYetHelloSendNeeds::keyBlockedHere(std::string) {
  asked("keyBlockedHere");
  return rt::ready(true);
}
Task<bool> NotYetHelloSendNeeds::hasSessionWith(std::string) {
  return rt::failedWith<bool>(refused("hasSessionWith"));
}
Task<std::optional<MadeInvite>> NotYetHelloSendNeeds::makeOneTimeInvite() {
  asked("makeOneTimeInvite");
  return rt::ready(std::optional<MadeInvite>{});
}
Task<void> NotYetHelloSendNeeds::spendOneTime(std::string) { return rt::failedWith<void>(refused("spendOneTime")); }
Task<std::optional<rt::SecureString>> NotYetHelloSendNeeds::fcSecretOf(std::string) {
  asked("fcSecretOf");
  return rt::ready(std::optional<rt::SecureString>{});
}
Task<std::string> NotYetHelloSendNeeds::subscribeFcKey(int, std::string, rt::SecureString) {
  asked("subscribeFcKey");
  return rt::ready(std::string("error: not yet"));
}
Task<std::string> NotYetHelloSendNeeds::unsubscribeFcKey(int, std::string) {
  asked("unsubscribeFcKey");
  return rt::ready(std::string("error: not yet"));
}
Task<std::string> NotYetHelloSendNeeds::sendHello(std::string, std::string, std::string) {
  asked("sendHello");
  return rt::ready(std::string("error: not yet"));
}
bool NotYetHelloSendNeeds::rosterHelloTo(const std::string&) {
  asked("rosterHelloTo");
  return false;
}
Task<void> NotYetHelloSendNeeds::oweOldPeerHellos() {
  asked("oweOldPeerHellos");
  return rt::ready();
}

// ---- the frame ----

bool helloFailsAlone(std::string_view result) {
  return result.starts_with("error: bad ") || result.starts_with("error: wrap: ");
}

Bytes makeHelloFrame(signal::SignalSession& session, ByteView answers, ByteView receiverKey, const MadeInvite& invite) {
  const Bytes body = vhl1Body(answers, invite.frame, receiverKey);
  Bytes frame = signedFrame(session, signal::LsSigContext::hello, body);
  (void)session.lib().parseHello(frame);
  return frame;
}

// ---- the passes ----

HelloSender::HelloSender(std::shared_ptr<HelloSendNeeds> needs) : needs_(std::move(needs)) {
  if (!needs_) needs_ = std::make_shared<NotYetHelloSendNeeds>();
}

Task<void> HelloSender::sendHellosOwed(bool due) {
  const std::int64_t now = rt::appClock().nowMs();
  if (due && lastCallMs_ != 0 && now - lastCallMs_ < kHelloDueGapMs) return rt::ready();
  lastCallMs_ = now;
  if (!busy_) {
    busy_ = true;
    running_ = pass();
  }
  return *running_;
}

Task<void> HelloSender::pass() {
  try {
    auto sending = sendHellos();
    co_await sending;
  } catch (...) {
    db::note("hello: not sent (" + db::errorType(std::current_exception()) + ")");
  }
  busy_ = false;
}

Task<void> HelloSender::sendHellos() {
  if (needs_->decoy() || needs_->everydayHeld() || !needs_->mainSession()) co_return;
  auto opening = needs_->everyday();
  db::Db db = co_await opening;
  const std::int64_t now = rt::appClock().nowMs();
  auto dropping = db::dropOwedBefore(*db, 0, now - db::kHelloOwedKeepMs);
  co_await dropping;
  auto owingOld = needs_->oweOldPeerHellos();
  co_await owingOld;
  auto reading = db::owedHellos(*db, 0);
  std::vector<db::OwedHello> owed = co_await reading;
  for (db::OwedHello& row : owed) {
    if (needs_->decoy() || needs_->everydayHeld()) co_return;
    auto one = sendOneHello(db, std::move(row));
    const bool goOn = co_await one;
    if (!goOn) co_return;
  }
}

Task<bool> HelloSender::sendOneHello(db::Db db, db::OwedHello row) {
  auto finding = needs_->contactOfKey(row.peer);
  std::optional<HelloPeer> peer = co_await finding;
  bool gone = !peer || peer->blocked;
  if (!gone) {
    auto blocking = needs_->keyBlockedHere(row.peer.size() > 2 ? row.peer.substr(2) : row.peer);
    gone = co_await blocking;
  }
  if (!gone) {
    auto asking = needs_->hasSessionWith(peer->id);
    gone = co_await asking;
  }
  if (gone) {
    auto dropping = db::dropOwed(*db, 0, row.peer, row.inviteId);
    co_await dropping;
    co_return true;
  }
  // Fields of the wrong length end the pass before any invite is made.
  const Bytes answers = hexField(row.inviteId, 16, "an invite id");
  const Bytes receiver = hexField(row.peer, 33, "an identity key");

  auto making = needs_->makeOneTimeInvite();
  std::optional<MadeInvite> made = co_await making;
  if (!made) co_return false;
  signal::SignalSession* session = needs_->mainSession();
  if (!session) co_return false;
  const Bytes frame = makeHelloFrame(*session, answers, receiver, *made);

  std::optional<std::string> wire;
  bool tooLong = false;
  try {
    if (needs_->rosterHelloTo(row.inviteId)) {
      wire = helloWireOf(frame, 0);
    } else {
      auto grinding = helloWire(frame);
      wire = co_await grinding;
    }
  } catch (const std::invalid_argument&) {
    tooLong = true;
  }
  if (tooLong) {
    auto spending = needs_->spendOneTime(made->id);
    co_await spending;
    auto dropping = db::dropOwed(*db, 0, row.peer, row.inviteId);
    co_await dropping;
    co_return true;
  }

  auto putting = db::putSentHello(*db, 0, row.peer, made->id, row.fc, rt::appClock().nowMs());
  co_await putting;
  auto secretOf = needs_->fcSecretOf(made->id);
  std::optional<rt::SecureString> secret = co_await secretOf;
  if (secret) {
    auto subscribing = needs_->subscribeFcKey(0, made->id, std::move(*secret));
    (void)co_await subscribing;
  }

  auto sending = needs_->sendHello(row.peer.substr(2), row.fc, std::move(*wire));
  const std::string result = co_await sending;
  if (result == "ok") {
    auto dropping = db::dropOwed(*db, 0, row.peer, row.inviteId);
    co_await dropping;
    co_return true;
  }
  db::note("hello: not sent (" + result + ")");
  auto spending = needs_->spendOneTime(made->id);
  co_await spending;
  auto unsubscribing = needs_->unsubscribeFcKey(0, made->id);
  (void)co_await unsubscribing;
  auto unsent = db::dropSentOfInvite(*db, 0, made->id);
  co_await unsent;
  co_return helloFailsAlone(result);
}

}  // namespace velmo::contacts

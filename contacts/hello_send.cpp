#include "contacts/hello_send.h"

#include <algorithm>
#include <cctype>

#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "signal/identity_rows.h"
#include "signal/signal_session.h"

namespace velmo::contacts {

namespace {

Bytes owedHexField(const std::string& hex, std::size_t n, std::string_view what) {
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
std::shared_ptr<db::WremDb> NotYetHelloSendNeeds::everyday() { throw refused("everyday"); }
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
Task<std::optional<std::string>> NotYetHelloSendNeeds::peerXPubOf(std::string) {
  asked("peerXPubOf");
  return rt::ready(std::optional<std::string>{});
}
Task<void> NotYetHelloSendNeeds::spendOpenedInvite(int, std::string) {
  return rt::failedWith<void>(refused("spendOpenedInvite"));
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
  auto opening = needs_->everyday()->open();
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
  const Bytes answers = owedHexField(row.inviteId, 16, "an invite id");
  const Bytes receiver = owedHexField(row.peer, 33, "an identity key");

  auto making = needs_->makeOneTimeInvite();
  std::optional<MadeInvite> made = co_await making;
  if (!made) co_return false;
  signal::SignalSession* session = needs_->mainSession();
  if (!session) co_return false;
  // A hello that cannot be made ends the pass; its new invite is spent, not left live.
  Bytes frame;
  std::exception_ptr unmade;
  try {
    frame = makeHelloFrame(*session, answers, receiver, *made);
  } catch (...) {
    unmade = std::current_exception();
  }
  if (unmade) {
    auto spending = needs_->spendOneTime(made->id);
    co_await spending;
    std::rethrow_exception(unmade);
  }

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

// ---- owing and letting go ----

Task<void> HelloSender::wantHello(Bytes answers, std::string fc, Bytes key) {
  need(answers, 16, "an invite id");
  need(key, 33, "an identity key");
  auto owing = needs_->everyday()->oweHello(rt::toHex(key), rt::toHex(answers), fc);
  co_await owing;
  (void)sendHellosOwed(false);
}

Task<std::set<std::string>> HelloSender::hellosKeysOf(std::string id, std::set<std::string> keys) {
  std::vector<std::string> all(keys.begin(), keys.end());
  auto opening = needs_->everyday()->open();
  db::Db conn = co_await opening;
  auto reading = db::helloContactOf(*conn, id);
  std::optional<db::HelloContact> contact = co_await reading;
  all.push_back(contact ? contact->xpub : "");
  if (!needs_->decoy() && needs_->mainSession()) {
    auto asking = needs_->peerXPubOf(id);
    std::optional<std::string> held = co_await asking;
    all.push_back(held.value_or(""));
  }
  std::set<std::string> out;
  for (const std::string& k : all) {
    const std::size_t from = k.find_first_not_of(" \t\r\n");
    if (from == std::string::npos) continue;
    const std::size_t to = k.find_last_not_of(" \t\r\n");
    if (std::optional<std::string> key = signal::identityKeyHex(k.substr(from, to - from + 1))) out.insert(*key);
  }
  co_return out;
}

Task<void> HelloSender::dropHellos(std::set<std::string> keys) {
  if (keys.empty() || needs_->decoy() || !needs_->mainSession()) co_return;
  try {
    auto opening = needs_->everyday()->open();
    db::Db conn = co_await opening;
    for (const std::string& key : keys) {
      auto reading = db::sentHelloInvites(*conn, 0, key);
      std::vector<std::string> invites = co_await reading;
      for (std::string& id : invites) {
        auto spending = needs_->spendOpenedInvite(0, std::move(id));
        co_await spending;
      }
      auto dropping = db::dropHelloRowsOf(*conn, 0, key);
      co_await dropping;
    }
  } catch (...) {
    db::note("hello: rows not let go (" + db::errorType(std::current_exception()) + ")");
  }
}

}  // namespace velmo::contacts

#include "contacts/hello_receive.h"

#include <sodium.h>

#include <array>

#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "signal/identity_rows.h"
#include "signal/signal_session.h"

namespace velmo::contacts {

namespace {

constexpr std::int64_t kHelloHourMs = 3'600'000;

// Thrown to end a receive when the main Signal store is not open: the relay
// event is not acknowledged and comes again.
struct HelloStoreShut : std::runtime_error {
  HelloStoreShut() : std::runtime_error("hello: the Signal store is not open") {}
};

}  // namespace

// ---- the stand-in ----

bool NotYetHelloReceiveNeeds::decoy() {
  asked("decoy");
  return false;
}
signal::SignalSession* NotYetHelloReceiveNeeds::mainSession() {
  asked("mainSession");
  return nullptr;
}
std::shared_ptr<db::WremDb> NotYetHelloReceiveNeeds::everyday() { throw refused("everyday"); }
std::string NotYetHelloReceiveNeeds::helloSealPk(int, const std::string&) {
  asked("helloSealPk");
  return "error: not yet";
}
std::optional<HelloCard> NotYetHelloReceiveNeeds::cardOf(const signal::LsInvite&, ByteView) {
  asked("cardOf");
  return std::nullopt;
}
Task<std::optional<std::int64_t>> NotYetHelloReceiveNeeds::restoredAt() {
  asked("restoredAt");
  return rt::ready(std::optional<std::int64_t>{});
}
Task<bool> NotYetHelloReceiveNeeds::rosterKeyIsMember(std::string) {
  asked("rosterKeyIsMember");
  return rt::ready(false);
}
Task<bool> NotYetHelloReceiveNeeds::rosterHelloAgain(std::string) {
  asked("rosterHelloAgain");
  return rt::ready(true);
}
Task<std::optional<std::string>> NotYetHelloReceiveNeeds::rosterMemberOf(std::string) {
  asked("rosterMemberOf");
  return rt::ready(std::optional<std::string>{});
}
Task<void> NotYetHelloReceiveNeeds::rosterHelloTaken(std::string) {
  return rt::failedWith<void>(refused("rosterHelloTaken"));
}
Task<void> NotYetHelloReceiveNeeds::answerRosterHello(std::string, std::string, std::string) {
  return rt::failedWith<void>(refused("answerRosterHello"));
}
bool NotYetHelloReceiveNeeds::devCardClaim(const std::string&, const std::string&) {
  asked("devCardClaim");
  return true;
}
Task<bool> NotYetHelloReceiveNeeds::keyBlockedHere(std::string) {
  asked("keyBlockedHere");
  return rt::ready(true);
}
Task<std::optional<std::string>> NotYetHelloReceiveNeeds::boundIdentity(std::string) {
  return rt::failedWith<std::optional<std::string>>(refused("boundIdentity"));
}
Task<bool> NotYetHelloReceiveNeeds::tombedArriving(std::string) {
  asked("tombedArriving");
  return rt::ready(true);
}
Task<bool> NotYetHelloReceiveNeeds::routesToEveryday(std::string) {
  asked("routesToEveryday");
  return rt::ready(false);
}
bool NotYetHelloReceiveNeeds::removalUnderWay(const std::string&) {
  asked("removalUnderWay");
  return true;
}
Task<bool> NotYetHelloReceiveNeeds::blockedAnywhere(std::string) {
  asked("blockedAnywhere");
  return rt::ready(true);
}
Task<void> NotYetHelloReceiveNeeds::afterAccept(std::string) { return rt::failedWith<void>(refused("afterAccept")); }
Task<void> NotYetHelloReceiveNeeds::refreshContacts() {
  asked("refreshContacts");
  return rt::ready();
}
void NotYetHelloReceiveNeeds::notifyListeners() { asked("notifyListeners"); }
Task<void> NotYetHelloReceiveNeeds::startFromInvite(std::string, signal::LsInvite, Bytes) {
  return rt::failedWith<void>(refused("startFromInvite"));
}
Task<void> NotYetHelloReceiveNeeds::rememberPeerFc(std::string, std::string) {
  return rt::failedWith<void>(refused("rememberPeerFc"));
}

// ---- receiving ----

std::string unboundIdOf(ByteView identityKey) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> h{};
  crypto_hash_sha256(h.data(), identityKey.data(), identityKey.size());
  return rt::toHex(h).substr(0, 16);
}

HelloReceiver::HelloReceiver(std::shared_ptr<HelloReceiveNeeds> needs, messaging::FirstFails* fails)
    : needs_(std::move(needs)), fails_(fails ? fails : &messaging::firstFails()) {
  if (!needs_) needs_ = std::make_shared<NotYetHelloReceiveNeeds>();
}

Task<void> HelloReceiver::receiveHello(int slot, std::optional<HelloInviteRow> row, std::string sealKey,
                                       messaging::HelloWire hello, std::string contentHash,
                                       std::function<void()> done) {
  std::shared_ptr<db::WremDb> day = needs_->everyday();
  auto refuse = [&](std::optional<std::string> why) -> Task<void> {
    if (why) fails_->note(*why);
    return day->markSeenLong(contentHash);
  };
  const Bytes& frame = hello.bytes;
  const bool roster = row && row->kind == "roster";

  // 1. The proof of work (a hello at a roster invite carries none).
  if (!roster && !helloPowHolds(frame, hello.pow)) {
    auto refusing = refuse("pow");
    co_await refusing;
    done();
    co_return;
  }

  // 2-3. The seen list and the check.
  auto opening = day->open();
  db::Db conn = co_await opening;
  const std::string hash = helloHash(frame);
  auto asking = db::helloSeen(*conn, slot, hash, rt::appClock().nowMs());
  const bool seen = co_await asking;
  signal::SignalSession* session = needs_->mainSession();
  if (!session) throw HelloStoreShut();
  const Bytes ownKey = session->identity().publicKey;
  auto needs = needs_;
  HelloChecked checked = checkHello(
      session->lib(), frame, row, ownKey, [needs, slot](const std::string& k) { return needs->helloSealPk(slot, k); },
      sealKey, seen);

  // 4. The card of the embedded invite.
  std::optional<HelloCard> card;
  Bytes theirKey;
  std::string theirHex;
  if (checked.hello) {
    theirKey = checked.hello->invite.identityKey;
    theirHex = rt::toHex(theirKey);
    card = needs_->cardOf(checked.hello->invite, checked.hello->inviteBytes);
  }

  // 5. Crossed hellos: only the side with the greater key files the other's.
  bool drop = !checked.hello || !card;
  if (!drop) {
    auto sent = db::hasHelloRow(*conn, slot, "out", theirHex);
    const bool out = co_await sent;
    auto owed = db::hasHelloRow(*conn, slot, "want", theirHex);
    const bool want = co_await owed;
    drop = (out || want) && !answerTheirs(ownKey, theirKey);
  }
  if (drop) {
    const bool wasSeen = checked.fault == HelloFault::seen;
    auto refusing = refuse(wasSeen ? std::nullopt : std::optional<std::string>("hello"));
    co_await refusing;
    done();
    co_return;
  }

  // 6. Roster hellos come only from members, once a day.
  if (roster) {
    auto membering = needs_->rosterKeyIsMember(theirHex);
    const bool member = co_await membering;
    std::optional<std::string> why;
    if (member) {
      auto again = needs_->rosterHelloAgain(theirHex);
      const bool taken = co_await again;
      if (taken) why = "again";
    } else {
      why = "roster";
    }
    if (why) {
      auto refusing = refuse(why);
      co_await refusing;
      done();
      co_return;
    }
  }

  // 7-8. Seen from now on; the id it goes under.
  auto noting = db::noteHelloSeen(*conn, slot, hash, rt::appClock().nowMs());
  co_await noting;
  auto choosing = helloIdOf(theirKey, *card);
  std::optional<std::string> id = co_await choosing;
  if (!id) {
    auto refusing = refuse(std::nullopt);
    co_await refusing;
    done();
    co_return;
  }

  // 9. A hello older than the restore changes nothing for the same contact.
  auto reading = db::helloContactOf(*conn, *id);
  std::optional<db::HelloContact> contact = co_await reading;
  const bool same = contact && contact->accepted && contact->ikey == theirHex;
  auto restoring = needs_->restoredAt();
  std::optional<std::int64_t> cut = co_await restoring;
  if (cut && std::int64_t(checked.hello->invite.validFrom) < *cut / kHelloHourMs && same) {
    auto refusing = refuse(std::nullopt);
    co_await refusing;
    done();
    co_return;
  }

  // 10. The roster group the member shares.
  std::optional<std::string> group;
  if (roster) {
    auto finding = needs_->rosterMemberOf(theirHex);
    group = co_await finding;
    if (!group) {
      auto refusing = refuse("roster");
      co_await refusing;
      done();
      co_return;
    }
    auto taking = needs_->rosterHelloTaken(theirHex);
    co_await taking;
  }

  // 11-13. The waiting hello and its contact.
  auto filing = db::putWaitingHello(*conn, slot, theirHex, row ? row->id : std::string(db::kNoInviteId), frame,
                                    rt::appClock().nowMs());
  co_await filing;
  if (!contact) {
    auto adding = day->upsertContact(*id, "", card->xpub, 0);
    co_await adding;
  }
  auto marking = day->markSeen(contentHash);
  co_await marking;

  // 14. From an accepted contact with the same key: answered at once.
  if (same && !contact->blocked) {
    auto accepting = needs_->afterAccept(*id);
    co_await accepting;
    auto refreshing = needs_->refreshContacts();
    co_await refreshing;
    needs_->notifyListeners();
    done();
    co_return;
  }

  // 15-16.
  if (roster) {
    auto answering = needs_->answerRosterHello(*id, *group, theirHex);
    co_await answering;
  }
  auto refreshing = needs_->refreshContacts();
  co_await refreshing;
  needs_->notifyListeners();
  done();
}

Task<std::optional<std::string>> HelloReceiver::helloIdOf(Bytes theirKey, HelloCard card) {
  std::string id = card.id;
  if (needs_->devCardClaim(id, card.xpub)) {
    fails_->note("claim");
    co_return std::nullopt;
  }
  const std::string key = rt::toHex(ByteView(theirKey).subspan(theirKey.empty() ? 0 : 1));
  auto blocking = needs_->keyBlockedHere(key);
  const bool blocked = co_await blocking;
  if (blocked) {
    fails_->note("hello");
    co_return std::nullopt;
  }
  auto binding = needs_->boundIdentity(id);
  std::optional<std::string> bound = co_await binding;
  bool elsewhere = bound && *bound != key;
  if (!bound) {
    auto tomb = needs_->tombedArriving(id);
    elsewhere = co_await tomb;
  }
  if (elsewhere) {
    id = unboundIdOf(theirKey);
    auto again = needs_->boundIdentity(id);
    std::optional<std::string> other = co_await again;
    if (other && *other != key) {
      fails_->note("bound");
      co_return std::nullopt;
    }
  }
  auto routing = needs_->routesToEveryday(id);
  const bool everyday = co_await routing;
  bool open = everyday && !needs_->removalUnderWay(id);
  if (open) {
    auto anywhere = needs_->blockedAnywhere(id);
    const bool blockedThere = co_await anywhere;
    open = !blockedThere;
  }
  if (!open) {
    fails_->note("hello");
    co_return std::nullopt;
  }
  co_return id;
}

// ---- answering ----

Task<void> HelloReceiver::answerHello(std::string contactId) {
  std::shared_ptr<db::WremDb> day = needs_->everyday();
  auto opening = day->open();
  db::Db conn = co_await opening;
  auto reading = db::helloContactOf(*conn, contactId);
  std::optional<db::HelloContact> contact = co_await reading;
  if (!contact || contact->ikey.empty()) co_return;
  auto finding = db::waitingHello(*conn, contact->ident, contact->ikey);
  std::optional<db::Blob> frame = co_await finding;
  if (!frame) co_return;
  signal::SignalSession* session = needs_->mainSession();
  if (!session) throw HelloStoreShut();
  signal::LsHello hello = session->lib().parseHello(*frame);
  const std::string fc = rt::toHex(hello.invite.firstContactKey);
  auto starting = needs_->startFromInvite(contactId, hello.invite, hello.inviteBytes);
  co_await starting;
  auto remembering = needs_->rememberPeerFc(contactId, fc);
  co_await remembering;
  auto dropping = db::dropWaitingAndOwed(*conn, contact->ident, contact->ikey);
  co_await dropping;
}

Task<bool> HelloReceiver::helloWaitsFrom(Bytes key) {
  if (needs_->decoy() || !needs_->mainSession()) co_return false;
  try {
    std::shared_ptr<db::WremDb> day = needs_->everyday();
    auto opening = day->open();
    db::Db conn = co_await opening;
    auto asking = db::hasHelloRow(*conn, 0, "in", rt::toHex(key));
    const bool waits = co_await asking;
    co_return waits;
  } catch (...) {
    db::note("hello: rows not read (" + db::errorType(std::current_exception()) + ")");
    co_return false;
  }
}

Task<std::optional<HelloReceiver::Opened>> HelloReceiver::openHello(std::string contactId) {
  std::shared_ptr<db::WremDb> day = needs_->everyday();
  auto opening = day->open();
  db::Db conn = co_await opening;
  auto reading = db::helloContactOf(*conn, contactId);
  std::optional<db::HelloContact> contact = co_await reading;
  if (!contact) co_return std::nullopt;
  std::optional<std::string> key = signal::identityKeyHex(contact->xpub);
  if (!key) co_return std::nullopt;
  auto finding = db::openedInviteOf(*conn, contact->ident, *key);
  std::optional<std::string> invite = co_await finding;
  if (!invite) co_return std::nullopt;
  if (contact->backPaired) {
    auto dropping = db::dropOpened(*conn, contact->ident, *key);
    co_await dropping;
    co_return std::nullopt;
  }
  auto pairing = signal::pairOf(*conn, contact->ident, *key);
  signal::PairRow pair = co_await pairing;
  if (pair.conv != 4 || !pair.seed) co_return std::nullopt;
  co_return Opened{contact->ident, *invite, *key, *pair.seed};
}

}  // namespace velmo::contacts

#include "contacts/accept.h"

#include <sodium.h>

#include "app/db/common.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/error_type.h"

namespace velmo::contacts {

namespace {
constexpr const char* kHeldWirePrefix = "wire:";

std::string acceptErrorType(std::exception_ptr e) { return rt::errorTypeName(e); }

std::string heldWireHash(const std::string& text) {
  std::vector<std::uint8_t> d(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return rt::toHex(d);
}

// The peer's held rows in the session, counted.
Task<std::vector<db::HeldFrame>> acceptCountedHeldOf(db::SessionPtr s, std::string peer, std::shared_ptr<int> counted) {
  if (!s) co_return std::vector<db::HeldFrame>();
  auto reading = s->heldOf(peer);
  std::vector<db::HeldFrame> got = co_await reading;
  *counted += static_cast<int>(got.size());
  co_return got;
}

// Runs a step that may fail without stopping the ones after it.
template <class F>
Task<void> acceptGuarded(F f, std::string what) {
  try {
    auto t = f();
    co_await t;
  } catch (...) {
    db::note(what + " (" + acceptErrorType(std::current_exception()) + ")");
  }
}

// A background step: its trace step once it has ended well.
Task<void> acceptStepWhenDone(Task<void> work, std::shared_ptr<TraceSteps> steps, std::string label, std::string what) {
  try {
    co_await work;
    steps->step(label);
  } catch (...) {
    db::note(what + " (" + acceptErrorType(std::current_exception()) + ")");
  }
}
}  // namespace

// ---- the stand-in ------------------------------------------------------------------------------

bool NotYetAcceptNeeds::quiet() { return asked("quiet"), false; }
bool NotYetAcceptNeeds::wipeBegun() { return asked("wipeBegun"), false; }
Task<void> NotYetAcceptNeeds::oweAck(std::string) { return rt::failedTask<void>(std::make_exception_ptr(refused("oweAck"))); }
Task<void> NotYetAcceptNeeds::ackOnAccept(std::string) {
  return rt::failedTask<void>(std::make_exception_ptr(refused("ackOnAccept")));
}
Task<void> NotYetAcceptNeeds::answerHello(std::string) {
  return rt::failedTask<void>(std::make_exception_ptr(refused("answerHello")));
}
Task<void> NotYetAcceptNeeds::subscribePeer(std::string) {
  return rt::failedTask<void>(std::make_exception_ptr(refused("subscribePeer")));
}
Task<void> NotYetAcceptNeeds::relayLeft(std::string, std::string) { return asked("relayLeft"), rt::ready(); }
Task<std::optional<std::string>> NotYetAcceptNeeds::decrypt(std::string, std::string) {
  return rt::failedTask<std::optional<std::string>>(std::make_exception_ptr(refused("decrypt")));
}
Task<void> NotYetAcceptNeeds::fileArrival(std::string, std::string, std::int64_t) {
  // A row that is not filed stays on the shelf for a later letting-in.
  return rt::failedTask<void>(std::make_exception_ptr(refused("fileArrival")));
}
void NotYetAcceptNeeds::bumpRevision(std::string) { asked("bumpRevision"); }
Task<void> NotYetAcceptNeeds::refreshContacts() { return asked("refreshContacts"), rt::ready(); }
void NotYetAcceptNeeds::notifyListeners() { asked("notifyListeners"); }
Task<void> NotYetAcceptNeeds::photoSweep() { return asked("photoSweep"), rt::ready(); }
bool NotYetAcceptNeeds::routesToVault(const std::string&) { return asked("routesToVault"), false; }
Task<void> NotYetAcceptNeeds::markHeldOf(DbPtr) { return asked("markHeldOf"), rt::ready(); }
bool NotYetAcceptNeeds::traceOn() { return false; }
void NotYetAcceptNeeds::trace(const std::string&) {}

// ---- trace steps ----------------------------------------------------------------------------------

TraceSteps::TraceSteps(std::string name, std::shared_ptr<AcceptNeeds> needs)
    : name_(std::move(name)), needs_(std::move(needs)) {
  if (needs_ && needs_->traceOn()) startMs_ = rt::appClock().monoMs();
}

void TraceSteps::step(const std::string& label) {
  if (!startMs_ || !needs_) return;
  needs_->trace(name_ + ": " + label + " +" + std::to_string(rt::appClock().monoMs() - *startMs_) + "ms");
}

// ---- how a contact was added ----------------------------------------------------------------------

std::int64_t nameCheckAdded(std::int64_t old, bool wasAccepted, bool scanned, bool tookName, bool tookTomb) {
  if (tookTomb) return 1;
  if (scanned) return 0;
  if (tookName) return 1;
  if (wasAccepted) return old;
  return old | 1;
}

// ---- accepting ------------------------------------------------------------------------------------

Accepting::Accepting(SessionOf session, std::shared_ptr<AcceptNeeds> needs)
    : session_(session ? std::move(session) : SessionOf([] { return db::currentSession(); })),
      needs_(needs ? std::move(needs) : std::make_shared<NotYetAcceptNeeds>()) {}

DbPtr Accepting::everyday() const {
  db::SessionPtr s = session_();
  return s ? s->primary() : nullptr;
}

bool Accepting::stillOpen(const DbPtr& db) const {
  db::SessionPtr s = session_();
  if (!s || !db) return false;
  return db == s->primary() || db == s->vault();
}

Task<void> Accepting::afterAccept(std::string peer) {
  std::shared_ptr<AcceptNeeds> n = needs_;
  if (n->quiet()) {
    auto owing = acceptGuarded([n, peer] { return n->oweAck(peer); }, "ack: not owed");
    co_await owing;
    auto listing = acceptGuarded([n] { return n->refreshContacts(); }, "contacts: not read");
    co_await listing;
    co_return;
  }
  if (n->traceOn()) n->trace("request accepted");
  auto steps = std::make_shared<TraceSteps>("accept", n);

  // 1. The peer's hello is answered before anything else goes out.
  try {
    auto answering = n->answerHello(peer);
    co_await answering;
  } catch (...) {
    const std::string type = acceptErrorType(std::current_exception());
    if (n->traceOn()) n->trace("hello answer failed: " + type);
    db::note("hello: not answered (" + type + ")");
  }
  steps->step("hello answered");

  // 2. Listening and the acknowledgement go on in the background.
  {
    Task<void> listening;
    try {
      listening = n->subscribePeer(peer);
    } catch (...) {
      listening = rt::failedTask<void>(std::current_exception());
    }
    rt::detach(acceptStepWhenDone(std::move(listening), steps, "listening", "accept: not listening"), "accept listening");
    Task<void> acking;
    try {
      acking = n->ackOnAccept(peer);
    } catch (...) {
      acking = rt::failedTask<void>(std::current_exception());
    }
    rt::detach(acceptStepWhenDone(std::move(acking), steps, "ack sent", "ack: not sent"), "accept ack");
  }

  // 3. The relay layer hands over what it holds while the shelf is let in.
  {
    auto marking = n->relayLeft(peer, "mark");
    co_await marking;
  }
  steps->step("relay marked");

  auto counted = std::make_shared<int>(0);
  db::SessionPtr s = session_();
  HeldRows rows = [s, peer, counted] { return acceptCountedHeldOf(s, peer, counted); };
  DropRow drop = [s, peer](std::int64_t id) -> Task<void> {
    if (!s) return rt::ready();
    return s->forgetHeld(peer, id);
  };
  try {
    auto letting = letPeerIn(peer, rows, drop);
    co_await letting;
  } catch (...) {
    db::note("held: left for the next time (" + acceptErrorType(std::current_exception()) + ")");
  }
  steps->step("held let in (" + std::to_string(*counted) + ")");

  {
    auto freeing = n->relayLeft(peer, "free");
    co_await freeing;
  }
  steps->step("relay freed");

  n->bumpRevision(peer);
  auto listing = acceptGuarded([n] { return n->refreshContacts(); }, "contacts: not read");
  co_await listing;
  n->notifyListeners();
  steps->step("list read");

  Task<void> sweeping;
  try {
    sweeping = n->photoSweep();
  } catch (...) {
    sweeping = rt::failedTask<void>(std::current_exception());
  }
  rt::detach(acceptStepWhenDone(std::move(sweeping), steps, "photos swept", "photos: not swept"), "accept photos");
}

Task<int> Accepting::letPeerIn(std::string peer, HeldRows rows, DropRow drop, Still still) {
  return chains_.run(peer, [this, peer, rows = std::move(rows), drop = std::move(drop), still = std::move(still)] {
    return letRowsIn(peer, rows, drop, still);
  });
}

Task<int> Accepting::letRowsIn(std::string peer, HeldRows rows, DropRow drop, Still still) {
  std::shared_ptr<AcceptNeeds> n = needs_;
  std::vector<db::HeldFrame> held;
  {
    auto reading = rows();
    held = co_await reading;
  }
  int let = 0;
  for (const db::HeldFrame& row : held) {
    if (still && !still()) break;
    bool dropIt = false;
    try {
      std::optional<std::string> text;
      const bool opened = row.cipher.rfind(kHeldWirePrefix, 0) == 0;
      if (opened) {
        text = row.cipher.substr(std::string_view(kHeldWirePrefix).size());
      } else {
        auto opening = n->decrypt(peer, row.cipher);
        text = co_await opening;
      }
      if (text) {
        auto filing = n->fileArrival(peer, *text, row.at);
        co_await filing;
        if (!opened) {
          if (DbPtr day = everyday()) {
            auto marking = day->markSeen(heldWireHash(row.cipher));
            co_await marking;
          }
        }
      }
      dropIt = true;
    } catch (...) {
      db::note("held: could not open one for " + peer + " (" + rt::errorText(std::current_exception()) + ")");
    }
    if (!dropIt) continue;
    auto dropping = drop(row.id);
    co_await dropping;
    ++let;
  }
  co_return let;
}

Task<void> Accepting::letHeldIn(DbPtr db) {
  std::shared_ptr<AcceptNeeds> n = needs_;
  if (n->wipeBegun() || !stillOpen(db)) co_return;
  const bool isVault = db != everyday();
  try {
    std::vector<std::string> peers;
    {
      auto reading = db->heldOfAccepted();
      peers = co_await reading;
    }
    bool any = false;
    for (const std::string& peer : peers) {
      if (n->wipeBegun() || !stillOpen(db)) break;
      if (isVault && !n->routesToVault(peer)) continue;
      {
        auto marking = n->relayLeft(peer, "mark");
        co_await marking;
      }
      HeldRows rows = [db, peer]() { return db->heldOf(peer); };
      DropRow drop = [db](std::int64_t id) { return db->forgetHeld(id); };
      Still still = [this, n, db] { return !n->wipeBegun() && stillOpen(db); };
      auto letting = letPeerIn(peer, rows, drop, still);
      co_await letting;
      n->bumpRevision(peer);
      any = true;
    }
    if (any) {
      auto listing = n->refreshContacts();
      co_await listing;
    }
    if (isVault && !n->wipeBegun() && stillOpen(db)) {
      auto marking = n->markHeldOf(db);
      co_await marking;
    }
    if (any) n->notifyListeners();
  } catch (...) {
    db::note("held: left for the next time (" + rt::errorText(std::current_exception()) + ")");
  }
}

Task<void> Accepting::noteHowAdded(std::string peer, bool wasAccepted, bool scanned, bool tookName, bool tookTomb) {
  try {
    db::SessionPtr s = session_();
    if (!s) co_return;
    auto reading = s->getContact(peer);
    std::optional<db::Row> row = co_await reading;
    const std::int64_t old = row ? (*row)["name_check"].intOr(0) : 0;
    const std::int64_t now = nameCheckAdded(old, wasAccepted, scanned, tookName, tookTomb);
    if (now == old) co_return;
    auto writing = s->setNameCheck(peer, now);
    co_await writing;
  } catch (...) {
    db::note("name check: not kept (" + acceptErrorType(std::current_exception()) + ")");
  }
}

}  // namespace velmo::contacts

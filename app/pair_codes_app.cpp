#include "app/pair_codes_app.h"

#include <utility>

#include "app/db/common.h"
#include "app/db/pair_rows.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "signal/identity_rows.h"
#include "signal/signal_session.h"

namespace velmo::app {

namespace {

std::int64_t nowMs() { return rt::appClock().nowMs(); }

std::string typeOf(std::exception_ptr e) { return db::errorType(std::move(e)); }

}  // namespace

// --- Stand-in ---

Task<db::Db> NotYetPairCodeNeeds::liveDb() { return rt::failedWith<db::Db>(refused("liveDb")); }
signal::SignalSession* NotYetPairCodeNeeds::mainSession() {
  asked("mainSession");
  return nullptr;
}
bool NotYetPairCodeNeeds::decoyServing() {
  // Refuses: without knowing the container, nothing is made.
  asked("decoyServing");
  return true;
}
std::optional<contacts::InviteFace> NotYetPairCodeNeeds::mainInviteFace() {
  asked("mainInviteFace");
  return std::nullopt;
}

// --- The own invite of an exchange ---

StatePairCodes::StatePairCodes(std::shared_ptr<PairCodeNeeds> needs, std::shared_ptr<InviteCore> core)
    : needs_(needs ? std::move(needs) : std::make_shared<NotYetPairCodeNeeds>()),
      core_(core ? std::move(core) : std::make_shared<NotYetInviteCore>()) {}

Task<std::optional<engine::PairMine>> StatePairCodes::pairInvite() {
  if (needs_->decoyServing()) co_return std::nullopt;
  signal::SignalSession* session = needs_->mainSession();
  if (!session || !session->ready()) co_return std::nullopt;
  std::optional<contacts::InviteFace> face = needs_->mainInviteFace();
  if (!face) co_return std::nullopt;
  std::shared_ptr<InviteCore> core = core_;
  contacts::FcPkOf fcPk = [core](const signal::Secret& s) {
    try {
      return core->fcKeyPk(s);
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  };
  db::Db db;
  std::optional<db::InviteRow> made;
  std::exception_ptr failed;
  try {
    {
      auto opening = needs_->liveDb();
      db = co_await opening;
    }
    contacts::MakeInvite how;
    how.kind = db::kInviteOneTime;
    how.face = std::move(face);
    {
      auto making = contacts::makeInvite(*db, *session, fcPk, std::move(how));
      made = co_await making;
    }
    auto noting = db::putPairHello(*db, made->ident, db::kWayPair, "", made->id, "", nowMs());
    co_await noting;
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) {
    // An invite made for an exchange that cannot go on is never left usable.
    db::note("pair: no invite (" + typeOf(failed) + ")");
    if (made && db) {
      auto letting = letGo(db, *made);
      co_await letting;
    }
    co_return std::nullopt;
  }
  co_return contacts::pairMineOf(*made);
}

Task<void> StatePairCodes::pairHold(const engine::PairMine& mine, const engine::PairPeer& peer) {
  const db::InviteRow* found = contacts::pairRowOf(mine);
  if (!found) co_return;
  const db::InviteRow row = *found;
  const auto* invite = std::any_cast<signal::LsInvite>(&peer.invite);
  if (!invite) {
    db::note("pair: no peer invite to hold");
    co_return;
  }
  const std::string peerKey = rt::toHex(invite->identityKey);
  const std::string fc = rt::toHex(invite->firstContactKey);
  db::Db db;
  {
    auto opening = needs_->liveDb();
    db = co_await opening;
  }
  {
    auto deleting = db::deleteHellos(*db, row.ident, db::kWayPair, row.id);
    co_await deleting;
  }
  {
    auto holding = db::putPairHello(*db, row.ident, db::kWayPair, peerKey, row.id, fc, nowMs());
    co_await holding;
  }
  // The match is taken: nothing more is listened for on the own invite.
  try {
    auto stopping = core_->unsubscribeFcKey(int(row.ident), row.id);
    co_await stopping;
  } catch (...) {
    db::note("pair: invite not unlistened (" + typeOf(std::current_exception()) + ")");
  }
}

Task<void> StatePairCodes::letGo(db::Db db, db::InviteRow row) {
  try {
    signal::SignalSession* session = needs_->mainSession();
    if (!session || !session->ready()) throw db::StateError("signal not ready");
    {
      auto spending = contacts::spendOneTime(*db, *session, row);
      co_await spending;
    }
    {
      auto deleting = db::dropPairHellos(*db, row.ident, row.id);
      co_await deleting;
    }
    auto stopping = core_->unsubscribeFcKey(int(row.ident), row.id);
    co_await stopping;
  } catch (...) {
    db::note("pair: invite not let go (" + typeOf(std::current_exception()) + ")");
  }
}

Task<void> StatePairCodes::pairDrop(const engine::PairMine& mine) {
  const db::InviteRow* found = contacts::pairRowOf(mine);
  if (!found) co_return;
  const db::InviteRow row = *found;
  db::Db db;
  try {
    auto opening = needs_->liveDb();
    db = co_await opening;
  } catch (...) {
    db::note("pair: invite not let go (" + typeOf(std::current_exception()) + ")");
    co_return;
  }
  auto letting = letGo(db, row);
  co_await letting;
}

Task<void> StatePairCodes::pairOpen(db::InviteRow row, std::string peerKeyHex) {
  db::Db db;
  {
    auto opening = needs_->liveDb();
    db = co_await opening;
  }
  {
    auto deleting = db::dropPairHellos(*db, row.ident, row.id);
    co_await deleting;
  }
  {
    auto noting = db::putPairHello(*db, row.ident, db::kWayOut, peerKeyHex, row.id, "", nowMs());
    co_await noting;
  }
  std::map<std::string, signal::Secret> keys;
  {
    auto reading = signal::fcKeysOf(*db, row.ident);
    keys = co_await reading;
  }
  auto key = keys.find(row.id);
  if (key == keys.end()) co_return;
  std::string answer;
  try {
    auto listening = core_->subscribeFcKey(int(row.ident), row.id, key->second);
    answer = co_await listening;
  } catch (...) {
    answer = "error: " + typeOf(std::current_exception());
  }
  if (answer != "ok") db::note("pair: invite not listened on (" + answer + ")");
}

Task<void> StatePairCodes::sawKey(std::string id, contacts::Bytes key) {
  signal::SignalSession* session = needs_->mainSession();
  if (!session || !session->ready()) throw db::StateError("signal not ready");
  auto seeing = session->identityStore().saw(std::move(id), std::move(key));
  (void)co_await seeing;
}

Task<void> StatePairCodes::dropPairsHeld() {
  db::Db db;
  {
    auto opening = needs_->liveDb();
    db = co_await opening;
  }
  auto dropping = dropPairsHeld(db);
  co_await dropping;
}

Task<void> StatePairCodes::dropPairsHeld(db::Db db) {
  // A failed pass is traced: the rest of the invite upkeep goes on after it.
  try {
    std::vector<db::HeldPair> held;
    {
      auto reading = db::pairsHeldBefore(*db, nowMs() - kPairHeldMs);
      held = co_await reading;
    }
    for (const db::HeldPair& pair : held) {
      std::optional<db::InviteRow> row;
      {
        auto reading = db::inviteOf(*db, pair.ident, pair.inviteId);
        row = co_await reading;
      }
      if (row) {
        auto letting = letGo(db, *row);
        co_await letting;
      }
      auto deleting = db::deleteHellos(*db, pair.ident, db::kWayPair, pair.inviteId);
      co_await deleting;
    }
  } catch (...) {
    db::note("pair: holds not dropped (" + typeOf(std::current_exception()) + ")");
  }
}

}  // namespace velmo::app

#pragma once
// Pair codes in the application state: the one-time invite made for each
// exchange, the hellos rows that lend it ("pair") and that expect the peer's
// first hello after an add ("out"), letting it go, and the upkeep's drop of
// matches held unconfirmed for more than 30 minutes.
//
// What these operations fill (the lead's adapters call them):
//   engine::PairInvites (through contacts::PairContacts) → pairInvite, pairHold, pairDrop
//   InviteNeeds::dropPairsHeld                           → dropPairsHeld
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/db/invite_rows.h"
#include "app/db/sql.h"
#include "app/invites_app.h"
#include "contacts/invites.h"
#include "contacts/pair_codes.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::signal {
class SignalSession;
}

namespace velmo::app {

// A match is held this long for the user's confirmation.
inline constexpr std::int64_t kPairHeldMs = 1'800'000;

// What pair codes need of the application state.
class PairCodeNeeds {
 public:
  virtual ~PairCodeNeeds() = default;
  // The live database (the serving container's); throws while none is open.
  virtual Task<db::Db> liveDb() = 0;
  // The main Signal session; none while the store is not ready.
  virtual signal::SignalSession* mainSession() = 0;
  virtual bool decoyServing() = 0;
  // The main identity's invite face (StateInvites::mainInviteFace), none without one.
  virtual std::optional<contacts::InviteFace> mainInviteFace() = 0;
};

class NotYetPairCodeNeeds final : public PairCodeNeeds, public rt::NotYet {
 public:
  NotYetPairCodeNeeds() : rt::NotYet("PairCodeNeeds") {}
  Task<db::Db> liveDb() override;
  signal::SignalSession* mainSession() override;
  bool decoyServing() override;
  std::optional<contacts::InviteFace> mainInviteFace() override;
};

// The core's calls are the invites' (first-contact keys and listening on them).
class StatePairCodes final : public contacts::PairKeeper {
 public:
  StatePairCodes(std::shared_ptr<PairCodeNeeds> needs, std::shared_ptr<InviteCore> core);

  Task<std::optional<engine::PairMine>> pairInvite() override;
  Task<void> pairHold(const engine::PairMine& mine, const engine::PairPeer& peer) override;
  Task<void> pairDrop(const engine::PairMine& mine) override;
  Task<void> pairOpen(db::InviteRow row, std::string peerKeyHex) override;
  Task<void> sawKey(std::string id, contacts::Bytes key) override;

  // The upkeep's drop of held pairs older than 30 minutes (in the live database without one).
  Task<void> dropPairsHeld(db::Db db);
  Task<void> dropPairsHeld();

 private:
  Task<void> letGo(db::Db db, db::InviteRow row);

  std::shared_ptr<PairCodeNeeds> needs_;
  std::shared_ptr<InviteCore> core_;
};

}  // namespace velmo::app

#pragma once
// Pair codes, the application's side: two people who sit together add each
// other by eight digits that one shares and the other types. The core meets
// the two sides' one-time invites through the relays under the code; a pair
// run of the pairing screens drives the nine pair calls and shows the lines.
//
// Here: the contacts layer's operations the engine's everyday pair calls
// stand on (PairContacts, the engine's PairInvites), the choice of calls per
// container (pairHooks), the decoy container's imitation of an exchange that
// never adds (quietPairHooks), the add after a confirmed match on the sharing
// side (addByPairCode, reached through the link intake), and the registry of
// running sharing runs (PairCodes). The own invite and the hellos rows of an
// exchange are the application state's (PairKeeper, app/pair_codes_app.h).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/db/invite_rows.h"
#include "contacts/link_intake.h"
#include "engine/pair_code.h"
#include "engine/ports.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::contacts {

// The own invite of an exchange: the stored row a PairMine carries (none for
// the decoy's, which has no row).
const db::InviteRow* pairRowOf(const engine::PairMine& mine);
engine::PairMine pairMineOf(const db::InviteRow& row);
// The row as the link intake takes it (pairOut), and back (InviteRow::of).
db::Row pairOutRow(const db::InviteRow& row);

// The own one-time invite of an exchange and the hellos rows that tell first
// contact what to expect (app::StatePairCodes).
class PairKeeper {
 public:
  virtual ~PairKeeper() = default;
  // A one-time invite of the main identity lent to an exchange; none when
  // none can be made (decoy container, Signal store not ready, no face).
  virtual rt::Task<std::optional<engine::PairMine>> pairInvite() = 0;
  // Sharer, on a match: the match is held until the user confirms.
  virtual rt::Task<void> pairHold(const engine::PairMine& mine, const engine::PairPeer& peer) = 0;
  // The exchange let its invite go: spent, its rows and its listening gone.
  // Never throws.
  virtual rt::Task<void> pairDrop(const engine::PairMine& mine) = 0;
  // The exchange ended in an add: the peer's first hello through the invite is expected.
  virtual rt::Task<void> pairOpen(db::InviteRow row, std::string peerKeyHex) = 0;
  // The identity store notes the key seen for the id.
  virtual rt::Task<void> sawKey(std::string id, Bytes key) = 0;
};

// Adds a contact from a link (the link intake); the own invite row as the
// pairing invite when given.
using PairLinkAdd = std::function<rt::Task<LinkAnswer>(std::string link, IntakeOptions options)>;

// The contacts layer's side of the engine's everyday pair calls.
class PairContacts final : public engine::PairInvites {
 public:
  // readers: the v4 invite readers of the link intake.
  PairContacts(std::shared_ptr<PairKeeper> keeper, PairLinkAdd add, std::function<rt::Task<void>()> refresh,
               std::shared_ptr<IntakeNeeds> readers);

  rt::Task<std::optional<engine::PairMine>> pairInvite() override;
  rt::Task<void> pairHold(const engine::PairMine& mine, const engine::PairPeer& peer) override;
  rt::Task<engine::PairAdded> addByLink(const std::string& link, const engine::PairMine* pairing) override;
  rt::Task<void> refreshContacts() override;
  rt::Task<void> pairDrop(const engine::PairMine& mine) override;
  // A v4 link's invite: its one-time flag, its bundle block and the id its
  // fields give (none when they do not read); none when the link is refused.
  std::optional<engine::ReadInvite> readInvite(const std::string& link) override;

 private:
  std::shared_ptr<PairKeeper> keeper_;
  PairLinkAdd add_;
  std::function<rt::Task<void>()> refresh_;
  std::shared_ptr<IntakeNeeds> readers_;
};

// The core's decoy look at a two-digit prefix: "look" or "unreached".
using DecoyPairLook = std::function<rt::Task<std::string>(std::string prefix)>;
// A digit source: below(10) is uniform in [0, 10).
using PairDigitDraw = std::function<std::uint32_t(std::uint32_t n)>;

// The decoy container's pair calls: an exchange that looks the same from
// outside and never adds. Each set keeps its own prefix and sharing flag.
// Without a look the core's (engine::decoyPairLook); without a draw the
// secure random source.
std::shared_ptr<engine::PairCodeCalls> quietPairHooks(DecoyPairLook look = {}, PairDigitDraw draw = {});

// The calls a new run takes: the decoy's while the decoy container serves,
// else the working ones.
std::shared_ptr<engine::PairCodeCalls> pairHooks(bool decoyServing,
                                                 const std::function<std::shared_ptr<engine::PairCodeCalls>()>& working,
                                                 DecoyPairLook look = {});

// The sharer's add after a confirmed match (the link intake's step for a v4
// invite with pairOut): the contact row, then either the own invite let go at
// once (a Signal session with the peer already stands) or the exchange opened
// so that the peer's first hello through the own invite is expected. The three
// parts must outlive the task (the intake's needs hold them).
rt::Task<LinkAnswer> addByPairCode(IntakeNeeds& needs, IntakeHost& host, PairKeeper& keeper, PairAdd add);

// ---- The registry of running sharing runs -------------------------------------------------------------------------

// What the registry uses of a pair run (the pairing screens' PairRun).
class PairRun {
 public:
  virtual ~PairRun() = default;
  // Stops the run: its pairing closed, its own invite let go. Safe to repeat.
  virtual rt::Task<void> cancel() = 0;
  // When the shown code burns (ms since the epoch); none before a code is shown.
  virtual std::optional<std::int64_t> burnsAt() const = 0;
};

// Makes a sharing run over the calls (the caller then starts it).
using PairRunMaker = std::function<std::shared_ptr<PairRun>(std::shared_ptr<engine::PairCodeCalls> hooks)>;

// One per process: the sharing run under each serving container's key. A run
// stays when its panel closes and keeps stepping until it ends, is replaced
// or dropped. Listeners are told when a run is stored or removed.
class PairCodes : public rt::Notifier {
 public:
  // Without a maker, a stand-in that says so and makes runs that do nothing.
  explicit PairCodes(PairRunMaker share = {});
  ~PairCodes() override;

  // Replaces the run under the key (cancelling the old one without waiting)
  // with a new sharing run over the hooks, and answers it.
  std::shared_ptr<PairRun> begin(const std::string& key, std::shared_ptr<engine::PairCodeCalls> hooks);
  // Removes and cancels (without waiting) the run under the key, if any.
  void drop(const std::string& key);
  std::shared_ptr<PairRun> of(const std::string& key) const;
  // Whole seconds until the run's code burns: 0 without one; the remaining
  // whole milliseconds, rounded up to seconds when above 0.
  static std::int64_t left(const PairRun* run, std::int64_t nowMs);
  std::int64_t left(const PairRun* run) const;

 private:
  PairRunMaker share_;
  std::map<std::string, std::shared_ptr<PairRun>> runs_;
};

}  // namespace velmo::contacts

#pragma once
// The heal exchange between two peers that already know each other. A side
// asks its peer to start afresh by sending a heal when a message to the peer
// cannot be sealed, when a frame from the peer cannot be opened, or when the
// session came back with a restore of this device. The other side checks the
// heal, builds a new session from its bundle, records a heal line (held for a
// verified contact), answers on the new session, lets waiting messages go and,
// after a peer's restore, sends again what the peer lost. Crossing heals are
// settled by the identity keys: the side whose key sorts first keeps its own.
// Heals travel as plain relay messages to the peer's X25519 key from the
// identity that serves the peer. A heal goes to one peer at most once a minute
// and one from a peer is taken at most once in ten minutes; every operation
// answers false or nothing instead of raising. Interface thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "contacts/heal.h"
#include "messaging/ports.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"
#include "signal/entry.h"

namespace velmo::contacts {

using rt::Task;

// What the exchange asks of its neighbours.
class HealNeeds {
 public:
  virtual ~HealNeeds() = default;
  // Developers ids, and ids that claim to be one.
  virtual bool devId(const std::string& peer) = 0;
  virtual bool devIdClaim(const std::string& peer) = 0;
  // The developers' seat key's card (base64 bundle), for the developers chat.
  virtual std::optional<std::string> devSeatCard() = 0;

  // Peer keys: a session with the peer exists; the identity key the store holds for it.
  virtual Task<bool> hasSessionWith(std::string peer) = 0;
  virtual Task<std::optional<Bytes>> storedIdentity(signal::SignalSession& session, std::string peer) = 0;
  // Reach and blocks.
  virtual Task<std::optional<messaging::Reach>> reach(std::string peer) = 0;
  virtual Task<bool> blockedAnywhere(std::string peer) = 0;
  // The Signal store that serves the peer; none when there is none.
  virtual Task<signal::SignalSession*> signalFor(std::string peer) = 0;
  // The peer id a relay sender key (64 hex digits) belongs to.
  virtual std::optional<std::string> peerOfRelayKey(const std::string& key) = 0;

  // The door of the identity that serves the peer: (identity, text as it leaves).
  virtual Task<std::pair<int, std::string>> doorFor(std::string peer, std::string text) = 0;
  // A relay message from the identity to the X25519 key; "ok" when it went out.
  virtual Task<std::string> relaySend(int ident, std::string key, std::string text) = 0;
  // The answer envelope (empty text, the own sender block) sealed for the peer
  // on its new session, past any hold.
  virtual Task<signal::SealResult> sealAnswer(std::string peer) = 0;

  // The outbox: everyday sends held; peers whose messages wait for a card.
  virtual bool everydayHeld() = 0;
  virtual void waitForCard(const std::string& peer) = 0;
  virtual void cardCame(const std::string& peer) = 0;
  // Hidden chats' cards refreshed when the peer's chat is hidden and the vault open.
  virtual void recardFor(const std::string& peer) = 0;
  virtual void drainOutbox() = 0;
  // The user's release of the peer's heal hold, in the database that holds it.
  virtual Task<void> releaseHold(std::string peer) = 0;

  // Resends after a heal from a restored peer (since in ms).
  virtual Task<void> resendTo(messaging::DbPtr db, std::string peer, std::optional<std::int64_t> since) = 0;
  virtual Task<void> resendGroupsAfterRestore(std::string peer, std::int64_t since) = 0;
  // The post-quantum restart of the peer counts as done.
  virtual void notePqOver(const std::string& peer, std::int64_t nowMs) = 0;

  // The relay copy of an arrival is never handled again.
  virtual Task<void> markSeen(std::string seenId) = 0;
  // When this device last restored a backup (ms).
  virtual Task<std::optional<std::int64_t>> restoredAt() = 0;
  // The chat's revision moves and listeners hear of it.
  virtual void chatChanged(const std::string& peer) = 0;
};

// Until the neighbours are wired: no session, no reach, every peer blocked,
// nothing sent or sealed, so no heal is sent or taken through it.
class NotYetHealNeeds final : public HealNeeds, public rt::NotYet {
 public:
  NotYetHealNeeds() : rt::NotYet("HealNeeds") {}
  bool devId(const std::string&) override;
  bool devIdClaim(const std::string&) override;
  std::optional<std::string> devSeatCard() override;
  Task<bool> hasSessionWith(std::string) override;
  Task<std::optional<Bytes>> storedIdentity(signal::SignalSession&, std::string) override;
  Task<std::optional<messaging::Reach>> reach(std::string) override;
  Task<bool> blockedAnywhere(std::string) override;
  Task<signal::SignalSession*> signalFor(std::string) override;
  std::optional<std::string> peerOfRelayKey(const std::string&) override;
  Task<std::pair<int, std::string>> doorFor(std::string, std::string) override;
  Task<std::string> relaySend(int, std::string, std::string) override;
  Task<signal::SealResult> sealAnswer(std::string) override;
  bool everydayHeld() override;
  void waitForCard(const std::string&) override;
  void cardCame(const std::string&) override;
  void recardFor(const std::string&) override;
  void drainOutbox() override;
  Task<void> releaseHold(std::string) override;
  Task<void> resendTo(messaging::DbPtr, std::string, std::optional<std::int64_t>) override;
  Task<void> resendGroupsAfterRestore(std::string, std::int64_t) override;
  void notePqOver(const std::string&, std::int64_t) override;
  Task<void> markSeen(std::string) override;
  Task<std::optional<std::int64_t>> restoredAt() override;
  void chatChanged(const std::string&) override;
};

inline constexpr std::int64_t kHealPruneMs = 3'600'000;   // asks and sends are forgotten after an hour
inline constexpr std::int64_t kHealSendGapMs = 60'000;    // one heal to a peer a minute
inline constexpr std::int64_t kHealTakeGapMs = 600'000;   // one heal from a peer in ten minutes

class HealExchange {
 public:
  explicit HealExchange(std::shared_ptr<HealNeeds> needs, rt::Clock& clock = rt::appClock());

  void setTrace(std::function<void(std::string)> trace) { trace_ = std::move(trace); }

  // Asks a peer with whom a session exists (broken, or back with a restore of
  // this device) to start afresh; true when a heal went out
  // (ContactUpkeep::askToStartAfresh). A restored session's heal carries the
  // resend start; a broken one's goes only to a peer whose app knows heals.
  Task<bool> askToStartAfresh(std::string peer, std::optional<std::int64_t> now = std::nullopt);
  Task<bool> sendHeal(std::string peer, signal::SignalSession* session, std::int64_t nowMs,
                      std::optional<std::int64_t> since);
  // Notes that a heal or a card was asked of the peer (ContactUpkeep::wantHeal).
  void wantHeal(const std::string& peer);
  // Takes the peer out of the asked map; true when a heal or a card was asked of it.
  bool takeAsked(const std::string& peer) { return askedAt_.erase(peer) > 0; }
  void pruneHeal();
  // A received heal message's frame, on the relay sender key; the arrival's
  // seen id is marked whatever comes of it.
  Task<void> takeHeal(std::string relayKey, Bytes frame, std::string seenId);
  // A frame from a known peer could not be opened (FirstContactIn::healSoon).
  Task<void> healSoon(std::string peer);
  // The user lets messages to the peer go again after a heal.
  Task<void> releaseHealHold(std::string peer);
  // The chat waits until the peer updates its app.
  Task<bool> pausedForUpdate(std::string peer);
  // Rebuilds the peer's session from its stored card (ContactUpkeep::healSession).
  Task<bool> healSession(std::string peer);

  Task<bool> heldUnreadable(signal::SignalSession* session, std::string peer);
  Task<bool> olderPeer(std::string peer, messaging::DbPtr db);

  // The peers the next ask-afresh pass visits first.
  std::set<std::string>& afreshFirst() { return afreshFirst_; }
  const std::map<std::string, std::int64_t>& healAskedAt() const { return askedAt_; }
  const std::map<std::string, std::int64_t>& healTakenAt() const { return takenAt_; }
  // Shared with the bundle controls, whose keys are "<peer>:true" / "<peer>:false".
  std::map<std::string, std::int64_t>& healSentAt() { return sentAt_; }

 private:
  Task<bool> takeHealNow(std::string relayKey, Bytes frame);
  Task<void> noteHealed(messaging::DbPtr db, std::string peer, std::int64_t t, bool restored);
  Task<void> answerHeal(std::string peer);
  void trace(const std::string& line);

  std::shared_ptr<HealNeeds> needs_;
  rt::Clock& clock_;
  std::function<void(std::string)> trace_;
  std::map<std::string, std::int64_t> askedAt_;
  std::map<std::string, std::int64_t> takenAt_;
  std::map<std::string, std::int64_t> sentAt_;
  std::set<std::string> afreshFirst_;
};

}  // namespace velmo::contacts

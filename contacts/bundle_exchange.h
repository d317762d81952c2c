#pragma once
// The bundle exchange and the start-afresh passes. Two contacts without a
// Signal session (made by an introduction) swap pre-key cards in plain relay
// control messages ({"wrem_ctl":"bundle",...}); the receiver builds a session
// from the card and, when asked, answers with its own. Sessions that came back
// with a restore of this device never seal: messages to those peers wait while
// a slow, randomised pass asks at most 8 peers at a time for a heal, passes
// 10 to 30 minutes apart. The control handler is the entry of every JSON
// control frame that arrives by relay, heals included. Interface thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/not_yet.h"
#include "runtime/task.h"
#include "signal/ports.h"

namespace velmo::db {
class WremDb;
}

namespace velmo::contacts {

using BundleDb = std::shared_ptr<db::WremDb>;

inline constexpr std::int64_t kBundleCtlGapMs = 60'000;
inline constexpr int kAsksPerPass = 8;

// The route to a contact, as the bundle exchange reads it.
struct BundleReach {
  std::string xpub;  // the contact's X25519 key, 64 hex digits
  BundleDb db;       // the database that keeps the contact, or none
  bool backPaired = false;
  bool everyday = false;  // the contact is in the everyday database
};

// How the Signal state of the main identity holds a peer.
enum class AfreshSession { none, restored, fresh };

// What the exchange needs of its neighbours: the reach and blocks, doors and
// identities, the Signal stores, the heal exchange (its time maps and its
// frame), the outbox and the rows.
class BundleNeeds {
 public:
  virtual ~BundleNeeds() = default;
  virtual bool devId(const std::string& id) = 0;
  // The id is, or claims to be, a developers id.
  virtual bool devIdClaim(const std::string& id) = 0;
  // Everyday sends are held (the decoy serves the session, or the held mark is set).
  virtual bool everydayHeld() = 0;
  virtual rt::Task<std::optional<BundleReach>> reach(std::string peer) = 0;
  virtual rt::Task<bool> blockedAnywhere(std::string peer) = 0;
  virtual rt::Task<int> identForSeal(std::string peer) = 0;
  virtual std::string ownId() = 0;
  // The pre-key card (base64 of the JSON bundle) of the identity's Signal store.
  virtual rt::Task<std::string> cardOf(int ident) = 0;
  // The identity that passes the text to the peer and the text as it goes.
  virtual rt::Task<std::pair<int, std::string>> doorFor(std::string peer, std::string text) = 0;
  // Sends text from the identity to the key as a relay message; "ok" when it left.
  virtual rt::Task<std::string> relaySend(int ident, std::string xpub, std::string text) = 0;

  // The heal exchange: notes a control sent under key now; false while one went
  // under that key in the last minute.
  virtual bool noteCtlSent(const std::string& key, std::int64_t now) = 0;
  // Takes the peer out of the asked-for-heal map; true when it was there.
  virtual bool takeHealAsked(const std::string& peer) = 0;
  // The text is a heal control; takeHeal handles it and marks it seen itself.
  virtual bool isHeal(const std::string& text) = 0;
  virtual rt::Task<void> takeHeal(std::string relayKey, std::string text, std::string seenId) = 0;
  virtual std::vector<std::string> afreshFirst() = 0;
  virtual void addAfreshFirst(const std::string& peer) = 0;
  virtual void dropAfreshFirst(const std::string& peer) = 0;
  virtual rt::Task<bool> askToStartAfresh(std::string peer, std::int64_t now) = 0;

  // The identity key (33 bytes) the identity store serving the peer holds, or none.
  virtual rt::Task<std::optional<std::vector<std::uint8_t>>> storedIdentityKey(std::string peer) = 0;
  virtual rt::Task<bool> hasSession(std::string peer) = 0;
  virtual rt::Task<void> notePairSeen(std::string peer) = 0;
  virtual rt::Task<void> storePeerBundle(BundleDb db, std::string peer, std::string card) = 0;
  // Builds a session from the card; rebuild replaces a session that would not
  // take it. Both throw signal::ClassicRefused for a card without a
  // post-quantum pre-key.
  virtual rt::Task<void> processCard(std::string peer, std::string card) = 0;
  virtual rt::Task<void> rebuildCard(std::string peer, std::string card) = 0;
  // Group frames owed to this member go now.
  virtual void owedDueFor(const std::string& peer) = 0;
  // Messages waiting for the peer's card go.
  virtual void cardCame(const std::string& peer) = 0;
  virtual void waitForCard(const std::string& peer) = 0;
  virtual rt::Task<void> markSeen(std::string seenId) = 0;

  // The resends after the peer's restore.
  virtual rt::Task<void> oweResend(std::string peer, std::optional<std::int64_t> since) = 0;
  virtual rt::Task<void> resendTo(BundleDb db, std::string peer, std::optional<std::int64_t> since) = 0;
  virtual rt::Task<void> resendGroupsAfterRestore(std::string peer, bool skipOwe,
                                                  std::optional<std::int64_t> since) = 0;

  // The passes. The main store is open and has sessions restored from a backup.
  virtual bool mainHasRestored() = 0;
  // Contacts not accepted and blocked ids of the everyday and open vault
  // database, and ids the vault router blocks.
  virtual rt::Task<std::set<std::string>> unaskedIds() = 0;
  // True when no restored session remains to renew (the bookkeeping is dropped).
  virtual rt::Task<bool> dropRestoredWhenDone(std::set<std::string> skip) = 0;
  // Every contact id of the everyday and the open vault database.
  virtual rt::Task<std::vector<std::string>> contactIds() = 0;
  virtual rt::Task<AfreshSession> sessionOf(std::string peer) = 0;
  virtual rt::Task<bool> askDue(std::string peer, std::int64_t now) = 0;
  // A uniform number in [0, bound), from the secure generator.
  virtual std::uint32_t uniform(std::uint32_t bound) = 0;
};

// The stand-in: sends nothing, takes no card, and every control is only marked seen.
class NotYetBundleNeeds final : public BundleNeeds, public rt::NotYet {
 public:
  NotYetBundleNeeds() : rt::NotYet("BundleNeeds") {}
  bool devId(const std::string&) override;
  bool devIdClaim(const std::string&) override;
  bool everydayHeld() override;
  rt::Task<std::optional<BundleReach>> reach(std::string) override;
  rt::Task<bool> blockedAnywhere(std::string) override;
  rt::Task<int> identForSeal(std::string) override;
  std::string ownId() override;
  rt::Task<std::string> cardOf(int) override;
  rt::Task<std::pair<int, std::string>> doorFor(std::string, std::string) override;
  rt::Task<std::string> relaySend(int, std::string, std::string) override;
  bool noteCtlSent(const std::string&, std::int64_t) override;
  bool takeHealAsked(const std::string&) override;
  bool isHeal(const std::string&) override;
  rt::Task<void> takeHeal(std::string, std::string, std::string) override;
  std::vector<std::string> afreshFirst() override;
  void addAfreshFirst(const std::string&) override;
  void dropAfreshFirst(const std::string&) override;
  rt::Task<bool> askToStartAfresh(std::string, std::int64_t) override;
  rt::Task<std::optional<std::vector<std::uint8_t>>> storedIdentityKey(std::string) override;
  rt::Task<bool> hasSession(std::string) override;
  rt::Task<void> notePairSeen(std::string) override;
  rt::Task<void> storePeerBundle(BundleDb, std::string, std::string) override;
  rt::Task<void> processCard(std::string, std::string) override;
  rt::Task<void> rebuildCard(std::string, std::string) override;
  void owedDueFor(const std::string&) override;
  void cardCame(const std::string&) override;
  void waitForCard(const std::string&) override;
  rt::Task<void> markSeen(std::string) override;
  rt::Task<void> oweResend(std::string, std::optional<std::int64_t>) override;
  rt::Task<void> resendTo(BundleDb, std::string, std::optional<std::int64_t>) override;
  rt::Task<void> resendGroupsAfterRestore(std::string, bool, std::optional<std::int64_t>) override;
  bool mainHasRestored() override;
  rt::Task<std::set<std::string>> unaskedIds() override;
  rt::Task<bool> dropRestoredWhenDone(std::set<std::string>) override;
  rt::Task<std::vector<std::string>> contactIds() override;
  rt::Task<AfreshSession> sessionOf(std::string) override;
  rt::Task<bool> askDue(std::string, std::int64_t) override;
  std::uint32_t uniform(std::uint32_t) override;
};

// The gap before the next ask-afresh pass: 10 minutes and up to 20 more.
std::int64_t afreshGap(BundleNeeds& needs);

class BundleExchange {
 public:
  explicit BundleExchange(std::shared_ptr<BundleNeeds> needs) : needs_(std::move(needs)) {}
  BundleExchange(const BundleExchange&) = delete;
  BundleExchange& operator=(const BundleExchange&) = delete;

  // Sends the peer the card of the identity that serves it, asking for the
  // peer's when want; true when it went. Never fails.
  rt::Task<bool> sendBundleCtl(std::string peer, bool want);
  // A relay frame of a known-peer path whose text begins with "{": the
  // sender's relay key (hex), the unpadded text and the arrival's seen id.
  // Never fails; the arrival is always marked seen.
  // (FirstContactIn::handleBundleCtl.)
  rt::Task<void> handleBundleCtl(std::string relayKey, std::string text, std::string seenId);
  // Sends the controls owed while everyday sends were held.
  rt::Task<void> replayOwed();
  const std::map<std::string, bool>& owedControls() const { return owed_; }

  // The afresh callback of sealing: the peer waits for a card and is asked
  // first at the next pass; there is no card to give now.
  std::optional<signal::LsBundle> afreshCard(const std::string& peer);

  // Starts a pass or answers the running one. (ContactUpkeep::askAfresh.)
  rt::Task<void> askAfresh();
  rt::Task<void> askAfreshRound(std::int64_t now);
  rt::Task<bool> askOnce(std::string peer, std::int64_t now);
  // The peer's ask to start afresh while it runs; none when no ask runs.
  // (ContactUpkeep::pendingAsk.)
  std::optional<rt::Task<void>> pendingAsk(const std::string& peer) const;
  std::int64_t nextAfreshAt() const { return nextAfreshAt_; }

 private:
  rt::Task<void> handle(std::string relayKey, std::string text, std::string seenId);

  std::shared_ptr<BundleNeeds> needs_;
  std::map<std::string, bool> owed_;
  std::int64_t nextAfreshAt_ = 0;
  std::optional<rt::Task<void>> afreshPass_;
  std::map<std::string, rt::Task<bool>> asksInFlight_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The sealing path's afresh callback. (signal::PeerBundles, wholly.)
class AfreshCards final : public signal::PeerBundles {
 public:
  explicit AfreshCards(std::function<BundleExchange*()> exchange) : exchange_(std::move(exchange)) {}
  rt::Task<std::optional<signal::LsBundle>> freshCard(const std::string& peer) override;

 private:
  std::function<BundleExchange*()> exchange_;
};

}  // namespace velmo::contacts

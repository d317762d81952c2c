#pragma once
// The outbox of the application state: one envelope sent to one peer (seal,
// then the relays, the onion service or a race of both), the drain that sends
// unsent messages again with a back-off, the holds that keep sends back (the
// decoy, a moved key, a card still awaited) and let them go again, openers
// sent again to peers that have not written back, delivery receipts and need
// answers, and the media drain with its asks for missing slices.
//
// Everything runs on the interface thread; only proofs of work and the
// engine's calls run on workers. The files by concern:
//   send.cpp        one envelope, the pair read, starters, wireWhenReady
//   holds.cpp       the decoy mark, key holds, cards, the replay, gone keys
//   redelivery.cpp  envelopes rebuilt from rows, openers again, new sessions
//   drain.cpp       the timers, counts, passes, flush and route back
//   receipts.cpp    delivery receipts and need answers
//   media.cpp       the media drain and the asks for missing slices
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/db/container.h"
#include "messaging/ports.h"
#include "messaging/receive/app_io.h"
#include "messaging/wire/envelope.h"
#include "messaging/wire/frames.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace velmo::messaging {

class FramesOut;

// The send was turned into an ask to start afresh (the peer's session is
// being rebuilt); the message waits for the peer's new card.
class StartingAfresh : public std::runtime_error {
 public:
  StartingAfresh() : std::runtime_error("StartingAfresh") {}
};

// The per-database counts of waiting messages.
struct OutboxQueue {
  std::int64_t total = 0;
  std::int64_t parked = 0;
  std::map<std::string, std::int64_t> perPeer;
  std::map<std::string, bool> backPaired;
  // Equal totals, parked counts and per-peer counts (backPaired is not compared).
  bool same(const OutboxQueue& other) const;
};

// One count of the outbox. The rows are the heads of every unsent row
// (uid, peer, group, written time, paths, the contact's back-paired flag),
// oldest first; a pass reads a row whole only when it starts its send.
struct OutboxCount {
  std::set<std::string> held;
  OutboxQueue q;
  db::Rows rows;
  DbPtr v;  // the open vault's database, none when shut
  db::Rows vRows;
  OutboxQueue vq;
};

struct SendOptions {
  bool holdThrows = false;
  bool member = false;
  bool pairOnly = false;
  bool takeBack = false;
};

// The slice-ask hold while relays catch up after the route came back. Three
// states: no hold (routeUpAt 0), holding after a route change (until the
// core's catch-up count passes the one noted then, or 90 s), and holding while
// a relay is catching up.
class CatchupHold {
 public:
  void down(std::int64_t now);
  void routeUp(std::int64_t now, std::int64_t count);
  // Whether to keep looking (hold the asks) given the core's catch-up state.
  bool look(std::int64_t catching, std::int64_t count, std::int64_t now);
  // The last time the relays showed catch-up activity or the route changed.
  std::int64_t lastActiveAt() const { return lastActiveAt_; }

 private:
  std::int64_t lastActiveAt_ = 0;
  std::int64_t lastCount_ = -1;  // -1: no look yet
  bool catchingUp_ = false;
  std::int64_t routeUpAt_ = 0;
  std::int64_t waitCount_ = 0;
};

// The slice arithmetic of media sends and asks (slices of 12 288 bytes).
inline constexpr std::int64_t kMediaSliceBytes = 12'288;
std::int64_t mediaSliceCount(std::int64_t fileLength);
// The asked indexes that lie in 0 .. total-1, ascending, without repeats.
std::set<std::int64_t> answerable(const std::vector<std::int64_t>& asked, std::int64_t total);
// The indexes 0 .. total-1 not held, at most the first 200; none when the
// total is not between 1 and 100 000.
std::vector<std::int64_t> missingSlices(std::int64_t total, const std::set<std::int64_t>& held);
// The wait after an unanswered ask: 2, 5, 15, 30, 60, 60 minutes by asks - 1.
std::int64_t needBackoffMs(std::int64_t asks);
// Whether a want may be asked for again now.
bool askDue(std::int64_t askedAt, std::int64_t asks, std::int64_t lastAt, std::int64_t now);
// The file a media row's stored path names, as the media sender reads it:
// the stored form ("media/<name>") resolved in the container's own area
// folder, an absolute path as it is; none when a stored form does not
// resolve there.
std::optional<std::string> rowMediaFile(const std::string& stored, const db::WremContainer& container);
// Whether a need for a media row may be answered: our own one-to-one row to
// the asking peer, not held back, answered fewer than 8 times and not within
// the last 60 s.
bool resendAllowed(const std::optional<Row>& row, const std::string& peer, std::int64_t answers,
                   std::optional<std::int64_t> lastAnsweredAt, std::int64_t now);

// Gone keys: the key under which a taken-back incoming message is remembered.
std::string goneKey(const std::string& sender, const std::optional<std::string>& group);
bool goneKept(const std::optional<std::string>& group);

// Envelopes rebuilt from a stored message row.
Task<std::string> wrapRedelivery(const Row& row, std::optional<std::string> badge, SenderInfo sender,
                                 GroupLanes& groups, MediaSender& media);
bool redeliveryNeedsPow(const Row& row, bool backPaired);

class Outbox {
 public:
  // The database of the everyday container (the session facade's primary).
  using EverydayDb = std::function<DbPtr()>;

  Outbox(MessagingPorts ports, std::shared_ptr<AppIo> io, EverydayDb everyday);
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // The frames out (set once by the messaging root; the drain runs their drains).
  void bindFrames(FramesOut* frames) { frames_ = frames; }
  const MessagingPorts& ports() const { return ports_; }
  AppIo& io() { return *io_; }
  DbPtr everydayDb() const { return everyday_(); }
  // The clock the outbox reads (the runtime's clock).
  static std::int64_t outboxClock();
  // The own sender block: id, keys and onion as held now.
  SenderInfo _mySender() const;

  // ---- sending one envelope (send.cpp) -------------------------------------------------------
  Task<bool> _sendOneEnvelope(std::string peer, std::string envelope, SendOptions options = {});
  Task<bool> pairRead(std::string peer, bool backPaired);
  Task<std::string> sendFirstContactNoted(std::int32_t ident, std::string key, std::string address,
                                          std::string cipher);
  Task<void> noteOnceWent(std::string address);
  Task<void> _sendStarter(std::string peer);
  static Task<std::string> wireWhenReady(std::function<Task<bool>()> stillWanted, std::function<bool()> ready,
                                         std::function<Task<std::string>()> wire);
  std::set<std::string> startersInFlight;

  // ---- holds (holds.cpp) -----------------------------------------------------------------------
  bool everydayHeld() const;
  Task<void> readDecoyMark();
  Task<void> _readMark();
  void _takeMark(bool mark);
  // The lock decided this run's PIN (decoy: the decoy PIN was entered).
  void pinDecided(bool decoy, bool wasHeld);
  void _resumeEveryday();
  Task<bool> keyHeld(std::string peer, bool strict = false);
  Task<bool> _cardHeld(std::string peer);
  Task<std::set<std::string>> _heldOf(DbPtr db);
  bool waitsForCard(const std::string& peer) const { return cardWaits.count(peer) > 0; }
  void _cardCame(const std::string& peer);
  Task<void> acceptNewKey(std::string peer);
  void _recardFor(const std::string& peer);
  Task<void> _recardBlock(std::string peer);
  Task<void> flagKeyChanged(std::string peer);
  Task<void> _replayHeld();
  // The steps of one replay (at most 12 sends; stops when a hold or the route says so).
  Task<void> _replaySteps();
  Task<bool> _receiptGoes(std::string peer, std::string uid);
  void _ackDueNow(const std::string& peer);
  bool decoyMark = false;
  bool pinDecidedFlag = false;
  bool markKnown = false;
  std::set<std::string> cardWaits;
  std::set<std::string> keyChangeSealed;
  std::map<std::string, bool> heldBundleCtl;
  std::map<std::pair<std::string, std::string>, std::int64_t> heldReceipts;
  std::map<std::string, std::function<Task<void>()>> heldMediaSends;
  bool replaying = false;
  // A closing of the vault under way: its completion, none when none (set by the vault).
  std::function<std::optional<Task<void>>()> vaultClosing = []() -> std::optional<Task<void>> { return std::nullopt; };

  // ---- redelivery and openers (redelivery.cpp) -----------------------------------------------
  Task<void> sendOpenersAgain();
  Task<void> _openersAgain();
  Task<void> _openerAgain(Row row, std::string peer, DbPtr db, bool pairOnly, std::optional<std::string> wire);
  // One database's part of a pass; false when the whole pass ends (the
  // everyday identity became held).
  Task<bool> _openersIn(DbPtr db);
  Task<void> _answerNewSession(std::string peer);
  // The proof of work over a text, ground on a worker.
  static Task<std::int64_t> _outboxGrind(std::string text);
  // The row with the first-contact proof its redelivery carries: when the
  // rules ask for one (redeliveryNeedsPow), it is ground over the row's text
  // and kept with the row; otherwise the row as it is.
  static Task<Row> _withFirstProof(Row row, std::string peer, bool backPaired, DbPtr db);
  std::optional<Task<void>> openersPass;
  std::map<std::string, std::int64_t> newSessionAnsweredAt;

  // ---- the drain (drain.cpp) ------------------------------------------------------------------
  // At most this many sends start in one pass (the rows due, oldest first).
  static constexpr std::size_t kSendsPerPass = 40;
  void startOutboxDrain();
  Task<void> drainOutbox(bool wait = false);
  Task<void> flushOutboxNow();
  void outboxRouteBack();
  bool claimSend(const std::string& uid) { return sendClaims.insert(uid).second; }
  void releaseSend(const std::string& uid) { sendClaims.erase(uid); }
  std::int64_t queued() const;
  std::int64_t parkedQueued() const;
  std::int64_t queuedFor(const std::string& peer) const;
  Task<OutboxCount> _countOutbox();
  Task<void> _countInto(OutboxCount& c);
  static Task<OutboxQueue> _queueOf(const db::Rows& rows, DbPtr db);
  Task<void> _drainOne(Row row, DbPtr db);
  Task<void> _lightBurn(Row row, std::string uid, DbPtr db);
  // Drops the frames, edits and pins queued to a peer (queued take-backs
  // stay), on a database or inside an open transaction.
  static Task<void> _dropQueuedTo(db::Executor& ex, std::string peer);
  static Task<void> _dropQueuedTo(db::WremDb& db, std::string peer);
  std::set<std::string> sendClaims;
  std::map<std::string, std::int64_t> retryCounts;
  std::map<std::string, std::int64_t> retryAt;
  std::map<std::string, std::string> retryPeerOf;
  OutboxQueue everydayQueue;
  OutboxQueue vaultQueue;
  bool linkWasUp = false;
  std::optional<std::int64_t> routeBackClearedAt;
  bool flushing = false;
  // One started send of a pass: the row read whole, sent, then its completion.
  Task<void> _rowGoes(Row head, DbPtr db, std::string uid, std::string peer, std::int64_t tries,
                      std::int64_t startedAt);
  void _rowDone(const std::string& uid, const std::string& peer, std::int64_t tries, std::int64_t startedAt,
                std::optional<std::int64_t> dueAt);

  // ---- receipts and need answers (receipts.cpp) ----------------------------------------------
  Task<void> _sendDeliveryReceipt(std::string peer, std::string uid);
  Task<void> _answerNeed(std::string peer, NeedFrame need, DbPtr db);
  std::map<std::string, std::int64_t> receiptSentAt;
  std::map<std::string, std::int64_t> needAnsweredAt;
  std::map<std::string, std::int64_t> needAnswers;

  // ---- media (media.cpp) ---------------------------------------------------------------------
  Task<void> _drainMedia(Row row, std::string peer, std::string uid, std::string path, bool isFile, DbPtr db,
                         std::optional<std::set<std::int64_t>> only = std::nullopt);
  Task<void> askForMissingSlices(bool walked = false);
  Task<void> _askPassNow(bool walked);
  Task<void> _askForMissingIn(DbPtr db, db::Rows wants, std::int64_t since);
  void _needRouteUp();
  std::optional<Task<void>> slicePass;
  std::uint64_t slicePassSeq = 0;  // which pass slicePass holds
  CatchupHold catchupHold;
  // A check-in is running (the asks wait for it).
  std::function<bool()> checkinRunning = [] { return false; };

 private:
  MessagingPorts ports_;
  std::shared_ptr<AppIo> io_;
  EverydayDb everyday_;
  FramesOut* frames_ = nullptr;
  rt::Timer drainTimer_;
  rt::Timer sliceTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::messaging

// The outbox drain: the 20 s and 15 s timers, the counts the screens show, the
// passes that send unsent messages again with a back-off, the flush of the
// transport screen and the lift of the back-off when the route comes back.
//
// A pass only decides what to try and when; each text is rebuilt from its row
// and sent as one envelope, each media row goes to the media drain or to the
// group media lane. sendClaims (shared with the chat screen) keeps a message
// from being sent twice at once.
#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/db/common.h"
#include "app/db/delete_rows.h"
#include "app/db/wrem_db.h"
#include "messaging/chat/frames_out.h"
#include "messaging/outbox/outbox.h"

namespace velmo::messaging {

namespace {

constexpr std::int64_t kDrainTickMs = 20'000;
constexpr std::int64_t kSliceTickMs = 15'000;
constexpr std::int64_t kYoungMs = 45'000;
constexpr std::int64_t kAnsweredWithinMs = 59'999;
constexpr std::int64_t kCardWaitMs = 600'000;
constexpr std::int64_t kRouteBackEveryMs = 59'999;
constexpr std::int64_t kJoinWaitMs = 30'000;

std::string drainText(const Row& row, std::string_view col) {
  const db::Value& v = row[col];
  return v.isText() ? v.text() : std::string();
}

// The wait before try number tries + 2: 45 s doubling to 600 s, the one
// back-off of every queue of the outbox.
std::int64_t drainBackoffMs(std::int64_t tries) { return db::outboxRetryDelay(tries); }

// Starts a neighbour's work without waiting for it. A call that fails at
// once (before it hands back its task) is logged like a failed task, so one
// neighbour cannot stop the pass.
void drainAside(const char* label, const std::function<Task<void>()>& start) {
  try {
    rt::detach(start(), label);
  } catch (...) {
    db::note(std::string(label) + " (" + db::errorType(std::current_exception()) + ")");
  }
}

// Waits for the task, or at most ms; a wait that runs out is not an error.
Task<void> drainWaitAtMost(Task<void> task, std::int64_t ms) {
  rt::Completer<void> done;
  task.onDone([done] { done.complete(); });
  rt::Timer limit = rt::Timer::once(ms, [done] { done.complete(); });
  co_await done.task();
}

}  // namespace

// ---- counts -------------------------------------------------------------------------------------

bool OutboxQueue::same(const OutboxQueue& other) const {
  return total == other.total && parked == other.parked && perPeer == other.perPeer;
}

std::int64_t Outbox::queued() const {
  if (ports_.containers->everydayQuiet()) return 0;
  return everydayQueue.total + vaultQueue.total;
}

std::int64_t Outbox::parkedQueued() const {
  if (ports_.containers->everydayQuiet()) return 0;
  return everydayQueue.parked + vaultQueue.parked;
}

std::int64_t Outbox::queuedFor(const std::string& peer) const {
  if (ports_.containers->everydayQuiet()) return 0;
  std::int64_t n = 0;
  for (const OutboxQueue* q : {&everydayQueue, &vaultQueue}) {
    auto it = q->perPeer.find(peer);
    if (it != q->perPeer.end()) n += it->second;
  }
  return n;
}

Task<OutboxQueue> Outbox::_queueOf(const db::Rows& rowsIn, DbPtr db) {
  const db::Rows* rows = &rowsIn;
  OutboxQueue q;
  q.total = static_cast<std::int64_t>(rows->size());
  for (const Row& row : *rows) {
    const std::string& peer = row["peer_id"].text();
    if (peer.empty()) continue;
    q.perPeer[peer] += 1;
    if (!row["group_id"].text().empty()) continue;
    auto known = q.backPaired.find(peer);
    if (known == q.backPaired.end()) {
      // The heads carry the contact's flag; a row read otherwise asks once per peer.
      bool paired = false;
      if (row.has("back_paired")) {
        paired = row["back_paired"].intOr(0) == 1;
      } else {
        paired = co_await db->isBackPaired(peer);
      }
      known = q.backPaired.emplace(peer, paired).first;
    }
    if (!known->second) q.parked += 1;
  }
  co_return q;
}

Task<OutboxCount> Outbox::_countOutbox() {
  OutboxCount c;
  co_await _countInto(c);
  co_return c;
}

// The count fills the caller's record (a pass keeps its thousands of rows
// without a copy).
Task<void> Outbox::_countInto(OutboxCount& c) {
  auto alive = alive_;
  DbPtr every = everydayDb();
  if (!every) throw std::runtime_error("outbox: no everyday database");
  c.held = co_await _heldOf(every);
  std::shared_ptr<db::Rows> heads = co_await every->unsentOutboxHeads(c.held);
  c.rows = std::move(*heads);
  c.q = co_await _queueOf(c.rows, every);
  if (!*alive) co_return;

  DbPtr v = ports_.containers->openVault();
  if (v) {
    c.v = v;
    try {
      const std::set<std::string> vHeld = co_await _heldOf(v);
      c.held.insert(vHeld.begin(), vHeld.end());
      std::shared_ptr<db::Rows> vHeads = co_await v->unsentOutboxHeads(vHeld);
      c.vRows = std::move(*vHeads);
      c.vq = co_await _queueOf(c.vRows, v);
    } catch (...) {
      db::note("outbox: vault not counted (" + db::errorType(std::current_exception()) + ")");
      c.vRows.clear();
      c.vq = OutboxQueue{};
    }
    if (!*alive) co_return;
    // The vault shut (or changed) while it was counted: its side is empty.
    if (ports_.containers->openVault() != v) {
      c.v = nullptr;
      c.vRows.clear();
      c.vq = OutboxQueue{};
    }
  }

  if (!c.q.same(everydayQueue) || !c.vq.same(vaultQueue)) {
    everydayQueue = c.q;
    vaultQueue = c.vq;
    ports_.core->notifyListeners();
  }
  co_return;
}

// ---- timers -------------------------------------------------------------------------------------

void Outbox::startOutboxDrain() {
  drainTimer_.cancel();
  drainTimer_ = rt::Timer::periodic(kDrainTickMs, [this] {
    if (ports_.core->wipeBegun()) return;
    drainAside("outbox: pass", [this] { return drainOutbox(); });
    drainAside("outbox: invites", [this] { return ports_.upkeep->keepMyInvitesDue(); });
    drainAside("outbox: drops", [this] { return ports_.media->fetchDrops(); });
  });
  sliceTimer_.cancel();
  _needRouteUp();
  sliceTimer_ = rt::Timer::periodic(kSliceTickMs, [this] {
    if (ports_.core->wipeBegun()) return;
    drainAside("outbox: slices", [this] { return askForMissingSlices(); });
  });
}

// ---- a pass -------------------------------------------------------------------------------------

Task<void> Outbox::drainOutbox(bool wait) {
  auto alive = alive_;
  OutboxCount c;
  co_await _countInto(c);
  if (!*alive) co_return;
  if (!ports_.route->linkUp()) {
    linkWasUp = false;
    co_return;
  }
  linkWasUp = true;
  drainAside("outbox: hellos", [this] { return ports_.upkeep->sendHellosOwed(true); });
  if (everydayHeld()) co_return;

  drainAside("outbox: replay", [this] { return _replayHeld(); });
  drainAside("outbox: own held", [this] { return ports_.devices->ownHeldGo(); });
  if (frames_) {
    drainAside("outbox: edits", [this] { return frames_->_drainEdits(); });
    drainAside("outbox: pins", [this] { return frames_->_drainPins(); });
    drainAside("outbox: frames", [this] { return frames_->_drainFrames(); });
  }
  drainAside("outbox: group ctl", [this] { return ports_.groups->drainGroupCtl(); });
  drainAside("outbox: group owed", [this] { return ports_.groups->drainGroupOwed(); });
  drainAside("outbox: acks", [this] { return ports_.upkeep->drainAcks(); });
  drainAside("outbox: afresh", [this] { return ports_.upkeep->askAfresh(); });
  drainAside("outbox: devices", [this] { return ports_.devices->pumpDeviceSends(); });
  drainAside("outbox: own notes", [this] { return ports_.devices->ownNotesGo(); });

  if (c.rows.empty() && c.vRows.empty()) {
    if (!retryCounts.empty()) {
      retryCounts.clear();
      retryAt.clear();
      retryPeerOf.clear();
    }
    co_return;
  }

  // The drain's state of a message lives only while the message waits.
  std::vector<std::string_view> waiting;
  waiting.reserve(c.rows.size() + c.vRows.size());
  for (const db::Rows* rows : {&c.rows, &c.vRows}) {
    for (const Row& r : *rows) waiting.push_back(r["msg_uid"].text());
  }
  std::sort(waiting.begin(), waiting.end());
  // The maps are ordered by id as the list is: one walk through both.
  auto gone = [&](auto& m) {
    auto w = waiting.begin();
    for (auto it = m.begin(); it != m.end();) {
      while (w != waiting.end() && *w < std::string_view(it->first)) ++w;
      if (w != waiting.end() && *w == std::string_view(it->first)) {
        ++it;
      } else {
        it = m.erase(it);
      }
    }
  };
  gone(retryCounts);
  gone(retryAt);
  gone(retryPeerOf);

  FramesOut::BlockTest blocked;
  if (frames_) blocked = frames_->_blockedInPass();
  if (!blocked) {
    // Without the frames out: blockedAnywhere once per peer for this pass.
    auto cache = std::make_shared<std::map<std::string, bool>>();
    blocked = [this, cache](std::string peer) -> Task<bool> {
      auto it = cache->find(peer);
      if (it != cache->end()) co_return it->second;
      const bool b = co_await ports_.reach->blockedAnywhere(peer);
      (*cache)[peer] = b;
      co_return b;
    };
  }

  // The work list: every everyday row, then (with the vault open) every vault row.
  const DbPtr every = everydayDb();
  const std::size_t everydayRows = c.rows.size();
  const std::size_t workRows = everydayRows + (c.v ? c.vRows.size() : 0);

  std::vector<Task<void>> started;
  std::set<std::string> touched;
  // Peers the block test let through in this pass (asked once each).
  std::set<std::string> notBlocked;
  for (std::size_t at0 = 0; at0 < workRows; ++at0) {
    const bool inVault = at0 >= everydayRows;
    const Row* row = inVault ? &c.vRows[at0 - everydayRows] : &c.rows[at0];
    const DbPtr& db = inVault ? c.v : every;
    if (!*alive) co_return;
    if (started.size() >= kSendsPerPass) break;
    // The rows stay in c for the whole pass, so their texts are read in place.
    const std::string& uid = (*row)["msg_uid"].text();
    if (uid.empty() || sendClaims.count(uid)) continue;
    // Only a media row can be in the media sender's hands.
    const bool hasPath = !(*row)["media_path"].isNull() || !(*row)["file_path"].isNull();
    if (hasPath && ports_.media->inFlight(uid)) continue;
    if (ports_.containers->everydayQuiet() || decoyMark) break;
    const std::string& peer = (*row)["peer_id"].text();
    const bool oneToOne = (*row)["group_id"].text().empty();

    if (oneToOne && !peer.empty() && !notBlocked.count(peer)) {
      bool skip = false;
      try {
        if (co_await blocked(peer)) {
          skip = true;
          if (co_await db->isBlocked(peer)) {
            const db::ChatScope inChat{peer, std::nullopt};
            co_await db->holdBack(uid, inChat);
            if (frames_ && *alive) frames_->_bumpChatRev(peer);
          }
        }
      } catch (...) {
        db::note("outbox: blocked row not held back (" + db::errorType(std::current_exception()) + ")");
        skip = true;
      }
      if (!*alive) co_return;
      if (skip) continue;
      notBlocked.insert(peer);
    }
    if (!peer.empty() && c.held.count(peer)) continue;

    // A row saved moments ago is the chat screen's own first send, unless the
    // peer's session just answered (then a retry is worth it at once).
    const std::int64_t at = outboxClock();
    if (at - (*row)["sent_at"].intOr(0) < kYoungMs) {
      bool answered = false;
      if (!peer.empty()) {
        if (auto a = ports_.sessions->answeredAt(peer)) {
          const std::int64_t ago = at - *a;
          answered = ago >= 0 && ago <= kAnsweredWithinMs;
        }
      }
      if (!answered) continue;
    }

    auto due = retryAt.find(uid);
    if (due != retryAt.end() && at < due->second) continue;
    auto triesIt = retryCounts.find(uid);
    const std::int64_t tries = triesIt == retryCounts.end() ? 0 : triesIt->second;
    if (!sendClaims.insert(uid).second) continue;
    retryAt[uid] = at + drainBackoffMs(tries);
    retryCounts[uid] = tries + 1;
    if (!peer.empty()) retryPeerOf[uid] = peer;
    if (oneToOne && !peer.empty()) touched.insert(peer);
    started.push_back(_rowGoes(*row, db, uid, peer, tries, at));
  }
  if (started.empty()) co_return;

  auto join = [](Outbox* self, std::shared_ptr<bool> live, std::vector<Task<void>> sends,
                 std::set<std::string> peers) -> Task<void> {
    for (auto& t : sends) {
      try {
        co_await t;
      } catch (...) {
        db::note("outbox: " + db::errorType(std::current_exception()));
      }
    }
    if (!*live) co_return;
    if (self->frames_) {
      for (const auto& p : peers) self->frames_->_bumpChatRev(p);
    }
    self->ports_.core->notifyListeners();
  }(this, alive, std::move(started), std::move(touched));
  if (wait) {
    co_await drainWaitAtMost(join, kJoinWaitMs);
  } else {
    rt::detach(join, "outbox: join");
  }
}

Task<void> Outbox::_rowGoes(Row head, DbPtr db, std::string uid, std::string peer, std::int64_t tries,
                            std::int64_t startedAt) {
  auto alive = alive_;
  std::exception_ptr err;
  try {
    // The pass counted heads; the send needs the whole row, and only while
    // it is still unsent (the chat screen may have sent it meanwhile).
    db::ChatScope scope;
    const std::string group = drainText(head, "group_id");
    if (group.empty()) {
      scope.peer = peer;
    } else {
      scope.group = group;
    }
    std::optional<Row> row = co_await db->sentMediaRow(uid, scope);
    if (*alive && row && (*row)["sent"].intOr(1) == 0 && drainText(*row, "direction") == "out") {
      co_await _drainOne(std::move(*row), db);
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (!*alive) co_return;

  // A peer that waits for a fresh card: this try does not count.
  std::optional<std::int64_t> dueAt;
  if (!peer.empty() && waitsForCard(peer)) {
    if (auto ask = ports_.upkeep->pendingAsk(peer)) {
      try {
        co_await *ask;
      } catch (...) {
      }
    }
    try {
      dueAt = co_await ports_.sessions->askDueAt(peer);
    } catch (...) {
      db::note("outbox: ask time not read (" + db::errorType(std::current_exception()) + ")");
    }
    if (!*alive) co_return;
    if (!dueAt) dueAt = 0;
  }
  _rowDone(uid, peer, tries, startedAt, dueAt);
  if (err) std::rethrow_exception(err);
}

void Outbox::_rowDone(const std::string& uid, const std::string& peer, std::int64_t tries, std::int64_t startedAt,
                      std::optional<std::int64_t> dueAt) {
  if (dueAt && !peer.empty() && waitsForCard(peer)) {
    retryCounts[uid] = tries;
    retryAt[uid] = std::max(startedAt + kCardWaitMs, *dueAt);
  }
  sendClaims.erase(uid);
}

Task<void> Outbox::_drainOne(Row row, DbPtr db) {
  const std::string uid = drainText(row, "msg_uid");
  const std::string peer = drainText(row, "peer_id");
  const std::string group = drainText(row, "group_id");
  const std::string media = drainText(row, "media_path");
  const std::string file = drainText(row, "file_path");

  if (media.empty() && file.empty()) {
    // Group texts are the group lanes' to send; never as a one-to-one text.
    if (!group.empty() || peer.empty()) co_return;
    auto alive = alive_;
    std::exception_ptr err;
    try {
      const bool backPaired = co_await db->isBackPaired(peer);
      auto proving = _withFirstProof(row, peer, backPaired, db);
      Row r = co_await proving;
      std::optional<std::string> badge = co_await ports_.core->sharedBadge();
      const std::string envelope = co_await wrapRedelivery(r, badge, _mySender(), *ports_.groups, *ports_.media);
      if (!*alive) co_return;
      if (co_await _sendOneEnvelope(peer, envelope)) {
        db::note("outbox: redelivered " + uid);
        const db::ChatScope inChat{peer, std::nullopt};
        co_await db->markSent(uid, inChat);
        co_await _lightBurn(r, uid, db);
        if (!*alive) co_return;
        if (frames_) frames_->_bumpChatRev(peer);
        ports_.core->notifyListeners();
      }
    } catch (...) {
      err = std::current_exception();
    }
    if (err) db::note("outbox: " + uid + " still stuck (" + db::errorMessage(err) + ")");
    co_return;
  }

  const bool isFile = media.empty();
  // The row stores its file relative to its container's media folder.
  const std::optional<std::string> found = rowMediaFile(isFile ? file : media, db->container());
  if (!found) {
    db::note("outbox: media " + uid + " names no file here");
    co_return;
  }
  const std::string path = *found;
  if (!group.empty()) {
    co_await ports_.groups->drainGroupMedia(row, group, uid, path, isFile, db);
  } else {
    co_await _drainMedia(row, peer, uid, path, isFile, db);
  }
}

Task<void> Outbox::_lightBurn(Row row, std::string uid, DbPtr db) {
  const auto secs = row["burn_secs"].asInt();
  if (!secs || *secs <= 0 || row["burn_at"].asInt()) co_return;
  co_await db->setMsgBurnAt(uid, outboxClock() + *secs * 1000);
}

Task<void> Outbox::_dropQueuedTo(db::Executor& ex, std::string peer) { co_await db::dropQueuedTo(ex, peer); }

Task<void> Outbox::_dropQueuedTo(db::WremDb& db, std::string peer) { co_await db.dropQueuedTo(peer); }

// ---- route back and flush -----------------------------------------------------------------------

void Outbox::outboxRouteBack() {
  if (ports_.core->wipeBegun()) return;
  if (!ports_.route->linkUp()) {
    linkWasUp = false;
    return;
  }
  const std::int64_t now = outboxClock();
  if (!routeBackClearedAt || now - *routeBackClearedAt > kRouteBackEveryMs || now < *routeBackClearedAt) {
    routeBackClearedAt = now;
    std::erase_if(retryAt, [&](const auto& e) {
      auto p = retryPeerOf.find(e.first);
      return p == retryPeerOf.end() || !waitsForCard(p->second);
    });
  }
  Task<void> pass;
  try {
    pass = drainOutbox();
  } catch (...) {
    db::note("outbox: route back (" + db::errorType(std::current_exception()) + ")");
    return;
  }
  pass.onDone([pass] {
    if (pass.failed()) db::note("outbox: route back (" + db::errorType(pass.error()) + ")");
  });
}

Task<void> Outbox::flushOutboxNow() {
  if (flushing) co_return;
  auto alive = alive_;
  flushing = true;
  ports_.core->notifyListeners();
  std::exception_ptr err;
  try {
    retryAt.clear();
    retryCounts.clear();
    ports_.upkeep->clearAckBackoffs(std::nullopt);
    co_await drainOutbox(true);
    if (*alive) co_await _countOutbox();
  } catch (...) {
    err = std::current_exception();
  }
  if (!*alive) co_return;
  flushing = false;
  ports_.core->notifyListeners();
  if (err) std::rethrow_exception(err);
}

}  // namespace velmo::messaging

// Held sends: the decoy mark, key holds, cards, the replay of what was held
// back while the everyday identity was held, key changes, and the gone keys.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/db/common.h"
#include "app/db/contact_rows.h"
#include "app/db/message_rules.h"
#include "app/db/wrem_db.h"
#include "messaging/chat/frames_out.h"
#include "messaging/outbox/outbox.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"

namespace velmo::messaging {

namespace {

constexpr std::int64_t kHeldMarkLimitMs = 10'000;
constexpr std::int64_t kHeldCloseWaitMs = 30'000;
constexpr std::int64_t kHeldReceiptKeptMs = 604'800'000;
constexpr int kHeldReplayBudget = 12;

std::string heldErrorType(std::exception_ptr e) { return rt::errorTypeName(std::move(e)); }

// True when the task finished within the time, false when the time ran out
// first (the task goes on).
template <class T>
Task<bool> heldWithin(Task<T> task, std::int64_t ms) {
  rt::Completer<bool> done;
  task.onDone([done] { done.complete(true); });
  rt::Timer limit = rt::Timer::once(ms, [done] { done.complete(false); });
  const bool inTime = co_await done.task();
  co_return inTime;
}

// Starts a task nobody waits for; a call that throws before giving its task
// is reported the same way as a task that fails.
template <class F>
void heldStart(const char* label, F start) {
  try {
    rt::detach(start(), label);
  } catch (...) {
    rt::reportError(label, std::current_exception());
  }
}

std::string heldLowerTrim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n");
  std::string out = s.substr(b, e - b + 1);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Rebuilds the hidden chats' cards; a failure is noted and swallowed.
Task<void> heldRefreshCards(std::shared_ptr<Containers> containers) {
  std::exception_ptr err;
  try {
    co_await containers->refreshHiddenCards();
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note("vault: cards not read (" + heldErrorType(err) + ")");
}

}  // namespace

// ---- gone keys -----------------------------------------------------------------------------------

std::string goneKey(const std::string& sender, const std::optional<std::string>& group) {
  if (!group) return sender;
  return "group:" + *group + ":" + sender;
}

bool goneKept(const std::optional<std::string>& group) {
  return !group || group->find(':') == std::string::npos;
}

// ---- the decoy mark ------------------------------------------------------------------------------

bool Outbox::everydayHeld() const { return decoyMark || ports_.containers->everydayQuiet(); }

Task<void> Outbox::readDecoyMark() {
  auto alive = alive_;
  Task<void> reading;
  try {
    reading = _readMark();
  } catch (...) {
    reading = rt::failedTask<void>(std::current_exception());
  }
  rt::detach(reading, "decoy mark");
  const bool inTime = co_await heldWithin(reading, kHeldMarkLimitMs);
  if (!*alive || inTime || markKnown || pinDecidedFlag) co_return;
  // The lock state was not read in time: until it is, a kept PIN table means
  // the application may have been left in the decoy.
  bool table = true;
  try {
    table = co_await ports_.containers->pinTableKept();
  } catch (...) {
    table = true;
  }
  if (!*alive || markKnown || pinDecidedFlag) co_return;
  decoyMark = table;
}

Task<void> Outbox::_readMark() {
  auto alive = alive_;
  auto tableKept = [this]() -> Task<bool> {
    // An unreadable table counts as kept: the safe side keeps the everyday identity held.
    try {
      const bool kept = co_await ports_.containers->pinTableKept();
      co_return kept;
    } catch (...) {
    }
    co_return true;
  };
  for (std::int64_t attempt = 1;; ++attempt) {
    if (pinDecidedFlag) co_return;
    std::optional<bool> quiet;
    try {
      quiet = co_await ports_.containers->quietRead();
    } catch (...) {
      quiet.reset();
    }
    if (!*alive) co_return;
    if (quiet) {
      bool mark = false;
      if (*quiet) {
        const bool table = co_await tableKept();
        mark = table;
      }
      if (!*alive) co_return;
      _takeMark(mark);
      co_return;
    }
    const bool table = co_await tableKept();
    if (!*alive) co_return;
    if (!table) {
      _takeMark(false);
      co_return;
    }
    co_await rt::sleepMs(std::min<std::int64_t>(attempt, 30) * 2'000);
    if (!*alive) co_return;
  }
}

void Outbox::_takeMark(bool mark) {
  if (pinDecidedFlag) return;
  const bool was = decoyMark;
  markKnown = true;
  decoyMark = mark;
  try {
    ports_.media->refreshTransferNote();
  } catch (...) {
    db::note("transfer note: not refreshed (" + heldErrorType(std::current_exception()) + ")");
  }
  if (was && !mark) _resumeEveryday();
}

void Outbox::pinDecided(bool decoy, bool wasHeld) {
  pinDecidedFlag = true;
  markKnown = true;
  if (!decoy) decoyMark = false;
  if (wasHeld) _resumeEveryday();
}

void Outbox::_resumeEveryday() {
  if (everydayHeld() || ports_.core->wipeBegun()) return;
  heldStart("outbox drain", [this] { return drainOutbox(); });
  heldStart("slice asks", [this] { return askForMissingSlices(); });
  heldStart("drop fetches", [this] { return ports_.media->fetchDrops(); });
  heldStart("repoint", [this] { return ports_.upkeep->maybeRepoint(); });
}

// ---- key holds -----------------------------------------------------------------------------------

Task<std::set<std::string>> Outbox::_heldOf(DbPtr db) {
  std::exception_ptr err;
  try {
    if (db) {
      auto held = co_await db->heldPeers();
      co_return held;
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note("key hold: none read (" + heldErrorType(err) + ")");
  co_return std::set<std::string>{};
}

Task<bool> Outbox::keyHeld(std::string peer, bool strict) {
  if (db::isDevId(peer)) co_return false;
  auto alive = alive_;
  std::exception_ptr err;
  try {
    DbPtr everyday = everydayDb();
    if (!everyday) throw std::runtime_error("no everyday database");
    const bool everydayHolds = co_await everyday->keyHeld(peer);
    if (everydayHolds) co_return true;
    if (!*alive) co_return strict;
    if (DbPtr vault = ports_.containers->openVault()) {
      const bool vaultHolds = co_await vault->keyHeld(peer);
      co_return vaultHolds;
    }
    const bool cardHolds = co_await _cardHeld(peer);
    co_return cardHolds;
  } catch (...) {
    err = std::current_exception();
  }
  db::note("key hold: not read (" + heldErrorType(err) + ")");
  co_return strict;
}

Task<bool> Outbox::_cardHeld(std::string peer) {
  auto alive = alive_;
  auto card = co_await ports_.containers->cardOf(peer);
  if (!card || !*alive) co_return false;
  std::optional<Task<void>> closing = vaultClosing ? vaultClosing() : std::nullopt;
  if (closing && closing->valid() && !closing->done()) {
    co_await heldWithin(*closing, kHeldCloseWaitMs);
    if (!*alive) co_return false;
    card = co_await ports_.containers->cardOf(peer);
    if (!card || !*alive) co_return false;
  }
  DbPtr everyday = everydayDb();
  if (!everyday) throw std::runtime_error("no everyday database");
  db::Db conn = co_await everyday->open();
  const std::optional<std::string> x = card->x.empty() ? std::nullopt : std::optional<std::string>(card->x);
  auto now = co_await db::heldKeyHexIn(*conn, peer, x, everyday->identitySource());
  const std::string against = card->hasVk ? heldLowerTrim(card->vk) : heldLowerTrim(card->x);
  co_return now && !now->empty() && !against.empty() && *now != against;
}

// ---- cards ----------------------------------------------------------------------------------------

void Outbox::_cardCame(const std::string& peer) {
  const bool waited = cardWaits.erase(peer) > 0;
  bool owed = false;
  for (const auto& [uid, to] : retryPeerOf) {
    if (to != peer) continue;
    retryCounts.erase(uid);
    retryAt.erase(uid);
    owed = true;
  }
  if (waited || owed) {
    if (frames_) frames_->_bumpChatRev(peer);
    heldStart("outbox drain", [this] { return drainOutbox(); });
  }
  _ackDueNow(peer);
}

Task<void> Outbox::acceptNewKey(std::string peer) {
  auto alive = alive_;
  co_await ports_.sessions->acceptNewKey(peer);
  if (!*alive) co_return;
  _recardFor(peer);
  _ackDueNow(peer);
}

void Outbox::_recardFor(const std::string& peer) {
  if (!ports_.containers->openVault() || !ports_.containers->isHidden(peer)) return;
  rt::detach(heldRefreshCards(ports_.containers), "vault cards");
}

Task<void> Outbox::_recardBlock(std::string peer) {
  if (!ports_.containers->openVault() || !ports_.containers->routerKeeps(peer)) co_return;
  co_await heldRefreshCards(ports_.containers);
}

void Outbox::_ackDueNow(const std::string& peer) {
  auto upkeep = ports_.upkeep;
  int removed = 0;
  try {
    removed = upkeep->clearAckBackoffs(peer);
  } catch (...) {
    db::note("ack: back-offs not cleared (" + heldErrorType(std::current_exception()) + ")");
  }
  if (removed > 0) heldStart("acks", [upkeep] { return upkeep->drainAcks(); });
}

// ---- key changes ---------------------------------------------------------------------------------

Task<void> Outbox::flagKeyChanged(std::string peer) {
  if (db::isDevId(peer)) co_return;
  auto alive = alive_;
  auto core = ports_.core;
  auto containers = ports_.containers;
  std::exception_ptr err;
  bool claimed = false;
  try {
    DbPtr everyday = everydayDb();
    if (!everyday) throw std::runtime_error("no everyday database");
    co_await everyday->setKeyChanged(peer, true);
    if (!*alive) co_return;
    if (DbPtr vault = containers->openVault()) {
      co_await vault->setKeyChanged(peer, true);
    } else {
      auto card = co_await containers->cardOf(peer);
      if (!*alive) co_return;
      bool routerBlocks = true;
      if (card) routerBlocks = co_await containers->routerBlocks(peer);
      if (!*alive) co_return;
      if (card && !routerBlocks && keyChangeSealed.insert(peer).second) {
        claimed = true;
        Unsealed changed;
        changed.peer = peer;
        changed.at = outboxClock();
        changed.keyChanged = true;
        const bool kept = co_await containers->seal("", std::move(changed));
        if (!*alive) co_return;
        claimed = false;
        if (!kept) keyChangeSealed.erase(peer);
      }
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (!*alive) co_return;
  if (err) {
    // A note that was not confirmed may be sealed by a later change.
    if (claimed) keyChangeSealed.erase(peer);
    db::note("key change: not kept (" + heldErrorType(err) + ")");
  }
  core->notifyListeners();
}

// ---- the replay ------------------------------------------------------------------------------------

Task<bool> Outbox::_receiptGoes(std::string peer, std::string uid) {
  std::exception_ptr err;
  try {
    WrapArgs args;
    args.deliveredUid = uid;
    args.sender = _mySender();
    const std::string envelope = wrapMessage("", args);
    const bool went = co_await _sendOneEnvelope(peer, envelope);
    co_return went;
  } catch (...) {
    err = std::current_exception();
  }
  db::note("receipt: not sent (" + heldErrorType(err) + ")");
  co_return false;
}

Task<void> Outbox::_replayHeld() {
  if (replaying) co_return;
  replaying = true;
  auto alive = alive_;
  std::exception_ptr err;
  try {
    co_await _replaySteps();
  } catch (...) {
    err = std::current_exception();
  }
  if (*alive) replaying = false;
  if (err) std::rethrow_exception(err);
}

Task<void> Outbox::_replaySteps() {
  auto alive = alive_;
  int budget = kHeldReplayBudget;
  auto stopped = [this, &budget] {
    return budget <= 0 || everydayHeld() || ports_.core->wipeBegun() || !ports_.route->linkUp();
  };

  // Bundle requests held while the everyday identity was held.
  const std::vector<std::pair<std::string, bool>> bundles(heldBundleCtl.begin(), heldBundleCtl.end());
  for (const auto& [peer, want] : bundles) {
    if (stopped()) co_return;
    if (want) ports_.upkeep->wantHeal(peer);
    --budget;
    bool went = false;
    std::exception_ptr err;
    try {
      went = co_await ports_.upkeep->sendBundleCtl(peer, want);
    } catch (...) {
      err = std::current_exception();
    }
    if (!*alive) co_return;
    if (err) db::note("bundle request: not sent (" + heldErrorType(err) + ")");
    auto it = heldBundleCtl.find(peer);
    if (went && it != heldBundleCtl.end() && it->second == want) heldBundleCtl.erase(it);
  }

  // Receipts: those held for more than a week are given up unsent.
  const std::int64_t now = outboxClock();
  std::erase_if(heldReceipts, [now](const auto& e) { return now - e.second > kHeldReceiptKeptMs; });
  std::vector<std::pair<std::string, std::string>> receipts;
  for (const auto& [key, at] : heldReceipts) receipts.push_back(key);
  for (const auto& key : receipts) {
    if (stopped()) co_return;
    --budget;
    const bool went = co_await _receiptGoes(key.first, key.second);
    if (!*alive) co_return;
    if (went) heldReceipts.erase(key);
  }

  // Slice answers and resends; one whose message is being sent as media now waits.
  std::vector<std::string> ids;
  for (const auto& [id, fn] : heldMediaSends) ids.push_back(id);
  for (const auto& id : ids) {
    if (stopped()) co_return;
    auto it = heldMediaSends.find(id);
    if (it == heldMediaSends.end() || ports_.media->inFlight(id)) continue;
    auto fn = std::move(it->second);
    heldMediaSends.erase(it);
    --budget;
    if (fn) heldStart("held media", fn);
  }
}

}  // namespace velmo::messaging

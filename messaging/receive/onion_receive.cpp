// Onion receive: the frames drained from the onion inbox go into the retry
// list first, then each waiting frame is opened and filed in turn. A frame
// leaves the list once it is dealt with; one whose handling failed stays for
// the next drain (struck after kRetryTries failures); one beyond the drain's
// trial budget waits untouched. What a frame opened to is kept beside it, so
// that a filing that comes again never needs a second decryption.
#include "app/db/common.h"
#include "app/db/onion_retry_rows.h"
#include "app/db/wrem_db.h"
#include "messaging/receive/receive.h"
#include "runtime/clock.h"
#include "runtime/secure.h"
#include "signal/entry.h"

namespace velmo::messaging {

namespace {

bool onionRouteNotes(RouteTo r) { return r == RouteTo::everyday || r == RouteTo::vault; }

}  // namespace

struct Receive::OnionTurn {
  db::RetryFrame row;
  bool stored = false;
};

Task<void> Receive::receiveOnion(std::vector<std::string> frames) {
  const std::int64_t previous = lastOnionDrain_;
  const std::int64_t now = rt::appClock().nowMs();
  lastOnionDrain_ = now;
  auto noted = std::make_shared<bool>(false);
  auto noteDrain = ports_.noteDrain;
  Arrived arrived = [noted, noteDrain] {
    if (*noted) return;
    *noted = true;
    if (noteDrain) noteDrain();
  };

  std::vector<std::pair<std::string, std::string>> fresh;
  fresh.reserve(frames.size());
  for (auto& f : frames) fresh.emplace_back(frameHash(f), std::move(f));
  frames.clear();

  // Every frame is written down before any is handled.
  DbPtr day = everyday();
  std::optional<db::Db> conn;
  std::vector<OnionTurn> turns;
  if (day) {
    try {
      auto opening = day->open();
      conn = co_await opening;
      auto keeping = db::keepForRetry(**conn, fresh, now, previous, now);
      std::vector<std::string> trimmed = co_await keeping;
      if (!trimmed.empty()) {
        note("drain: the retry list is full, " + std::to_string(trimmed.size()) + " waiting frame(s) left it");
      }
      auto reading = db::framesToRetry(**conn);
      std::vector<db::RetryFrame> rows = co_await reading;
      for (auto& r : rows) turns.push_back(OnionTurn{std::move(r), true});
    } catch (...) {
      note("drain: frames not kept for another try (" + db::errorType(std::current_exception()) + ")");
      conn.reset();
      turns.clear();
    }
  }
  if (!conn) {
    for (auto& [hash, frame] : fresh) {
      db::RetryFrame r;
      r.hash = hash;
      r.frame = frame;
      r.at = now;
      r.cameFrom = previous;
      r.cameUntil = now;
      turns.push_back(OnionTurn{std::move(r), false});
    }
  }
  fresh.clear();
  if (conn && ports_.openersReady && !ports_.openersReady()) {
    note("drain: the Signal store is not open, " + std::to_string(turns.size()) + " frame(s) wait");
    co_return;
  }

  TrialBudget budget;
  budget.left = trialBudget_;
  std::int64_t waiting = 0;
  for (auto& turn : turns) {
    db::RetryFrame& row = turn.row;
    bool dealt = false;
    bool spent = false;
    std::exception_ptr error;
    try {
      auto handling = onionFrame(row, arrived, budget);
      dealt = co_await handling;
    } catch (const TrialsSpent&) {
      spent = true;
    } catch (...) {
      error = std::current_exception();
    }
    if (spent) {
      ++waiting;
      continue;
    }
    if (error) note("drain: one frame not filed, it is tried again (" + db::errorType(error) + ")");
    if (!turn.stored) continue;
    try {
      if (dealt) {
        auto done = db::retryDone(**conn, row.hash);
        co_await done;
      } else {
        const std::int64_t tries = row.tries + 1;
        if (tries >= kRetryTries) {
          auto striking = ports_.strikes->strike(row.hash, "drain");
          co_await striking;
          auto done = db::retryDone(**conn, row.hash);
          co_await done;
          if (auto gone = keptOpened_.take(row.hash)) rt::secureZero(gone->plain);
          note("drain: a frame left the retry list after " + std::to_string(tries) + " tries");
        } else {
          auto failing = db::retryFailed(**conn, row.hash, tries);
          co_await failing;
        }
      }
    } catch (...) {
      note("drain: the retry list not updated (" + db::errorType(std::current_exception()) + ")");
    }
    if (row.plain) rt::secureZero(*row.plain);
  }
  if (waiting > 0) note("drain: " + std::to_string(waiting) + " frame(s) wait for the next drain");
}

Task<bool> Receive::onionFrame(db::RetryFrame& row, Arrived arrived, TrialBudget& budget) {
  const std::string& frame = row.frame;
  const std::string& hash = row.hash;
  const Reached came{row.cameFrom, row.cameUntil};
  const std::int64_t generation = state_.openedGen;
  DbPtr day = everyday();
  if (!day) throw std::runtime_error("drain: no everyday database");
  bool note_ = true;
  bool filed = false;
  {
    auto asking = day->alreadySeen(hash);
    const bool seen = co_await asking;
    if (seen) {
      arrived();
      co_return true;
    }
  }
  if (frame.starts_with("{")) {
    arrived();
    auto striking = ports_.strikes->strike(hash, "drain");
    co_await striking;
    co_return true;
  }

  // What an earlier try opened.
  std::optional<Opened> known;
  std::optional<Opened> parked;
  if (std::optional<KeptOpen> kept = keptOpened_[hash]) {
    (kept->parked ? parked : known) = Opened{kept->id, kept->plain};
  } else if (row.peer && row.plain) {
    (row.parked ? parked : known) = Opened{*row.peer, *row.plain};
  }

  if (!known && !parked) {
    if (budget.spent > 0 && budget.left <= 0) throw TrialsSpent();
    std::optional<signal::ShelfFull> refused;
    try {
      auto reading = fullShelves();
      ShelfMap shelves = co_await reading;
      auto opening = openKnown(frame, std::move(shelves), std::nullopt, &budget);
      known = co_await opening;
    } catch (const signal::ShelfFull& s) {
      refused = s;
    }
    if (refused) {
      std::optional<std::string> peer;
      if (!refused->peer.empty()) peer = refused->peer;
      auto storing = overflow(peer, frame);
      co_await storing;
      arrived();
      co_return true;
    }
    if (known) {
      auto keeping = keepOnionOpened(row, *known, generation, false);
      co_await keeping;
    }
  }
  if (known) {
    const UnwrappedMessage m = unwrapMessage(known->plain);
    if (m.typing) {
      if (isPreKeyWire(frame)) {
        auto marking = day->markSeen(hash);
        co_await marking;
      } else {
        ports_.typing->typingCame(known->id, m);
      }
      keptOpened_.take(hash);
      co_return true;
    }
    auto filing = fileOnion(known->id, m, known->plain, came, note_);
    co_await filing;
    filed = true;
  } else {
    if (!parked) {
      auto opening = openParked(frame, &budget);
      parked = co_await opening;
      if (parked) {
        auto keeping = keepOnionOpened(row, *parked, generation, true);
        co_await keeping;
      }
    }
    if (parked) {
      const UnwrappedMessage m = unwrapMessage(parked->plain);
      if (m.typing) {
        keptOpened_.take(hash);
        co_return true;
      }
      auto asking = parkedKey(parked->id, m.senderXPub);
      std::optional<std::string> key = co_await asking;
      if (key) {
        const std::string onion = m.senderOnion && isOnionAddress(*m.senderOnion) ? *m.senderOnion : "";
        auto writing = day->upsertContact(parked->id, onion, *key, 0);
        co_await writing;
        state_.peerOfTag[*key] = parked->id;
        auto filing = fileOnion(parked->id, m, parked->plain, came, note_);
        co_await filing;
        auto refreshing = ports_.first->refreshContacts();
        co_await refreshing;
        ports_.core->notifyListeners();
        note("drain: recovered deleted peer " + parked->id + " into requests");
      }
      filed = true;
    }
  }

  bool aside = false;
  if (!filed && isPreKeyWire(frame)) {
    auto trying = tryBackPair(frame, came, hash);
    BackPairTry tried = co_await trying;
    if (tried.refused) {
      arrived();
      co_return true;
    }
    std::optional<BackPaired>& paired = tried.paired;
    std::exception_ptr error = tried.error;
    if (error) {
      note("drain: back-pair threw (" + db::errorType(error) + ")");
      fails_->note("file");
    }
    note(std::string("drain: back-pair ") + (paired ? "ok" : "failed"));
    if (paired) {
      filed = true;
      note_ = onionRouteNotes(paired->route);
    } else {
      auto keeping = ports_.first->keepFirst(hash, frame, came);
      aside = co_await keeping;
      // A back-pair that threw is tried again at the next drain rather than struck.
      if (!aside && error) std::rethrow_exception(error);
    }
  }
  if (filed) {
    auto marking = day->markSeen(hash);
    co_await marking;
  } else if (!aside) {
    auto striking = ports_.strikes->strike(hash, "drain");
    co_await striking;
  }
  if (auto gone = keptOpened_.take(hash)) rt::secureZero(gone->plain);
  if (note_) arrived();
  co_return true;
}

Task<void> Receive::keepOnionOpened(db::RetryFrame& row, const Opened& opened, std::int64_t generation, bool parked) {
  keepOpened(row.hash, opened.id, opened.plain, generation, parked);
  // Written down beside the frame only for a peer whose arrivals stay in the
  // everyday database: nothing of a hidden chat is left there.
  if (generation != state_.openedGen) co_return;
  if (filing_.routeOf(opened.id, std::nullopt) != RouteTo::everyday) co_return;
  DbPtr day = everyday();
  if (!day) co_return;
  try {
    auto opening = day->open();
    db::Db conn = co_await opening;
    auto writing = db::retryOpened(*conn, row.hash, opened.id, opened.plain, parked);
    co_await writing;
  } catch (...) {
    note("drain: the opened frame not kept beside it (" + db::errorType(std::current_exception()) + ")");
  }
}

Task<void> Receive::fileOnion(std::string peer, UnwrappedMessage message, std::string plain, Reached came,
                              bool& noteArrival) {
  Incoming in;
  in.peer = peer;
  in.message = message;
  in.wire = plain;
  in.reached = came;
  DbPtr heldIn;
  bool isHeld = false;
  try {
    auto filing = filing_.applyIncomingPayload(std::move(in));
    const RouteTo route = co_await filing;
    noteArrival = onionRouteNotes(route);
  } catch (const HeldIn& h) {
    isHeld = true;
    heldIn = h.db;
  }
  if (isHeld) {
    DbPtr into = heldIn ? heldIn : everyday();
    auto holding = hold(into, peer, plain, message);
    co_await holding;
    noteArrival = true;
  }
  if (noteArrival) ports_.core->notifyListeners();
  rt::secureZero(plain);
}

Task<void> Receive::overflow(std::optional<std::string> peer, std::string frame) {
  if (!peer) co_return;
  try {
    const RouteTo route = filing_.routeOf(*peer, std::nullopt);
    DbPtr into;
    if (route == RouteTo::vault) {
      into = filing_.openVault();
    } else if (route == RouteTo::everyday) {
      into = everyday();
    }
    if (!into) co_return;
    db::HoldOptions o;
    o.overflow = true;
    auto holding = into->holdCipher(*peer, frame, o);
    const db::Shelved verdict = co_await holding;
    if (verdict != db::Shelved::kept) {
      note(std::string("held: an onion copy not kept (") + (verdict == db::Shelved::full ? "full" : "dropped") + ")");
    }
  } catch (...) {
    note("held: an onion copy not kept (" + db::errorType(std::current_exception()) + ")");
  }
}

}  // namespace velmo::messaging

// The first-contact shelf: opened messages whose filing failed wait in the
// everyday database's first_kept table and are filed again by retry passes
// with growing gaps, for at most 14 days and 12 counted tries. Wires that never
// open are struck, and buried at the third strike.
#include <algorithm>

#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "contacts/first_contact.h"
#include "runtime/stores.h"

namespace velmo::contacts {

namespace {
constexpr const char* kKeptCut = "first_kept_cut";
}

// ---- strikes ------------------------------------------------------------------------------------

Task<void> FirstStrikes::strike(std::string hash, std::string area) {
  auto it = counts_.find(hash);
  if (it == counts_.end()) {
    order_.push_back(hash);
    it = counts_.emplace(hash, std::make_pair(std::int64_t{0}, std::prev(order_.end()))).first;
  }
  const std::int64_t n = ++it->second.first;
  if (n >= 3) {
    order_.erase(it->second.second);
    counts_.erase(it);
    DbPtr db = everyday_ ? everyday_() : nullptr;
    if (db) {
      auto marking = db->markSeenLong(hash);
      co_await marking;
    }
    db::note(area + ": buried undecryptable after " + std::to_string(n) + " tries");
    co_return;
  }
  while (counts_.size() > kMaxCounted) {
    counts_.erase(order_.front());
    order_.pop_front();
  }
}

std::int64_t FirstStrikes::countOf(const std::string& hash) const {
  auto it = counts_.find(hash);
  return it == counts_.end() ? 0 : it->second.first;
}

// ---- the shelf ----------------------------------------------------------------------------------

std::int64_t firstRetryGapMs(std::int64_t tries) {
  const std::int64_t minutes = std::min<std::int64_t>(std::int64_t{1} << std::clamp<std::int64_t>(tries, 0, 9), 360);
  return minutes * 60'000;
}

FirstShelf::FirstShelf(BackPairing& pairing, std::shared_ptr<ShelfNeeds> needs, messaging::FirstFails* fails)
    : pairing_(pairing), needs_(std::move(needs)), fails_(fails ? fails : &messaging::firstFails()) {}

Task<bool> FirstShelf::keepFirst(std::string hash, std::string wire, std::optional<Reached> reached) {
  std::optional<FirstOpen> copy = pairing_.opened()[hash];
  if (!copy) co_return false;
  DbPtr day = needs_->everyday();
  if (!day) co_return false;
  const std::string peer = needs_->routesEveryday(copy->peer) ? copy->peer : std::string();
  std::optional<db::FirstReach> reach;
  if (reached) reach = db::FirstReach{reached->from, reached->until};
  std::optional<std::string_view> uid;
  if (copy->env.msgUid) uid = *copy->env.msgUid;
  const std::int64_t now = rt::appClock().nowMs();
  bool kept = false;
  std::exception_ptr error;
  try {
    auto keeping = day->keepFirst(hash, wire, now, db::FirstOpened{copy->peer, copy->plain}, peer, reach, uid);
    kept = co_await keeping;
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    db::note("first contact: not kept (" + db::errorType(error) + ")");
    fails_->note("unkept");
    co_return false;
  }
  if (!kept) {
    fails_->note("full");
    co_return false;
  }
  dueAt(now + firstRetryGapMs(0));
  co_return true;
}

Task<void> FirstShelf::forgetFirst(DbPtr db, std::string hash) {
  try {
    auto forgetting = db->forgetFirst(hash);
    co_await forgetting;
  } catch (...) {
    db::note("first contact: kept one not let go (" + db::errorType(std::current_exception()) + ")");
  }
}

Task<void> FirstShelf::forgetAllFirst() {
  try {
    if (DbPtr day = needs_->everyday()) {
      auto forgetting = day->forgetAllFirst();
      co_await forgetting;
    }
    if (DbPtr vault = needs_->openVault()) {
      auto forgetting = vault->forgetAllFirst();
      co_await forgetting;
    }
    auto writing = rt::secureStorage().write(kKeptCut, rt::SecureString(std::to_string(rt::appClock().nowMs())));
    co_await writing;
  } catch (...) {
    db::note("first contact: kept ones not let go (" + db::errorType(std::current_exception()) + ")");
  }
}

Task<void> FirstShelf::trimFirstIn(DbPtr db) {
  try {
    auto reading = rt::secureStorage().read(kKeptCut);
    std::optional<rt::SecureString> cut = co_await reading;
    if (!cut) co_return;
    const std::string text(cut->view());
    std::int64_t at = 0;
    std::size_t used = 0;
    try {
      at = std::stoll(text, &used);
    } catch (...) {
      co_return;
    }
    if (used != text.size()) co_return;
    auto forgetting = db->forgetFirstBefore(at);
    co_await forgetting;
  } catch (...) {
    db::note("first contact: vault kept ones not read (" + db::errorType(std::current_exception()) + ")");
  }
}

Task<void> FirstShelf::retryFirsts(bool all) {
  if (all) all_ = true;
  if (run_) return *run_;
  Task<void> running = rounds();
  if (running.done()) return running;
  run_ = running;
  running.onDone([this, alive = alive_] {
    if (*alive) run_.reset();
  });
  return running;
}

Task<void> FirstShelf::rounds() {
  do {
    const bool all = all_;
    all_ = false;
    auto passing = round(all);
    co_await passing;
  } while (all_);
}

Task<void> FirstShelf::round(bool all) {
  if (needs_->quiet()) co_return;
  std::optional<std::int64_t> earliest;
  if (DbPtr day = needs_->everyday()) {
    auto passing = roundIn(day, all);
    earliest = co_await passing;
  }
  if (DbPtr vault = needs_->openVault()) {
    auto passing = roundIn(vault, all);
    std::optional<std::int64_t> due = co_await passing;
    if (due && (!earliest || *due < *earliest)) earliest = due;
  }
  if (earliest) dueAt(*earliest);
}

void FirstShelf::dueAt(std::int64_t at) {
  if (timer_.active() && timerAt_ && *timerAt_ <= at) return;
  timer_.cancel();
  timerAt_ = at;
  const std::int64_t left = std::max<std::int64_t>(0, at - rt::appClock().nowMs());
  timer_ = rt::Timer::once(left, [this] {
    timerAt_.reset();
    rt::detach(retryFirsts(false), "first contact retry");
  });
}

Task<std::optional<std::int64_t>> FirstShelf::roundIn(DbPtr db, bool all) {
  if (needs_->wiping()) co_return std::nullopt;
  DbPtr day = needs_->everyday();
  if (!day) co_return std::nullopt;  // the seen list lives in the everyday database
  std::vector<db::FirstKept> rows;
  try {
    auto reading = db->firstKept();
    rows = co_await reading;
  } catch (...) {
    db::note("first contact: kept ones not read (" + db::errorType(std::current_exception()) + ")");
    co_return std::nullopt;
  }
  std::optional<std::int64_t> earliest;
  auto lower = [&earliest](std::int64_t at) {
    if (!earliest || at < *earliest) earliest = at;
  };
  for (auto& row : rows) {
    if (needs_->wiping()) break;
    const std::int64_t now = rt::appClock().nowMs();
    const bool early = now < row.nextAt;
    std::exception_ptr error;
    try {
      auto seeing = day->alreadySeen(row.hash);
      const bool seen = co_await seeing;
      if (seen) {
        auto forgetting = forgetFirst(db, row.hash);
        co_await forgetting;
        continue;
      }
      if (now - row.at >= kFirstKeptMaxAgeMs) {
        fails_->note("expired");
        auto marking = day->markSeenLong(row.hash);
        co_await marking;
        auto forgetting = forgetFirst(db, row.hash);
        co_await forgetting;
        continue;
      }
      if (!all && early) {
        lower(row.nextAt);
        continue;
      }
      if (row.opened && !pairing_.opened().contains(row.hash)) {
        FirstOpen back;
        back.peer = row.opened->id;
        back.plain = row.opened->plain;
        back.env = messaging::unwrapMessage(row.opened->plain);
        pairing_.opened().put(row.hash, std::move(back));
      }
      std::optional<Reached> reached;
      if (row.reached) reached = Reached{row.reached->from, row.reached->until};
      auto receiving = needs_->receiveAgain(row.cipher, reached);
      co_await receiving;
      auto forgetting = forgetFirst(db, row.hash);
      co_await forgetting;
    } catch (...) {
      error = std::current_exception();
    }
    if (!error) continue;
    std::int64_t tries = row.tries;
    if (!needs_->shelfFull(error) && !early) tries += 1;
    if (tries < kFirstMaxTries) {
      const std::int64_t next = rt::appClock().nowMs() + firstRetryGapMs(tries);
      try {
        auto writing = db->retryFirstAt(row.hash, tries, next);
        co_await writing;
      } catch (...) {
      }
      lower(next);
    } else {
      fails_->note("gave up");
      try {
        auto marking = day->markSeenLong(row.hash);
        co_await marking;
      } catch (...) {
      }
      auto forgetting = forgetFirst(db, row.hash);
      co_await forgetting;
    }
  }
  co_return earliest;
}

}  // namespace velmo::contacts

// The send router of a chat that may still be in first contact, and the accept
// acknowledgements that end first contact on the far side.
#include <algorithm>

#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "contacts/first_contact.h"
#include "messaging/outbox/outbox.h"
#include "signal/signal_session.h"
#include "signal_ffi/ls_error.h"

namespace velmo::contacts {

// ---- routing ------------------------------------------------------------------------------------

namespace {

struct CopyMode {
  bool firstContact = false;
  bool pairReadCounts = false;
};

Task<void> backgroundCopy(RouteCalls calls, CopyMode mode, std::string fc, messaging::FirstFails* fails) {
  std::string answer;
  try {
    auto looking = calls.keyLookup();
    std::optional<std::string> key = co_await looking;
    if (!key) {
      answer = "error: no key";
    } else if (mode.firstContact) {
      auto sending = calls.firstContactSend(*key, fc);
      answer = co_await sending;
    } else {
      auto sending = calls.relaySend(*key);
      answer = co_await sending;
    }
  } catch (const std::exception& e) {
    answer = e.what();
  } catch (...) {
    answer = "unknown";
  }
  if (answer == "ok") {
    if ((mode.firstContact || mode.pairReadCounts) && calls.onBoth) calls.onBoth();
    co_return;
  }
  fails->note("copy");
  if (calls.log) calls.log("first-contact copy did not go (" + answer + ")");
}

}  // namespace

Task<std::string> routeText(bool backPaired, std::optional<std::string> fc, std::string onion, bool pairRead,
                            bool pairRoute, RouteCalls calls, messaging::FirstFails* fails) {
  if (!fails) fails = &messaging::firstFails();
  const bool firstMode = !backPaired && fc && !fc->empty();
  const bool copyWanted = !backPaired && !firstMode && (pairRoute || pairRead);
  const bool pairReadCounts = copyWanted && pairRead;
  std::optional<std::string> direct;
  if (!backPaired && !onion.empty()) {
    auto sending = calls.directSend();
    std::string answer = co_await sending;
    if (answer == "ok") {
      if (firstMode || copyWanted) {
        rt::detach(backgroundCopy(calls, CopyMode{firstMode, pairReadCounts}, fc.value_or(""), fails),
                   "first-contact copy");
      }
      co_return "ok";
    }
    if (calls.log) calls.log("tor direct failed (" + answer + "), trying nostr");
    direct = std::move(answer);
  }
  auto looking = calls.keyLookup();
  std::optional<std::string> key = co_await looking;
  if (!key) co_return direct ? *direct : std::string("error: no transport");
  if (firstMode) {
    auto sending = calls.firstContactSend(*key, *fc);
    std::string answer = co_await sending;
    if (answer != "ok" && calls.log) calls.log("first-contact failed (" + answer + ")");
    co_return answer;
  }
  auto sending = calls.relaySend(*key);
  std::string answer = co_await sending;
  if (answer != "ok") co_return answer;
  if (backPaired || pairReadCounts) co_return "ok";
  co_return "parked";
}

Task<bool> pairRoute(std::string peer, bool backPaired, bool hasFc,
                     std::function<Task<bool>(std::string peer)> vouched) {
  if (backPaired || hasFc || !vouched) co_return false;
  bool out = false;
  try {
    auto asking = vouched(std::move(peer));
    out = co_await asking;
  } catch (...) {
    db::note("send: vouch not read (" + db::errorType(std::current_exception()) + ")");
    out = false;
  }
  co_return out;
}

// ---- accept acknowledgements --------------------------------------------------------------------

std::int64_t ackGapMs(int tries) {
  const std::int64_t gap = std::int64_t{45'000} << std::clamp(tries, 0, 4);
  return std::min<std::int64_t>(gap, 600'000);
}

AcceptAcks::AcceptAcks(std::shared_ptr<AckNeeds> needs) : needs_(std::move(needs)) {}

int AcceptAcks::triesOf(const std::string& key) const {
  auto it = tries_.find(key);
  return it == tries_.end() ? 0 : it->second;
}

std::optional<std::int64_t> AcceptAcks::dueOf(const std::string& key) const {
  auto it = due_.find(key);
  if (it == due_.end()) return std::nullopt;
  return it->second;
}

int AcceptAcks::clearBackoffs(std::optional<std::string> peer) {
  int n = 0;
  for (auto it = due_.begin(); it != due_.end();) {
    const std::string& key = it->first;
    const bool mine = !peer || (key.size() > peer->size() && key.ends_with("|" + *peer));
    if (mine) {
      it = due_.erase(it);
      ++n;
    } else {
      ++it;
    }
  }
  return n;
}

Task<bool> AcceptAcks::oweAck(std::string peer) {
  try {
    DbPtr db = needs_->holderOf(peer);
    if (!db) co_return false;
    auto marking = db->setAckOwed(peer, true);
    co_await marking;
  } catch (...) {
    db::note("accept ack: not kept (" + db::errorType(std::current_exception()) + ")");
    co_return false;
  }
  co_return true;
}

Task<void> AcceptAcks::ackOnAccept(std::string peer) {
  auto owing = oweAck(peer);
  const bool owed = co_await owing;
  if (needs_->quiet()) co_return;  // the quiet container only marks the debt
  if (owed) {
    auto sending = sendAckOf(needs_->holderOf(peer), peer);
    co_await sending;
    co_return;
  }
  try {
    auto sending = needs_->ackWire(peer);
    co_await sending;
  } catch (const std::exception& e) {
    db::note(std::string("accept ack failed: ") + e.what());
  }
}

Task<void> AcceptAcks::drainAcks() {
  if (run_) return *run_;
  Task<void> running = round();
  if (running.done()) return running;
  run_ = running;
  running.onDone([this, alive = alive_] {
    if (*alive) run_.reset();
  });
  return running;
}

Task<void> AcceptAcks::round() {
  std::vector<Task<void>> sends;
  std::vector<DbPtr> dbs{needs_->everyday()};
  if (DbPtr vault = needs_->openVault()) dbs.push_back(vault);
  for (DbPtr& db : dbs) {
    if (!db || needs_->mayNotSend()) break;
    std::vector<std::string> owed;
    try {
      auto reading = db->ackOwed();
      owed = co_await reading;
    } catch (...) {
      db::note("accept ack: none read (" + db::errorType(std::current_exception()) + ")");
      continue;
    }
    for (auto& peer : owed) {
      if (needs_->mayNotSend()) break;
      if (needs_->holderOf(peer) != db) continue;
      const std::string key = needs_->chatKeyOf(db, peer);
      if (inFlight_.count(key)) continue;
      const std::int64_t now = rt::appClock().nowMs();
      auto due = due_.find(key);
      if (due != due_.end() && now < due->second) continue;
      const int tries = triesOf(key);
      if (tries >= kAckMaxTries) {
        // Given up: the chat shows that the other side may not know.
        tries_.erase(key);
        due_.erase(key);
        try {
          auto losing = db->loseAck(peer);
          co_await losing;
        } catch (...) {
          db::note("accept ack: not let go (" + db::errorType(std::current_exception()) + ")");
        }
        needs_->chatChanged(peer);
        continue;
      }
      tries_[key] = tries + 1;
      due_[key] = now + ackGapMs(tries);
      sends.push_back(tryOne(db, peer, key, tries));
    }
  }
  for (auto& s : sends) {
    try {
      co_await s;
    } catch (...) {
    }
  }
}

Task<void> AcceptAcks::tryOne(DbPtr db, std::string peer, std::string key, int before) {
  auto sending = sendAckOf(db, peer);
  std::optional<bool> sent = co_await sending;
  if (!sent) {
    // A held key or a session started afresh: the try does not count.
    tries_[key] = before;
    due_[key] = rt::appClock().nowMs() + 600'000;
  }
}

Task<std::optional<bool>> AcceptAcks::sendAckOf(DbPtr db, std::string peer) {
  if (!db) co_return false;
  const std::string key = needs_->chatKeyOf(db, peer);
  if (!inFlight_.insert(key).second) co_return false;
  std::optional<bool> out = false;
  try {
    auto asking = db->isAckOwed(peer);
    const bool owed = co_await asking;
    if (!owed) {
      out = true;
    } else {
      bool sent = false;
      bool held = false;
      try {
        auto wiring = needs_->ackWire(peer);
        sent = co_await wiring;
      } catch (const signal::KeyHeld&) {
        held = true;
      } catch (const messaging::StartingAfresh&) {
        held = true;
      } catch (const signal::StartingAfresh&) {
        held = true;
      } catch (...) {
        db::note("accept ack: " + db::errorType(std::current_exception()));
      }
      if (held) {
        out = std::nullopt;
      } else if (sent) {
        auto clearing = db->setAckOwed(peer, false);
        co_await clearing;
        tries_.erase(key);
        due_.erase(key);
        out = true;
      }
    }
  } catch (...) {
    db::note("accept ack: " + db::errorType(std::current_exception()));
    out = false;
  }
  inFlight_.erase(key);
  co_return out;
}

Task<void> AcceptAcks::retryAck(std::string peer) {
  if (needs_->quiet()) co_return;
  DbPtr db = needs_->holderOf(peer);
  if (!db) co_return;
  bool changed = false;
  try {
    auto asking = db->retryAck(peer);
    changed = co_await asking;
  } catch (...) {
    db::note("accept ack: not owed again (" + db::errorType(std::current_exception()) + ")");
    co_return;
  }
  if (!changed) co_return;
  const std::string key = needs_->chatKeyOf(db, peer);
  tries_.erase(key);
  due_.erase(key);
  needs_->chatChanged(peer);
  auto draining = drainAcks();
  co_await draining;
}

}  // namespace velmo::contacts

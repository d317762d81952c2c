#include "messaging/filing/taken_back.h"

#include <exception>
#include <iterator>
#include <utility>

#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "runtime/clock.h"

namespace velmo::messaging {

namespace {
std::string takenBackKey(const std::string& peer, const std::string& uid) { return peer + " " + uid; }
}  // namespace

void TakenBack::noteTakenBack(const std::string& peer, const std::string& uid) {
  const std::int64_t now = rt::appClock().nowMs();
  const std::string key = takenBackKey(peer, uid);
  // Set again, so that a repeated unsend becomes the newest entry.
  if (auto it = byKey_.find(key); it != byKey_.end()) {
    order_.erase(it->second);
    byKey_.erase(it);
  }
  order_.emplace_back(key, now);
  byKey_[key] = std::prev(order_.end());
  // Entries older than the kept span go; the times are not ordered once a
  // clock stepped back, so every entry is looked at.
  for (auto it = order_.begin(); it != order_.end();) {
    if (it->second < now - kKeptMs) {
      byKey_.erase(it->first);
      it = order_.erase(it);
    } else {
      ++it;
    }
  }
  while (order_.size() > kMaxEntries) {
    byKey_.erase(order_.front().first);
    order_.pop_front();
  }
}

bool TakenBack::wasTakenBack(const std::string& peer, const std::string& uid) const {
  auto it = byKey_.find(takenBackKey(peer, uid));
  if (it == byKey_.end()) return false;
  return rt::appClock().nowMs() - it->second->second < kKeptMs;
}

Task<bool> inOrder(DbPtr db, std::string uid, std::string peer, std::string kind, const UnwrappedMessage& message) {
  if (!message.writtenAt) co_return true;
  const std::int64_t written = *message.writtenAt;
  bool ok = true;
  try {
    ok = co_await db->takeFrameOrder(uid, peer, kind, written);
  } catch (...) {
    // A failed read lets the frame through rather than lose it.
    db::note("frame order " + kind + " (" + db::errorType(std::current_exception()) + ")");
    ok = true;
  }
  co_return ok;
}

Task<bool> takenBackWhileBlocked(std::string peer, std::string uid, DbPtr db) {
  co_await db->noteBlockedDrop(peer, uid);
  co_await db->dropMediaChunks(uid, std::string_view(peer));
  const bool theirs = co_await db->isTheirs(uid, peer);
  if (!theirs) co_return false;
  db::DeleteRows::Scope scope;
  scope.from = peer;
  co_await db->deleteMessage(uid, scope);
  co_return true;
}

}  // namespace velmo::messaging

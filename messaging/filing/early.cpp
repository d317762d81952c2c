#include "messaging/filing/early.h"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "runtime/clock.h"
#include "runtime/utf8.h"

namespace velmo::messaging {

namespace {

// The length of a text as the memory bounds count it: UTF-16 code units (a
// character beyond the basic plane counts two). Read leniently, so a
// malformed byte counts as one.
std::int64_t earlyCharsOf(const std::string& text) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < text.size();) n += rt::nextCodePoint(text, i) >= 0x10000 ? 2 : 1;
  return n;
}

}  // namespace

Task<bool> NotYetOwnGone::ownGoneFrom(DbPtr, std::string, std::optional<std::string>, std::string) {
  asked("ownGoneFrom");
  co_return false;
}

EarlyFrames::EarlyFrames(ArrivalState& state, ArrivalFiling& filing, std::function<DbPtr()> everyday,
                         std::function<Task<void>()> refreshContacts, std::function<void()> notify,
                         std::shared_ptr<OwnGoneView> ownGone)
    : state_(state),
      filing_(filing),
      everyday_(std::move(everyday)),
      refreshContacts_(std::move(refreshContacts)),
      notify_(std::move(notify)),
      ownGone_(ownGone ? std::move(ownGone) : std::make_shared<NotYetOwnGone>()) {}

Task<void> EarlyFrames::early(const Incoming& inRef, DbPtr db, std::int64_t openedGen, std::string target) {
  // Taken whole before the first wait: the caller's arrival may not outlive it.
  const Incoming in = inRef;
  if (!db) co_return;
  try {
    // The sender must belong to the chat the frame acts in.
    bool belongs = false;
    if (in.message.groupId) {
      const auto members = co_await db->getGroupMembers(*in.message.groupId);
      belongs = std::find(members.begin(), members.end(), in.peer) != members.end();
    } else {
      belongs = co_await db->isAccepted(in.peer);
    }
    if (!belongs) co_return;
    bool gone = false;
    try {
      gone = co_await ownGone_->ownGoneFrom(db, in.peer, in.message.groupId, target);
    } catch (...) {
      gone = false;
    }
    if (gone) co_return;
  } catch (...) {
    // Parking never fails the filing: a frame that is not parked is not applied.
    db::note("early (" + db::errorType(std::current_exception()) + ")");
    co_return;
  }
  // Tested after the reads: opened copies dropped meanwhile (a container
  // switch, the lock) emptied the list this record would go into.
  if (state_.openedGen != openedGen) co_return;
  ParkedEarly record;
  record.arrivedAt = in.arrivedAt;
  record.parkedAt = rt::appClock().nowMs();
  record.db = std::move(db);
  record.into = in.into;
  record.reached = in.reached;
  record.peer = in.peer;
  record.target = std::move(target);
  record.wire = in.wire;
  record.wrappedAt = in.wrappedAt;
  parkEarly(std::move(record));
}

void EarlyFrames::parkEarly(ParkedEarly record) {
  const std::int64_t expiredBefore = record.parkedAt - kKeptMs;
  unparkWhere([expiredBefore](const ParkedEarly& r) { return r.parkedAt < expiredBefore; });
  const std::string target = record.target, peer = record.peer;
  earlyChars_ += earlyCharsOf(record.wire);
  parked_.push_back(std::move(record));
  trimEarly([&target](const ParkedEarly& r) { return r.target == target; }, kPerTarget);
  trimEarly([&peer](const ParkedEarly& r) { return r.peer == peer; }, kPerPeer);
  while (earlyChars_ > kMaxChars && !parked_.empty()) {
    earlyChars_ -= earlyCharsOf(parked_.front().wire);
    parked_.pop_front();
  }
}

void EarlyFrames::trimEarly(const std::function<bool(const ParkedEarly&)>& test, std::size_t maximum) {
  std::size_t count = 0;
  for (const auto& r : parked_)
    if (test(r)) ++count;
  if (count <= maximum) return;
  std::size_t over = count - maximum;
  for (auto it = parked_.begin(); it != parked_.end() && over > 0;) {
    if (test(*it)) {
      earlyChars_ -= earlyCharsOf(it->wire);
      it = parked_.erase(it);
      --over;
    } else {
      ++it;
    }
  }
}

void EarlyFrames::unparkWhere(const std::function<bool(const ParkedEarly&)>& test) {
  for (auto it = parked_.begin(); it != parked_.end();) {
    if (test(*it)) {
      earlyChars_ -= earlyCharsOf(it->wire);
      it = parked_.erase(it);
    } else {
      ++it;
    }
  }
}

Task<std::optional<std::string>> EarlyFrames::applyEarly(std::string target, std::string peer, DbPtr db,
                                                         Marks* marks) {
  // Taken out before any is filed, so that two filings of one message cannot
  // file the same parked frame twice.
  std::vector<ParkedEarly> taken;
  for (auto it = parked_.begin(); it != parked_.end();) {
    if (it->target == target && it->db == db) {
      earlyChars_ -= earlyCharsOf(it->wire);
      taken.push_back(std::move(*it));
      it = parked_.erase(it);
    } else {
      ++it;
    }
  }
  std::optional<std::string> editText;
  std::int64_t highest = -1;
  for (auto& record : taken) {
    if (record.parkedAt < rt::appClock().nowMs() - kKeptMs) continue;  // expired
    Incoming in;
    in.peer = record.peer;
    in.message = unwrapMessage(record.wire);
    in.wire = std::move(record.wire);
    in.reached = record.reached;
    in.wrappedAt = record.wrappedAt;
    in.arrivedAt = record.arrivedAt;
    in.into = record.into;
    std::optional<EditFrame> edit = in.message.edit;
    std::optional<std::int64_t> written = in.message.writtenAt;
    bool filed = false;
    try {
      co_await filing_.fileArrival(std::move(in), marks);
      filed = true;
    } catch (...) {
      db::note("early again (" + db::errorType(std::current_exception()) + ")");
    }
    if (!filed || !edit || record.peer != peer) continue;
    // The newest edit by written time wins; one without a written time counts
    // as level with the newest so far.
    const std::int64_t w = written.value_or(highest);
    if (w >= highest) {
      editText = edit->text;
      highest = w;
    }
  }
  co_return editText;
}

Task<void> EarlyFrames::applyEarlyCopied() {
  if (parked_.empty()) co_return;
  DbPtr everyday = everyday_ ? everyday_() : nullptr;
  if (!everyday) co_return;
  std::vector<std::string> targets;
  std::map<std::string, std::string> peerOf;
  for (const auto& r : parked_) {
    if (r.db != everyday) continue;
    if (!peerOf.count(r.target)) targets.push_back(r.target);
    peerOf[r.target] = r.peer;  // a later record of the target replaces the peer
  }
  bool ran = false;
  for (const auto& target : targets) {
    bool exists = false;
    try {
      exists = co_await everyday->messageExists(target);
    } catch (...) {
      db::note("early copied (" + db::errorType(std::current_exception()) + ")");
      exists = false;
    }
    if (!exists) continue;
    co_await applyEarly(target, peerOf[target], everyday, nullptr);
    ran = true;
  }
  if (!ran) co_return;
  if (refreshContacts_) co_await refreshContacts_();
  if (notify_) notify_();
}

void EarlyFrames::dropEarly() {
  parked_.clear();
  earlyChars_ = 0;
}

}  // namespace velmo::messaging
